// The GUI module on the recording renderer: start-up, input levels, picking,
// hover, focus, press, hold, release, drag and drop with bubbling, the
// pointer figure and the cursor's own checks.

#include "gui_support.h"

#include "brisk/console/console.h"
#include "brisk/player/player.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

using namespace brisk;
using gui_testing::GUIModules;
using gui_testing::Recorder;
using testing_support::expectFatal;

namespace {

using Calls = std::vector<std::string>;

class GUIFrames : public GUIModules {
protected:
    // A layout over the middle of the screen with leaf A on its left half
    // and leaf B on its right half.
    void SetUp() override {
        GUIModules::SetUp();
        layout = new Recorder(entity(), "L", calls, true);
        a = new Recorder(entity(), "A", calls);
        b = new Recorder(entity(), "B", calls);
        gui->root->add(layout, Rectangle(Point(-0.5f, -0.5f), Point(0.5f, 0.5f)), View(nullptr), 0);
        layout->add(a, Rectangle(Point(-1, -1), Point(0, 1)), View(nullptr), 0);
        layout->add(b, Rectangle(Point(0, -1), Point(1, 1)), View(nullptr), 0);
        pointAt(Point(0.9f, 0.7f));
        frame();
        calls.clear();
    }

    Point insideA() const { return Point(-0.25f, 0.1f); }
    Point insideB() const { return Point(0.25f, 0.1f); }

    Calls calls;
    Recorder* layout = nullptr;
    Recorder* a = nullptr;
    Recorder* b = nullptr;
};

TEST_F(GUIModules, StartsOverTheWholeScreenAndSaysSo) {
    EXPECT_EQ(guiStartUp, "GUI is GO.\n");
    EXPECT_EQ(gui->level, 1);
    EXPECT_EQ(gui->root->entity->name, "GUIRoot");
    EXPECT_EQ(gui->root->aspect, 0.8f);
    EXPECT_EQ(gui->screen.a, Point(-1, -0.8f));
    EXPECT_EQ(gui->screen.b, Point(1, 0.8f));
    EXPECT_EQ(gui->defaultPointer.defaults().size(), 2u);
    EXPECT_EQ(gui->dropAcceptedPointer.defaults().size(), 4u);
    ASSERT_EQ(gui->dropRefusedPointer.defaults().size(), 4u);
    EXPECT_EQ(gui->dropRefusedPointer.defaults()[3][1].drawType, Shape::LINE);
}

// The arrow is drawn at the pointer from the second frame on: the first
// frame only sets it.
TEST_F(GUIModules, DrawsTheArrowAtThePointer) {
    frame();
    frame();
    const std::string last = log.back();
    EXPECT_EQ(last.substr(last.rfind(' ') + 1), "2") << last;
    EXPECT_EQ(gui->cursor.figure(), gui->defaultPointer);
}

TEST_F(GUIFrames, LevelsFollowTheConsoleAndTheFocus) {
    key(&Keyboard::a).down = true;
    console->shown = true;
    click(insideA());
    EXPECT_EQ(gui->level, 3);
    EXPECT_EQ(gui->focused, nullptr);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "A.press"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "A.hoverEnter"), 1);

    console->shown = false;
    click(insideA());
    EXPECT_EQ(gui->focused, a);
    frame();
    EXPECT_EQ(gui->level, 2);
    gui->setInputLevel(1);
    EXPECT_FALSE(rig.modules.keyboard->a.get_held());
    gui->setInputLevel(2);
    EXPECT_TRUE(rig.modules.keyboard->a.get_held());
    gui->setInputLevel(3);
    EXPECT_TRUE(rig.modules.keyboard->a.get_held());
}

