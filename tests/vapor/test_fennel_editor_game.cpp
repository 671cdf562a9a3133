// The Fennel editor in the game's window, as a new user meets it: a sine
// dragged from the palette into the output row plays while z is held, into
// the test sound server's speaker; the synth is saved under a name typed at
// the prompt, the board emptied, and the file opened again, which rebuilds
// the module and its cable: saved again, it gives the same file.

#include "vapor/synth.h"

#include "brisk/core/module.h"
#include "brisk/storage/storage.h"

#include "support/game_run.h"
#include "support/game_window.h"
#include "support/scratch.h"
#include "support/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::GameWindow;
using testing_support::Rgb;
using testing_support::Screenshot;
using testing_support::Xvfb;

namespace {

constexpr uint32_t kRate = 44100;

void pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A drag in small steps, each held for a few frames.
void drag(const GameWindow& window, std::pair<int, int> from, std::pair<int, int> to) {
    window.moveTo(from);
    pause(200);
    window.buttonDown();
    pause(200);
    for (int step = 1; step <= 8; ++step) {
        window.moveTo(
            {from.first + (to.first - from.first) * step / 8, from.second + (to.second - from.second) * step / 8});
        pause(60);
    }
    pause(200);
    window.buttonUp();
    pause(300);
}

// Written whole: the save renames its finished file into place.
bool waitForFile(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pause(20);
    }
    return true;
}

Rgb colourAt(const Screenshot& shot, std::pair<int, int> at) {
    const auto x = static_cast<uint32_t>(at.first);
    const auto y = static_cast<uint32_t>(at.second);
    return {shot.red(x, y), shot.green(x, y), shot.blue(x, y)};
}

// The oscillator's body, as its figure colours it.
bool isOscBody(const Rgb& c) {
    return std::abs(c.r - 153) < 12 && std::abs(c.g - 89) < 12 && std::abs(c.b - 51) < 12;
}

