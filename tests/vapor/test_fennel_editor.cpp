// The Fennel editor on the headless modules, driven through the GUI with
// the test's mouse and keys: placing, moving and removing modules, dials
// and jacks writing their units, the layout, the prompts and files, and
// MIDI device selection with the test's own devices.

#include "fake_midi.h"
#include "player/test_backend.h"
#include "support/fake_clock.h"
#include "support/fatal.h"
#include "support/scratch.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/player/player.h"
#include "brisk/storage/storage.h"
#include "vapor/fennel_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using brisk::Keyboard;
using brisk::Point;
using vapor::Fennel;
using vapor::Synth;

namespace {

// Builds the modules by hand in build() rather than in SetUp, so each test can choose the screen
// size before the graphics module exists.
class FennelEditor : public testing_support::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        std::filesystem::create_directory("vapor");
        // The link makes the fennel data reachable under the relative path vapor/fennel inside the
        // scratch directory that ScratchTest provides.
        std::filesystem::create_directory_symlink(VAPOR_DATA_DIR "/fennel", "vapor/fennel");
    }

    // Cells are 128 pixels: 600 pixels show rows 4 to 7 of the board whole,
    // and rows 0 to 3 of the palette.
    void build(int width = 800, int height = 600) {
        brisk::ModuleSet& modules = rig.modules;
        console = std::make_unique<brisk::Console>(modules, 0, nullptr);
        modules.console = console.get();
        // The size is set on the console before Graphics is constructed, so the graphics module is
        // built with these values.
        console->execute("set graphics.width " + std::to_string(width));
        console->execute("set graphics.height " + std::to_string(height));
        auto imp = std::make_unique<testing_support::FakeClockImp>(10);
        clock = std::make_unique<brisk::Clock>(modules, std::move(imp));
        modules.clock = clock.get();
        storage = std::make_unique<brisk::Storage>(modules);
        modules.storage = storage.get();
        // Everything printed from building the graphics module through the first frame is kept in
        // startUp, which the palette test searches.
        testing::internal::CaptureStdout();
        graphics = std::make_unique<brisk::Graphics>(modules, true);
        modules.graphics = graphics.get();
        audio = std::make_unique<brisk::Audio>(modules, true);
        modules.audio = audio.get();
        player = std::make_unique<brisk::Player>(modules, testing_support::TestBackEnd::factory(input));
        modules.player = player.get();
        gui = std::make_unique<brisk::GUI>(modules);
        modules.gui = gui.get();
        // Copies the filled module set into the universe's ModuleSet base; this must follow every
        // module assignment above and come before the editor's entity is created from the
        // universe.
        static_cast<brisk::ModuleSet&>(*modules.universe) = modules;
        editor = new Fennel(modules.universe->createAnonymousEntity());
        gui->add(editor);
        frame();
        startUp = testing::internal::GetCapturedStdout();
    }

    // The editor's entity is destroyed and the universe updated once more while every module still
    // exists; after that the modules are reset in reverse order of their creation.
    void TearDown() override {
        if (editor)
            rig.modules.universe->destroyEntity(editor->entity);
        rig.modules.universe->update();
        gui.reset();
        player.reset();
        audio.reset();
        graphics.reset();
        storage.reset();
        clock.reset();
        console.reset();
        ScratchTest::TearDown();
    }

    // One frame, in this order: input, entities, GUI, drawing, then clock.
    void frame() {
        player->update();
        rig.modules.universe->update();
        gui->update();
        graphics->update();
        clock->update();
    }

    // Returns a reference to the game side of the synth unit, so tests can read what the editor
    // wrote and also write unit state themselves.
    Synth::UnitState& unit(int x, int y) { return editor->synth->unit(x, y).game; }

    // A point of an element's own space on the screen.
    static Point onScreen(const brisk::GUIElement* element, const Point& local) {
        return element->transform().pointOut(local);
    }
    // The centre of a main-board cell on the screen.
    Point cell(int x, int y) const {
        const Fennel::Board* board = editor->mainBoard;
        // In the board's child space, cell (x, y) spans x to x + 1 across and -y down to -y - 1,
        // so (x + 0.5, -y - 0.5) is its centre; for example, cell (2, 5) maps (2.5, -5.5) out
        // through the board's transform and child placement.
        return board->transform()[board->childPlacement()].pointOut(Point(x + 0.5f, -y - 0.5f));
    }

    testing_support::DrivenButton& left() { return input->mouseButton(&brisk::Mouse::left); }
    testing_support::DrivenButton& right() { return input->mouseButton(&brisk::Mouse::right); }
    testing_support::DrivenButton& key(brisk::ProxyButton Keyboard::*member) { return input->key(member); }

    // Puts each part of the drag in a frame of its own: hovering, the press, a move through the
    // midpoint, arrival at the target, and the release, with an extra frame after both arrival and
    // release.
    void drag(const Point& from, const Point& to) {
        input->pointer = from;
        frame();
        left().down = true;
        frame();
        input->pointer = (from + to) * 0.5f;
        frame();
        input->pointer = to;
        frame();
        frame();
        left().down = false;
        frame();
        frame();
    }

    void press(brisk::ProxyButton Keyboard::*member) {
        key(member).down = true;
        frame();
        key(member).down = false;
        frame();
    }

    // Control is held down across the whole press of the other key, so the editor sees both keys
    // together.
    void controlKey(brisk::ProxyButton Keyboard::*member) {
        key(&Keyboard::control).down = true;
        frame();
        press(member);
        key(&Keyboard::control).down = false;
        frame();
    }

    // The whole text arrives as typed input in a single frame.
    void type(const std::string& text) {
        input->typed = text;
        frame();
    }

    testing_support::InputModules rig;
    std::unique_ptr<brisk::Console> console;
    std::unique_ptr<brisk::Clock> clock;
    std::unique_ptr<brisk::Storage> storage;
    std::unique_ptr<brisk::Graphics> graphics;
    std::unique_ptr<brisk::Audio> audio;
    // Handed to TestBackEnd::factory when the player is built; tests move the pointer and press
    // buttons and keys through it.
    testing_support::TestBackEnd* input = nullptr;
    std::unique_ptr<brisk::Player> player;
    std::unique_ptr<brisk::GUI> gui;
    // Set to null by a test that destroys the editor's entity itself, so TearDown does not destroy
    // it a second time.
    Fennel* editor = nullptr;
    std::string startUp;
};

