// The Fennel editor: the task that opens it, its two boards, the keyboard
// and MIDI that play it.

#include "vapor/fennel_editor.h"
#include "vapor/fennel_editor_parts.h"

#include "brisk/audio/audio.h"
#include "brisk/console/console.h"
#include "brisk/core/command.h"
#include "brisk/core/errors.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/text.h"
#include "brisk/gui/gui.h"
#include "brisk/gui/runner.h"
#include "brisk/player/controls.h"
#include "brisk/player/midi.h"
#include "brisk/player/player.h"
#include "brisk/program/program.h"
#include "brisk/storage/storage.h"

#include <algorithm>

namespace vapor {

using namespace fennel_parts;

namespace {

const brisk::RegisteredUI<Fennel> registration("vapor.fennel", "An interactive FM synth.");

} // namespace

// ---------------------------------------------------------------- editor

Fennel::Fennel(brisk::Universe::Entity* owner, FennelRunner* runner)
    : GUILayout(owner), backdrop(brisk::Material(brisk::Color(0.2f, 0.05f, 0, 1))), runner(runner) {
    // A large rectangle behind everything, added to the view first in every update so the boards
    // draw over it.
    backdrop.buildRectangle(-9, -9, 9, 9);
    const brisk::ModuleSet& set = modules();
    const brisk::AudioFormat format = set.audio->format();
    // The synth renders at the channel count and rate of the audio output, with one unit per cell
    // of the kSide by kSide main board.
    synth = new Synth(static_cast<int32_t>(format.channels), static_cast<int32_t>(format.rate), kSide, kSide, 8);

    const brisk::File folder = file("vapor/fennel");
    const std::pair<const char*, brisk::ShapeSet*> figures[] = {
        {"square.fig", &square},
        {"output.fig", &output},
        {"template.fig", &templateFigure},
        {"mix.fig", &mix},
        {"osc.fig", &osc},
        {"low.fig", &low},
        {"ext.fig", &ext},
        {"env.fig", &env},
        {"wavesine.fig", &waveSine},
        {"wavesquare.fig", &waveSquare},
        {"wavetriangle.fig", &waveTriangle},
        {"wavesawtooth.fig", &waveSawtooth},
        {"wheel.fig", &wheel},
        {"contact.fig", &contact},
    };
    // Each figure file is loaded and only its default shapes are kept; this must run before the
    // boards are made, since they copy templateFigure, square and output.
    for (const auto& [name, field] : figures) {
        brisk::Figure figure;
        folder.child(name).load(figure);
        *field = figure.defaults();
    }

    // A single column of kSide cells; its last row gets an empty figure, while the main board
    // marks its last row with the output figure.
    palette = new Board(this, 1, kSide, true, templateFigure, brisk::ShapeSet(nullptr));
    mainBoard = new Board(this, kSide, kSide, false, square, output);
    palette->drop(0, 0, new Mix(this), true);
    palette->drop(0, 1, new Low(this), true);
    palette->drop(0, 2, new Env(this), true);
    palette->drop(0, 3, new Ext(this), true);
    // Each oscillator's palette row is 3 plus its wave type's value, so those enum values decide
    // where the oscillators land; replace is on, so a row already taken is overwritten.
    for (uint16_t wave = Synth::Sine; wave <= Synth::Sawtooth; ++wave)
        palette->drop(0, 3 + wave, new Osc(this, wave), true);

    set.console->dispatch(brisk::Command("aa on"));
    play();
    keyboardMidi = new brisk::PCMidi(*set.player, 100);
}

Fennel::~Fennel() {
    const brisk::ModuleSet& set = modules();
    if (midiDevice >= 0)
        set.player->midiDevice(midiDevice)->close(brisk::MidiDevice::Input);
    // Each board is taken out of its parent layout before its entity is destroyed.
    for (Board* board : {palette, mainBoard}) {
        if (board->parent)
            board->parent->remove(board);
        entity->universe->destroyEntity(board->entity);
    }
    set.audio->stop(synth);
    // runner is cleared and the runner's editor pointer is nulled before dropTask, so
    // FennelRunner's destructor does not destroy this editor's entity a second time.
    if (runner) {
        FennelRunner* host = runner;
        runner = nullptr;
        host->editor = nullptr;
        set.program->dropTask(host);
    }
}

void Fennel::play() {
    brisk::Audio* audio = modules().audio;
    audio->play(synth);
    audio->volume(synth, 0.2f);
}

void Fennel::resized() {
    const float a = aspect;
    // The palette gets 128 times pixelSize from the left edge, capped at -0.5. With pixelSize
    // 0.002, s is -0.744; with 0.008, 0.024 is capped to -0.5, so the palette never takes more
    // than a quarter of the width.
    const float s = std::min(pixelSize() * 128 - 1, -0.5f);
    add(palette, box(-1, -a, s, a), brisk::View(nullptr), 0);
    add(mainBoard, box(s, -a, 1, a), brisk::View(nullptr), 0);
}

void Fennel::update() {
    const brisk::ModuleSet& set = modules();
    const brisk::Keyboard& keys = *set.keyboard;
    // Read before updatePrompt, which may close the prompt in this very frame.
    const bool promptWasOpen = prompt != 0;
    view.add(backdrop, brisk::Transform());

    if (prompt != 0) {
        updatePrompt();
    } else if (keys.control.get_held()) {
        if (keys.n.get_pressed())
            mainBoard->clear();
        if (keys.s.get_pressed()) {
            // Both prompts start from the folder; prompt 1 saves and prompt 2 opens.
            path = kFolder;
            prompt = 1;
        }
        if (keys.o.get_pressed()) {
            path = kFolder;
            prompt = 2;
        }
    }

    // The arrows and Tab act only while no prompt is taking typed text.
    if (prompt == 0) {
        if (keys.up.get_pressed())
            keyboardMidi->setOctave(keyboardMidi->octave() + 1);
        if (keys.down.get_pressed())
            keyboardMidi->setOctave(keyboardMidi->octave() - 1);
        if (keys.tab.get_pressed() && set.player->midiDeviceCount() > 0)
            selectMidiDevice();
    }
    // The letters of a name are no notes: in the frames a prompt opens, is
    // open and closes, a struck key sounds nothing until it is let go.
    // Notes already sounding still end.
    keyboardMidi->poll(!promptWasOpen && prompt == 0 && !keys.control.get_held());

    // midiDevice -1 means the computer keyboard plays; a chosen device also gets an on-screen line
    // such as "2/3: " and its name.
    if (midiDevice == -1) {
        synth->readMidi(*keyboardMidi);
    } else {
        const brisk::Ref<brisk::MidiDevice> device = set.player->midiDevice(midiDevice);
        synth->readMidi(*device);
        drawLine(std::to_string(midiDevice + 1) + "/" + std::to_string(set.player->midiDeviceCount()) + ": " +
                     device->name(),
                 -1000);
    }
    drawNotice();
}

void Fennel::selectMidiDevice() {
    brisk::Player* player = modules().player;
    const int32_t n = player->midiDeviceCount();
    // The open device is closed before another is chosen. Shift+Tab then goes back to the
    // keyboard.
    if (midiDevice >= 0)
        player->midiDevice(midiDevice)->close(brisk::MidiDevice::Input);
    if (modules().keyboard->shift.get_held()) {
        midiDevice = -1;
        return;
    }
    int32_t index = midiDevice;
    // The search starts after the current device and wraps, so the current device is tried last.
    // With n = 3 and midiDevice 1, the order is 2, 0, 1. From -1 it starts at 0. When no device
    // takes input, the keyboard is used.
    for (int32_t step = 0; step < n; ++step) {
        index = (index + 1) % n;
        const brisk::Ref<brisk::MidiDevice> device = player->midiDevice(index);
        if (device->supports(brisk::MidiDevice::Input)) {
            device->open(brisk::MidiDevice::Input);
            midiDevice = index;
            return;
        }
    }
    midiDevice = -1;
}

Fennel::Mod* Fennel::MakeModTree(int32_t x, int32_t y) {
    // An existing module is reused, so a source shared by several units is built once.
    if (Mod* existing = mainBoard->at(x, y))
        return existing;
    // A copy, so the modes and sources read below are the loaded unit's own values.
    const Synth::UnitState copy = synth->unit(x, y).game;
    Mod* module = modFromUnit(copy);
    if (!module)
        return nullptr;
    // The module is placed before its sources are built; a cycle of sources then meets it through
    // at() and ends there.
    mainBoard->drop(x, y, module, true);
    if (copy.amMode != 0) {
        Mod* source = MakeModTree(copy.amX, copy.amY);
        Contact* jack = module->amJack();
        if (!jack)
            BRISK_FATAL("Fennel::MakeModTree - missing AM jack...");
        // An empty source cell leaves the jack unplugged.
        if (source) {
            jack->plug(source->outputJack(), true);
            jack->refresh();
        }
    }
    if (copy.fmMode != 0) {
        Mod* source = MakeModTree(copy.fmX, copy.fmY);
        Contact* jack = module->fmJack();
        if (!jack)
            BRISK_FATAL("Fennel::MakeModTree - missing FM jack...");
        if (source) {
            jack->plug(source->outputJack(), true);
            jack->refresh();
        }
    }
    return module;
}

Fennel::Mod* Fennel::modFromUnit(Synth::UnitState unit) {
    switch (unit.type) {
    case Synth::Empty:
        return nullptr;
    case Synth::Sine:
    case Synth::Square:
    case Synth::Triangle:
    case Synth::Sawtooth:
        return new Osc(this, unit);
    case Synth::Mix:
        return new Mix(this, unit);
    case Synth::Low:
        return new Low(this, unit);
    case Synth::Env:
        return new Env(this, unit);
    default:
        // Ext is tested as a bit of the type, so any type carrying that bit is an Ext; every other
        // unknown type is fatal.
        if (unit.type & Synth::Ext)
            return new Ext(this, unit);
        BRISK_FATAL("Unknown mod type in loaded Fennel file...");
    }
}

// ---------------------------------------------------------------- runner

FennelRunner::FennelRunner(const brisk::ModuleSet& modules)
    : Module(modules), editor(new Fennel(universe->createAnonymousEntity(), this)) {
    gui->add(editor);
}

FennelRunner::~FennelRunner() {
    // The editor forgets this runner first, so its destructor does not drop this task again.
    if (editor) {
        editor->runner = nullptr;
        universe->destroyEntity(editor->entity);
    }
}

} // namespace vapor
