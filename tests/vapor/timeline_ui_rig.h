#pragma once
// The timeline editor in the GUI module with its test back-end: a window of
// 1280 by 800 pixels on the recording renderer, the dummy audio device, the
// build's "resource/" linked in for the editor's font, and a pointer and
// keys the test moves. A region is made the way a user makes it: a drag on
// the canvas.

#include "gui/gui_support.h"

#include "brisk/audio/audio.h"
#include "brisk/player/controls.h"
#include "vapor/timeline_ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace timeline_ui_testing {

using brisk::Point;
using vapor::Timeline;
using vapor::Timeline_UI;
using Canvas = vapor::Timeline_UI::Canvas;
using Ruler = vapor::Timeline_UI::Ruler;

class EditorRig : public gui_testing::GUIModules {
protected:
    // One screen pixel is 1/640 of a screen unit.
    static constexpr float kPixel = 1.0f / 640;

    EditorRig() {
        windowWidth = 1280;
        windowHeight = 800;
    }

    void SetUp() override {
        GUIModules::SetUp();
        std::filesystem::create_directory_symlink(BRISK_RESOURCE_DIR, "resource");
        audio = std::make_unique<brisk::Audio>(rig.modules, true);
        rig.modules.audio = audio.get();
        universe()->audio = audio.get();
        universe()->storage = storage.get();
    }

    void TearDown() override {
        close();
        audio.reset();
        GUIModules::TearDown();
    }

    // The editor over the whole screen, after one frame.
    Timeline_UI* open(const brisk::Ref<Timeline>& given = nullptr) {
        ui = new Timeline_UI(entity(), given);
        gui->add(ui);
        frame();
        return ui;
    }

    void close() {
        if (!ui)
            return;
        universe()->destroyEntity(ui->entity);
        universe()->update();
        ui = nullptr;
    }

    Canvas& canvas() const { return *ui->canvas; }

    // Where a point in axis units is on the screen, and back.
    Point screenOf(const Point& axes) const { return onScreen(ui->canvas, canvas().toCanvas(axes)); }
    Point axesAt(const Point& screen) const { return canvas().toAxes(canvas().transform().pointIn(screen)); }

    // Pressed at `from`, moved to `to` in `steps` frames, released there.
    void drag(const Point& from, const Point& to, int steps = 4, testing_support::DrivenButton* button = nullptr) {
        testing_support::DrivenButton& held = button ? *button : leftButton();
        pointAt(from);
        frame();
        held.down = true;
        frame();
        for (int i = 1; i <= steps; ++i) {
            pointAt(from + (to - from) * (float(i) / float(steps)));
            frame();
        }
        held.down = false;
        frame();
    }
    // A drag by whole screen pixels.
    void dragPixels(const Point& from, float dx, float dy, int steps = 4) {
        drag(from, from + Point(dx, dy) * kPixel, steps);
    }

    // A key held for one frame, with the keys given held around it.
    void tap(brisk::ProxyButton brisk::Keyboard::*member) {
        key(member).down = true;
        frame();
        key(member).down = false;
        frame();
    }
    void type(const std::string& text) {
        input->typed = text;
        frame();
    }

    // The editor acts on keys once it has the focus, which a click on it
    // gives: here on the empty canvas, which leaves nothing selected.
    void focusEditor() {
        const Point corner = onScreen(ui->canvas, Point(0.99f, -0.99f * ui->canvas->aspect));
        drag(corner, corner);
    }

    // A region drawn from one corner to the other in axis units, its
    // renaming ended with Escape: it stays selected. A press inside a
    // selected region would move it, so the selection is cleared first.
    Timeline::Region* drawRegion(const Point& low, const Point& high) {
        focusEditor();
        drag(screenOf(low), screenOf(high));
        Timeline::Region* made = canvas().target;
        tap(&brisk::Keyboard::escape);
        return made;
    }

    std::unique_ptr<brisk::Audio> audio;
    Timeline_UI* ui = nullptr;
};

inline Timeline::Range range(uint32_t axis, float bot, float lo, float hi, float top) {
    Timeline::Range r;
    r.axis = axis;
    r.bot = bot;
    r.lo = lo;
    r.hi = hi;
    r.top = top;
    return r;
}

} // namespace timeline_ui_testing