void expectUnit(const Synth::UnitState& u, uint16_t type, float dial0, float dial1, float dial2) {
    EXPECT_EQ(u.type, type);
    EXPECT_FLOAT_EQ(u.dial0, dial0);
    EXPECT_FLOAT_EQ(u.dial1, dial1);
    EXPECT_FLOAT_EQ(u.dial2, dial2);
}

// Column 0 of the palette holds a module in each of the eight rows, while all 64 synth units stay
// Empty. Row 0 is a mixer and row 7 an oscillator whose wave type is Sawtooth.
TEST_F(FennelEditor, ThePaletteOffersEveryKindAndWritesNoUnit) {
    build();
    const uint16_t kinds[] = {Synth::Mix,  Synth::Low,    Synth::Env,      Synth::Ext,
                              Synth::Sine, Synth::Square, Synth::Triangle, Synth::Sawtooth};
    for (int row = 0; row < 8; ++row) {
        ASSERT_NE(editor->palette->at(0, row), nullptr) << row;
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(unit(x, row).type, Synth::Empty);
    }
    EXPECT_NE(dynamic_cast<Fennel::Mix*>(editor->palette->at(0, 0)), nullptr);
    EXPECT_EQ(dynamic_cast<Fennel::Osc*>(editor->palette->at(0, 7))->waveType, kinds[7]);
    EXPECT_NE(startUp.find(" #1: 0 => 0"), std::string::npos) << startUp;
}

