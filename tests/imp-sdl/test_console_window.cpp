// The console, the key generator and the error screen in the game's window,
// driven as a user would: keys and clicks sent with xdotool, screenshots
// kept as artifacts.

#include "support/game_run.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::Screenshot;
using testing_support::Xvfb;

namespace {

bool has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

void endWith(const GameRun& game, const Xvfb& screen, const std::string& window) {
    screen.holdKey(window, "F12", [&game] { return has(game.log(), "Shutting down Briskengine.."); });
}

// Holds the key until the log shows the text.
void pressUntil(const GameRun& game, const Xvfb& screen, const std::string& window, const std::string& keys,
                const std::string& text) {
    screen.holdKey(
        window, keys, [&game, &text] { return has(game.log(), text); }, 10);
}

// Types the text into the window, then holds the keys that end the line
// until the log shows the answer.
void typeLine(const GameRun& game, const Xvfb& screen, const std::string& window, const std::string& text,
              const std::string& enter, const std::string& answer) {
    screen.xdotool({"windowfocus", "--sync", window});
    screen.xdotool({"type", "--delay", "60", text});
    pressUntil(game, screen, window, enter, answer);
}

// The game's window on the screen.
testing_support::Region areaOf(const Xvfb& screen, const std::string& window) {
    const auto [x, y] = screen.position(window);
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 960, 640};
}

// The screen once the window's picture has come to rest.
Screenshot settled(const Xvfb& screen, const std::string& window) {
    return screen.settledShot([](const Screenshot&) { return true; }, 10, areaOf(screen, window));
}

// The backdrop tints the whole window green: 0.1 green at 0.8 alpha.
bool tinted(const Screenshot& shot, uint32_t x, uint32_t y) {
    return shot.red(x, y) < 16 && shot.green(x, y) > shot.red(x, y) + 10 && shot.green(x, y) < 64 &&
           shot.blue(x, y) < 16;
}

TEST(ConsoleWindow, ShowsTheBannerOverTheBackdropAndTakesTypedLines) {
    GameRun game;
    Screenshot shot;
    std::pair<int, int> corner;
    const GameResult run = game.run({"#set audio.dummy 1", "terminal on"}, 60, [&](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        corner = screen.position(window);
        ASSERT_TRUE(game.waitForLog(": BRISKENGINE COMMAND PROMPT"));
        // Once the backdrop is drawn, or gone.
        const uint32_t x = static_cast<uint32_t>(corner.first + 900);
        const uint32_t y = static_cast<uint32_t>(corner.second + 40);
        const auto backdrop = [&](bool shown) {
            return screen.shotWhen(
                [&](const Screenshot& now) { return (now.green(x, y) > now.red(x, y) + 10) == shown; });
        };
        // The banner as it stays, all but the bottom rows, where the prompt
        // blinks.
        testing_support::Region still = areaOf(screen, window);
        still.height -= 20;
        shot = screen.settledShot([&](const Screenshot& now) { return tinted(now, x, y); }, 10, still);

        typeLine(game, screen, window, "echo hi", "Return", ": hi\n");
        typeLine(game, screen, window, "abc", "shift+Return", ": abc\n");
        // Hidden, the console takes no typing; shown again, it does. (A key
        // held on a loaded machine may outlast the X server's autorepeat
        // delay: the toggle is struck.)
        screen.xdotool({"key", "asciitilde"});
        backdrop(false);
        screen.xdotool({"type", "--delay", "60", "echo gone\n"});
        screen.xdotool({"key", "asciitilde"});
        backdrop(true);
        typeLine(game, screen, window, "echo back", "Return", ": back\n");
        endWith(game, screen, window);
    });
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(has(run.log, ": hi\n")) << run.log;
    EXPECT_TRUE(has(run.log, ": abc\n")) << run.log;
    EXPECT_FALSE(has(run.log, ": gone\n")) << run.log;
    EXPECT_TRUE(has(run.log, ": back\n")) << run.log;

    ASSERT_EQ(shot.width, 1280u);
    EXPECT_TRUE(shot.savePng(testing_support::artifact("console-banner")));
    const uint32_t x = static_cast<uint32_t>(corner.first + 900);
    const uint32_t y = static_cast<uint32_t>(corner.second + 40);
    EXPECT_LT(shot.red(x, y), 16);
    EXPECT_GT(shot.green(x, y), shot.red(x, y) + 10);
    EXPECT_LT(shot.green(x, y), 64);
    EXPECT_LT(shot.blue(x, y), 16);
    EXPECT_TRUE(tinted(shot, x, y));
}

