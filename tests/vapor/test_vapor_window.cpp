// The game running pages in its window, played with the keyboard: Enter
// steps through the display modes, Escape fades out and quits. What the
// window shows is asked of the X server and kept.

#include "support/in_order.h"
#include "support/scratch.h"
#include "support/sound.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::GameResult;
using testing_support::inOrder;
using testing_support::Screenshot;
using testing_support::Xvfb;
using vapor_test::VaporRun;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr uint32_t kMagenta = 0xFF00FF;
// The first page's deep blue sky.
constexpr uint32_t kSky = 0x05081F;

// A place in the window's drawing space (x from -1 to 1, y from -2/3 to 2/3
// in its 960 by 640 pixels) and the colour it must show there.
struct Spot {
    float x, y;
    uint32_t rgb;
};

size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The game's window on its X server, once it shows.
class GameWindow {
public:
    // Found, placed and given the keyboard.
    explicit GameWindow(const Xvfb& screen) : screen_(screen), id_(screen.findWindow("<brisk>")) {
        if (id_.empty())
            return;
        corner_ = screen.position(id_);
        screen.xdotool({"windowfocus", "--sync", id_});
    }

    bool found() const { return !id_.empty(); }
    const std::string& id() const { return id_; }

    // Held long enough for a frame to see it, and let go well before the
    // key would repeat.
    void press(const std::string& key) const {
        screen_.xdotool({"keydown", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen_.xdotool({"keyup", key});
    }

    uint32_t at(const Screenshot& shot, float x, float y) const {
        return shot.at(static_cast<uint32_t>(corner_.first + std::lround(480 + x * 480)),
                       static_cast<uint32_t>(corner_.second + std::lround(320 - y * 480)));
    }

    // What differs from the spots, one line each; empty when nothing does.
    std::string differences(const Screenshot& shot, const std::vector<Spot>& spots) const {
        std::ostringstream said;
        for (const Spot& spot : spots) {
            const uint32_t seen = at(shot, spot.x, spot.y);
            for (const int shift : {16, 8, 0}) {
                const int want = static_cast<int>(spot.rgb >> shift & 0xFF);
                const int got = static_cast<int>(seen >> shift & 0xFF);
                if (std::abs(want - got) > 8) {
                    said << "at (" << spot.x << ", " << spot.y << ") " << std::hex << seen << " instead of " << spot.rgb
                         << std::dec << "\n";
                    break;
                }
            }
        }
        return said.str();
    }

    // Only the window, as a person looks at it afterwards.
    bool save(const Screenshot& shot, const std::string& name) const {
        Screenshot window;
        window.width = 960;
        window.height = 640;
        for (uint32_t y = 0; y < window.height; ++y) {
            for (uint32_t x = 0; x < window.width; ++x)
                window.pixels.push_back(
                    shot.at(static_cast<uint32_t>(corner_.first) + x, static_cast<uint32_t>(corner_.second) + y));
        }
        return window.savePng(testing_support::artifact(name));
    }

    // How many of the window's pixels are not white in the marker bar, or
    // not black beside it (two pixels of its edges aside).
    int besideTheMarker(const Screenshot& shot) const {
        int stray = 0;
        for (int y = 0; y < 640; ++y) {
            for (int x = 0; x < 960; ++x) {
                const int fromMiddle = std::abs(2 * x + 1 - 960);
                if (std::abs(fromMiddle - 96) <= 4)
                    continue;
                const uint32_t want = fromMiddle < 96 ? kWhite : kBlack;
                stray += shot.at(static_cast<uint32_t>(corner_.first + x), static_cast<uint32_t>(corner_.second + y)) !=
                         want;
            }
        }
        return stray;
    }

    // The window's pixels on the screen.
    testing_support::Region area() const {
        return {static_cast<uint32_t>(corner_.first), static_cast<uint32_t>(corner_.second), 960, 640};
    }

    // The screen once it shows the spots and the window's picture has held
    // still, or as it was when the time ran out. With `alone`, once it shows
    // nothing beside the marker bar too. The renderer may build a shape some
    // frames after the rest, and a new machine compiles each shader as it
    // first draws: a picture on its way can show some of the spots.
    Screenshot settledOn(const std::vector<Spot>& spots, bool alone = false) const {
        return screen_.settledShot(
            [&](const Screenshot& shot) {
                return differences(shot, spots).empty() && (!alone || besideTheMarker(shot) == 0);
            },
            10, area());
    }

private:
    const Xvfb& screen_;
    std::string id_;
    std::pair<int, int> corner_{0, 0};
};

// With no page the scene holds the marker: a white bar down the middle of
// the window, a tenth of its width, from its top to its bottom.
const std::vector<Spot> markerBar = {
    {0, 0.6f, kWhite},       {0, -0.6f, kWhite},     {-0.07f, 0.3f, kWhite}, {0.07f, -0.3f, kWhite},
    {-0.14f, 0.3f, kBlack},  {0.14f, -0.3f, kBlack}, {-0.6f, 0.6f, kBlack},  {0.6f, -0.6f, kBlack},
    {-0.95f, -0.3f, kBlack}, {0.95f, 0.3f, kBlack},
};

// The eyes' cameras stand half a unit to either side, so each eye sees the
// bar a twentieth of the width beside the middle: the left eye from -0.05
// to 0.15, the right eye from -0.15 to 0.05.
struct Mode {
    const char* name;
    std::vector<Spot> spots;
};

std::vector<Spot> anaglyph(uint32_t left) {
    return {{0, 0.6f, kWhite},     {0, -0.6f, kWhite},    {0.1f, 0.3f, left},   {0.1f, -0.6f, left},
            {-0.1f, 0.3f, kCyan},  {-0.1f, -0.6f, kCyan}, {0.2f, 0.3f, kBlack}, {-0.2f, -0.3f, kBlack},
            {-0.9f, 0.6f, kBlack}, {0.9f, -0.6f, kBlack}};
}

const std::vector<Mode> modes = {
    // Each half shows its eye's picture at full size about a point 0.1484
    // inward of its middle: the left eye's bar at -0.476 to -0.276, the
    // right eye's at 0.276 to 0.476.
    {"side-by-side",
     {{-0.376f, 0.6f, kWhite},
      {-0.376f, -0.6f, kWhite},
      {-0.45f, 0, kWhite},
      {-0.3f, 0.3f, kWhite},
      {-0.5f, 0.3f, kBlack},
      {-0.25f, -0.3f, kBlack},
      {0.376f, 0.6f, kWhite},
      {0.376f, -0.6f, kWhite},
      {0.3f, 0, kWhite},
      {0.45f, -0.3f, kWhite},
      {0.25f, 0.3f, kBlack},
      {0.5f, -0.3f, kBlack},
      {0, 0, kBlack},
      {-0.9f, 0, kBlack},
      {0.9f, 0, kBlack}}},
    // The left eye above, the right eye below, each the middle half of its
    // picture's height.
    {"over-under",
     {{0.12f, 0.6f, kWhite},
      {0.12f, 0.05f, kWhite},
      {-0.08f, 0.3f, kBlack},
      {0.2f, 0.3f, kBlack},
      {-0.12f, -0.6f, kWhite},
      {-0.12f, -0.05f, kWhite},
      {0.08f, -0.3f, kBlack},
      {-0.2f, -0.3f, kBlack},
      {0.9f, 0.3f, kBlack},
      {-0.9f, -0.3f, kBlack}}},
    // Both eyes added on black: white where both see the bar.
    {"red-cyan", anaglyph(kRed)},
    {"magenta-cyan", anaglyph(kMagenta)},
    {"plain", markerBar},
};

TEST(VaporWindow, WithoutAPageTheSceneShowsTheMarkerBarAndEnterStepsThroughTheModes) {
    VaporRun game;
    const GameResult run = game.run(VaporRun::lines({}, 100000), 90, [&](const Xvfb& screen) {
        const GameWindow window(screen);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(game.waitForLog("testing.stop: first update"));
        Screenshot shot = window.settledOn(markerBar, true);
        EXPECT_TRUE(window.save(shot, "vapor-marker-bar"));
        EXPECT_EQ(window.differences(shot, markerBar), "");
        // Nothing of the loading screen is left.
        EXPECT_EQ(window.besideTheMarker(shot), 0);

        int presses = 0;
        for (const Mode& mode : modes) {
            window.press("Return");
            shot = window.settledOn(mode.spots, &mode == &modes.back());
            EXPECT_TRUE(window.save(shot, "vapor-enter-" + std::to_string(++presses) + "-" + mode.name));
            EXPECT_EQ(window.differences(shot, mode.spots), "") << mode.name;
        }
        // Back in the plain picture, nothing of the anaglyphs is left.
        EXPECT_EQ(window.besideTheMarker(shot), 0);
        screen.holdKey(window.id(), "F12",
                       [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; });
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    // The stereo modes' shader builds on Mesa and draws without GL errors.
    EXPECT_TRUE(inOrder(run.log, {"Running task `Vapor'", ": texture\n", "- shader built -\n"})) << run.log;
    for (const char* fault : {"glErrors", "failed to compile", "failed to build"})
        EXPECT_EQ(run.log.find(fault), std::string::npos) << fault << run.log;
}

// A page that prints a line every frame, so the log counts the frames.
constexpr const char* kFrameCounter = "TestPrint { Input { frame = 1; } }\n";
constexpr const char* kFrameLine = "TestPrint: frame = 1\n";

TEST(VaporWindow, EscapeFadesOutAndTheGameQuitsOnItsOwnAbout500FramesLater) {
    VaporRun game;
    game.write("count.page", kFrameCounter);
    size_t before = 0;
    size_t after = 0;
    Clock::time_point pressed;
    double seconds = 0;
    const GameResult run = game.run({"#set audio.dummy 1", "Vapor", "load count.page"}, 90, [&](const Xvfb& screen) {
        const GameWindow window(screen);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(game.waitForLog(kFrameLine));
        before = count(game.log(), kFrameLine);
        pressed = Clock::now();
        screen.xdotool({"keydown", "Escape"});
        after = count(game.log(), kFrameLine);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen.xdotool({"keyup", "Escape"});
        EXPECT_TRUE(game.waitForLog("Shutting down Briskengine..", 80));
        seconds = secondsSince(pressed);
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("[Game terminated successfully]"), std::string::npos) << run.log;
    // Held for h frames, Escape starts a fade of 0.002 a frame (0.003 while
    // held) that quits once it passes 1: 501 - h / 2 frames. The frames
    // counted from just before the key went down to just after lie around
    // the first frame that saw it.
    const size_t frames = count(run.log, kFrameLine);
    std::cout << "Quit " << frames - after << " to " << frames - before << " frames and " << seconds
              << " s after Escape\n";
    EXPECT_GE(frames - before, 490u);
    EXPECT_LE(frames - after, 502u);
    // At no more than 60 frames a second.
    EXPECT_GT(seconds, 7.5);
}

TEST(VaporWindow, TheFadeDarkensThePictureAndASecondEscapeQuitsAtOnce) {
    VaporRun game;
    double faded = 0;
    double seconds = 0;
    int grey = -1;
    const GameResult run = game.run({"#set audio.dummy 1", "Vapor"}, 60, [&](const Xvfb& screen) {
        const GameWindow window(screen);
        ASSERT_TRUE(window.found());
        Screenshot shot = window.settledOn(markerBar);
        ASSERT_EQ(window.differences(shot, markerBar), "");

        const Clock::time_point first = Clock::now();
        window.press("Escape");
        // The black cover over the bar grows more opaque every frame: the
        // picture judged is the first that shows all the test reads of it.
        const auto fading = [&window](const Screenshot& s) {
            const uint32_t bar = window.at(s, 0, 0.3f);
            const int level = static_cast<int>(bar & 0xFF);
            return level > 100 && level <= 200 && (bar >> 16 & 0xFF) == (bar & 0xFF) &&
                   (bar >> 8 & 0xFF) == (bar & 0xFF) && window.at(s, 0.6f, 0.3f) == kBlack;
        };
        shot = screen.shotWhen(fading, 20);
        grey = static_cast<int>(window.at(shot, 0, 0.3f) & 0xFF);
        EXPECT_TRUE(window.save(shot, "vapor-fading"));
        const uint32_t bar = window.at(shot, 0, 0.3f);
        EXPECT_EQ(bar >> 16 & 0xFF, bar & 0xFF);
        EXPECT_EQ(bar >> 8 & 0xFF, bar & 0xFF);
        EXPECT_EQ(window.at(shot, 0.6f, 0.3f), kBlack);
        // With the bar still that bright the fade has hundreds of frames to
        // go: more than three times as long as it took to come this far.
        ASSERT_GT(grey, 100);
        ASSERT_LE(grey, 200);
        faded = secondsSince(first);

        const Clock::time_point again = Clock::now();
        screen.holdKey(window.id(), "Escape",
                       [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; });
        seconds = secondsSince(again);
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("[Game terminated successfully]"), std::string::npos) << run.log;
    std::cout << "The bar faded to " << grey << " in " << faded << " s; quit " << seconds
              << " s after the second Escape\n";
    EXPECT_LT(seconds, faded);
}

// The start-up file the game ships with, as the play command runs it.
TEST(VaporWindow, TheShippedStartUpFileOpensTheWindowAndRunsTheFirstPage) {
    // The first page listens to the microphone.
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    VaporRun game;
    const std::string shipped = testing_support::readFile(std::filesystem::path(BRISK_SOURCE_DIR) / "bw.ini");
    ASSERT_FALSE(shipped.empty());
    game.write("bw.ini", "#set audio.dummy 1\n" + shipped);
    const GameResult run = game.run({}, 60, [&game](const Xvfb& screen) {
        const GameWindow window(screen);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(game.waitForLog(": load: Successfully built vapor page.\n"));
        // What the player sees of it, kept to look at: the sky and the sun
        // in it, once the sky below the sun has held still (the sun's
        // colour drifts and its size breathes).
        const std::vector<Spot> sky = {{-0.9f, 0.6f, kSky}, {0, -0.3f, kSky}, {0.5f, 0.2f, kSky}, {0.9f, -0.6f, kSky}};
        testing_support::Region belowTheSun = window.area();
        belowTheSun.y += 360;
        belowTheSun.height -= 360;
        const Screenshot shot = screen.settledShot(
            [&](const Screenshot& s) {
                const uint32_t sun = window.at(s, 0, 0.2f);
                return window.differences(s, sky).empty() &&
                       std::max({sun >> 16 & 0xFF, sun >> 8 & 0xFF, sun & 0xFF}) > 100;
            },
            10, belowTheSun);
        EXPECT_TRUE(window.save(shot, "vapor-first-page"));
        screen.holdKey(window.id(), "F12",
                       [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; });
    });
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(inOrder(run.log, {"Window: 960x640\n", "Preprocessing page: vapor/pages/game.page\n",
                                  ": Running task `Vapor'...\n", ": load: Successfully built vapor page.\n",
                                  "[Game terminated successfully]"}))
        << run.log;
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
}

} // namespace