// Dragging from the palette places a new module and leaves the template where it was. Dropping
// onto an occupied cell is refused, dropping back onto the module's own cell writes nothing, and
// dragging across the board moves the module and empties the old unit.
TEST_F(FennelEditor, DraggingFromThePaletteCopiesOntoEmptyCellsOnly) {
    // Tall enough for the whole palette.
    build(800, 1100);
    Fennel::Mod* sine = editor->palette->at(0, 4);
    drag(onScreen(sine, Point(0, -0.5f)), cell(2, 5));
    Fennel::Mod* placed = editor->mainBoard->at(2, 5);
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(placed, sine);
    EXPECT_EQ(editor->palette->at(0, 4), sine);
    // A freshly placed sine unit has dials 1, 1, 0, amPower 1 and amMode 0.
    expectUnit(unit(2, 5), Synth::Sine, 1, 1, 0);
    EXPECT_FLOAT_EQ(unit(2, 5).amPower, 1);
    EXPECT_EQ(unit(2, 5).amMode, 0);

    // Onto an occupied cell: refused.
    drag(onScreen(editor->palette->at(0, 0), Point(0, 0.15f)), cell(2, 5));
    EXPECT_EQ(editor->mainBoard->at(2, 5), placed);
    EXPECT_EQ(unit(2, 5).type, Synth::Sine);

    // Back onto its own cell: nothing changes.
    unit(2, 5).changed = 0;
    drag(onScreen(placed, Point(0, -0.5f)), cell(2, 5));
    EXPECT_EQ(editor->mainBoard->at(2, 5), placed);
    EXPECT_EQ(unit(2, 5).changed, 0);

    // Dragged along the board: moved.
    drag(onScreen(placed, Point(0, -0.5f)), cell(3, 6));
    EXPECT_EQ(editor->mainBoard->at(3, 6), placed);
    EXPECT_EQ(editor->mainBoard->at(2, 5), nullptr);
    EXPECT_EQ(unit(2, 5).type, Synth::Empty);
    EXPECT_EQ(unit(3, 6).type, Synth::Sine);
}

// drop(x, y, mod, false) places a module directly. Plugging the sine's output into the mixer's AM
// jack records amMode 10 and the source cell (2, 3) in unit (4, 7).
TEST_F(FennelEditor, MovingAModuleEmptiesItsUnitAndRenamesItInItsUsers) {
    build();
    Fennel::Board* board = editor->mainBoard;
    ASSERT_TRUE(board->drop(2, 3, new Fennel::Osc(editor, Synth::Sine), false));
    ASSERT_TRUE(board->drop(4, 7, new Fennel::Mix(editor), false));
    Fennel::Mod* source = board->at(2, 3);
    Fennel::Mod* user = board->at(4, 7);
    user->amJack()->plug(source->outputJack(), true);
    user->amJack()->refresh();
    EXPECT_EQ(unit(4, 7).amMode, 10);
    EXPECT_EQ(unit(4, 7).amX, 2);
    EXPECT_EQ(unit(4, 7).amY, 3);
    EXPECT_EQ(board->cables.size(), 1u);

    // Moving the source to (5, 1) resets its old unit to Empty with dials 1, 1, 0 and rewrites the
    // user's source cell to (5, 1). A drop onto an occupied cell, or onto x = 8 or x = -1, returns
    // false.
    EXPECT_TRUE(board->drop(5, 1, source, false));
    expectUnit(unit(2, 3), Synth::Empty, 1, 1, 0);
    EXPECT_EQ(unit(5, 1).type, Synth::Sine);
    EXPECT_EQ(unit(4, 7).amX, 5);
    EXPECT_EQ(unit(4, 7).amY, 1);
    EXPECT_FALSE(board->drop(4, 7, source, false));
    EXPECT_FALSE(board->drop(8, 0, source, false));
    EXPECT_FALSE(board->drop(-1, 0, source, false));
}

