// The game in its window, as a user meets it: it says what it runs on,
// answers the renderer's commands, follows the window when it is resized,
// toggles multisampling on F3, draws what a task gives it, and ends on F12
// or Alt+F4.

#include "support/game_run.h"
#include "support/in_order.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <regex>
#include <string>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::inOrder;
using testing_support::Screenshot;
using testing_support::Xvfb;

namespace {

size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Holds the keys down on the game's window until the game shuts down.
void endWith(const GameRun& game, const Xvfb& screen, const std::string& keys) {
    const std::string window = screen.findWindow("<brisk>");
    ASSERT_FALSE(window.empty());
    screen.holdKey(window, keys,
                   [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; });
}

TEST(SDLGame, SaysWhatItRunsOnAnswersTheRendererAndEndsOnF12) {
    GameRun game;
    const GameResult run =
        game.run({"#set audio.dummy 1", "vsync", "aa 8", "MSAA 4", "msaa 64"}, 30, [&game](const Xvfb& screen) {
            // The replies come with the first frame.
            ASSERT_TRUE(game.waitForLog(": msaa: "));
            endWith(game, screen, "F12");
        });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(run.log, {"Graphics initializing...\n", "Displays:\n", "  #0: 1280x1024, ", "Built with SDL v.",
                                  "Running with SDL v.", "Initialized GLEW\n",
                                  "    GL version: ", "EXT Framebuffers: 1\n", "Screen FBO: 0, 960x640\n",
                                  "Window: 960x640\n", "Graphics are GO.\n", "Initializing Player...\n", "Sticks:\n"}))
        << run.log;
    EXPECT_TRUE(
        inOrder(run.log, {": vsync: Vertical sync switched off\n", ": aa: Usage is aa [on/off/TOGGLE/<number>]\n",
                          ": MSAA: Multisampling on, level 4\n", ": msaa: Multisampling on, level "}))
        << run.log;
    std::smatch level;
    ASSERT_TRUE(std::regex_search(run.log, level, std::regex(": msaa: Multisampling on, level ([0-9]+)\n")));
    EXPECT_GT(std::stoi(level[1]), 0);
    EXPECT_LT(std::stoi(level[1]), 64);
    EXPECT_NE(run.log.find("[Game terminated successfully]"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("glErrors"), std::string::npos) << run.log;
    EXPECT_EQ(run.errors, "");
}

// F12 struck as quickly as xdotool strikes a key: both its press and its
// release come between two frames, and it still ends the game.
TEST(SDLGame, F12StruckOnceEndsTheGame) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1"}, 30, [&game](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(game.waitForLog("Running game..."));
        screen.xdotool({"windowfocus", "--sync", window});
        screen.xdotool({"key", "F12"});
    });
    EXPECT_FALSE(run.timedOut) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("[Game terminated successfully]"), std::string::npos) << run.log;
}

TEST(SDLGame, AltF4EndsTheGame) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1"}, 30, [&game](const Xvfb& screen) {
        ASSERT_TRUE(game.waitForLog("Running game..."));
        endWith(game, screen, "alt+F4");
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("[Game terminated successfully]"), std::string::npos) << run.log;
}

TEST(SDLGame, ResizingTheWindowRestartsTheRendererAtItsSize) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1"}, 30, [&game](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(game.waitForLog("Running game..."));
        screen.xdotool({"windowsize", window, "800", "600"});
        ASSERT_TRUE(game.waitForLog(": resize: Resizing to 800x600 (Windowed)\n"));
        endWith(game, screen, "F12");
    });
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(run.log, {"Window: 960x640\n", "Window resized: 800x600\n", "Resizing to 800x600 (Windowed)\n",
                                  "Screen FBO: 0, 800x600\n", "Window: 800x600\n",
                                  ": resize: Resizing to 800x600 (Windowed)\n"}))
        << run.log;
    EXPECT_EQ(count(run.log, "Window resized:"), 1u) << run.log;
}

