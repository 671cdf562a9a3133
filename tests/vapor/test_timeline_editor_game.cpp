// The timeline editor in the game's window under Xvfb, worked as a new user
// would with xdotool: two regions drawn, one renamed Wind, the timeline
// saved as "veloria/a.tl"; then a fresh editor loads the file, shows the
// regions and plays Wind's loop through the speaker at a tenth of its
// weight.

#include "speaker.h"
#include "support/game_run.h"
#include "support/game_window.h"
#include "support/scratch.h"
#include "support/slowdown.h"
#include "support/sound.h"
#include "support/xvfb.h"

#include "brisk/storage/storage.h"
#include "vapor/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::GameWindow;
using testing_support::Screenshot;
using testing_support::Xvfb;
using vapor::Timeline;

namespace {

// A frame under the sanitizers takes several times as long, and the
// editor reads where a press was at the frame that sees it.
void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms * testing_support::kSanitizerSlowdown));
}

// The editor in the game's 960 by 640 window: the canvas ends 56 pixels
// from the right and the bottom, and starts with both axes over -1.05 to
// 1.05. The point of the view where axis values (u, v) are drawn.
std::pair<float, float> viewOf(float u, float v) {
    const float top = GameWindow::top;
    const float band = 56.0f / 480;
    const float right = 1 - band;
    const float bottom = band - top;
    const float scale = (right + 1) / 2;
    const float aspect = (top - bottom) / (right + 1);
    return {(right - 1) / 2 + scale * u / 1.05f, (top + bottom) / 2 + scale * aspect * v / 1.05f};
}

void moveTo(const GameWindow& window, float u, float v) {
    const auto [x, y] = viewOf(u, v);
    window.moveTo(x, y);
}

// xdotool's synchronous move waits for the pointer to move: a click moves
// to its point once. Each state lasts longer than a frame of a machine
// under load, so that every step of a drag is seen where it was made.
void click(const GameWindow& window, float u, float v) {
    moveTo(window, u, v);
    pause(200);
    window.buttonDown();
    pause(300);
    window.buttonUp();
    pause(300);
}

// Pressed at one point, moved in steps a frame or more apart, released.
void drag(const GameWindow& window, float u0, float v0, float u1, float v1) {
    moveTo(window, u0, v0);
    pause(200);
    window.buttonDown();
    pause(300);
    for (int i = 1; i <= 5; ++i) {
        moveTo(window, u0 + (u1 - u0) * float(i) / 5, v0 + (v1 - v0) * float(i) / 5);
        pause(60);
    }
    pause(300);
    window.buttonUp();
    pause(300);
}

// The colour on screen at axis values (u, v).
testing_support::Rgb colourAt(const GameWindow& window, const Screenshot& shot, float u, float v) {
    const auto [x, y] = viewOf(u, v);
    const auto at = window.pixel(x, y);
    return {shot.red(uint32_t(at.first), uint32_t(at.second)), shot.green(uint32_t(at.first), uint32_t(at.second)),
            shot.blue(uint32_t(at.first), uint32_t(at.second))};
}

bool bluish(const testing_support::Rgb& c) {
    return c.b > c.r + 60 && c.b < 250;
}
bool orangeish(const testing_support::Rgb& c) {
    return c.r > c.b + 60 && c.r < 250;
}

