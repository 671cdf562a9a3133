// Two copies of the real game chatting on 127.0.0.1 through the task
// "testing.chat": one hosts with /create, the other joins with /join, each
// typing the lines of its start-up script, and then again as users would,
// the lines typed into each window with xdotool. Both logs are read.

#include "sdl_fixtures.h"

#include "imp-sdl/net/peers.h"

#include "support/game_run.h"
#include "support/slowdown.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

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

// A peer played by the test joins the game's session and has the host send
// it 8 MiB that it never reads: the host still quits at once, and its chat
// shows the peer's long line cut to what a person types.
TEST(TwoChats, TheHostQuitsAtOnceWhileAJoinedPeerReadsNothing) {
    using net_sdl_test::Raw;
    const uint16_t port = net_sdl_test::freePort();
    GameRun hostGame;
    std::future<GameResult> hosting = std::async(
        std::launch::async, [&] { return hostGame.run(lines(port, "/create|until : ready|wait 30|/quit|end"), 60); });
    ASSERT_TRUE(net_sdl_test::waitFor(
        [&] { return hostGame.log().find("testing.chat: Now hosting.") != std::string::npos; }, 30000));

    // The join as the game makes it: a call, then the join on a connection
    // that reads nothing, through a small receive buffer.
    const std::string protocol = "TestChatV1";
    const brisk::imp_sdl::UDPSocket::Id id = {'d', 'e', 'a', 'f', 'p', 'e', 'e', 'r'};
    Raw udp = Raw::udp();
    udp.sendTo(port, net_sdl_test::text("@BriskNetCall" + protocol + "deafpeer"));
    ASSERT_EQ(udp.receiveFrom(nullptr, 5000), net_sdl_test::text("@BriskNetEcho" + protocol + "deafpeer"));
    Raw tcp = Raw::tcpTo(port, 4096);
    tcp.write(net_sdl_test::frame(net_sdl_test::bytesOf(brisk::imp_sdl::joinMessage(nullptr, protocol, id))));
    brisk::SerialBuffer chat(nullptr, brisk::SerialSync);
    chat.write() << 'C' << "ready " + std::string(20000, 'r');
    tcp.write(net_sdl_test::frame(net_sdl_test::bytesOf(chat)));
    // A code the relay does not know goes back to its sender alone.
    brisk::SerialBuffer back(nullptr, brisk::SerialSync);
    back.write() << '?' << std::string(1u << 20, 'x');
    tcp.write(net_sdl_test::frame(net_sdl_test::bytesOf(back)));
    tcp.write(net_sdl_test::frame(net_sdl_test::bytesOf(back)));

    // From the line to the quit: 30 frames and the close, which waits
    // 0.3 s for what the peer has not read; a host held by the peer would
    // not quit at all.
    ASSERT_TRUE(hostGame.waitForLog("testing.chat: : ready", 30));
    const auto ready = std::chrono::steady_clock::now();
    ASSERT_TRUE(hostGame.waitForLog("testing.chat: Disconnected from session.", 30));
    EXPECT_LT(std::chrono::steady_clock::now() - ready, std::chrono::seconds(10 * testing_support::kSanitizerSlowdown));
    const GameResult host = hosting.get();
    EXPECT_EQ(host.exitCode, 0) << host.log;
    EXPECT_FALSE(host.timedOut);
    EXPECT_EQ(host.log.find("gave up"), std::string::npos) << host.log;
    // The line as it was cut, to 300 bytes.
    EXPECT_TRUE(has(host, ": ready " + std::string(294, 'r'))) << host.log.substr(0, 4000);
    size_t count = 0;
    EXPECT_TRUE(tcp.drain(count, 10000));
}

} // namespace

