// The development tasks in the game's window, as a researcher works them:
// each started from a start-up line (the console stays hidden), driven with
// keys and the mouse sent by xdotool, its picture read back and kept. The
// tools print nothing, so each step waits for the picture it should give.

#include "support/game_run.h"
#include "support/game_window.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using testing_support::artifact;
using testing_support::describe;
using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::GameWindow;
using testing_support::near;
using testing_support::rgb;
using testing_support::Rgb;
using testing_support::Screenshot;
using testing_support::Xvfb;

namespace {

constexpr float kTop = GameWindow::top;

// Runs a tool with `during` acting on its window once the tool runs, then
// ends the game with F12.
GameResult runTool(GameRun& game, const std::string& task, const std::function<void(const GameWindow&)>& during) {
    return game.run({"#set audio.dummy 1", task}, 60, [&](const Xvfb& screen) {
        const GameWindow window(game, screen);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(game.waitForLog("Running task `" + task + "'"));
        during(window);
        window.end();
    });
}

void expectClean(const GameResult& run) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.log.find("***WARNING***"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("glErrors"), std::string::npos) << run.log;
}

// Pixels of a colour in a box of the view (corners in view units).
int pixelsOf(const GameWindow& window, const Screenshot& shot, const Rgb& colour, float x0, float y0, float x1,
             float y1, int tolerance = 6) {
    const auto [left, top] = window.pixel(x0, y1);
    const auto [right, bottom] = window.pixel(x1, y0);
    int found = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x)
            found += near(shot, {x, y}, colour, tolerance);
    }
    return found;
}

// --- cochlite.watershed --------------------------------------------------

const Rgb kSky = rgb(0.2f, 0.4f, 0.9f);
const Rgb kGround = rgb(0.4f, 0.2f, 0.05f);
// Water at alpha 0.7 over the sky.
const Rgb kWater = rgb(0.7f * 0.05f + 0.3f * 0.2f, 0.7f * 0.1f + 0.3f * 0.4f, 0.7f * 0.5f + 0.3f * 0.9f);

// The x of column k's middle.
float column(int k) {
    return static_cast<float>(k) / 50 - 1 + 0.01f;
}

// The first row from the top of the window whose pixel in the column is of
// the colour; the window's height when none is.
int firstRowOf(const GameWindow& window, const Screenshot& shot, int k, const Rgb& colour) {
    const auto [x, top] = window.pixel(column(k), kTop);
    for (int y = top; y < top + 640; ++y) {
        if (near(shot, {x, y}, colour, 6))
            return y - top;
    }
    return 640;
}