// Keys are read in focusUpdate at level 2; the same frame's tasks see none.
TEST_F(GUIFrames, OnlyTheFocusedElementSeesKeys) {
    class KeyReader : public GUIElement {
    public:
        using GUIElement::GUIElement;
        void focusUpdate(GUICursor&) override { sawKey = entity->universe->keyboard->a.get_pressed(); }
        bool sawKey = false;
    };
    auto* reader = new KeyReader(entity());
    gui->root->add(reader, Rectangle(Point(-1, -0.8f), Point(-0.6f, -0.6f)), View(nullptr), 0);
    click(Point(-0.8f, -0.7f));
    ASSERT_EQ(gui->focused, reader);

    key(&Keyboard::a).down = true;
    player->update();
    gui->setInputLevel(1);
    EXPECT_FALSE(rig.modules.keyboard->a.get_pressed());
    gui->setInputLevel(3);
    universe()->update();
    gui->update();
    EXPECT_TRUE(reader->sawKey);
}

// A key struck right after a click, in the frame that sees the button let
// go, reaches the element the click focused; one struck while the button is
// still down goes to no element, as the keyboard is read only while none is.
TEST_F(GUIFrames, AKeyStruckAsTheClickEndsReachesTheFocusedElement) {
    class KeyCounter : public GUIElement {
    public:
        using GUIElement::GUIElement;
        void focusUpdate(GUICursor&) override { presses += entity->universe->keyboard->a.get_pressed() ? 1 : 0; }
        int presses = 0;
    };
    auto* counter = new KeyCounter(entity());
    gui->root->add(counter, Rectangle(Point(-1, -0.8f), Point(-0.6f, -0.6f)), View(nullptr), 0);
    pointAt(Point(-0.8f, -0.7f));
    leftButton().down = true;
    frame();
    ASSERT_EQ(gui->focused, counter);

    leftButton().down = false;
    key(&Keyboard::a).down = true;
    frame();
    EXPECT_EQ(counter->presses, 1);
    frame();
    EXPECT_EQ(counter->presses, 1) << "a key held on counts once";
}

TEST_F(GUIFrames, APressBubblesToTheLayoutThatAsks) {
    layout->childEvents = true;
    pointAt(insideA());
    frame();
    calls.clear();
    leftButton().down = true;
    frame();
    EXPECT_EQ(calls, (Calls{"A.hover", "L.hover", "A.focusGained", "L.focusGained", "A.press", "L.press"}));
    EXPECT_EQ(gui->focused, a);
    // Each in its own space: A's left half of L is A's whole width.
    EXPECT_NEAR(a->pressedAt.x, 0.0f, 1e-5f);
    EXPECT_NEAR(layout->pressedAt.x, -0.5f, 1e-5f);

    calls.clear();
    frame();
    EXPECT_EQ(calls, (Calls{"A.hold", "L.hold"}));
    calls.clear();
    leftButton().down = false;
    frame();
    // No button is held from the release on: the frame reads the keys too.
    EXPECT_EQ(calls, (Calls{"A.release", "L.release", "A.focusUpdate", "L.focusUpdate"}));
}

TEST_F(GUIFrames, WithoutAskingTheLayoutHearsNothing) {
    pointAt(insideA());
    frame();
    leftButton().down = true;
    frame();
    for (const std::string& call : calls)
        EXPECT_EQ(call.substr(0, 2), "A.") << call;
}

// Moving from A to B inside L: L hears A's leave and B's enter when it asks,
// and the bubbling stops below L's parent.
TEST_F(GUIFrames, HoverMovesFromChildToChild) {
    layout->childEvents = true;
    pointAt(insideA());
    frame();
    EXPECT_EQ(calls, (Calls{"A.hoverEnter", "L.hoverEnter"}));
    calls.clear();
    frame();
    EXPECT_EQ(calls, (Calls{"A.hover", "L.hover"}));
    calls.clear();
    pointAt(insideB());
    frame();
    EXPECT_EQ(calls, (Calls{"A.hoverLeave", "B.hoverEnter"}));
    EXPECT_TRUE(layout->isHovered());
    EXPECT_FALSE(a->isHovered());
}

TEST_F(GUIFrames, APressOverEmptySpaceTakesTheFocusAway) {
    click(insideA());
    ASSERT_EQ(gui->focused, a);
    calls.clear();
    pointAt(Point(0.9f, 0.7f));
    leftButton().down = true;
    frame();
    EXPECT_EQ(calls, (Calls{"A.hoverLeave", "A.focusLost"}));
    EXPECT_EQ(gui->focused, nullptr);
    leftButton().down = false;
    frame();
    frame();
    EXPECT_EQ(gui->level, 1);
}

