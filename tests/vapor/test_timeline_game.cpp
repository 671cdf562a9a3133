// The timeline in the game as a user runs it: a page whose Timeline loads a
// ".tl" file and follows the clock, and the storyboard previewer with the
// build's own storyboard, seen under Xvfb and heard from the speaker.

#include "support/game_run.h"
#include "support/in_order.h"
#include "support/scratch.h"
#include "support/sound.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include "brisk/storage/storage.h"
#include "vapor/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::Screenshot;
using testing_support::Xvfb;
using vapor::Timeline;
using vapor_test::VaporRun;

namespace {

void writeTimeline(const std::filesystem::path& file, const std::vector<Timeline::Region>& regions) {
    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    const brisk::Ref<Timeline> t = new Timeline;
    for (const Timeline::Region& r : regions)
        t->add(r);
    storage.file(file.string()).openWrite() << t.get();
}

Timeline::Region region(const std::string& label, float bot, float lo, float hi, float top) {
    Timeline::Region r(label);
    Timeline::Range range;
    range.bot = bot;
    range.lo = lo;
    range.hi = hi;
    range.top = top;
    r.bounds.push_back(range);
    return r;
}

// Every value the printing kind logged for the port, in order.
std::vector<float> printed(const std::string& log, const std::string& port) {
    std::vector<float> values;
    const std::string prefix = "TestPrint: " + port + " = ";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0)
            values.push_back(std::stof(line.substr(prefix.size())));
    }
    return values;
}

// The clock advances 0.025 s a frame: the weight rises over four frames,
// holds for four and falls over four.
TEST(TimelineGame, APageFollowsARegionAsTimePasses) {
    VaporRun game;
    std::filesystem::create_directory(game.dir() / "pages");
    writeTimeline(game.dir() / "pages/fade.tl", {region("Dawn", 0.2f, 0.3f, 0.4f, 0.5f), region("Dusk", 5, 6, 7, 8)});
    game.write("pages/fade.page", "TestClock : clock { }\n"
                                  "Timeline : tl { Load(\"fade.tl\"); Input { x_axis = clock.time; } }\n"
                                  "TestPrint { Input { w = tl.Dawn; late = tl.Dusk; } }\n");
    const GameResult run = game.vapor({"load pages/fade.page"}, 40);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Warning"), std::string::npos) << run.log;

    const std::vector<float> w = printed(run.log, "w");
    ASSERT_GE(w.size(), 30u) << run.log;
    EXPECT_EQ(w.front(), 0) << run.log;
    EXPECT_EQ(w.back(), 0) << run.log;
    size_t at = 0;
    while (at < w.size() && w[at] == 0)
        ++at;
    int rising = 0;
    for (; at < w.size() && w[at] < 1; ++at, ++rising)
        EXPECT_GT(w[at], at > 0 ? w[at - 1] : 0) << at;
    int holding = 0;
    for (; at < w.size() && w[at] == 1; ++at)
        ++holding;
    int falling = 0;
    for (; at < w.size() && w[at] > 0; ++at, ++falling)
        EXPECT_LT(w[at], w[at - 1]) << at;
    EXPECT_GE(rising, 3) << run.log;
    EXPECT_GE(holding, 3) << run.log;
    EXPECT_GE(falling, 3) << run.log;
    for (; at < w.size(); ++at)
        EXPECT_EQ(w[at], 0) << at;
    for (const float late : printed(run.log, "late"))
        EXPECT_EQ(late, 0);
}

TEST(TimelineGame, TheStoryboardIsATask) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "tasks", "#set testing.frames 2", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find(":  -Vapor.Storyboard: A simple audiovisual storyboard previewer for Cantle.\n"),
              std::string::npos)
        << run.log;
}

// The list names a picture that is not there: the console says so, through
// the log's echo, and the other entries still load.
TEST(TimelineGame, AMissingPictureIsReportedOnTheConsole) {
    GameRun game;
    std::filesystem::create_directories(game.dir() / "cantle");
    for (const char* part : {"visual", "audio"})
        std::filesystem::create_directory_symlink(std::filesystem::path(BRISK_CANTLE_DIR) / part,
                                                  game.dir() / "cantle" / part);
    game.write("cantle/storyboard.txt", "Dawn missing.png dawn.ogg\nNoon noon.png noon.ogg\n");
    const GameResult run =
        game.run({"#set audio.dummy 1", "#set testing.frames 3", "Vapor.Storyboard", "testing.beside"});
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(testing_support::inOrder(run.log, {"Vapor.Storyboard: no timeline in cantle/storyboard.tl",
                                                   ": Failed to load image: cantle/visual/missing.png\n"}))
        << run.log;
}