// A square wave fed into its own FM input records fmMode 1 with fmX 3, which is its own column.
// Clearing the board removes the modules but leaves the synth unit as Square.
TEST_F(FennelEditor, AModulePluggedIntoItselfSavesAndRebuildsAsOne) {
    build();
    Fennel::Board* board = editor->mainBoard;
    board->drop(3, 7, new Fennel::Osc(editor, Synth::Square), false);
    Fennel::Mod* osc = board->at(3, 7);
    osc->fmJack()->plug(osc->outputJack(), true);
    osc->fmJack()->refresh();
    EXPECT_EQ(unit(3, 7).fmMode, 1);
    EXPECT_EQ(unit(3, 7).fmX, 3);
    editor->save(storage->file("vapor/self.fen"));

    board->clear();
    frame();
    EXPECT_EQ(board->at(3, 7), nullptr);
    EXPECT_EQ(unit(3, 7).type, Synth::Square);
    editor->load(storage->file("vapor/self.fen"));
    frame();
    // After the reload exactly one module stands on the board, its FM jack plugged into its own
    // output, its AM jack empty, with one cable and a polyphony of 5.
    Fennel::Mod* rebuilt = board->at(3, 7);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->fmJack()->target, rebuilt->outputJack());
    EXPECT_EQ(rebuilt->amJack()->target, nullptr);
    EXPECT_EQ(board->cables.size(), 1u);
    EXPECT_EQ(editor->synth->polyphony(), 5);
    int modules = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            modules += board->at(x, y) != nullptr;
    EXPECT_EQ(modules, 1);
}