// The rows of light ink on the box of that backing colour, top to bottom:
// how tall its text stands on screen, in pixels; 0 without the box.
int inkHeight(const Screenshot& shot, const testing_support::Rgb& backing) {
    const auto is = [&](uint32_t x, uint32_t y) {
        return std::abs(shot.red(x, y) - backing.r) < 8 && std::abs(shot.green(x, y) - backing.g) < 8 &&
               std::abs(shot.blue(x, y) - backing.b) < 8;
    };
    uint32_t left = shot.width, right = 0, top = shot.height, bottom = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x)
            if (is(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    int first = -1, last = -1;
    for (uint32_t y = top; y <= bottom && y < shot.height; ++y)
        for (uint32_t x = left; x <= right; ++x)
            if (shot.red(x, y) > 180 && shot.green(x, y) > 180 && shot.blue(x, y) > 180) {
                first = first < 0 ? static_cast<int>(y) : first;
                last = static_cast<int>(y);
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// Somewhere on screen, within a tolerance in each component.
bool shows(const Screenshot& shot, const testing_support::Rgb& colour) {
    for (uint32_t y = 0; y < shot.height; y += 2)
        for (uint32_t x = 0; x < shot.width; x += 2)
            if (std::abs(shot.red(x, y) - colour.r) < 8 && std::abs(shot.green(x, y) - colour.g) < 8 &&
                std::abs(shot.blue(x, y) - colour.b) < 8)
                return true;
    return false;
}

// The prompts' backing, over the canvas's white.
constexpr testing_support::Rgb kPromptBacking{42, 52, 71};

// The editor's task has started and drawn its rulers: its canvas is laid
// out and takes clicks. (On a loaded machine the first frames of a task
// come well after its start is logged.)
bool editorShown(const GameRun& game, const GameWindow& window) {
    if (!game.waitForLog("Running task `vapor.timeline'"))
        return false;
    const auto ruler = [&](const Screenshot& s) { return std::abs(colourAt(window, s, 0.5f, -1.12f).r - 191) <= 20; };
    return ruler(window.shotWhen(ruler));
}

// Wind's inner box holds (0, 0), where both of the editor's axes stay.
constexpr float kWind[4] = {-0.3f, 0.6f, -0.5f, 0.6f};
constexpr float kOther[4] = {-0.9f, -0.4f, -0.8f, -0.2f};

TEST(TimelineEditorGame, RegionsDrawnSavedAndLoadedAgainPlayTheirLoops) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";

    // Drawn and saved, without sound.
    GameRun drawing;
    std::filesystem::create_directory(drawing.dir() / "veloria");
    Screenshot drawn;
    testing_support::Rgb windColour{}, otherColour{}, rulerColour{};
    const GameResult first = drawing.run({"#set audio.dummy 1", "vapor.timeline"}, 120, [&](const Xvfb& x) {
        const GameWindow window(drawing, x);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(editorShown(drawing, window));
        drag(window, kOther[0], kOther[2], kOther[1], kOther[3]);
        window.stroke("Escape");
        drag(window, kWind[0], kWind[2], kWind[1], kWind[3]);
        x.xdotool(
            {"key", "--delay", "60", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
        window.type("Wind");
        window.stroke("Return");
        window.stroke("ctrl+s");
        window.type("a.tl");
        window.stroke("Return");
        ASSERT_TRUE(drawing.waitForLog("vapor.timeline: Saved veloria/a.tl")) << drawing.log();
        moveTo(window, 0.95f, 0.9f);
        drawn = window.settledWhen([&](const Screenshot& s) {
            return orangeish(colourAt(window, s, 0.3f, 0.25f)) && bluish(colourAt(window, s, -0.72f, -0.62f)) &&
                   std::abs(colourAt(window, s, 0.5f, -1.12f).r - 191) <= 20;
        });
        windColour = colourAt(window, drawn, 0.3f, 0.25f);
        otherColour = colourAt(window, drawn, -0.72f, -0.62f);
        rulerColour = colourAt(window, drawn, 0.5f, -1.12f);
        window.end();
    });
    drawn.savePng(testing_support::artifact("timeline-editor"));
    EXPECT_EQ(first.exitCode, 0) << first.log << first.errors;
    EXPECT_TRUE(bluish(otherColour)) << otherColour.r << "," << otherColour.g << "," << otherColour.b;
    EXPECT_TRUE(orangeish(windColour)) << "Wind stays selected: " << windColour.r << "," << windColour.g << ","
                                       << windColour.b;
    EXPECT_NEAR(rulerColour.r, 191, 20);
    EXPECT_NEAR(rulerColour.b, 191, 20);

    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    const brisk::Ref<Timeline> saved = new Timeline;
    ASSERT_TRUE(saved->load(storage.file((drawing.dir() / "veloria/a.tl").string()))) << first.log;
    ASSERT_EQ(saved->regions.size(), 2u) << first.log;
    EXPECT_EQ(saved->regions.count("Region"), 1u);
    ASSERT_EQ(saved->regions.count("Wind"), 1u);
    const Timeline::Region& wind = saved->regions.find("Wind")->second;
    ASSERT_EQ(wind.bounds.size(), 2u);
    EXPECT_NEAR(wind.bounds[0].bot, kWind[0], 0.02f);
    EXPECT_NEAR(wind.bounds[0].top, kWind[1], 0.02f);
    EXPECT_NEAR(wind.bounds[1].bot, kWind[2], 0.02f);
    EXPECT_NEAR(wind.bounds[1].top, kWind[3], 0.02f);
    EXPECT_EQ(wind.weight(*saved), 1);

    // Loaded in a fresh editor, with Wind's loop beside it.
    constexpr uint32_t rate = 44100;
    GameRun playing;
    std::filesystem::create_directories(playing.dir() / "veloria/audio");
    std::filesystem::copy_file(drawing.dir() / "veloria/a.tl", playing.dir() / "veloria/a.tl");
    std::filesystem::create_symlink(std::filesystem::path(BRISK_VELORIA_DIR) / "audio/Wind.ogg",
                                    playing.dir() / "veloria/audio/Wind.ogg");
    testing_support::Recording speaker("speaker.monitor", playing.dir() / "speaker.raw", 1, rate);
    ASSERT_TRUE(speaker.waitForBytes(2 * rate / 10)) << "the recorder runs";
    Screenshot loaded;
    bool heard = false;
    testing_support::Rgb loadedWind{}, loadedOther{};
    const GameResult second = playing.run({"vapor.timeline"}, 120, [&](const Xvfb& x) {
        const GameWindow window(playing, x);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(editorShown(playing, window));
        // A click gives the editor the keys.
        click(window, 0.9f, 0.9f);
        window.stroke("ctrl+l");
        ASSERT_TRUE(
            shows(window.shotWhen([](const Screenshot& s) { return shows(s, kPromptBacking); }), kPromptBacking))
            << "the load prompt opens";
        window.type("a.tl");
        window.stroke("Return");
        heard = playing.waitForLog("TEXTURE ON", 40);
        // A second and a half of the loop, as the recording comes.
        vapor_test::waitForSound(speaker, rate, 1.5);
        loaded = window.settledWhen([&](const Screenshot& s) {
            return bluish(colourAt(window, s, 0.3f, 0.25f)) && bluish(colourAt(window, s, -0.72f, -0.62f));
        });
        loadedWind = colourAt(window, loaded, 0.3f, 0.25f);
        loadedOther = colourAt(window, loaded, -0.72f, -0.62f);
        window.end();
    });
    speaker.stop();
    loaded.savePng(testing_support::artifact("timeline-editor-loaded"));
    EXPECT_EQ(second.exitCode, 0) << second.log << second.errors;
    ASSERT_TRUE(heard) << second.log;
    EXPECT_EQ(testing_support::count(second.log, "TEXTURE ON"), 1u) << second.log;

    EXPECT_TRUE(bluish(loadedWind)) << loadedWind.r << "," << loadedWind.g << "," << loadedWind.b;
    EXPECT_TRUE(bluish(loadedOther)) << loadedOther.r << "," << loadedOther.g << "," << loadedOther.b;

    // The loop is half of full scale; Wind weighs 1 at (0, 0), so it plays
    // at a gain of 0.1.
    const testing_support::ToneReading tone = testing_support::measureTone(speaker.channel(0), rate);
    EXPECT_NEAR(tone.frequency, 440, 2);
    EXPECT_NEAR(tone.level, 20 * std::log10(0.05 / std::sqrt(2.0)), 1.5);
    EXPECT_GT(tone.seconds, 1);
}

// A click and a key as quick as a touchpad's tap and a finger's stroke,
// each pressed and let go between two frames: the click selects the region
// under the pointer, Escape lets it go.
TEST(TimelineEditorGame, ATapSelectsARegionAndAStruckEscapeLetsItGo) {
    GameRun game;
    std::filesystem::create_directory(game.dir() / "veloria");
    bool letGo = false;
    bool tapped = false;
    bool struck = false;
    Screenshot shot;
    const GameResult run = game.run({"#set audio.dummy 1", "vapor.timeline"}, 60, [&](const Xvfb& x) {
        const GameWindow window(game, x);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(editorShown(game, window));
        // The inner box of the region drawn, away from where the pointer
        // stands.
        const auto looks = [&window](bool (*colour)(const testing_support::Rgb&)) {
            return [&window, colour](const Screenshot& s) { return colour(colourAt(window, s, 0.3f, 0.25f)); };
        };
        drag(window, kWind[0], kWind[2], kWind[1], kWind[3]);
        // The first ends the renaming, the second the selection.
        window.hold("Escape", 0.4);
        window.stroke("Escape");
        letGo = looks(bluish)(window.shotWhen(looks(bluish)));

        moveTo(window, 0.1f, 0);
        window.click();
        shot = window.settledWhen(looks(orangeish));
        tapped = looks(orangeish)(shot);

        window.stroke("Escape");
        struck = looks(bluish)(window.shotWhen(looks(bluish)));
        window.end();
    });
    shot.savePng(testing_support::artifact("timeline-editor-tapped"));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(letGo) << "Escape struck lets the drawn region go";
    EXPECT_TRUE(tapped) << "the tap selects the region";
    EXPECT_TRUE(struck) << "Escape struck lets the tapped region go";
}

// Typos at the prompts, a synth file loaded by mistake, a name that climbs
// out of the folder: each is refused on screen and in the log, and the
// regions on the canvas stay as they were; a rename looks for its loop once
// the name is settled.
TEST(TimelineEditorGame, FailedSavesAndOpensAreShownAndLeaveTheRegionsAlone) {
    GameRun game;
    const std::filesystem::path veloria = game.dir() / "veloria";
    std::filesystem::create_directory(veloria);
    std::filesystem::copy_file(VAPOR_DATA_DIR "/pages/tone.fen", veloria / "synth.fen");
    game.write("veloria/empty.tl", "");
    // Over the canvas's white.
    const testing_support::Rgb failedBacking{122, 25, 25};
    const testing_support::Rgb doneBacking{25, 85, 38};
    bool failedShown = false;
    bool doneShown = false;
    bool promptShown = false;
    int promptHeight = 0;
    int doneHeight = 0;
    const GameResult run = game.run({"#set audio.dummy 1", "vapor.timeline"}, 180, [&](const Xvfb& x) {
        const GameWindow window(game, x);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(editorShown(game, window));
        drag(window, kWind[0], kWind[2], kWind[1], kWind[3]);
        x.xdotool(
            {"key", "--delay", "60", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
        window.type("Wind");
        window.stroke("Return");
        ASSERT_TRUE(game.waitForLog("vapor.timeline: no loop for Wind")) << game.log();

        window.stroke("ctrl+s");
        window.type("a");
        // The prompt whole, with its question and the name typed so far:
        // its box may come some frames before its text.
        const Screenshot prompt = window.settledWhen(
            [&](const Screenshot& s) { return shows(s, kPromptBacking) && inkHeight(s, kPromptBacking) >= 10; });
        promptShown = shows(prompt, kPromptBacking);
        promptHeight = inkHeight(prompt, kPromptBacking);
        EXPECT_TRUE(prompt.savePng(testing_support::artifact("timeline-editor-save-prompt")));
        window.stroke("Escape");

        const struct {
            const char* keys;
            const char* name;
            const char* says;
        } cases[] = {
            {"ctrl+l", "synth.fen", "Cannot open veloria/synth.fen: "},
            {"ctrl+l", "empty.tl", "Cannot open veloria/empty.tl: "},
            {"ctrl+l", "missing.tl", "Cannot open veloria/missing.tl: no such file"},
            {"ctrl+s", "../up.tl", "Cannot save veloria/../up.tl: names stay inside the folder"},
            {"ctrl+s", "nofolder/a.tl", "Cannot save veloria/nofolder/a.tl: "},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            window.stroke(c.keys);
            window.type(c.name);
            window.stroke("Return");
            EXPECT_TRUE(game.waitForLog(std::string("vapor.timeline: ") + c.says)) << game.log();
        }
        failedShown =
            shows(window.shotWhen([&](const Screenshot& s) { return shows(s, failedBacking); }), failedBacking);

        window.stroke("ctrl+s");
        window.type("good.tl");
        window.stroke("Return");
        EXPECT_TRUE(game.waitForLog("vapor.timeline: Saved veloria/good.tl")) << game.log();
        const Screenshot saved = window.settledWhen(
            [&](const Screenshot& s) { return shows(s, doneBacking) && inkHeight(s, doneBacking) >= 10; });
        doneShown = shows(saved, doneBacking);
        doneHeight = inkHeight(saved, doneBacking);
        EXPECT_TRUE(saved.savePng(testing_support::artifact("timeline-editor-refusals")));
        window.end();
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(promptShown) << "the save prompt shows";
    EXPECT_TRUE(failedShown) << "a failure is shown on screen";
    EXPECT_TRUE(doneShown) << "a save is shown on screen";
    // Capitals, ascenders and descenders: legible when at least 10 pixels.
    EXPECT_GE(promptHeight, 10);
    EXPECT_GE(doneHeight, 10);
    EXPECT_EQ(testing_support::count(run.log, "no loop for "), 1u) << run.log;
    EXPECT_EQ(testing_support::count(run.log, "VORBIS FAIL"), 0u) << run.log;
    EXPECT_FALSE(std::filesystem::exists(game.dir() / "up.tl"));
    EXPECT_EQ(testing_support::readFile(veloria / "empty.tl"), "");

    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    const brisk::Ref<Timeline> saved = new Timeline;
    ASSERT_TRUE(saved->load(storage.file((veloria / "good.tl").string()))) << run.log;
    ASSERT_EQ(saved->regions.size(), 1u) << run.log;
    EXPECT_EQ(saved->regions.count("Wind"), 1u);
}

} // namespace
