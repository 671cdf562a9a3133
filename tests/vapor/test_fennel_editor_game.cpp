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
#include "support/slowdown.h"
#include "support/sound.h"
#include "support/xvfb.h"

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

// The prompts' backing over the editor's dark ground, and how many pixels
// the prompt's caret covers at most.
constexpr Rgb kPromptBacking{20, 11, 9};
constexpr int kCaretPixels = 40;

// The oscillator's body, as its figure colours it.
bool isOscBody(const Rgb& c) {
    return std::abs(c.r - 153) < 12 && std::abs(c.g - 89) < 12 && std::abs(c.b - 51) < 12;
}

// How many of the region's pixels differ between the two shots.
int changedPixels(const Screenshot& a, const Screenshot& b, const testing_support::Region& region) {
    int changed = 0;
    for (uint32_t y = region.y; y < region.y + region.height; ++y) {
        for (uint32_t x = region.x; x < region.x + region.width; ++x)
            changed += a.at(x, y) != b.at(x, y);
    }
    return changed;
}

// A prompt's line: its backing at the line's left end. The open prompt
// stands in the window's first line, the save prompt in its second.
bool promptShown(const GameWindow& window, const Screenshot& shot, int line) {
    const std::pair<int, int> corner = window.pixel(-1, GameWindow::top);
    return testing_support::near(shot, {corner.first + 2, corner.second + 15 + 35 * line}, kPromptBacking, 6);
}

// The screen once the prompt in that line shows and the window's picture
// has come to rest, its blinking caret aside: a screenshot that differs
// from one taken a settling time before in no more pixels than the caret
// covers. The caret blinks eight times a second, quicker than a picture
// takes to settle, and the editor reads a typed key a frame: a prompt still
// on its way shows part of the name. Else the last screenshot taken.
Screenshot promptAtRest(const GameWindow& window, int line) {
    return window.screen().settledShot([&](const Screenshot& shot) { return promptShown(window, shot, line); }, 10,
                                       [&](const Screenshot& earlier, const Screenshot& shot) {
                                           return changedPixels(earlier, shot, window.area()) <= kCaretPixels;
                                       });
}