TEST_F(GUIFrames, OnlyMovementAsksForADragAndOnlyOnce) {
    pointAt(insideA());
    frame();
    leftButton().down = true;
    frame();
    frame();
    leftButton().down = false;
    frame();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "A.dragStart"), 0);

    calls.clear();
    leftButton().down = true;
    frame();
    pointAt(insideA() + Point(0.01f, 0));
    frame();
    pointAt(insideA() + Point(0.02f, 0));
    frame();
    leftButton().down = false;
    frame();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "A.dragStart"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "A.hold"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "A.release"), 1);
}

TEST_F(GUIFrames, ADragOverATargetEndsInADrop) {
    a->startsDrag = true;
    b->acceptsDrop = true;
    pointAt(insideA());
    frame();
    leftButton().down = true;
    frame();
    pointAt(insideA() + Point(0.01f, 0));
    frame();
    EXPECT_EQ(gui->dragged, a);
    EXPECT_TRUE(a->isDragged());
    // The frame the drag started hides the pointer from the next on.
    EXPECT_FALSE(gui->cursor.figure().data);

    calls.clear();
    pointAt(insideB());
    frame();
    EXPECT_EQ(calls, (Calls{"B.dragOver", "A.dragging"}));
    EXPECT_EQ(gui->cursor.figure(), gui->dropAcceptedPointer);
    calls.clear();
    leftButton().down = false;
    frame();
    EXPECT_EQ(calls, (Calls{"B.drop"}));
    EXPECT_EQ(gui->dragged, nullptr);
}

TEST_F(GUIFrames, ReleasingOverTheDraggedElementDropsNothing) {
    a->startsDrag = true;
    pointAt(insideA());
    frame();
    leftButton().down = true;
    frame();
    pointAt(insideA() + Point(0.01f, 0));
    frame();
    frame();
    EXPECT_EQ(gui->cursor.figure(), gui->dropAcceptedPointer);
    pointAt(Point(0.9f, 0.7f));
    frame();
    EXPECT_EQ(gui->cursor.figure(), gui->dropRefusedPointer);
    calls.clear();
    leftButton().down = false;
    frame();
    EXPECT_EQ(calls, Calls{});
}

TEST_F(GUIFrames, FocusMovesByHandAndEndsADrag) {
    layout->childEvents = true;
    gui->focus(a);
    EXPECT_EQ(calls, (Calls{"A.focusGained", "L.focusGained"}));
    calls.clear();
    gui->focus(b);
    EXPECT_EQ(calls, (Calls{"A.focusLost", "B.focusGained"}));
    EXPECT_EQ(gui->commonAncestor(a, b), layout);
    EXPECT_EQ(gui->commonAncestor(a, layout), gui->root);
    EXPECT_EQ(gui->commonAncestor(a, nullptr), nullptr);
    EXPECT_TRUE(layout->isFocused());
    gui->focus(nullptr);
    EXPECT_EQ(gui->focused, nullptr);
}

TEST_F(GUIFrames, AnElementThatGoesIsForgotten) {
    click(insideA());
    ASSERT_EQ(gui->focused, a);
    universe()->destroyEntity(a->entity);
    EXPECT_EQ(gui->focused, nullptr);
    EXPECT_EQ(gui->hovered, nullptr);
    EXPECT_EQ(layout->children, (std::list<GUIElement*>{b}));
    frame();
}

TEST_F(GUIModules, TheCursorMapsThePointerIntoTheSpaceOnTop) {
    pointAt(Point(0.5f, 0.25f));
    player->update();
    GUICursor cursor(rig.modules.mouse, 2.0f);
    EXPECT_EQ(cursor.position(), Point(0.5f, 0.25f));
    cursor.push(Transform(Point(0.5f, 0), Scale(0.5f)));
    EXPECT_EQ(cursor.position(), Point(0, 0.5f));
    EXPECT_EQ(cursor.delta(), Point(1, 0.5f));
    EXPECT_EQ(cursor.sweep(cursor.sweepCount() - 1), Point(0, 0.5f));
    cursor.pushCopy();
    EXPECT_EQ(cursor.depth(), 3u);
    cursor.pop();
    cursor.pop();
    EXPECT_EQ(cursor.heldTime(), 0.0f);
    GUICursor held(rig.modules.mouse, 2.0f, Point(), 1.5f);
    EXPECT_EQ(held.heldTime(), 0.5f);
}