namespace {

using testing_support::Region;
using testing_support::Screenshot;
using testing_support::Xvfb;

// Types the text into the window as a user would, then Enter.
void typeLine(const Xvfb& screen, const std::string& window, const std::string& text) {
    screen.xdotool({"windowfocus", "--sync", window});
    screen.xdotool({"type", "--delay", "20", text});
    screen.xdotool({"key", "Return"});
}

// The window's upper left corner shows the chat's grey background.
bool showsChat(const Screenshot& shot, std::pair<int, int> corner) {
    const uint32_t px = static_cast<uint32_t>(corner.first + 10), py = static_cast<uint32_t>(corner.second + 10);
    return std::abs(shot.red(px, py) - 0x40) <= 2 && std::abs(shot.green(px, py) - 0x40) <= 2 &&
           std::abs(shot.blue(px, py) - 0x40) <= 2;
}

// The chat once its picture has come to rest, but for its top and bottom
// rows, where the session's frame count runs and the prompt blinks: the
// lines it printed last may show a few frames after the log has them.
Screenshot chatShot(const Xvfb& screen, std::pair<int, int> corner) {
    const Region still{static_cast<uint32_t>(corner.first), static_cast<uint32_t>(corner.second) + 20, 960, 600};
    return screen.settledShot([&](const Screenshot& shot) { return showsChat(shot, corner); }, 10, still);
}

void endGame(const GameRun& game, const Xvfb& screen, const std::string& window) {
    screen.holdKey(window, "F12",
                   [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; });
}

TEST(TwoChats, UsersTypeIntoTwoWindows) {
    const uint16_t port = net_sdl_test::freePort();
    const std::vector<std::string> start = {"#set audio.dummy 1", "#set chat.port " + std::to_string(port),
                                            "testing.chat"};
    GameRun hostGame, guestGame;
    std::promise<void> hostingPromise, quitPromise;
    std::shared_future<void> hosting = hostingPromise.get_future().share();
    std::shared_future<void> quit = quitPromise.get_future().share();
    std::future<GameResult> hostRun = std::async(std::launch::async, [&] {
        return hostGame.run(start, 60, [&](const Xvfb& screen) {
            const std::string window = screen.findWindow("<brisk>");
            ASSERT_FALSE(window.empty());
            ASSERT_TRUE(hostGame.waitForLog("Running task `testing.chat'"));
            typeLine(screen, window, "/nick Hosty");
            ASSERT_TRUE(hostGame.waitForLog("testing.chat: Renamed to 'Hosty'"));
            typeLine(screen, window, "/create");
            const bool created = hostGame.waitForLog("testing.chat: Now hosting.");
            hostingPromise.set_value();
            ASSERT_TRUE(created);
            if (hostGame.waitForLog("testing.chat: ['Guesty' joined the room.]")) {
                typeLine(screen, window, "hello from Hosty");
                hostGame.waitForLog("testing.chat: Guesty: hi Hosty");
            }
            const std::pair<int, int> corner = screen.position(window);
            const Screenshot chat = chatShot(screen, corner);
            EXPECT_TRUE(showsChat(chat, corner));
            EXPECT_TRUE(chat.savePng(testing_support::artifact("chat-host")));
            typeLine(screen, window, "/quit");
            EXPECT_TRUE(hostGame.waitForLog("testing.chat: Disconnected from session."));
            quitPromise.set_value();
            endGame(hostGame, screen, window);
        });
    });

    hosting.wait_for(std::chrono::seconds(40));
    const GameResult guest = guestGame.run(start, 60, [&](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(guestGame.waitForLog("Running task `testing.chat'"));
        typeLine(screen, window, "/nick Guesty");
        ASSERT_TRUE(guestGame.waitForLog("testing.chat: Renamed to 'Guesty'"));
        typeLine(screen, window, "/join 127.0.0.1");
        if (guestGame.waitForLog("testing.chat: Hosty: hello from Hosty")) {
            typeLine(screen, window, "hi Hosty");
            guestGame.waitForLog("testing.chat: Guesty: hi Hosty");
        }
        const std::pair<int, int> corner = screen.position(window);
        const Screenshot chat = chatShot(screen, corner);
        EXPECT_TRUE(showsChat(chat, corner));
        EXPECT_TRUE(chat.savePng(testing_support::artifact("chat-guest")));
        quit.wait_for(std::chrono::seconds(30));
        // The guest learns of it at its next command once the connection is
        // seen gone.
        for (int tries = 0; tries < 20 && !guestGame.waitForLog("The host quit or kicked you.", 0.5); ++tries)
            typeLine(screen, window, "/x");
        endGame(guestGame, screen, window);
    });
    const GameResult host = hostRun.get();

    EXPECT_EQ(host.exitCode, 0) << host.log;
    EXPECT_EQ(guest.exitCode, 0) << guest.log;
    for (const char* line : {"Now hosting.  Have some friends connect why not!", "['Guesty' joined the room.]",
                             "Hosty: hello from Hosty", "Guesty: hi Hosty", "Disconnected from session."})
        EXPECT_TRUE(has(host, line)) << line << "\n" << host.log;
    for (const char* line :
         {"Joined session.  Start chatting!", "['Hosty' joined the room.]", "['Guesty' joined the room.]",
          "Hosty: hello from Hosty", "Guesty: hi Hosty", "The host quit or kicked you."})
        EXPECT_TRUE(has(guest, line)) << line << "\n" << guest.log;
}

} // namespace