// The storyboard's window, as the game opens it.
constexpr uint32_t kWidth = 960;
constexpr uint32_t kHeight = 640;

struct Window {
    const Screenshot& shot;
    int x0;
    int y0;
    int brightness(int x, int y) const {
        return shot.red(uint32_t(x0 + x), uint32_t(y0 + y)) + shot.green(uint32_t(x0 + x), uint32_t(y0 + y)) +
               shot.blue(uint32_t(x0 + x), uint32_t(y0 + y));
    }
    bool white(int x, int y) const { return brightness(x, y) > 3 * 200; }
    bool black(int x, int y) const { return brightness(x, y) < 3 * 20; }
    // Pixels of the plot's faint line in the lower left corner, clear of
    // every picture.
    int plotPixels() const {
        int count = 0;
        for (int y = int(kHeight) / 2; y < int(kHeight); ++y)
            for (int x = 0; x < 150; ++x)
                count += brightness(x, y) > 3 * 25 && brightness(x, y) < 3 * 140;
        return count;
    }
};

// Dawn's square spans the middle two thirds of the width, full height;
// Noon's upright picture the middle third. (The pointer rests in the
// middle; the plot may reach into the lower left corner.)
const int kRows[] = {40, int(kHeight) / 2, int(kHeight) - 40};

bool dawnShown(const Window& d) {
    return std::all_of(std::begin(kRows), std::end(kRows), [&](int y) {
        return d.white(200, y) && d.white(760, y) && (d.black(120, y) || y > int(kHeight) / 2) && d.black(840, y);
    });
}

bool noonShown(const Window& n) {
    return std::all_of(
               std::begin(kRows), std::end(kRows),
               [&](int y) { return n.white(360, y) && n.white(600, y) && n.black(280, y) && n.black(680, y); }) &&
           n.plotPixels() > 10;
}

// A sine's amplitude in a block holding a whole number of its cycles.
double amplitude(const std::vector<float>& samples, size_t from, size_t n, double frequency, double rate) {
    std::complex<double> sum;
    for (size_t i = 0; i < n; ++i)
        sum += double(samples[from + i]) * std::polar(1.0, -2 * M_PI * frequency * double(i) / rate);
    return 2 * std::abs(sum) / double(n);
}

// Whether, in the 0.1 s block from `at` (and in how many such blocks of a
// recording), one loop plays steadily at full weight, a quarter of full
// scale, and the other not at all. A machine under load may drop some of
// the sound on its way, which spoils the blocks it falls in.
bool steadyAt(const std::vector<float>& samples, size_t at, uint32_t rate, double pitch, double other) {
    const size_t block = rate / 10;
    return std::fabs(amplitude(samples, at, block, pitch, rate) - 0.125) < 0.02 &&
           amplitude(samples, at, block, other, rate) < 0.002;
}

int steadyBlocks(const std::vector<float>& samples, uint32_t rate, double pitch, double other) {
    int steady = 0;
    for (size_t at = 0; at + rate / 10 <= samples.size(); at += rate / 10)
        steady += steadyAt(samples, at, rate, pitch, other);
    return steady;
}

