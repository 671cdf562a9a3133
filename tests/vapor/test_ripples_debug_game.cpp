// Ripples, PrintOut and Keyboard in the game as a player runs it: a window
// under an X server of its own, its picture read back from the screen and
// kept, keys held through xdotool, and what the pages compute read from the
// log.

#include "game_window.h"
#include "support/scratch.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testing_support::GameResult;
using testing_support::Screenshot;
using testing_support::Xvfb;
using vapor_test::VaporRun;
using vapor_test::Window;

namespace {

// Ended by F12 once the test has what it wants, so the frame count only
// bounds a run that goes wrong.
constexpr int kFrames = 1800;

// Two ripples on a dark blue square: red rings around (0.25, 0) that never
// fade, green ones around (-0.3, 0.1) that fade with distance.
const char* const ripplesPage = R"(
Ripples : waves {
    r = 0; g = 0; b = 0.5;
    Input {
        +new = 1;
        new.r = 1; new.a = 1; new.x = 0.25; new.rate = 20;
        +new = 0.8;
        new.g = 1; new.a = 1; new.x = -0.3; new.y = 0.1; new.rate = 30; new.phase = 1; new.decay = 2;
    }
}
)";

// What the shader gives at that point of the page, 0 to 255 per channel.
struct Expected {
    double r, g, b;
};

Expected pattern(double x, double y) {
    const double red = std::hypot(x - 0.25, y);
    const double green = std::hypot(x + 0.3, y - 0.1);
    return {255 * (0.5 + 0.5 * std::sin(20 * red)),
            255 * 0.8 * (0.5 + 0.5 * std::sin(30 * green - 1)) * std::exp(-(2 * green) * (2 * green)), 127.5};
}

// The points of the page the test reads, a tenth of a unit apart.
void forEachPoint(const std::function<void(float, float)>& visit) {
    for (float x = -0.95f; x <= 0.95f; x += 0.1f) {
        for (float y = -0.6f; y <= 0.6f; y += 0.1f)
            visit(x, y);
    }
}

// Whether the picture holds all that the test reads of it: the pattern at
// every point, within the test's tolerances, with rings and gaps.
bool ringsDrawn(const Window& window, const Screenshot& shot) {
    bool all = true;
    int brightRed = 0;
    int darkRed = 0;
    forEachPoint([&](float x, float y) {
        const Expected want = pattern(x, y);
        const auto [px, py] = window.pixel(x, y);
        all = all && std::abs(shot.red(px, py) - want.r) <= 8 && std::abs(shot.green(px, py) - want.g) <= 8 &&
              std::abs(shot.blue(px, py) - want.b) <= 2;
        brightRed += shot.red(px, py) > 200;
        darkRed += shot.red(px, py) < 50;
    });
    return all && brightRed > 10 && darkRed > 10;
}