TEST_F(GUIModules, CursorChecksAreFatal) {
    player->update();
    expectFatal(
        [this] {
            GUICursor cursor(rig.modules.mouse, 0);
            cursor.pop();
            cursor.pop();
        },
        "GUICursor stack exhausted.", "src/brisk/gui/gui.cpp");
    expectFatal(
        [this] {
            GUICursor cursor(rig.modules.mouse, 0);
            cursor.sweep(cursor.sweepCount());
        },
        "Sweep index out of bounds.", "src/brisk/gui/gui.cpp");
    expectFatal([] { GUICursor().push(Transform()); }, "GUICursor stack was not at equilibrium.",
                "src/brisk/gui/gui.cpp");
}

TEST_F(GUIModules, ElementsLeftAtShutdownAreDestroyed) {
    Calls heard;
    auto* first = new Recorder(entity(), "A", heard, true);
    auto* second = new GUIElement(entity());
    gui->add(first);
    first->add(second);
    new GUIElement(entity());
    frame();
    const size_t before = universe()->entities().size();
    gui.reset();
    EXPECT_EQ(universe()->entities().size(), before - 3);
    EXPECT_EQ(universe()->gui, nullptr);
}

TEST_F(GUIModules, AResizeRefitsTheRoot) {
    auto* element = new GUIElement(entity());
    gui->add(element);
    EXPECT_EQ(element->aspect, 0.8f);
    Command command("resize 200 100");
    testing::internal::CaptureStdout();
    graphics->handle(command);
    testing::internal::GetCapturedStdout();
    gui->resize();
    EXPECT_EQ(gui->root->aspect, 0.5f);
    EXPECT_FLOAT_EQ(element->aspect, 0.5f);
}

// The program's frame as far as input goes: the tasks read at level 1, the
// engine's hot keys at level 3, the GUI takes its level from the console,
// and the player samples last.
class Levels : public GUIModules {
protected:
    struct Seen {
        bool held, pressed, released;
        bool operator==(const Seen&) const = default;
    };

    Seen at(int32_t level, ProxyButton Keyboard::*key) {
        gui->setInputLevel(level);
        const ProxyButton& proxy = rig.modules.keyboard->*key;
        return {proxy.get_held(), proxy.get_pressed(), proxy.get_released()};
    }

    void endFrame() {
        gui->update();
        player->update();
    }
};

TEST_F(Levels, TheShownConsoleTakesKeysFromTheTasks) {
    input->key(&Keyboard::a).down = true;
    endFrame();
    EXPECT_EQ(at(1, &Keyboard::a), (Seen{true, true, false}));

    // Shown while the key is down: to the tasks the key goes up.
    console->shown = true;
    endFrame();
    EXPECT_EQ(at(1, &Keyboard::a), (Seen{false, false, true})) << "gate (false, true)";
    EXPECT_EQ(at(3, &Keyboard::a), (Seen{true, false, false}));

    endFrame();
    EXPECT_EQ(at(1, &Keyboard::a), (Seen{false, false, false}));

    // A key pressed under the console reaches the hot keys only.
    input->key(&Keyboard::f12).down = true;
    endFrame();
    EXPECT_EQ(at(1, &Keyboard::f12), (Seen{false, false, false}));
    EXPECT_EQ(at(3, &Keyboard::f12), (Seen{true, true, false}));

    // Hidden while the key is still down: to the tasks it comes down now.
    console->shown = false;
    endFrame();
    EXPECT_EQ(at(1, &Keyboard::a), (Seen{true, true, false})) << "gate (true, false)";
    EXPECT_EQ(at(0, &Keyboard::a), (Seen{false, false, false}));
}

} // namespace
