// The Fennel editor's prompts and files: the save and open prompts, the
// synth read or written through them, and the lines the editor shows on
// screen.

#include "vapor/fennel_editor.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/core/errors.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/player/controls.h"
#include "brisk/storage/storage.h"

#include <iostream>

namespace vapor {

namespace {

// Pixels per font unit: the em box is 20 pixels, capitals 10 or 11.
constexpr float kTextPixels = 10;
// A row is 3.5 font units. The save prompt sits one row below the top and the notice two rows
// below, so at a unit of 10 · pixelSize each row drops 35 · pixelSize.
constexpr float kLine = 2.5f + 1;

const brisk::Color kInk(1, 1, 1, 1);
const brisk::Color kBacking(0.08f, 0.04f, 0.02f, 0.92f);
const brisk::Color kFailed(0.45f, 0.05f, 0.05f, 0.95f);
const brisk::Color kDone(0.05f, 0.3f, 0.1f, 0.95f);

// Accepts the listed built-in kinds and any type with the Ext bit set; unbuildable rejects a file
// on any other type.
bool known(uint16_t type) {
    switch (type) {
    case Synth::Empty:
    case Synth::Sine:
    case Synth::Square:
    case Synth::Triangle:
    case Synth::Sawtooth:
    case Synth::Mix:
    case Synth::Low:
    case Synth::Env:
        return true;
    default:
        return (type & Synth::Ext) != 0;
    }
}

// Counts as an oscillator every type whose value lies between Sine and Sawtooth. Mix and Low also
// take amplitude modulation, but only the oscillators and Mix take frequency modulation.
bool hasAmJack(uint16_t type) {
    return (type >= Synth::Sine && type <= Synth::Sawtooth) || type == Synth::Mix || type == Synth::Low;
}

bool hasFmJack(uint16_t type) {
    return (type >= Synth::Sine && type <= Synth::Sawtooth) || type == Synth::Mix;
}

} // namespace

// The font is scaled to kTextPixels · pixelSize, with white ink on the dark backing.
void Fennel::drawText(const std::string& text, const brisk::Point& topLeft, float depth) {
    editing::drawBacked(view, modules().graphics->text()->font(), text, topLeft, kTextPixels * pixelSize(), depth, kInk,
                        kBacking);
}

// Hung from the editor's top-left corner, one line down per row.
void Fennel::drawLine(const std::string& line, float depth) {
    drawText(line, brisk::Point(-1, aspect), depth);
}

// Prompt 1 is the save prompt and any other nonzero value is the open prompt. Escape cancels
// before the line is edited, so a final keystroke in that frame is lost.
void Fennel::updatePrompt() {
    const brisk::ModuleSet& set = modules();
    const brisk::Keyboard& keys = *set.keyboard;
    if (keys.escape.get_pressed()) {
        prompt = 0;
        return;
    }
    // The folder prefix is restored before an ended line is handled, so endPrompt can always strip
    // kFolder from path.
    const bool ended = keys.editLine(path);
    // The folder is part of the prompt, not of the name.
    if (path.compare(0, std::string(kFolder).size(), kFolder) != 0)
        path = kFolder;
    if (ended) {
        endPrompt();
        return;
    }

    // The caret switches between "_" and a space as clock->interval(0.25f) changes, which makes it
    // blink.
    const std::string caret = set.clock->interval(0.25f) ? " " : "_";
    const float unit = kTextPixels * pixelSize();
    const float row = prompt == 1 ? 1.0f : 0.0f;
    drawText((prompt == 1 ? "Save file: " : "Open file: ") + path + caret + ".fen",
             brisk::Point(-1, aspect - row * kLine * unit), -1001);
}

// A refused name fails before any file is touched. Otherwise, saving writes the synth through the
// serializer, and opening takes Fennel::open's result, which is empty on success or a reason for
// failure. The outcome is printed and shown as a notice from the current time.
void Fennel::endPrompt() {
    const std::string name = path.substr(std::string(kFolder).size());
    const std::string shown = path + ".fen";
    editing::Outcome outcome;
    const std::string refusal = editing::nameRefusal(name);
    if (!refusal.empty()) {
        outcome.text = (prompt == 1 ? "Cannot save " : "Cannot open ") + shown + ": " + refusal;
    } else if (prompt == 1) {
        outcome = editing::save(file(shown), shown, [this](brisk::Serializer& out) { synth->write(out); });
    } else {
        const brisk::File source = file(shown);
        outcome = editing::open(source, shown, [&] { return open(source); });
    }
    path = shown;
    prompt = 0;
    std::cout << "vapor.fennel: " << outcome.text << std::endl;
    notice.show(outcome, modules().clock->time());
}

// The notice is drawn only while notice.shown accepts the current time. Its backing is red for a
// failure and green otherwise.
void Fennel::drawNotice() {
    const brisk::ModuleSet& set = modules();
    if (!notice.shown(set.clock->time()))
        return;
    const float unit = kTextPixels * pixelSize();
    editing::drawBacked(view, set.graphics->text()->font(), notice.text, brisk::Point(-1, aspect - 2 * kLine * unit),
                        unit, -1002, kInk, notice.failed ? kFailed : kDone);
}

// Scans row by row and returns the first problem, giving 1-based places; a unit at x = 2, y = 0 is
// reported at "column 3, row 1". Empty units skip the jack test, and an empty string means the
// synth can be built.
std::string Fennel::unbuildable(Synth& loaded) {
    for (int32_t y = 0; y < loaded.height(); ++y) {
        for (int32_t x = 0; x < loaded.width(); ++x) {
            const Synth::UnitState& unit = loaded.unit(x, y).game;
            const std::string where = " at column " + std::to_string(x + 1) + ", row " + std::to_string(y + 1);
            if (!known(unit.type))
                return "a unit of unknown type " + std::to_string(unit.type) + where;
            if (unit.type == Synth::Empty)
                continue;
            if ((unit.amMode != 0 && !hasAmJack(unit.type)) || (unit.fmMode != 0 && !hasFmJack(unit.type)))
                return "a unit with an input its kind lacks" + where;
        }
    }
    return {};
}

// The candidate Synth uses the audio device's channels and rate, with 5 voices. The grid size is
// checked before the units, and the current synth is replaced only when both checks pass.
std::string Fennel::open(const brisk::File& source) {
    const brisk::AudioFormat format = modules().audio->format();
    const brisk::Ref<Synth> loaded =
        new Synth(source, static_cast<int32_t>(format.channels), static_cast<int32_t>(format.rate), 5);
    if (loaded->width() != kSide || loaded->height() != kSide)
        return "its grid is " + std::to_string(loaded->width()) + " by " + std::to_string(loaded->height()) +
               ", the board's 8 by 8";
    if (std::string why = unbuildable(*loaded); !why.empty())
        return why;
    replaceSynth(loaded);
    return {};
}

// Unlike open, a wrong grid size is fatal here and units are not checked.
void Fennel::load(const brisk::File& source) {
    const brisk::AudioFormat format = modules().audio->format();
    const brisk::Ref<Synth> loaded =
        new Synth(source, static_cast<int32_t>(format.channels), static_cast<int32_t>(format.rate), 5);
    if (loaded->width() != kSide || loaded->height() != kSide)
        BRISK_FATAL("Loaded synth is of the wrong dimensions...");
    replaceSynth(loaded);
}

// The old synth is stopped in audio before the swap, so it is not played after the board stops
// tracking it. The board is then rebuilt for all kSide × kSide cells before play.
void Fennel::replaceSynth(const brisk::Ref<Synth>& loaded) {
    modules().audio->stop(synth);
    synth = loaded;
    mainBoard->clear();
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x)
            MakeModTree(x, y);
    }
    play();
}

void Fennel::save(const brisk::File& target) {
    synth->save(target);
}

} // namespace vapor
