// Two copies of the real game chatting on 127.0.0.1 through the task
// "testing.chat": one hosts with /create, the other joins with /join, each
// typing the lines of its start-up script; both logs are read.

#include "sdl_fixtures.h"

#include "support/game_run.h"

#include <gtest/gtest.h>

#include <future>

using testing_support::GameResult;
using testing_support::GameRun;

namespace {

std::vector<std::string> lines(uint16_t port, const std::string& script) {
    return {"#set audio.dummy 1", "#set chat.port " + std::to_string(port),
            "#set testing.chat.script \"" + script + "\"", "testing.chat"};
}

bool has(const GameResult& run, const std::string& line) {
    return run.log.find("testing.chat: " + line + "\n") != std::string::npos;
}

TEST(TwoChats, HostAndGuestTalkUntilTheHostQuits) {
    const uint16_t port = net_sdl_test::freePort();
    GameRun hostGame, guestGame;
    std::future<GameResult> hosting = std::async(std::launch::async, [&] {
        return hostGame.run(lines(port, "/nick Hosty|/create|until 'Guesty' joined the room.|hello from Hosty|"
                                        "until Guesty: hi Hosty|/quit|wait 10|end"),
                            40);
    });
    ASSERT_TRUE(net_sdl_test::waitFor(
        [&] {
            return testing_support::readFile(hostGame.dir() / "log").find("testing.chat: Now hosting.") !=
                   std::string::npos;
        },
        20000));
    const GameResult guest = guestGame.run(
        lines(port, "/nick Guesty|/join 127.0.0.1|until Hosty: hello from Hosty|hi Hosty|lost|/x|end"), 40);
    const GameResult host = hosting.get();

    EXPECT_EQ(host.exitCode, 0) << host.log;
    EXPECT_EQ(guest.exitCode, 0) << guest.log;
    EXPECT_FALSE(host.timedOut);
    EXPECT_FALSE(guest.timedOut);

    for (const GameResult* run : {&host, &guest}) {
        EXPECT_TRUE(has(*run, "Welcome to BriskChat!")) << run->log;
        EXPECT_TRUE(has(*run, "Type /help for assistance.")) << run->log;
    }
    for (const char* line :
         {"Renamed to 'Hosty'", "Now hosting.  Have some friends connect why not!", "['Guesty' joined the room.]",
          "Hosty: hello from Hosty", "Guesty: hi Hosty", "Disconnected from session."})
        EXPECT_TRUE(has(host, line)) << line << "\n" << host.log;
    for (const char* line :
         {"Renamed to 'Guesty'", "Joined session.  Start chatting!", "['Hosty' joined the room.]",
          "['Guesty' joined the room.]", "Hosty: hello from Hosty", "Guesty: hi Hosty", "The host quit or kicked you."})
        EXPECT_TRUE(has(guest, line)) << line << "\n" << guest.log;
    EXPECT_EQ(host.log.find("gave up"), std::string::npos) << host.log;
    EXPECT_EQ(guest.log.find("gave up"), std::string::npos) << guest.log;
}

} // namespace
