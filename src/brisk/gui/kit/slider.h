#pragma once
// A horizontal track with a knob that follows the pointer while the button
// is held and reports a value from 0 at the left end to 1 at the right.

#include "brisk/gui/element.h"

namespace brisk {

class GraphicFigure;

class GUISlider : public GUIElement {
public:
    GUISlider(Universe::Entity* owner, float value);

    void resized() override;
    void press(GUICursor&) override {}
    void hold(GUICursor& cursor) override;
    void release(GUICursor& cursor) override;

    float value() const { return value_; }
    // Stored as given, not clamped.
    void setValue(float x, bool notify);

    // While the knob is dragged.
    virtual void onSlide(float) {}
    // When the value is settled.
    virtual void onSet(float) {}

    // The knob's centre at value 0, and its travel to value 1.
    float left = -1;
    float width = 2;
    // On the slider's entity; replaced by every resize.
    GraphicFigure* track = nullptr;
    GraphicFigure* knob = nullptr;

private:
    void placeKnob();

    float value_;
};

} // namespace brisk