TEST(CochliteWindow, TheWatershedRainsDrainsAndMakesWaves) {
    GameRun game;
    const GameResult run = runTool(game, "cochlite.watershed", [](const GameWindow& window) {
        // Flat and dry: ground below the middle, sky above.
        const Screenshot dry = window.shotWhen([&](const Screenshot& shot) {
            return near(shot, window.pixel(0, 0.3f), kSky) && near(shot, window.pixel(0, -0.3f), kGround);
        });
        EXPECT_TRUE(near(dry, window.pixel(0, 0.3f), kSky)) << describe(dry, window.pixel(0, 0.3f));
        EXPECT_TRUE(near(dry, window.pixel(0, -0.3f), kGround)) << describe(dry, window.pixel(0, -0.3f));

        // Rain, four times as hard with Shift, fills the flat row evenly.
        // It goes on falling until the game sees the key let go: the row is
        // judged once it has stopped rising.
        const auto wet = [&](const Screenshot& shot) { return near(shot, window.pixel(0, 0.04f), kWater, 6); };
        const std::vector<int> others = {0, 1, 25, 75, 98, 99};
        const auto even = [&](const Screenshot& shot) {
            const int surface = firstRowOf(window, shot, 50, kWater);
            return surface < 320 && std::all_of(others.begin(), others.end(), [&](int k) {
                       return std::abs(firstRowOf(window, shot, k, kWater) - surface) <= 1;
                   });
        };
        EXPECT_TRUE(window.holdUntil("shift+Down", wet));
        const Screenshot rained = window.settledWhen([&](const Screenshot& shot) { return wet(shot) && even(shot); });
        EXPECT_TRUE(rained.savePng(artifact("watershed-rain")));
        const int surface = firstRowOf(window, rained, 50, kWater);
        EXPECT_LT(surface, 320);
        for (const int k : others)
            EXPECT_NEAR(firstRowOf(window, rained, k, kWater), surface, 1) << "column " << k;

        // Space drains it at once.
        const auto empty = [&](const Screenshot& shot) { return !wet(shot); };
        EXPECT_TRUE(window.holdUntil("space", empty));
        const auto noWater = [&](const Screenshot& shot) {
            return pixelsOf(window, shot, kWater, -1, -kTop, 1, kTop) == 0;
        };
        const Screenshot drained = window.shotWhen(noWater);
        EXPECT_EQ(pixelsOf(window, drained, kWater, -1, -kTop, 1, kTop), 0);

        // Two presses of 2 give two different waves of ground.
        const auto groundLine = [&](const Screenshot& shot) {
            std::vector<int> rows;
            for (int k = 0; k < 100; k += 3)
                rows.push_back(firstRowOf(window, shot, k, kGround));
            return rows;
        };
        const std::vector<int> flat = groundLine(drained);
        const auto waved = [&](const Screenshot& shot) { return groundLine(shot) != flat; };
        EXPECT_TRUE(window.holdUntil("2", waved));
        const Screenshot first = window.shotWhen(waved);
        const std::vector<int> wave = groundLine(first);
        EXPECT_NE(wave, flat);
        const auto another = [&](const Screenshot& shot) { return groundLine(shot) != wave && waved(shot); };
        EXPECT_TRUE(window.holdUntil("2", another));
        const Screenshot second = window.shotWhen(another);
        EXPECT_NE(groundLine(second), wave);

        // Rain on the wave: water stands in its troughs between the peaks,
        // judged once the lakes have stopped filling.
        window.hold("shift+Down", 0.5);
        const Screenshot lakes = window.settledWhen([&](const Screenshot& shot) {
            return pixelsOf(window, shot, kWater, -1, -kTop, 1, kTop) > 500 &&
                   pixelsOf(window, shot, kGround, -1, -kTop, 1, kTop) > 1000 &&
                   pixelsOf(window, shot, kSky, -1, -kTop, 1, kTop) > 1000;
        });
        EXPECT_TRUE(lakes.savePng(artifact("watershed-lakes")));
        EXPECT_GT(pixelsOf(window, lakes, kWater, -1, -kTop, 1, kTop), 500);
        EXPECT_GT(pixelsOf(window, lakes, kGround, -1, -kTop, 1, kTop), 1000);
        EXPECT_GT(pixelsOf(window, lakes, kSky, -1, -kTop, 1, kTop), 1000);
    });
    expectClean(run);
}

// --- testing.simulator ---------------------------------------------------

const Rgb kRed{255, 0, 0};
const Rgb kGreen = rgb(0, 0.8f, 0);
const Rgb kBlue{0, 0, 255};
const Rgb kOlive = rgb(0.2f, 0.2f, 0);

// Pixels neither black nor grey: the coloured tracks.
int colouredPixels(const GameWindow& window, const Screenshot& shot) {
    const auto [left, top] = window.pixel(-1, kTop);
    int found = 0;
    for (int y = top + 40; y < top + 640; ++y) {
        for (int x = left; x < left + 960; ++x) {
            const auto px = static_cast<uint32_t>(x);
            const auto py = static_cast<uint32_t>(y);
            const int high = std::max({shot.red(px, py), shot.green(px, py), shot.blue(px, py)});
            const int low = std::min({shot.red(px, py), shot.green(px, py), shot.blue(px, py)});
            found += high - low > 20;
        }
    }
    return found;
}

