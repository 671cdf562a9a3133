#pragma once
// The GUI module among the modules it reads, built as the program builds
// them: the graphics module on a recording renderer with a window of 200 by
// 160 pixels (one pixel is 0.01 view units) unless the fixture chooses
// another size before SetUp, a clock whose time the test moves, and input
// from a back-end whose buttons and pointer the test sets.

#include "graphics/graphics_support.h"
#include "support/fake_clock.h"

#include "brisk/clock/clock.h"
#include "brisk/gui/element.h"
#include "brisk/gui/gui.h"
#include "brisk/universe/universe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gui_testing {

class GUIModules : public graphics_testing::GraphicsModules {
protected:
    void SetUp() override {
        GraphicsModules::SetUp();
        build({"set graphics.width " + std::to_string(windowWidth),
               "set graphics.height " + std::to_string(windowHeight)});
        brisk::ModuleSet& modules = rig.modules;
        auto fake = std::make_unique<testing_support::FakeClockImp>();
        clock = std::make_unique<brisk::Clock>(modules, std::move(fake));
        modules.clock = clock.get();
        universe()->clock = clock.get();
        universe()->console = console.get();
        universe()->player = player.get();

        testing::internal::CaptureStdout();
        gui = std::make_unique<brisk::GUI>(modules);
        guiStartUp = testing::internal::GetCapturedStdout();
        modules.gui = gui.get();
        universe()->gui = gui.get();
    }

    void TearDown() override {
        gui.reset();
        clock.reset();
        GraphicsModules::TearDown();
    }

    brisk::Universe* universe() { return rig.modules.universe; }
    brisk::Universe::Entity* entity() { return universe()->createAnonymousEntity(); }

    // The GUI's part of a frame: the input sampled at the end of the last
    // frame, new aspects registered, the GUI, then drawing.
    void frame() {
        player->update();
        universe()->update();
        gui->update();
        graphics->update();
    }

    // Where a point of an element's local space is on the screen.
    static brisk::Point onScreen(const brisk::GUIElement* element, const brisk::Point& local) {
        return element->transform().pointOut(local);
    }

    void pointAt(const brisk::Point& screen) { input->pointer = screen; }
    testing_support::DrivenButton& leftButton() { return input->mouseButton(&brisk::Mouse::left); }
    testing_support::DrivenButton& key(brisk::ProxyButton brisk::Keyboard::*member) { return input->key(member); }

    // A click: pressed in one frame, released in the next.
    void click(const brisk::Point& screen) {
        pointAt(screen);
        leftButton().down = true;
        frame();
        leftButton().down = false;
        frame();
    }

    int windowWidth = 200;
    int windowHeight = 160;
    std::unique_ptr<brisk::Clock> clock;
    std::unique_ptr<brisk::GUI> gui;
    std::string guiStartUp;
};

// An element that writes each call it gets, with the pointer in its own
// space, into a shared list.
class Recorder : public brisk::GUILayout {
public:
    Recorder(brisk::Universe::Entity* owner, std::string name, std::vector<std::string>& calls, bool layout = false)
        : GUILayout(owner), name(std::move(name)), calls(calls), layout(layout) {}

    void focusGained(brisk::GUICursor&) override { note("focusGained"); }
    void focusUpdate(brisk::GUICursor&) override { note("focusUpdate"); }
    void focusLost(brisk::GUICursor&) override { note("focusLost"); }
    void hoverEnter(brisk::GUICursor&) override { note("hoverEnter"); }
    void hover(brisk::GUICursor&) override { note("hover"); }
    void hoverLeave(brisk::GUICursor&) override { note("hoverLeave"); }
    void press(brisk::GUICursor& cursor) override {
        note("press");
        pressedAt = cursor.position();
    }
    void hold(brisk::GUICursor&) override { note("hold"); }
    void release(brisk::GUICursor&) override { note("release"); }
    bool dragStart(brisk::GUICursor&) override {
        note("dragStart");
        return startsDrag;
    }
    bool dragOver(brisk::GUICursor&, brisk::GUIElement*) override {
        note("dragOver");
        return acceptsDrop;
    }
    bool drop(brisk::GUICursor&, brisk::GUIElement*) override {
        note("drop");
        return true;
    }
    bool dragging(brisk::GUICursor&, brisk::View, brisk::GUIElement*) override {
        note("dragging");
        return drawsDragImage;
    }
    // A layout is picked through its children only; a leaf by its box.
    bool hitTest(brisk::GUICursor& cursor) override { return !layout && GUIElement::hitTest(cursor); }
    bool receivesChildEvents() override { return childEvents; }

    void note(const std::string& call) { calls.push_back(name + "." + call); }

    std::string name;
    std::vector<std::string>& calls;
    bool layout;
    bool childEvents = false;
    bool startsDrag = false;
    bool acceptsDrop = false;
    bool drawsDragImage = false;
    brisk::Point pressedAt;
};

} // namespace gui_testing