// Typed as fast as xdotool types, Return struck once: the console takes
// every letter and the line.
TEST(ConsoleWindow, TakesALineTypedAtFullSpeed) {
    GameRun game;
    const std::string line = "echo The quick brown fox jumps over 13 lazy dogs";
    const GameResult run = game.run({"#set audio.dummy 1", "terminal on"}, 60, [&](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(game.waitForLog(": BRISKENGINE COMMAND PROMPT"));
        screen.xdotool({"windowfocus", "--sync", window});
        screen.xdotool({"type", "--delay", "0", line});
        screen.xdotool({"key", "Return"});
        EXPECT_TRUE(game.waitForLog(": The quick brown fox jumps over 13 lazy dogs\n")) << game.log();
        endWith(game, screen, window);
    });
    EXPECT_EQ(run.exitCode, 0) << run.log;
}

TEST(ConsoleWindow, F9ShowsTheMonitorWhileATaskRuns) {
    GameRun game;
    const GameResult run =
        game.run({"#set audio.dummy 1", "#set testing.frames 100000", "testing.stop"}, 60, [&](const Xvfb& screen) {
            const std::string window = screen.findWindow("<brisk>");
            ASSERT_FALSE(window.empty());
            ASSERT_TRUE(game.waitForLog("testing.stop: first update"));
            const testing_support::Region area = areaOf(screen, window);
            const Screenshot before = settled(screen, window);
            // The monitor's numbers change as it runs: it is up once the
            // window shows anything new.
            const auto monitorUp = [&](const Screenshot& now) { return !now.sameIn(before, area); };
            screen.holdKey(
                window, "F9", [&] { return monitorUp(screen.screenshot()); }, 10);
            const Screenshot after = screen.shotWhen(monitorUp);
            EXPECT_TRUE(after.savePng(testing_support::artifact("console-monitor")));
            EXPECT_TRUE(monitorUp(after));
            endWith(game, screen, window);
        });
    EXPECT_EQ(run.exitCode, 0) << run.log;
}

TEST(ConsoleWindow, KeygenWritesItsFilesOnSpaceAndT) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "keygen"}, 60, [&](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(game.waitForLog("Running task `keygen'"));
        screen.holdKey(
            window, "space", [&game] { return std::filesystem::exists(game.dir() / "rsakey.txt"); }, 10);
        pressUntil(game, screen, window, "t", "RSA+AES//After");
        EXPECT_TRUE(settled(screen, window).savePng(testing_support::artifact("keygen")));
        endWith(game, screen, window);
    });
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(has(run.log, "AES//After: 'This is super secret text!'\n")) << run.log;
    EXPECT_TRUE(has(run.log, "RSA+AES//After: 'This is a very secret message!'\n")) << run.log;
    EXPECT_EQ(std::filesystem::file_size(run.dir / "rsakey.txt"), 37u);
    EXPECT_EQ(std::filesystem::file_size(run.dir / "aes.txt"), 133u);
    EXPECT_EQ(std::filesystem::file_size(run.dir / "rsa.txt"), 145u);
}

// Without batch mode the error screen waits for the user.
TEST(ErrorScreen, EExitsWithOne) {
    GameRun game;
    game.environment = {{"BRISK_BATCH", "0"}};
    const GameResult run = game.run({"#set audio.dummy 1", "error boom"}, 60, [&](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(game.waitForLog("(graphical)"));
        const auto [x, y] = screen.position(window);
        // The screen's red, at 0.4 alpha over the first display's red, once
        // the screen has drawn it.
        const auto red = [&](const Screenshot& shot) {
            return shot.red(static_cast<uint32_t>(x + 20), static_cast<uint32_t>(y + 20));
        };
        const Screenshot shot = screen.settledShot([&](const Screenshot& now) { return red(now) > 100; });
        EXPECT_TRUE(shot.savePng(testing_support::artifact("error-screen")));
        EXPECT_GT(red(shot), 100);
        screen.holdKey(
            window, "e", [] { return false; }, 0.5);
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.log;
}

TEST(ErrorScreen, TheFourthClickCrashes) {
    GameRun game;
    game.environment = {{"BRISK_BATCH", "0"}};
    const GameResult run = game.run({"#set audio.dummy 1", "error boom"}, 60, [&](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(game.waitForLog("(graphical)"));
        const auto [x, y] = screen.position(window);
        // Clicks made before the screen is up would reach its loop together
        // and count as one; a slow build takes a while to draw it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (screen.screenshot().red(static_cast<uint32_t>(x + 20), static_cast<uint32_t>(y + 20)) <= 100 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen.xdotool({"windowfocus", "--sync", window});
        screen.xdotool({"mousemove", "--sync", std::to_string(x + 100), std::to_string(y + 100)});
        for (int click = 0; click < 4; ++click) {
            screen.xdotool({"mousedown", "1"});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            screen.xdotool({"mouseup", "1"});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 128 + SIGSEGV) << run.log;
}

} // namespace