TEST(CochliteWindow, TheSimulatorShowsTheResonatorAndItsTracks) {
    GameRun game;
    const GameResult run = runTool(game, "testing.simulator", [](const GameWindow& window) {
        // Off the ruler's axis, where only a sounding tone's plots go.
        const auto offAxis = [&](const Screenshot& shot, const Rgb& colour) {
            return pixelsOf(window, shot, colour, -1, 0.1f, 1, kTop, 10) +
                   pixelsOf(window, shot, colour, -1, -kTop, 1, -0.1f, 10);
        };
        // A sawtooth (6), run freely (p): the resonator's memory (red)
        // follows the clean input (green).
        const auto sawtooth = [&](const Screenshot& shot) {
            return offAxis(shot, kRed) > 100 && offAxis(shot, kGreen) > 100 &&
                   pixelsOf(window, shot, kOlive, -1, -kTop, 1, kTop, 10) > 100;
        };
        EXPECT_TRUE(window.holdUntil("6+p", sawtooth));
        // With noise the resonator's input (blue) leaves the clean one.
        const auto noisy = [&](const Screenshot& shot) { return offAxis(shot, kBlue) > 100; };
        EXPECT_TRUE(window.holdUntil("n", noisy));
        const Screenshot resonator =
            window.shotWhen([&](const Screenshot& shot) { return sawtooth(shot) && noisy(shot); });
        EXPECT_TRUE(resonator.savePng(artifact("simulator-resonator")));
        EXPECT_TRUE(sawtooth(resonator));
        EXPECT_TRUE(noisy(resonator));

        // The track view: the tracks draw once they have run.
        const auto trackView = [&](const Screenshot& shot) {
            return pixelsOf(window, shot, kOlive, -1, -kTop, 1, kTop, 10) == 0;
        };
        EXPECT_TRUE(window.holdUntil("Tab", trackView));
        const Screenshot built = window.shotWhen([&](const Screenshot& shot) {
            return trackView(shot) && pixelsOf(window, shot, kRed, -1, -kTop, 1, kTop, 10) == 0 &&
                   colouredPixels(window, shot) < 50;
        });
        EXPECT_EQ(pixelsOf(window, built, kRed, -1, -kTop, 1, kTop, 10), 0);
        EXPECT_LT(colouredPixels(window, built), 50);
        // The tracks run on until the game sees the key let go: they are
        // judged once they have stopped.
        const auto ran = [&](const Screenshot& shot) { return colouredPixels(window, shot) > 2000; };
        EXPECT_TRUE(window.holdUntil("u", ran));
        const Screenshot tracks = window.settledWhen(ran);
        EXPECT_TRUE(tracks.savePng(artifact("simulator-tracks")));
        EXPECT_GT(colouredPixels(window, tracks), 2000);
    });
    expectClean(run);
}

// --- cochlite.chart -------------------------------------------------------

// Where an interval sits in the chart of limit n on the log scale: across by
// its size, up by its larger term.
std::pair<float, float> intervalAt(int num, int den, int n) {
    const auto semitones = [](double ratio) { return 12 * std::log2(ratio); };
    const double s = semitones(n);
    const double d = 0.8 * kTop;
    return {static_cast<float>(semitones(double(num) / den) / s),
            static_cast<float>(d - semitones(std::max(num, den)) / s)};
}

const Rgb kWhite{255, 255, 255};
// The harmonic markers, added over black.
const Rgb kMarkerA = rgb(0.8f, 0.4f, 0.1f);

TEST(CochliteWindow, TheChartPlacesIntervalsAndExaminesThePick) {
    GameRun game;
    const GameResult run = runTool(game, "cochlite.chart", [](const GameWindow& window) {
        // 1/1 at the top middle, 3/2 where its size and its term 3 put it.
        const auto pointAt = [&](const Screenshot& shot, std::pair<float, float> at) {
            return near(shot, window.pixel(at.first, at.second), kWhite, 30);
        };
        const Screenshot chart = window.shotWhen([&](const Screenshot& shot) {
            return pointAt(shot, intervalAt(1, 1, 29)) && pointAt(shot, intervalAt(3, 2, 29)) &&
                   pointAt(shot, intervalAt(2, 3, 29));
        });
        EXPECT_TRUE(pointAt(chart, intervalAt(1, 1, 29))) << describe(chart, window.pixel(0, 0.8f * kTop));
        EXPECT_TRUE(pointAt(chart, intervalAt(3, 2, 29)));
        EXPECT_TRUE(pointAt(chart, intervalAt(2, 3, 29)));

        // Down lowers the limit to 22: the chart is rebuilt at once. Nothing
        // is picked yet, so no harmonics show in two rows near the top.
        const auto lowered = [&](const Screenshot& shot) {
            return pointAt(shot, intervalAt(3, 2, 22)) && !pointAt(shot, intervalAt(3, 2, 29));
        };
        const float markerRow = (0.8f * kTop + kTop) / 2;
        const auto markers = [&](const Screenshot& shot) {
            return pixelsOf(window, shot, kMarkerA, -1, markerRow - 0.05f, 1, markerRow + 0.05f, 12);
        };
        EXPECT_TRUE(window.holdUntil("Down", lowered));
        const Screenshot lower =
            window.shotWhen([&](const Screenshot& shot) { return lowered(shot) && markers(shot) == 0; });
        EXPECT_TRUE(pointAt(lower, intervalAt(3, 2, 22)));
        EXPECT_FALSE(pointAt(lower, intervalAt(3, 2, 29)));
        EXPECT_EQ(markers(lower), 0);

        // The pointer on 3/2 examines it: its harmonics show, their shapes
        // built some frames late on a loaded machine.
        window.moveTo(intervalAt(3, 2, 22).first + 2.0f / 480, intervalAt(3, 2, 22).second);
        const Screenshot examined = window.settledWhen([&](const Screenshot& shot) { return markers(shot) > 50; });
        EXPECT_TRUE(examined.savePng(artifact("chart-examined")));
        EXPECT_GT(markers(examined), 50);
    });
    expectClean(run);
}