// Dawn holds the first 20 s at full weight and Noon from 25 s; Right held
// moves the preview time on by 0.25 s a frame. Up held briefly raises the
// entrainment a little, which draws the plot upward, but not as far as
// Trance (from 0.6).
TEST(StoryboardGame, PicturesFadeInAndTheirLoopsPlayAsThePreviewMovesOn) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    constexpr uint32_t rate = 44100;
    GameRun game;
    std::filesystem::create_directory_symlink(BRISK_CANTLE_DIR, game.dir() / "cantle");
    testing_support::Recording speaker("speaker.monitor", game.dir() / "speaker.raw", 1, rate);
    ASSERT_TRUE(speaker.waitForBytes(2 * rate / 10)) << "the recorder runs";

    Screenshot dawn, noon, hidden;
    bool movedOn = false;
    int x0 = 0;
    int y0 = 0;
    const GameResult run = game.run({"Vapor.Storyboard"}, 90, [&](const Xvfb& x) {
        const std::string window = x.findWindow("<brisk>");
        if (window.empty())
            return;
        std::tie(x0, y0) = x.position(window);
        const testing_support::Region area{uint32_t(x0), uint32_t(y0), kWidth, kHeight};
        // The plot grows a point every tenth frame; the rest of the picture
        // holds still once its pictures have faded in.
        const testing_support::Region besideThePlot{uint32_t(x0 + 150), uint32_t(y0), kWidth - 150, kHeight};
        const auto heldFor = [](int ms) {
            return [ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                return true;
            };
        };

        // Enough of a loop heard before the preview moves on (Dawn's
        // picture holds for 20 s of preview time).
        const auto heard = [&](double pitch, double other, int blocks) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
            while (steadyBlocks(speaker.channel(0), rate, pitch, other) < blocks &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        };
        // Dawn's picture faded in, whole: the storyboard's task is running.
        dawn = x.settledShot([&](const Screenshot& s) { return dawnShown({s, x0, y0}); }, 10, besideThePlot);
        x.holdKey(window, "Up", heldFor(400));
        heard(220, 330, 5);

        x.holdKey(
            window, "Right",
            [&] {
                const Screenshot now = x.screenshot();
                const Window w{now, x0, y0};
                movedOn = w.black(200, 100) && w.white(int(kWidth) / 2, 100);
                return movedOn;
            },
            20);
        heard(330, 220, 3);
        noon = x.settledShot([&](const Screenshot& s) { return noonShown({s, x0, y0}); }, 10, besideThePlot);
        x.holdKey(window, "v", [&] { return Window{x.screenshot(), x0, y0}.plotPixels() == 0; });
        hidden = x.settledShot([&](const Screenshot& s) { return Window{s, x0, y0}.plotPixels() == 0; }, 10, area);
        x.holdKey(window, "F12",
                  [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; });
    });
    speaker.stop();
    dawn.savePng(testing_support::artifact("storyboard-dawn"));
    noon.savePng(testing_support::artifact("storyboard-noon"));
    hidden.savePng(testing_support::artifact("storyboard-noon-without-plot"));

    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Failed to load"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("no timeline"), std::string::npos) << run.log;
    ASSERT_TRUE(movedOn) << "Noon's picture came up while Right was held";

    const Window d{dawn, x0, y0};
    const Window n{noon, x0, y0};
    for (const int y : kRows) {
        EXPECT_TRUE(d.white(200, y)) << y;
        EXPECT_TRUE(d.white(760, y)) << y;
        EXPECT_TRUE(d.black(120, y) || y > int(kHeight) / 2) << y;
        EXPECT_TRUE(d.black(840, y)) << y;
        EXPECT_TRUE(n.white(360, y)) << y;
        EXPECT_TRUE(n.white(600, y)) << y;
        EXPECT_TRUE(n.black(280, y)) << y;
        EXPECT_TRUE(n.black(680, y)) << y;
    }
    EXPECT_GT(n.plotPixels(), 10);
    EXPECT_EQ(Window({hidden, x0, y0}).plotPixels(), 0) << "v hides the plot";

    // Each loop is half of full scale; at full weight it plays at a quarter
    // of that. Blocks of 0.1 s hold whole cycles of every pitch. While Dawn
    // or Noon plays steadily, nothing of Dusk or Trance sounds (the fades
    // and the end of the run are left out: a gain that changes spreads a
    // tone over neighbouring pitches). A machine under load may drop some
    // of the sound on its way, which spoils the blocks it falls in.
    const std::vector<float> samples = speaker.channel(0);
    const size_t block = rate / 10;
    int dawnBlocks = 0;
    int noonBlocks = 0;
    double silentLoudest = 0;
    std::string where;
    for (size_t at = 0; at + block <= samples.size(); at += block) {
        const bool dawnSteady = steadyAt(samples, at, rate, 220, 330);
        const bool noonSteady = steadyAt(samples, at, rate, 330, 220);
        dawnBlocks += dawnSteady;
        noonBlocks += noonSteady;
        if (!dawnSteady && !noonSteady)
            continue;
        for (const double pitch : {440.0, 550.0}) {
            const double silent = amplitude(samples, at, block, pitch, rate);
            if (silent > silentLoudest) {
                silentLoudest = silent;
                where = std::to_string(pitch) + " Hz at " + std::to_string(double(at) / rate) + " s";
            }
        }
    }
    EXPECT_GE(dawnBlocks, 5) << "half a second of Dawn alone at full weight";
    EXPECT_GE(noonBlocks, 3) << "Noon alone at full weight";
    EXPECT_LT(silentLoudest, 0.005) << "Dusk and Trance stay at weight 0: " << where;
}

} // namespace