// Held down for many frames, F3 acts once.
TEST(SDLGame, HoldingF3TogglesMultisamplingOnce) {
    GameRun game;
    const GameResult run =
        game.run({"#set audio.dummy 1", "#set testing.frames 100000", "testing.stop"}, 30, [&game](const Xvfb& screen) {
            const std::string window = screen.findWindow("<brisk>");
            ASSERT_FALSE(window.empty());
            ASSERT_TRUE(game.waitForLog("testing.stop: first update"));
            screen.holdKey(
                window, "F3", [] { return false; }, 0.6);
            ASSERT_TRUE(game.waitForLog(": aa: Multisampling on, level 4\n"));
            endWith(game, screen, "F12");
        });
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(count(run.log, ": aa: Multisampling"), 1u) << run.log;
    EXPECT_EQ(run.log.find("glErrors"), std::string::npos) << run.log;
}

// A pixel of the picture the test task draws, by its place in the drawing
// space (x from -1 to 1, y from -2/3 to 2/3 in a 960 by 640 window).
struct Probe {
    const char* what;
    float x, y;
    int r, g, b;
};

const Probe kPictureProbes[] = {
    {"background", 0, 0.6f, 64, 64, 64},
    {"opaque red", -0.75f, 0.35f, 255, 0, 0},
    {"half-transparent green", -0.35f, 0.35f, 32, 159, 32},
    {"added blue", 0.05f, 0.35f, 64, 64, 255},
    {"orange multiplied", 0.45f, 0.35f, 64, 32, 0},
    {"white tinted cyan", 0.85f, 0.35f, 128, 255, 255},
    {"yellow in the band", 0, -0.25f, 255, 255, 0},
    {"yellow clipped above the band", 0, -0.1f, 64, 64, 64},
    {"yellow clipped below the band", 0.2f, -0.4f, 64, 64, 64},
    {"beside the yellow square", 0.5f, -0.25f, 64, 64, 64},
};

TEST(SDLGame, AScreenshotShowsWhatATaskDraws) {
    GameRun game;
    Screenshot shot;
    std::pair<int, int> corner;
    const auto pixel = [&corner](float x, float y) {
        return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(corner.first + std::lround(x * 480 + 480)),
                                             static_cast<uint32_t>(corner.second + std::lround(320 - y * 480)));
    };
    const auto probed = [&](const Screenshot& s, const Probe& probe) {
        const auto [x, y] = pixel(probe.x, probe.y);
        return std::abs(s.red(x, y) - probe.r) <= 3 && std::abs(s.green(x, y) - probe.g) <= 3 &&
               std::abs(s.blue(x, y) - probe.b) <= 3;
    };
    // The text line: white strokes in its band, none above it.
    const auto text = [&](const Screenshot& s) {
        std::pair<int, int> whiteAndStray{0, 0};
        for (float y = -0.7f; y < -0.4f; y += 1.0f / 480) {
            for (float x = -0.6f; x < 0.6f; x += 1.0f / 480) {
                const auto [px, py] = pixel(x, y);
                const bool isWhite = s.red(px, py) > 200 && s.green(px, py) > 200 && s.blue(px, py) > 200;
                (std::abs(y + 0.55f) < 0.08f ? whiteAndStray.first : whiteAndStray.second) += isWhite;
            }
        }
        return whiteAndStray;
    };
    const GameResult run = game.run({"#set audio.dummy 1", "testing.draw"}, 30, [&](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        corner = screen.position(window);
        ASSERT_TRUE(game.waitForLog("Running task `testing.draw'"));
        // The renderer builds a shape over budget a few frames late, and a
        // new machine compiles each shader the first time it draws: the
        // picture is judged once the whole of it has come and held still.
        shot = screen.settledShot([&](const Screenshot& s) {
            const auto [white, stray] = text(s);
            return std::all_of(std::begin(kPictureProbes), std::end(kPictureProbes),
                               [&](const Probe& probe) { return probed(s, probe); }) &&
                   white > 100 && stray == 0;
        });
        endWith(game, screen, "F12");
    });
    EXPECT_EQ(run.exitCode, 0) << run.log;
    ASSERT_EQ(shot.width, 1280u);
    EXPECT_TRUE(shot.savePng(testing_support::artifact("game-test-picture")));

    for (const Probe& probe : kPictureProbes) {
        const auto [x, y] = pixel(probe.x, probe.y);
        EXPECT_NEAR(shot.red(x, y), probe.r, 3) << probe.what;
        EXPECT_NEAR(shot.green(x, y), probe.g, 3) << probe.what;
        EXPECT_NEAR(shot.blue(x, y), probe.b, 3) << probe.what;
    }
    const auto [white, stray] = text(shot);
    EXPECT_GT(white, 100);
    EXPECT_EQ(stray, 0);
}

} // namespace