// The rows, within 100 pixels of `near`, where light ink stands in `after`
// that `before` did not show there, counting a row that three pixels or
// more mark: the height of the text that came up in between, capitals with
// their softened edges (an antialiased edge row a fifth lit over the dark
// box counts), not the odd pixel of a slash's tip. Over the body, itself
// light, ink counts where it changed the colour. The pointer is left out
// where it stands in either shot: at `was` in `before`, where what it
// covered shows once it has moved, and at `near` in `after`.
int newInkRows(const Screenshot& before, std::pair<int, int> was, const Screenshot& after, std::pair<int, int> near) {
    const auto pointer = [](std::pair<int, int> at, int x, int y) {
        return x >= at.first - 2 && x <= at.first + 16 && y >= at.second - 2 && y <= at.second + 24;
    };
    const auto ink = [](const Screenshot& s, int x, int y) {
        return s.red(x, y) > 40 && s.green(x, y) > 40 && s.blue(x, y) > 40;
    };
    const auto changed = [&](int x, int y) {
        return std::abs(after.red(x, y) - before.red(x, y)) > 40 ||
               std::abs(after.green(x, y) - before.green(x, y)) > 40 ||
               std::abs(after.blue(x, y) - before.blue(x, y)) > 40;
    };
    int first = -1, last = -1;
    for (int y = std::max(0, near.second - 100); y < std::min<int>(after.height, near.second + 100); ++y) {
        int marked = 0;
        for (int x = std::max(0, near.first - 100); x < std::min<int>(after.width, near.first + 200); ++x)
            marked += !pointer(was, x, y) && !pointer(near, x, y) && ink(after, x, y) && changed(x, y);
        if (marked >= 3) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

TEST(FennelEditorGame, ASinePlacedInTheOutputRowPlaysWhileZIsHeldAndSurvivesSavingAndOpening) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    GameRun game;
    std::filesystem::create_directory(game.dir() / "vapor");
    std::filesystem::create_directory_symlink(VAPOR_DATA_DIR "/fennel", game.dir() / "vapor" / "fennel");
    testing_support::Recording speaker("speaker.monitor", game.dir() / "speaker.raw", 2, kRate);
    ASSERT_TRUE(speaker.waitForBytes(4 * kRate / 10)) << "the recorder runs";

    // The board's cells are 128 pixels; it shows its output row, row 7, at
    // the bottom, column 0 beside the palette. The palette's cells shrink to
    // 80 pixels so that all eight kinds show; the sine is in row 4.
    const std::pair<int, int> paletteSine{64, 4 * 80 + 40 + 20};
    std::pair<int, int> body{0, 0};
    std::uintmax_t saved = 0;
    bool placed = false;
    bool cleared = false;
    bool reopened = false;
    int dialNameHeight = 0;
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
        const std::pair<int, int> sine = pixel(paletteSine.first - 25, paletteSine.second);
        window.shotWhen([&](const Screenshot& s) { return isOscBody(colourAt(s, sine)); });
        drag(window, pixel(paletteSine.first, paletteSine.second), target);
        placed = isOscBody(
            colourAt(window.shotWhen([&](const Screenshot& s) { return isOscBody(colourAt(s, body)); }), body));

        // A dial's name shows beside it once the pointer rests there: read
        // against the board at rest before, and once the name has come and
        // holds still (the renderer may build a shape of the new sine, or a
        // glyph of the name, some frames after the rest).
        const std::pair<int, int> dial = pixel(128 + 128 + 28, 512 + 20);
        const Screenshot bare = window.settledWhen([&](const Screenshot& s) { return isOscBody(colourAt(s, body)); });
        window.moveTo(dial);
        const Screenshot named = window.settledWhen([&](const Screenshot& s) {
            const int height = newInkRows(bare, target, s, dial);
            return height >= 10 && height <= 20;
        });
        dialNameHeight = newInkRows(bare, target, named, dial);
        EXPECT_TRUE(named.savePng(testing_support::artifact("fennel-editor-dial-name")));
        window.moveTo(body);

        window.hold("z", 1.5);
        // The note's release, and the speaker's latency, end in a second of
        // quiet once they have passed.
        speaker.waitForQuiet(1.0);
        speaker.stop();

        // Its output into its own FM input.
        drag(window, pixel(128 + 128 + 64, 512 + 64 + 60), pixel(128 + 128 + 64 + 32, 512 + 64 - 60));

        window.hold("ctrl+s", 0.15);
        window.type("bass");
        EXPECT_TRUE(promptAtRest(window, 1).savePng(testing_support::artifact("fennel-editor-save-prompt")));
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
    EXPECT_GE(dialNameHeight, 10) << "the dial's name reads at the default size";
    EXPECT_LE(dialNameHeight, 20);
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
        EXPECT_GT(testing_support::quietAtEnd(samples, kRate), 0.8) << "channel " << channel << ": silence after";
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

// Whatever is typed at a prompt, the keyboard plays no note, and a save or
// an open that fails leaves the editor running with its work, saying why
// in the log and on screen; names stay inside "vapor/".
TEST(FennelEditorGame, PromptsPlayNoNotesAndFailedSavesAndOpensKeepTheEditorRunning) {
    GameRun game;
    const std::filesystem::path vapor = game.dir() / "vapor";
    std::filesystem::create_directory(vapor);
    std::filesystem::create_directory_symlink(VAPOR_DATA_DIR "/fennel", vapor / "fennel");
    std::string noise;
    for (int i = 0; i < 4000; ++i)
        noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
    game.write("vapor/noise.fen", noise);
    game.write("vapor/empty.fen", "");
    std::filesystem::copy_file(VAPOR_DATA_DIR "/fennel/osc.fig", vapor / "figure.fen");
    {
        const brisk::ModuleSet modules;
        brisk::Storage storage(modules);
        vapor::Synth(1, kRate, 4, 4, 1).save(storage.file((vapor / "small.fen").string()));
    }
    const auto near = [](const Screenshot& shot, const Rgb& colour, std::pair<int, int> from, std::pair<int, int> to) {
        for (int y = from.second; y < to.second; y += 2)
            for (int x = from.first; x < to.first; x += 2) {
                const Rgb c = colourAt(shot, {x, y});
                if (std::abs(c.r - colour.r) < 8 && std::abs(c.g - colour.g) < 8 && std::abs(c.b - colour.b) < 8)
                    return true;
            }
        return false;
    };
    const Rgb failedBacking{115, 13, 13};
    const Rgb doneBacking{13, 77, 26};
    bool failedShown = false;
    bool doneShown = false;
    const GameResult run = game.run({"#set audio.dummy 1", "vapor.fennel"}, 180, [&](const Xvfb& screen) {
        const GameWindow window(game, screen);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(game.waitForLog("Constructed PCMidi"));
        const std::pair<int, int> corner = window.pixel(-1, GameWindow::top);
        const std::pair<int, int> noticeFrom{corner.first, corner.second};
        const std::pair<int, int> noticeTo{corner.first + 400, corner.second + 100};

        // Struck and typed letters at both prompts, Escape closing them.
        window.stroke("ctrl+s");
        window.type("bass");
        EXPECT_TRUE(promptAtRest(window, 1).savePng(testing_support::artifact("fennel-editor-save-prompt-typed")));
        window.stroke("Escape");
        window.stroke("ctrl+o");
        window.type("sob");
        EXPECT_TRUE(promptAtRest(window, 0).savePng(testing_support::artifact("fennel-editor-open-prompt")));
        window.stroke("Escape");

        const struct {
            const char* keys;
            std::string name;
            const char* says;
        } cases[] = {
            {"ctrl+s", "sub/x", "No such file or directory"},
            {"ctrl+s", "../up", "no \"..\""},
            {"ctrl+s", "", "a file needs a name"},
            {"ctrl+s", std::string(300, 'n'), "File name too long"},
            {"ctrl+o", "noise", "Cannot open"},
            {"ctrl+o", "empty", "Cannot read"},
            {"ctrl+o", "figure", "Cannot open"},
            {"ctrl+o", "small", "its grid is 4 by 4"},
            {"ctrl+o", "missing", "no such file"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string line = std::string("vapor.fennel: Cannot ") +
                                     (std::string(c.keys) == "ctrl+s" ? "save" : "open") + " vapor/" + c.name +
                                     ".fen: ";
            window.stroke(c.keys);
            if (!c.name.empty())
                window.type(c.name);
            window.tap("Return");
            // The editor reads a key a frame: a loaded machine's slow frames
            // take a while over a long name.
            EXPECT_TRUE(game.waitForLog(line, 20 + c.name.size() / 2.0)) << game.log();
            EXPECT_NE(game.log().find(c.says, game.log().find(line)), std::string::npos) << game.log();
        }
        failedShown =
            near(window.shotWhen([&](const Screenshot& s) { return near(s, failedBacking, noticeFrom, noticeTo); }),
                 failedBacking, noticeFrom, noticeTo);

        window.stroke("ctrl+s");
        window.type("good");
        window.tap("Return");
        EXPECT_TRUE(game.waitForLog("vapor.fennel: Saved vapor/good.fen"));
        // Kept to look at: the notice whole, once the picture holds still.
        const Screenshot saved =
            window.settledWhen([&](const Screenshot& s) { return near(s, doneBacking, noticeFrom, noticeTo); });
        doneShown = near(saved, doneBacking, noticeFrom, noticeTo);
        EXPECT_TRUE(saved.savePng(testing_support::artifact("fennel-editor-saved")));

        // The keyboard still plays once the prompts are closed.
        window.stroke("z");
        EXPECT_TRUE(game.waitForLog("Computer Keyboard MIDI 90 30 ")) << game.log();
        window.end();
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(testing_support::count(run.log, "Computer Keyboard MIDI 90 "), 1u) << "z alone sounds: " << run.log;
    EXPECT_TRUE(failedShown) << "a failure is shown on screen";
    EXPECT_TRUE(doneShown) << "a save is shown on screen";
    EXPECT_TRUE(std::filesystem::is_regular_file(vapor / "good.fen"));
    EXPECT_FALSE(std::filesystem::exists(game.dir() / "up.fen"));
    EXPECT_FALSE(std::filesystem::exists(vapor / ".fen"));
    for (const auto& entry : std::filesystem::directory_iterator(vapor))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    EXPECT_EQ(testing_support::readFile(vapor / "noise.fen"), noise) << "a failed open changes no file";
}

} // namespace
