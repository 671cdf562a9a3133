// A harmonograph page in the game as a player runs it: a window under an X
// server of its own, the figure read back from the screen where its curve
// must pass, and kept.

#include "game_window.h"
#include "support/in_order.h"
#include "support/scratch.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using testing_support::GameResult;
using testing_support::Screenshot;
using testing_support::Xvfb;
using vapor_test::VaporRun;
using vapor_test::Window;

namespace {

// x = sin t, y = sin 2t at half size: a figure eight lying on its side, in
// orange over a dark blue.
const char* const figureEight = R"(
Background : bg { r = 0; g = 0; b = 0.2; }
Harmonograph : h {
    scale = 0.5;
    r = 1;
    g = 0.5;
    b = 0;
    Input {
        +new = 1;
        new.x = 1;
        new.r = 1;
        new.g = 1;
        new.b = 1;
        new.a = 1;
        +new = 2;
        new.y = 1;
        new.r = 1;
        new.g = 1;
        new.b = 1;
        new.a = 1;
    }
}
)";

// Whether the colour shows within a few pixels of the place: the line is
// one pixel wide.
bool nearby(const Window& window, const Screenshot& shot, float x, float y, int r, int g, int b) {
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            if (window.near(shot, x + static_cast<float>(dx) / 480, y + static_cast<float>(dy) / 480, r, g, b))
                return true;
        }
    }
    return false;
}

TEST(HarmonographGame, AFigureEightDrawsWhereItsCurvePassesInThePagesColour) {
    VaporRun game;
    game.write("figure.page", figureEight);

    // Where t is a multiple of pi / 4 apart from the centre, which the
    // figure crosses twice.
    const std::vector<std::pair<float, float>> onTheCurve = {{0.5f, 0},         {-0.5f, 0},        {0.35355f, 0.5f},
                                                             {0.35355f, -0.5f}, {-0.35355f, 0.5f}, {-0.35355f, -0.5f}};
    const std::vector<std::pair<float, float>> offTheCurve = {{0, 0.3f}, {0.25f, 0.1f}, {-0.25f, -0.1f}, {0.7f, 0}};

    Screenshot shot;
    Window window;
    // Ended by F12 once the test has its picture, so the frame count only
    // bounds a run that goes wrong.
    const GameResult run = game.run(VaporRun::lines({"load figure.page"}, 1800), 60, [&](const Xvfb& screen) {
        window.find(screen);
        ASSERT_TRUE(game.waitForLog(": load: Successfully built vapor page."));
        // The figure as a whole, once the line passes everywhere it must and
        // the background shows everywhere else: a new machine compiles the
        // figure's program as it first draws it.
        shot = window.settledWhen(screen, [&](const Screenshot& s) {
            return std::all_of(onTheCurve.begin(), onTheCurve.end(),
                               [&](const auto& p) { return nearby(window, s, p.first, p.second, 255, 128, 0); }) &&
                   std::all_of(offTheCurve.begin(), offTheCurve.end(),
                               [&](const auto& p) { return window.near(s, p.first, p.second, 0, 0, 51); });
        });
        game.end(screen);
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("failed to build"), std::string::npos) << run.log;
    EXPECT_TRUE(testing_support::inOrder(run.log, {"axis[0] (size 16)\n", "- shader built -\n"})) << run.log;
    ASSERT_EQ(shot.width, 1280u);
    EXPECT_TRUE(shot.savePng(testing_support::artifact("harmonograph-page")));

    for (const auto& [x, y] : onTheCurve)
        EXPECT_TRUE(nearby(window, shot, x, y, 255, 128, 0)) << "the curve at " << x << ", " << y;
    for (const auto& [x, y] : offTheCurve)
        EXPECT_TRUE(window.near(shot, x, y, 0, 0, 51)) << "the background at " << x << ", " << y;
}

} // namespace
