// A page of every drawing and control kind in the game as a player runs it:
// a window under an X server of its own, its picture read back from the
// screen, the numbers the page computes read from the log.

#include "game_window.h"
#include "support/in_order.h"
#include "support/scratch.h"
#include "support/sound.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testing_support::GameResult;
using testing_support::Screenshot;
using testing_support::Xvfb;
using vapor_test::Probe;
using vapor_test::VaporRun;
using vapor_test::Window;

namespace {

// Ended by F12 once the test has what it wants, so the frame count only
// bounds a run that goes wrong.
constexpr int kFrames = 1800;

// The sine's shape is kept square and its phase small, so the colour it
// drives holds still: hue 0.5 for the circle, cyan.
const char* const everyKind = R"(
Background : bg { r = 0.2; g = 0.2; b = 0.4; }
Timer : t { }
LFO : lfo { curve = 0; low = 0; high = 0.5; Input = (t * 0.01); }
Color : color { Input { hue = lfo; sat = 1; val = 1; } }
Circle : dot { x = -0.5; y = 0.3; radius = 0.2; r = color.r; g = color.g; b = color.b; }
Curve : ease { initialize = 1; Input { +w = 0.15; } }
Variables : vars { Input { +w = ease.w; } }
Rectangle : box { y = 0.3; width = vars.w; height = 0.1; r = 1; g = 0; b = 0; }
Line : rule { x = -0.9; y = -0.5; x2 = -0.1; y2 = -0.5; r = 1; g = 1; b = 0; }
Picture : photo { Load("wide.png"); x = 0.5; y = -0.2; scaleMode = 9; scale = 0.25; g = 0.5; b = 0; }
Total : stats { Input { +score = 0; score = 2; score = 4; } }
TestPrint { Input { hue.r = color.r; hue.g = color.g; hue.b = color.blue; wave = lfo; time = t.time;
    sum = stats.score; mean = stats.score.mean; deviation = stats.score.deviation; } }
)";