// A right press on the palette's envelope (row 2) removes that template and sets no unit's changed
// flag.
TEST_F(FennelEditor, ARightPressRemovesAPaletteModuleAndNoUnitChanges) {
    build();
    Fennel::Mod* env = editor->palette->at(0, 2);
    input->pointer = onScreen(env, Point(0, 0.6f));
    frame();
    right().down = true;
    frame();
    right().down = false;
    frame();
    EXPECT_EQ(editor->palette->at(0, 2), nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(unit(x, y).changed, 0);
}

// step is 0.1 * 0.5 * 0.5^0.25, about 0.04204, for a drag of half a unit to the right. Control
// scales it by 0.1 and shift by 5. With shift, for example, the dial moves from -0.5 to about
// -0.2898, and unit dial1 = 1.5 * -0.2898 + 1, about 0.5653.
TEST_F(FennelEditor, DialsFollowTheDragShapedAndScaledByTheModifiers) {
    build();
    editor->mainBoard->drop(1, 6, new Fennel::Osc(editor, Synth::Sine), false);
    auto* osc = static_cast<Fennel::Osc*>(editor->mainBoard->at(1, 6));
    Fennel::Wheel* amplitude = osc->dials[0];
    const float step = 0.1f * 0.5f * std::pow(0.5f, 0.25f);
    struct Case {
        brisk::ProxyButton Keyboard::*modifier;
        float factor;
    };
    for (const Case& c : {Case{nullptr, 1}, Case{&Keyboard::control, 0.1f}, Case{&Keyboard::shift, 5}}) {
        // Every case begins from the same position of -0.5, so the three results can be compared.
        amplitude->position = osc->setDial(0, -0.5f);
        const Point at = onScreen(amplitude, Point(0, 0));
        if (c.modifier)
            key(c.modifier).down = true;
        input->pointer = at;
        frame();
        left().down = true;
        frame();
        input->pointer = onScreen(amplitude, Point(0.5f, 0));
        frame();
        left().down = false;
        frame();
        if (c.modifier)
            key(c.modifier).down = false;
        EXPECT_NEAR(amplitude->position, -0.5f + step * c.factor, 1e-4f) << c.factor;
        EXPECT_NEAR(unit(1, 6).dial1, 1.5f * amplitude->position + 1, 1e-4f);
    }
}

// setDial returns the clamped position and writes the mapped value. Note that the oscillator's
// dial 1 lands in unit dial0 and its dial 0 in dial1. For example, 10.5 on the oscillator's dial 1
// clamps to 10 and writes 1024, 0.7 on the mixer's dial 1 clamps to 0.5, and -0.3 on the
// envelope's dial 0 clamps to 0.001.
TEST_F(FennelEditor, DialPositionsTurnIntoClampedValues) {
    build();
    Fennel::Board* board = editor->mainBoard;
    board->drop(0, 0, new Fennel::Osc(editor, Synth::Sine), false);
    board->drop(1, 0, new Fennel::Mix(editor), false);
    board->drop(2, 0, new Fennel::Env(editor), false);
    board->drop(3, 0, new Fennel::Low(editor), false);
    auto* osc = static_cast<Fennel::Osc*>(board->at(0, 0));

    EXPECT_FLOAT_EQ(osc->setDial(1, 10.5f), 10);
    EXPECT_FLOAT_EQ(unit(0, 0).dial0, 1024);
    EXPECT_FLOAT_EQ(board->at(1, 0)->setDial(1, 0.7f), 0.5f);
    EXPECT_FLOAT_EQ(unit(1, 0).dial2, 1);
    EXPECT_NEAR(board->at(2, 0)->setDial(0, -0.3f), 0.001f, 1e-6f);
    EXPECT_NEAR(unit(2, 0).dial1, 318.31f, 0.05f);
    EXPECT_FLOAT_EQ(board->at(2, 0)->setDial(0, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(unit(2, 0).dial1, 0);
    EXPECT_FLOAT_EQ(board->at(3, 0)->setDial(2, -0.2f), 0);
    EXPECT_FLOAT_EQ(unit(3, 0).dial2, 0);

    // A right press turns "Frequency" off and a plain press brings it back;
    // on "Amplitude" it drives the dial to its end.
    Fennel::Wheel* frequency = osc->dials[1];
    Fennel::Wheel* amplitude = osc->dials[0];
    // The default 600-pixel view shows only rows 4 to 7, so the board is scrolled to bring row 0
    // into reach, and the grid view is moved by hand to match the new scroll.
    board->scroll = board->scrollMinimum;
    board->scroll.y = board->scrollMaximum.y;
    board->gridView.get_position().t = Point(-board->scroll.x, -board->scroll.y);
    // A right press turns off the frequency dial, writing 0. It drives the amplitude dial to -2/3,
    // so dial1 = 1.5 * (-2/3) + 1 = 0.
    for (Fennel::Wheel* dial : {frequency, amplitude}) {
        input->pointer = onScreen(dial, Point(0, 0));
        frame();
        right().down = true;
        frame();
        right().down = false;
        frame();
    }
    EXPECT_TRUE(Fennel::Wheel::isOff(frequency->position));
    EXPECT_FLOAT_EQ(unit(0, 0).dial0, 0);
    EXPECT_FLOAT_EQ(amplitude->position, -2.0f / 3);
    EXPECT_FLOAT_EQ(unit(0, 0).dial1, 0);
    // A plain drag on a dial that is off brings it back at a small positive position, between 0
    // and 0.05.
    input->pointer = onScreen(frequency, Point(0, 0));
    frame();
    left().down = true;
    frame();
    input->pointer = onScreen(frequency, Point(0.5f, 0));
    frame();
    left().down = false;
    frame();
    EXPECT_GT(frequency->position, 0);
    EXPECT_LT(frequency->position, 0.05f);
}

// The default envelope draws a single piece of five points.
TEST_F(FennelEditor, TheDefaultEnvelopePreview) {
    build();
    auto* env = static_cast<Fennel::Env*>(editor->palette->at(0, 2));
    const Point expected[] = {{-2, -1}, {-4.0f / 3, 1}, {-1, 0}, {1, -0.3f}, {2, -0.9f}};
    ASSERT_EQ(env->curve.size(), 1u);
    const auto& piece = env->curve[0];
    ASSERT_EQ(piece.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(piece[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(piece[i].y, expected[i].y, 1e-3f) << i;
    }
    // A flat sustain at level 0 ends at once.
    env->setDial(2, -1);
    env->setDial(3, 0.5f);
    EXPECT_FLOAT_EQ(env->curve[0][3].x, -1);
}

// connect(1, low) plugs the oscillator's AM input from the filter, writing amMode 1 and source (1,
// 7). The filter refuses a connection on input 2, and a palette template refuses a source that
// sits on the board.
TEST_F(FennelEditor, InputsWriteTheirModesAndRefuseOtherBoards) {
    build();
    Fennel::Board* board = editor->mainBoard;
    board->drop(0, 7, new Fennel::Osc(editor, Synth::Sine), false);
    board->drop(1, 7, new Fennel::Low(editor), false);
    Fennel::Mod* osc = board->at(0, 7);
    Fennel::Mod* low = board->at(1, 7);
    EXPECT_EQ(unit(0, 7).amMode, 0);
    EXPECT_EQ(unit(0, 7).fmMode, 0);
    EXPECT_TRUE(osc->connect(1, low));
    EXPECT_EQ(unit(0, 7).amMode, 1);
    EXPECT_EQ(unit(0, 7).amX, 1);
    EXPECT_EQ(unit(0, 7).amY, 7);
    EXPECT_FALSE(low->connect(2, osc));
    EXPECT_FALSE(editor->palette->at(0, 4)->connect(1, low));

    // A press on an input pulls its cable out.
    osc->amJack()->plug(low->outputJack(), false);
    osc->amJack()->refresh();
    EXPECT_EQ(board->cables.size(), 1u);
    input->pointer = onScreen(osc->amJack(), Point(0, 0));
    frame();
    left().down = true;
    frame();
    left().down = false;
    frame();
    EXPECT_EQ(osc->amJack()->target, nullptr);
    EXPECT_EQ(unit(0, 7).amMode, 0);
    EXPECT_EQ(board->cables.size(), 0u);

    // A cable dragged from an output to an input plugs it.
    drag(onScreen(low->outputJack(), Point(0, 0)), onScreen(osc->fmJack(), Point(0, 0)));
    EXPECT_EQ(osc->fmJack()->target, low->outputJack());
    EXPECT_EQ(unit(0, 7).fmMode, 1);
    EXPECT_EQ(board->cables.size(), 1u);
}

// The palette's width in pixels is 2 * scale / pixel. At 800 wide it gets 128 pixels and the board
// 672; at 400 wide it is capped at a quarter, 100, and the board gets 300. A resize also brings a
// scroll at its maximum back to the minimum.
TEST_F(FennelEditor, ThePaletteTakes128PixelsButNeverMoreThanAQuarter) {
    struct Case {
        int width;
        float palettePixels;
    };
    for (const Case& c : {Case{800, 128}, Case{400, 100}}) {
        SCOPED_TRACE(c.width);
        build(c.width, 600);
        const float pixel = graphics->get_pixel();
        const float paletteWidth = 2 * editor->palette->transform().s.scale / pixel;
        const float boardWidth = 2 * editor->mainBoard->transform().s.scale / pixel;
        EXPECT_NEAR(paletteWidth, c.palettePixels, 0.5f);
        EXPECT_NEAR(boardWidth, c.width - c.palettePixels, 0.5f);
        Fennel::Board* board = editor->mainBoard;
        board->scroll = board->scrollMaximum;
        editor->resized();
        EXPECT_FLOAT_EQ(board->scroll.x, board->scrollMinimum.x);
        EXPECT_FLOAT_EQ(board->scroll.y, board->scrollMinimum.y);
        // The entity is destroyed and the pointer nulled before the fixture is torn down and set
        // up again by hand for the next width.
        rig.modules.universe->destroyEntity(editor->entity);
        editor = nullptr;
        TearDown();
        SetUp();
    }
}

// Control+S opens prompt 1, and the typed name becomes the path vapor/bass. The newline saves
// vapor/bass.fen and closes the prompt.
TEST_F(FennelEditor, SavingAndOpeningGoThroughThePrompts) {
    build();
    editor->mainBoard->drop(0, 7, new Fennel::Osc(editor, Synth::Sine), false);
    controlKey(&Keyboard::s);
    EXPECT_EQ(editor->prompt, 1);
    type("bass");
    EXPECT_EQ(editor->path, "vapor/bass");
    type("\n");
    EXPECT_EQ(editor->prompt, 0);
    ASSERT_TRUE(std::filesystem::is_regular_file("vapor/bass.fen"));

    // A name that is no file leaves board and synth as they were.
    Synth* before = editor->synth.get();
    Fennel::Mod* placed = editor->mainBoard->at(0, 7);
    testing::internal::CaptureStdout();
    // Opening a missing name prints its .fen path and keeps the same synth object and the placed
    // module.
    controlKey(&Keyboard::o);
    type("nothere\n");
    frame();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("vapor/nothere.fen"), std::string::npos);
    EXPECT_EQ(editor->prompt, 0);
    EXPECT_EQ(editor->synth.get(), before);
    EXPECT_EQ(editor->mainBoard->at(0, 7), placed);

    // Control+N clears the board's modules, but the synth unit at (0, 7) still reads Sine.
    controlKey(&Keyboard::n);
    frame();
    EXPECT_EQ(editor->mainBoard->at(0, 7), nullptr);
    EXPECT_EQ(unit(0, 7).type, Synth::Sine);

    // Escape abandons a prompt.
    controlKey(&Keyboard::o);
    press(&Keyboard::escape);
    EXPECT_EQ(editor->prompt, 0);

    // Opening the saved file replaces the synth object and rebuilds the module at (0, 7) from its
    // unit.
    controlKey(&Keyboard::o);
    type("bass\n");
    frame();
    EXPECT_NE(editor->synth.get(), before);
    ASSERT_NE(editor->mainBoard->at(0, 7), nullptr);
    EXPECT_EQ(unit(0, 7).type, Synth::Sine);
}

TEST_F(FennelEditor, OpeningAnotherGridSizeIsFatal) {
    build();
    const std::string path = (std::filesystem::current_path() / "small.fen").string();
    // A synth built with other grid dimensions than the editor's; opening it must end fatally with
    // this message.
    Synth small(1, 44100, 4, 4, 1);
    small.save(storage->file(path));
    testing_support::expectFatal([&] { editor->load(storage->file(path)); },
                                 "Loaded synth is of the wrong dimensions...", "src/vapor/fennel_editor_prompt.cpp");
}

TEST_F(FennelEditor, UnknownUnitTypesAreFatal) {
    build();
    Synth::UnitState odd;
    // Type 20 is none of the known kinds, so building a module from the unit is fatal.
    odd.type = 20;
    testing_support::expectFatal([&] { editor->modFromUnit(odd); }, "Unknown mod type in loaded Fennel file...",
                                 "src/vapor/fennel_editor.cpp");
}

// An envelope unit given an AM source, or a filter unit given an FM source, makes MakeModTree fail
// fatally with the matching message.
TEST_F(FennelEditor, UnitsWithSourcesTheirKindCannotTakeAreFatal) {
    build();
    struct Case {
        uint16_t type;
        bool am;
        const char* message;
    };
    for (const Case& c : {Case{Synth::Env, true, "Fennel::MakeModTree - missing AM jack..."},
                          Case{Synth::Low, false, "Fennel::MakeModTree - missing FM jack..."}}) {
        Synth::UnitState& u = unit(0, 7);
        u = Synth::emptyUnit;
        u.type = c.type;
        (c.am ? u.amMode : u.fmMode) = 1;
        testing_support::expectFatal([&] { editor->MakeModTree(0, 7); }, c.message, "src/vapor/fennel_editor.cpp");
    }

    // A source cell that holds no unit leaves the input unplugged.
    Synth::UnitState& osc = unit(0, 7);
    osc = Synth::emptyUnit;
    osc.type = Synth::Sine;
    osc.amMode = 1;
    osc.amX = 3;
    osc.amY = 3;
    Fennel::Mod* built = editor->MakeModTree(0, 7);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->amJack()->target, nullptr);
    EXPECT_EQ(editor->mainBoard->at(3, 3), nullptr);
}

TEST_F(FennelEditor, AModuleNamingACellThatDoesNotHoldItIsFatal) {
    build();
    editor->mainBoard->drop(0, 7, new Fennel::Mix(editor), false);
    Fennel::Mod* mix = editor->mainBoard->at(0, 7);
    // The module still sits at (0, 7) while its x claims 1, so the next drop finds the two
    // disagree; x is set back to 0 afterwards.
    mix->x = 1;
    testing_support::expectFatal([&] { editor->mainBoard->drop(2, 7, mix, false); }, "Invalid mod state in Board::drop",
                                 "src/vapor/fennel_editor_board.cpp");
    mix->x = 0;
}

// The two fake input devices are registered before build, so the editor's list includes them.
// midiDevice -1 is the keyboard; tab walks 0, 1 and wraps to 0, and shift+tab returns to -1 with
// the first device closed.
TEST_F(FennelEditor, TabWalksTheInputDevicesAndShiftTabReturnsToTheKeyboard) {
    vapor_test::fakeMidiDevices = {new vapor_test::FakeMidiDevice("First", brisk::MidiDevice::Input),
                                   new vapor_test::FakeMidiDevice("Second", brisk::MidiDevice::Input)};
    build();
    EXPECT_EQ(editor->midiDevice, -1);
    press(&Keyboard::tab);
    EXPECT_EQ(editor->midiDevice, 0);
    press(&Keyboard::tab);
    EXPECT_EQ(editor->midiDevice, 1);
    press(&Keyboard::tab);
    EXPECT_EQ(editor->midiDevice, 0);
    key(&Keyboard::shift).down = true;
    press(&Keyboard::tab);
    key(&Keyboard::shift).down = false;
    EXPECT_EQ(editor->midiDevice, -1);
    EXPECT_FALSE(vapor_test::fakeMidiDevices[0]->isOpen(brisk::MidiDevice::Input));
    // The fake devices are removed so that later tests start with none.
    vapor_test::fakeMidiDevices.clear();
}

} // namespace
namespace {

// At the game's 960 by 640 the palette's cells shrink so that every kind is
// on screen and can be dragged onto the board.
TEST_F(FennelEditor, EveryPaletteKindIsInSightAndDraggableAt960By640) {
    build(960, 640);
    const uint16_t kinds[] = {Synth::Mix,  Synth::Low,    Synth::Env,      Synth::Ext,
                              Synth::Sine, Synth::Square, Synth::Triangle, Synth::Sawtooth};
    // The top of the screen at 640 / 960, about 0.667, in the same units as the screen points
    // below.
    const float top = 640.0f / 960.0f;
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        Fennel::Mod* template_ = editor->palette->at(0, row);
        // A template spans local y from -aspect to +aspect, so these two points are its upper and
        // lower edges on screen.
        const Point high = onScreen(template_, Point(0, template_->aspect));
        const Point low = onScreen(template_, Point(0, -template_->aspect));
        EXPECT_LE(high.y, top + 1e-4f);
        EXPECT_GE(low.y, -top - 1e-4f);
        // Below the dials of the mixer, left of the wave of the oscillators.
        drag(onScreen(template_, Point(-0.8f, -0.3f)), cell(2, 5));
        ASSERT_NE(editor->mainBoard->at(2, 5), nullptr);
        const uint16_t type = unit(2, 5).type;
        // An Ext template may write a type that has other bits set besides Ext, so for that row
        // only the bit is checked.
        EXPECT_TRUE(type == kinds[row] || (kinds[row] == Synth::Ext && (type & Synth::Ext))) << type;
        // Empties cell (2, 5) again so the next row's drag lands on a free cell.
        editor->mainBoard->drop(2, 5, nullptr, true);
        frame();
    }
}

} // namespace