TEST(FennelEditorGame, ASinePlacedInTheOutputRowPlaysWhileZIsHeldAndSurvivesSavingAndOpening) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    GameRun game;
    std::filesystem::create_directory(game.dir() / "vapor");
    std::filesystem::create_directory_symlink(VAPOR_DATA_DIR "/fennel", game.dir() / "vapor" / "fennel");
    testing_support::Recording speaker("speaker.monitor", game.dir() / "speaker.raw", 2, kRate);
    ASSERT_TRUE(speaker.waitForBytes(4 * kRate / 10)) << "the recorder runs";

    // Cells are 128 pixels. The palette's first five rows show, the sine in
    // row 4 at the bottom; the board shows its output row, row 7, at the
    // bottom, column 0 beside the palette.
    const std::pair<int, int> paletteSine{64, 512 + 64 + 32};
    std::pair<int, int> body{0, 0};
    std::uintmax_t saved = 0;
    bool placed = false;
    bool cleared = false;
    bool reopened = false;
    const GameResult run = game.run({"vapor.fennel"}, 60, [&](const Xvfb& screen) {
        const GameWindow window(game, screen);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(game.waitForLog("Constructed PCMidi"));
        const auto pixel = [&](int x, int y) {
            const std::pair<int, int> corner = window.pixel(-1, GameWindow::top);
            return std::pair<int, int>{corner.first + x, corner.second + y};
        };
        const std::pair<int, int> target = pixel(128 + 128 + 64, 512 + 64);
        // Left of the dials and below them, clear of the output jack.
        body = pixel(128 + 128 + 64 - 45, 512 + 64 + 40);

        // The palette's sine is drawn before the pointer reaches for it.
        const std::pair<int, int> sine = pixel(paletteSine.first - 45, paletteSine.second);
        window.shotWhen([&](const Screenshot& s) { return isOscBody(colourAt(s, sine)); });
        drag(window, pixel(paletteSine.first, paletteSine.second), target);
        placed = isOscBody(
            colourAt(window.shotWhen([&](const Screenshot& s) { return isOscBody(colourAt(s, body)); }), body));

        window.hold("z", 1.5);
        pause(1200);
        speaker.stop();

        // Its output into its own FM input.
        drag(window, pixel(128 + 128 + 64, 512 + 64 + 60), pixel(128 + 128 + 64 + 32, 512 + 64 - 60));

        window.hold("ctrl+s", 0.15);
        window.type("bass");
        pause(300);
        const Screenshot prompt = screen.screenshot();
        EXPECT_TRUE(prompt.savePng(testing_support::artifact("fennel-editor-save-prompt")));
        window.tap("Return");
        if (waitForFile(game.dir() / "vapor" / "bass.fen"))
            saved = std::filesystem::file_size(game.dir() / "vapor" / "bass.fen");

        window.hold("ctrl+n", 0.15);
        cleared = !isOscBody(
            colourAt(window.shotWhen([&](const Screenshot& s) { return !isOscBody(colourAt(s, body)); }), body));
        window.hold("ctrl+o", 0.15);
        window.type("bass");
        window.tap("Return");
        reopened = isOscBody(
            colourAt(window.shotWhen([&](const Screenshot& s) { return isOscBody(colourAt(s, body)); }), body));
        window.hold("ctrl+s", 0.15);
        window.type("again");
        window.tap("Return");
        waitForFile(game.dir() / "vapor" / "again.fen");
        window.end();
    });
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(placed) << "the sine stands in the output row" << run.log;
    ASSERT_EQ(saved, 1865u);
    EXPECT_TRUE(cleared) << "Ctrl+N empties the board";
    EXPECT_TRUE(reopened) << "opening the file brings the sine back";

    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    vapor::Synth units(storage.file((game.dir() / "vapor" / "bass.fen").string()), 1, kRate, 1);
    const vapor::Synth::UnitState& sine = units.unit(1, 7).game;
    EXPECT_EQ(sine.type, vapor::Synth::Sine);
    EXPECT_EQ(sine.fmMode, 1);
    EXPECT_EQ(sine.fmX, 1);
    EXPECT_EQ(sine.fmY, 7);
    EXPECT_EQ(sine.amMode, 0);
    EXPECT_EQ(testing_support::readFile(game.dir() / "vapor" / "again.fen"),
              testing_support::readFile(game.dir() / "vapor" / "bass.fen"));

    for (uint32_t channel = 0; channel < 2; ++channel) {
        const std::vector<float> samples = speaker.channel(channel);
        const testing_support::ToneReading tone = testing_support::measureTone(samples, kRate);
        // Note 48.
        EXPECT_NEAR(tone.frequency, 130.81, 1.31) << "channel " << channel;
        EXPECT_GT(tone.seconds, 1.0) << "channel " << channel << ": it sounds while z is held";
        EXPECT_LT(tone.seconds, 2.5) << "channel " << channel;
        const auto loud = std::find_if(samples.rbegin(), samples.rend(), [](float x) { return std::fabs(x) > 0.01f; });
        EXPECT_GT(double(loud - samples.rbegin()) / kRate, 0.8) << "channel " << channel << ": silence after";
    }
}

// Keys struck as quickly as xdotool strikes them, each pressed and let go
// between two frames: a struck note sounds and ends, and Up and Down move
// the computer keyboard an octave each time.
TEST(FennelEditorGame, StruckKeysPlayNotesAndMoveTheOctave) {
    GameRun game;
    std::filesystem::create_directory(game.dir() / "vapor");
    std::filesystem::create_directory_symlink(VAPOR_DATA_DIR "/fennel", game.dir() / "vapor" / "fennel");
    const GameResult run = game.run({"#set audio.dummy 1", "vapor.fennel"}, 60, [&](const Xvfb& screen) {
        const GameWindow window(game, screen);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(game.waitForLog("Constructed PCMidi"));
        // z is note 48, then an octave up, then two down.
        const struct {
            std::vector<std::string> keys;
            std::string note;
        } steps[] = {{{"z"}, "30"}, {{"Up", "z"}, "3C"}, {{"Down", "Down", "z"}, "24"}};
        for (const auto& step : steps) {
            for (const std::string& key : step.keys)
                window.stroke(key);
            EXPECT_TRUE(game.waitForLog("Computer Keyboard MIDI 90 " + step.note + " ", 10)) << game.log();
            EXPECT_TRUE(game.waitForLog("Computer Keyboard MIDI 80 " + step.note + " ", 10)) << game.log();
        }
        window.end();
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(testing_support::count(run.log, "Computer Keyboard MIDI 90 "), 3u) << run.log;
}

} // namespace