// Every value the log shows for that name, in order.
std::vector<double> printed(const std::string& log, const std::string& name) {
    std::vector<double> values;
    const std::regex line("TestPrint: " + name + " = ([-0-9.e+]+)\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        values.push_back(std::stod((*it)[1]));
    return values;
}

TEST(BasicKindsGame, APageOfEveryKindDrawsAndComputes) {
    VaporRun game;
    Screenshot{200, 100, std::vector<uint32_t>(200 * 100, 0xFFFFFF)}.savePng(game.dir() / "wide.png");
    game.write("every.page", everyKind);

    const Probe probes[] = {
        {"background", 0, 0.6f, 51, 51, 102},
        {"cyan circle", -0.5f, 0.3f, 0, 255, 255},
        {"circle's edge inside", -0.5f, 0.12f, 0, 255, 255},
        {"beyond the circle", -0.5f, 0.05f, 51, 51, 102},
        {"red rectangle", 0.1f, 0.35f, 255, 0, 0},
        {"beyond its eased width", 0.2f, 0.3f, 51, 51, 102},
        {"picture's centre", 0.5f, -0.2f, 255, 128, 0},
        {"picture's right side", 0.72f, -0.2f, 255, 128, 0},
        {"right of the picture", 0.78f, -0.2f, 51, 51, 102},
        {"below the picture", 0.5f, -0.35f, 51, 51, 102},
        {"above the picture", 0.5f, -0.05f, 51, 51, 102},
    };
    // The yellow line, a pixel or two thick, somewhere across y = -0.5.
    Window window;
    const auto yellowLine = [&window](const Screenshot& s) {
        for (float y = -0.52f; y < -0.48f; y += 1.0f / 480) {
            const auto [px, py] = window.pixel(-0.5f, y);
            if (s.red(px, py) > 200 && s.green(px, py) > 200 && s.blue(px, py) < 60)
                return true;
        }
        return false;
    };
    Screenshot shot;
    const GameResult run = game.run(VaporRun::lines({"load every.page"}, kFrames), 60, [&](const Xvfb& screen) {
        window.find(screen);
        ASSERT_TRUE(game.waitForLog("TestPrint: "));
        // The renderer may build a kind's shape some frames after the rest,
        // and a new machine compiles each shader as it first draws: the
        // page is judged once all of it shows and holds still.
        shot = window.settledWhen(screen, [&](const Screenshot& s) {
            return std::all_of(std::begin(probes), std::end(probes),
                               [&](const Probe& p) { return window.near(s, p.x, p.y, p.r, p.g, p.b); }) &&
                   yellowLine(s);
        });
        // The timer's readings over more than ten frames, for the log.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(20 * testing_support::kSanitizerSlowdown);
        while (printed(game.log(), "time").size() <= 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        game.end(screen);
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
    ASSERT_EQ(shot.width, 1280u);
    EXPECT_TRUE(shot.savePng(testing_support::artifact("basic-kinds-page")));

    for (const Probe& probe : probes)
        window.expect(shot, probe);
    EXPECT_TRUE(yellowLine(shot)) << "the yellow line";

    for (const auto& [name, value] : std::vector<std::pair<std::string, double>>{
             {"hue.r", 0}, {"hue.g", 1}, {"hue.b", 1}, {"wave", 0.5}, {"sum", 6}, {"mean", 3}})
        EXPECT_EQ(printed(run.log, name), std::vector<double>(printed(run.log, name).size(), value)) << name;
    const std::vector<double> deviation = printed(run.log, "deviation");
    ASSERT_FALSE(deviation.empty());
    EXPECT_NEAR(deviation.back(), std::sqrt(2.0), 1e-5);
    const std::vector<double> time = printed(run.log, "time");
    ASSERT_GT(time.size(), 10u);
    for (size_t i = 1; i < time.size(); ++i)
        EXPECT_GE(time[i], time[i - 1]) << i;
    EXPECT_GT(time.back(), time.front());
}

} // namespace

namespace {

// The shipped page's deep blue sky, around the sun.
const Probe kSky[] = {{"sky, top left", -0.9f, 0.6f, 5, 8, 31},
                      {"sky, below the sun", 0, -0.3f, 5, 8, 31},
                      {"sky, beside the sun", 0.5f, 0.2f, 5, 8, 31}};

// The start-up file the game ships with, as the README's run command gives
// it: the sky, and the sun in it in a colour of its own.
TEST(BasicKindsGame, TheGamesPageDrawsTheSunInTheSky) {
    // The page listens to the microphone.
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    VaporRun game;
    const std::string shipped = testing_support::readFile(std::filesystem::path(BRISK_SOURCE_DIR) / "bw.ini");
    ASSERT_FALSE(shipped.empty());
    // The game runs until F12 ends it: a loaded machine may spend a count
    // of frames before the page is up.
    game.write("bw.ini", "#set audio.dummy 1\n#set testing.frames 1000000\n" + shipped + "testing.beside\n");

    Screenshot shot;
    Window window;
    const GameResult run = game.run({}, 60, [&](const Xvfb& screen) {
        window.find(screen);
        ASSERT_TRUE(game.waitForLog(": load: Successfully built vapor page."));
        // On a loaded machine the first frames may come before the sky or
        // the sun, and the renderer may build either some frames after the
        // other. The sun's colour drifts and its size breathes: the picture
        // is taken once all that is judged of it shows and the sky below
        // the sun has held still.
        const auto [left, top] = window.pixel(-1, -0.1f);
        const testing_support::Region belowTheSun{left, top, 960, window.area().y + 640 - top};
        shot = screen.settledShot(
            [&window](const Screenshot& s) {
                const auto [x, y] = window.pixel(0, 0.2f);
                const int channels[] = {s.red(x, y), s.green(x, y), s.blue(x, y)};
                const auto [dimmest, brightest] = std::minmax_element(std::begin(channels), std::end(channels));
                return std::all_of(std::begin(kSky), std::end(kSky),
                                   [&](const Probe& p) { return window.near(s, p.x, p.y, p.r, p.g, p.b); }) &&
                       std::abs(*brightest - 230) <= 3 && std::abs(*dimmest - 115) <= 3 &&
                       window.near(s, 0, 0.2f + 0.19f, channels[0], channels[1], channels[2], 12);
            },
            10, belowTheSun);
        screen.holdKey(screen.findWindow("<brisk>"), "F12",
                       [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; });
    });
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
    ASSERT_EQ(shot.width, 1280u);
    EXPECT_TRUE(shot.savePng(testing_support::artifact("game-page")));

    for (const Probe& sky : kSky)
        window.expect(shot, sky);
    // Value 0.9 and saturation 0.5: its brightest channel 230, its dimmest 115.
    const auto [x, y] = window.pixel(0, 0.2f);
    const int channels[] = {shot.red(x, y), shot.green(x, y), shot.blue(x, y)};
    EXPECT_NEAR(*std::max_element(std::begin(channels), std::end(channels)), 230, 3);
    EXPECT_NEAR(*std::min_element(std::begin(channels), std::end(channels)), 115, 3);
    EXPECT_TRUE(window.near(shot, 0, 0.2f + 0.19f, channels[0], channels[1], channels[2], 12)) << "the sun's top";
}

// Where the sun is in a screenshot of the window: the box around the pixels
// far brighter than the sky inside the window's rectangle, and how many.
struct Sun {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int pixels = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

Sun findSun(const Screenshot& shot, int x0, int y0, int width, int height) {
    Sun sun;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            const auto px = static_cast<uint32_t>(x);
            const auto py = static_cast<uint32_t>(y);
            if (std::max({shot.red(px, py), shot.green(px, py), shot.blue(px, py)}) < 100)
                continue;
            ++sun.pixels;
            sun.left = std::min(sun.left, x);
            sun.right = std::max(sun.right, x);
            sun.top = std::min(sun.top, y);
            sun.bottom = std::max(sun.bottom, y);
        }
    }
    return sun;
}

// The first page through what a player does to the window: a start at 1280
// by 800 with multisampling at level 4, F4 to full screen and back, F3
// (multisampling off and on again) and a resize to 800 by 600. After each
// the window shows one round sun, centred across, above the middle.
TEST(BasicKindsGame, TheFirstPageDrawsOneSunAtEverySizeAndSetting) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    VaporRun game;
    const std::string shipped = testing_support::readFile(std::filesystem::path(BRISK_SOURCE_DIR) / "bw.ini");
    ASSERT_FALSE(shipped.empty());
    game.write("bw.ini", "#set audio.dummy 1\n#set graphics.width 1280\n#set graphics.height 800\nmsaa 4\n" + shipped);

    struct Step {
        const char* what;
        std::vector<std::string> xdotool;
        std::string logged;
    };
    const std::vector<Step> steps = {
        {"a start at 1280 by 800", {}, ""},
        {"full screen", {"key", "F4"}, ": resize: Resizing to 0x0 (Fullscreen)"},
        {"back from full screen", {"key", "F4"}, "(Windowed)"},
        {"multisampling off", {"key", "F3"}, ": aa: Multisampling off"},
        {"multisampling on", {"key", "F3"}, ": aa: Multisampling on"},
        {"a resize to 800 by 600", {"windowsize", "WINDOW", "800", "600"}, ": resize: Resizing to 800x600"},
    };
    struct Seen {
        std::string what;
        Sun sun;
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<Seen> seen;
    const GameResult run = game.run({}, 120, [&](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(game.waitForLog(": load: Successfully built vapor page."));
        size_t logged = 0;
        for (const Step& step : steps) {
            if (!step.xdotool.empty()) {
                std::vector<std::string> args = step.xdotool;
                for (std::string& arg : args)
                    arg = arg == "WINDOW" ? window : arg;
                screen.xdotool({"windowfocus", "--sync", window});
                screen.xdotool(args);
                const size_t before = logged;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while ((logged = game.log().find(step.logged, before)) == std::string::npos &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ASSERT_NE(logged, std::string::npos) << step.what << "\n" << game.log();
                logged += step.logged.size();
            }
            // The window where it stands now, and one round sun in it.
            Seen shown{step.what, {}, 0, 0, 0, 0};
            const auto round = [&](const Screenshot& shot) {
                std::string geometry;
                screen.xdotool({"getwindowgeometry", window}, &geometry);
                const size_t at = geometry.find("Position: ");
                const size_t size = geometry.find("Geometry: ");
                if (at == std::string::npos || size == std::string::npos)
                    return false;
                std::sscanf(geometry.c_str() + at, "Position: %d,%d", &shown.x, &shown.y);
                std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &shown.width, &shown.height);
                shown.sun = findSun(shot, shown.x, shown.y, shown.width, shown.height);
                const Sun& sun = shown.sun;
                const double fill = double(sun.pixels) / (double(sun.width()) * sun.height());
                return sun.pixels > 100 && std::abs(sun.width() - sun.height()) <= sun.height() / 10 &&
                       std::abs(fill - 0.785) < 0.08 &&
                       std::abs((sun.left + sun.right) / 2 - (shown.x + shown.width / 2)) <= shown.width / 100 + 2 &&
                       (sun.top + sun.bottom) / 2 < shown.y + shown.height / 2;
            };
            const Screenshot shot = Window().waitFor(screen, round);
            round(shot);
            seen.push_back(shown);
            std::string name = std::string("first-page-") + step.what;
            std::replace(name.begin(), name.end(), ' ', '-');
            EXPECT_TRUE(shot.savePng(testing_support::artifact(name)));
        }
        screen.holdKey(window, "F12",
                       [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; });
    });
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    ASSERT_EQ(seen.size(), steps.size()) << run.log;
    for (const Seen& shown : seen) {
        SCOPED_TRACE(shown.what);
        const Sun& sun = shown.sun;
        ASSERT_GT(sun.pixels, 100) << "a sun";
        EXPECT_NEAR(sun.width(), sun.height(), sun.height() / 10.0) << "one round sun";
        EXPECT_NEAR(double(sun.pixels) / (double(sun.width()) * sun.height()), 0.785, 0.08) << "a filled disc";
        EXPECT_NEAR((sun.left + sun.right) / 2.0, shown.x + shown.width / 2.0, shown.width / 100.0 + 2)
            << "centred across";
        EXPECT_LT((sun.top + sun.bottom) / 2, shown.y + shown.height / 2) << "above the middle";
    }
    EXPECT_EQ(seen[1].width, 1280) << "full screen covers the screen";
    EXPECT_EQ(seen[5].width, 800);
}

} // namespace