// --- cochlite.filters -----------------------------------------------------

const Rgb kDeviation = rgb(0.15f, 0.15f, 0.15f);

TEST(CochliteWindow, TheFilterHarnessFollowsTheOscillatingPointer) {
    GameRun game;
    const GameResult run = runTool(game, "cochlite.filters", [](const GameWindow& window) {
        // Without oscillation the input point is the pointer itself.
        window.moveTo(0.3f, 0.1f);
        // The point is 3 pixels wide; the GUI's arrow covers it from the
        // pointer's row down.
        const auto atPointer = [&](const Screenshot& shot) {
            const auto [x, y] = window.pixel(0.3f, 0.1f);
            int white = 0;
            for (int dx = -2; dx <= 2; ++dx)
                white += near(shot, {x + dx, y - 1}, kWhite, 30) + near(shot, {x + dx, y - 2}, kWhite, 30);
            return white > 0;
        };
        const auto deviation = [&](const Screenshot& shot) {
            return pixelsOf(window, shot, kDeviation, -1, -kTop, 1, kTop, 8);
        };
        EXPECT_TRUE(atPointer(window.shotWhen(atPointer)));

        // Up starts the oscillation: the point circles round the pointer and
        // the deviation shows as grey ellipses and a bar.
        window.hold("Up", 0.6);
        const Screenshot circling = window.shotWhen([&](const Screenshot& shot) { return deviation(shot) > 500; });
        EXPECT_TRUE(circling.savePng(artifact("filters-oscillating")));
        EXPECT_GT(deviation(circling), 500);

        // A digit restarts both filters at the input; Down held for longer
        // than it takes brings the oscillation to rest, never below 0. Each
        // frame takes off what a frame of Up added, so a machine slower
        // while Down is held than while Up was takes longer: Down is let go
        // once the point is back at the pointer, and not before 1.5 s.
        window.tap("3");
        const auto down = std::chrono::steady_clock::now();
        window.holdUntil("Down", [&](const Screenshot& shot) {
            return std::chrono::steady_clock::now() - down >= std::chrono::milliseconds(1500) && atPointer(shot);
        });
        EXPECT_TRUE(atPointer(window.shotWhen(atPointer)));
        // The point is a shape made anew each frame, which a frame over its
        // build budget may leave out: each look waits for a frame that draws
        // it.
        for (int shot = 0; shot < 5; ++shot) {
            const Screenshot still = window.shotWhen(atPointer);
            EXPECT_TRUE(atPointer(still)) << describe(still, window.pixel(0.3f, 0.1f));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    expectClean(run);
}

// --- cochlite.response ----------------------------------------------------

// The plot's frame spans x from -0.9 to 0.9 for probes from 0 to 8, and y
// from -0.5 (amplitude 0) to 0.5 (amplitude 1).
float plotX(float probe) {
    return -0.9f + probe / 8 * 1.8f;
}
float plotY(float amplitude) {
    return amplitude - 0.5f;
}

// The curve of slot A, B or C: hues a third of a turn apart.
Rgb slotColour(int slot) {
    const float hue = static_cast<float>(slot + 1) * 0.3333f;
    const float value = 0.9f;
    const float low = value * (1 - 0.8f);
    const float h = (hue - std::floor(hue)) * 6;
    const float f = h - std::floor(h);
    switch (static_cast<int>(h)) {
    case 0:
        return rgb(value, low + (value - low) * f, low);
    case 1:
        return rgb(value - (value - low) * f, value, low);
    case 2:
        return rgb(low, value, low + (value - low) * f);
    case 3:
        return rgb(low, value - (value - low) * f, value);
    case 4:
        return rgb(low + (value - low) * f, low, value);
    default:
        return rgb(value, low, value - (value - low) * f);
    }
}

TEST(CochliteWindow, TheResponseHarnessPlotsTheChosenFilters) {
    GameRun game;
    const GameResult run = runTool(game, "cochlite.response", [](const GameWindow& window) {
        const auto curve = [&](const Screenshot& shot, int slot) {
            return pixelsOf(window, shot, slotColour(slot), -1, -kTop, 1, kTop, 40);
        };
        // Where the curve of slot A crosses the probe's column, in view
        // units; below the frame when it does not.
        const auto curveAt = [&](const Screenshot& shot, float probe) {
            const auto [x, top] = window.pixel(plotX(probe), kTop);
            for (int y = top; y < top + 640; ++y) {
                if (near(shot, {x, y}, slotColour(0), 40))
                    return kTop - static_cast<float>(y - top) / 480;
            }
            return -1.0f;
        };
        // Slot A's curve shows at x = 4, below the middle of the frame. The
        // curves are shapes made anew each frame, which a frame over its
        // build budget may leave out: a curve not drawn is not low.
        const auto lowAt4 = [&](const Screenshot& shot) {
            const float at = curveAt(shot, 4);
            return at > -1.0f && at < plotY(0.5f);
        };

        // The bare cosine settles to amplitude 1 along the top of the frame.
        EXPECT_TRUE(window.holdUntil("n", [&](const Screenshot& shot) { return curve(shot, 0) > 100; }));
        const auto flat = [&](const Screenshot& shot) {
            for (const float probe : {2.0f, 4.0f, 7.0f}) {
                if (std::abs(curveAt(shot, probe) - plotY(1)) >= 0.01f)
                    return false;
            }
            return true;
        };
        const Screenshot bare = window.shotWhen(flat);
        EXPECT_TRUE(bare.savePng(artifact("response-bare")));
        for (const float probe : {2.0f, 4.0f, 7.0f})
            EXPECT_NEAR(curveAt(bare, probe), plotY(1), 0.01f) << probe;

        // The low-pass falls from 1 towards 0: at x = 4, 1 / sqrt(1 + 16).
        const float lowpass = plotY(1 / std::sqrt(17.0f));
        EXPECT_TRUE(window.holdUntil("l", lowAt4));
        // The curve is drawn anew as the measurement settles: the shot waits
        // for it to show at x = 1 too, above where it shows at x = 4.
        const Screenshot falling = window.shotWhen([&](const Screenshot& shot) {
            return std::abs(curveAt(shot, 4) - lowpass) < 0.02f && curveAt(shot, 1) > -1.0f &&
                   curveAt(shot, 1) > curveAt(shot, 4);
        });
        EXPECT_TRUE(falling.savePng(artifact("response-lowpass")));
        EXPECT_NEAR(curveAt(falling, 4), lowpass, 0.02f);
        EXPECT_GT(curveAt(falling, 1), curveAt(falling, 4));

        // Tab plots the same measurement in decibels at once: 1 + dB / 40.
        const float decibels = plotY(1 + 20 * std::log10(1 / std::sqrt(17.0f)) / 40);
        const auto inDecibels = [&](const Screenshot& shot) { return std::abs(curveAt(shot, 4) - decibels) < 0.02f; };
        EXPECT_TRUE(window.holdUntil("Tab", inDecibels));
        EXPECT_NEAR(curveAt(window.shotWhen(inDecibels), 4), decibels, 0.02f);
        EXPECT_TRUE(window.holdUntil("Tab", lowAt4));

        // j fills three slots with the heap resonators; h only slot A.
        const auto three = [&](const Screenshot& shot) {
            return curve(shot, 0) > 100 && curve(shot, 1) > 100 && curve(shot, 2) > 100;
        };
        EXPECT_TRUE(window.holdUntil("j", three));
        const Screenshot heaps = window.shotWhen(three);
        EXPECT_TRUE(heaps.savePng(artifact("response-heaps")));
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_GT(curve(heaps, slot), 100) << slot;
        const auto one = [&](const Screenshot& shot) {
            return curve(shot, 0) > 100 && curve(shot, 1) == 0 && curve(shot, 2) == 0;
        };
        EXPECT_TRUE(window.holdUntil("h", one));
        const Screenshot highpass = window.shotWhen(one);
        EXPECT_TRUE(highpass.savePng(artifact("response-highpass")));
        EXPECT_GT(curve(highpass, 0), 100);
        EXPECT_EQ(curve(highpass, 1), 0);
        EXPECT_EQ(curve(highpass, 2), 0);
    });
    expectClean(run);
}

} // namespace
