// Two copies of the real game in one session on 127.0.0.1: a host, and a
// client that joins it, plays a few frames and ends; both logs are read.

#include "sdl_fixtures.h"

#include "support/game_run.h"

#include <gtest/gtest.h>

#include <future>

using testing_support::GameResult;
using testing_support::GameRun;

namespace {

// Builds the lines handed to GameRun::run: five "#set" settings for dummy audio and the
// testing.net name, host, port and frame count, then a bare "testing.net" line. The hosting copy
// is given an empty host.
std::vector<std::string> lines(const std::string& name, const std::string& host, uint16_t port, int frames) {
    return {"#set audio.dummy 1",
            "#set testing.net.name " + name,
            "#set testing.net.host " + host,
            "#set testing.net.port " + std::to_string(port),
            "#set testing.net.frames " + std::to_string(frames),
            "testing.net"};
}

// Matches a whole log line, from the "testing.net: " prefix to its newline, so text that only
// appears inside a longer line does not count.
bool has(const GameResult& run, const std::string& line) {
    return run.log.find("testing.net: " + line + "\n") != std::string::npos;
}

TEST(TwoGames, JoinChatShareObjectsAndLeave) {
    const uint16_t port = net_sdl_test::freePort();
    GameRun hostGame, clientGame;
    // The host runs on its own thread for 200 frames, so the 60-frame client can join, play and
    // leave while the host is still going.
    std::future<GameResult> hosting =
        std::async(std::launch::async, [&] { return hostGame.run(lines("host", "", port, 200), 30); });
    // The client starts only once the host's log says it is hosting as peer 1. If that line never
    // appears within the wait, the assertion ends the test before any client runs.
    ASSERT_TRUE(net_sdl_test::waitFor(
        [&] {
            return testing_support::readFile(hostGame.dir() / "log").find("testing.net: hosting as peer 1") !=
                   std::string::npos;
        },
        15000));
    const GameResult client = clientGame.run(lines("client", "127.0.0.1", port, 60), 30);
    // Blocks until the host's run ends, so both logs are complete before anything is checked.
    const GameResult host = hosting.get();

    EXPECT_EQ(client.exitCode, 0) << client.log;
    EXPECT_EQ(host.exitCode, 0) << host.log;
    EXPECT_FALSE(host.timedOut);

    EXPECT_TRUE(has(client, "joined as peer 2")) << client.log;
    for (const char* line : {"joined host", "joined client", "chat from host: hello from host", "create host-user by 1",
                             "create host-global by 1"})
        EXPECT_TRUE(has(client, line)) << line << "\n" << client.log;
    for (const char* line : {"joined client", "chat from client: hello from client", "create client-user by 2",
                             "create client-global by 2", "left client", "destroy client-user"})
        EXPECT_TRUE(has(host, line)) << line << "\n" << host.log;
    // The host keeps the client's global object after the client leaves, and the client never
    // receives its own chat back.
    EXPECT_FALSE(has(host, "destroy client-global")) << host.log;
    EXPECT_FALSE(has(client, "chat from client: hello from client")) << client.log;
}

} // namespace