TEST(RipplesDebugGame, RipplesDrawTheirRingsInThePagesColours) {
    VaporRun game;
    game.write("ripples.page", ripplesPage);
    Screenshot shot;
    Window window;
    const GameResult run = game.run(VaporRun::lines({"load ripples.page"}, kFrames), 60, [&](const Xvfb& screen) {
        window.find(screen);
        if (!game.waitForLog(": load: Successfully built vapor page."))
            return;
        // The rings as a whole, once every point the test reads shows them
        // and the picture holds still: a new machine compiles the ripples'
        // program as it first draws it.
        shot = window.settledWhen(screen, [&](const Screenshot& s) { return ringsDrawn(window, s); });
        game.end(screen);
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("- shader built -"), std::string::npos) << run.log;
    ASSERT_EQ(shot.width, 1280u);
    EXPECT_TRUE(shot.savePng(testing_support::artifact("ripples-page")));

    int brightRed = 0;
    int darkRed = 0;
    forEachPoint([&](float x, float y) {
        const Expected want = pattern(x, y);
        const auto [px, py] = window.pixel(x, y);
        EXPECT_NEAR(shot.red(px, py), want.r, 8) << x << ", " << y;
        EXPECT_NEAR(shot.green(px, py), want.g, 8) << x << ", " << y;
        EXPECT_NEAR(shot.blue(px, py), want.b, 2) << x << ", " << y;
        brightRed += shot.red(px, py) > 200;
        darkRed += shot.red(px, py) < 50;
    });
    EXPECT_GT(brightRed, 10) << "rings";
    EXPECT_GT(darkRed, 10) << "and the gaps between them";
}

TEST(RipplesDebugGame, APrintOutWritesItsNumbersAtTheUpperLeft) {
    VaporRun game;
    game.write("print.page", "Background : bg { }\n"
                             "PrintOut : print { size = 16; Input { +speed = 2.5; +height = -42; } }\n");
    Screenshot shot;
    const GameResult run = game.run(VaporRun::lines({"load print.page"}, kFrames), 60, [&](const Xvfb& screen) {
        const std::string id = screen.findWindow("<brisk>");
        if (id.empty() || !game.waitForLog(": load: Successfully built vapor page."))
            return;
        const auto [left, top] = screen.position(id);
        // Lit pixels in a block of the window, its corner and size in pixels.
        const auto lit = [left, top](const Screenshot& s, int x, int y, int width, int height) {
            int count = 0;
            for (int py = y; py < y + height; ++py) {
                for (int px = x; px < x + width; ++px) {
                    const auto sx = static_cast<uint32_t>(left + px);
                    const auto sy = static_cast<uint32_t>(top + py);
                    count += s.red(sx, sy) + s.green(sx, sy) + s.blue(sx, sy) > 300;
                }
            }
            return count;
        };
        // Both lines whole, and nothing beside them, once the window's
        // picture holds still: each line is a shape the renderer may build
        // some frames after the other.
        const testing_support::Region area{static_cast<uint32_t>(left), static_cast<uint32_t>(top), 960, 640};
        shot = screen.settledShot(
            [&](const Screenshot& s) {
                return lit(s, 0, 0, 320, 80) > 100 && lit(s, 0, 120, 960, 520) == 0 && lit(s, 480, 0, 480, 120) == 0;
            },
            10, area);
        game.end(screen);

        EXPECT_GT(lit(shot, 0, 0, 320, 80), 100) << "the two lines at the corner";
        EXPECT_EQ(lit(shot, 0, 120, 960, 520), 0) << "nothing below them";
        EXPECT_EQ(lit(shot, 480, 0, 480, 120), 0) << "nor right of them";
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
    ASSERT_EQ(shot.width, 1280u);
    EXPECT_TRUE(shot.savePng(testing_support::artifact("printout-page")));
}

TEST(RipplesDebugGame, HoldingSpaceReachesTheKeyboardsSpaceOutput) {
    VaporRun game;
    game.write("keys.page", "Keyboard : keys { }\n"
                            "TestPrint { Input { space = keys.space; } }\n");
    bool held = false;
    bool released = false;
    const GameResult run = game.run(VaporRun::lines({"load keys.page"}, kFrames), 60, [&](const Xvfb& screen) {
        const std::string id = screen.findWindow("<brisk>");
        if (id.empty() || !game.waitForLog("TestPrint: space = 0\n"))
            return;
        screen.holdKey(id, "space", [&] { return game.log().find("TestPrint: space = 1\n") != std::string::npos; });
        held = game.log().find("TestPrint: space = 1\n") != std::string::npos;
        const auto releasedAfter = [&] {
            const std::string log = game.log();
            const size_t down = log.find("TestPrint: space = 1\n");
            return down != std::string::npos && log.find("TestPrint: space = 0\n", down) != std::string::npos;
        };
        released = game.waitForLog("TestPrint: space = 1\n") && [&] {
            for (int i = 0; i < 500 && !releasedAfter(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return releasedAfter();
        }();
        game.end(screen);
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
    EXPECT_TRUE(held) << run.log;
    EXPECT_TRUE(released) << run.log;
}

} // namespace
