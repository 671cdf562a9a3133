#pragma once
// A push button with a bevelled face, lit from the upper left, that flips
// while pressed, and optional content scaled to fit the face.

#include "brisk/gui/element.h"

namespace brisk {

class GUIButton : public GUIElement {
public:
    explicit GUIButton(Universe::Entity* owner);

    void resized() override;
    void hoverLeave(GUICursor& cursor) override;
    void press(GUICursor& cursor) override;
    void hold(GUICursor& cursor) override;
    void release(GUICursor& cursor) override;

    // bounds is the region of the content's space that must fit the button.
    void setContent(const View& content, const Rectangle& bounds);
    void setContent(const Figure& figure, const Rectangle& bounds);

    virtual void onPress() {}
    // Every frame of a press while the pointer stays on the button.
    virtual void onHold() {}
    // The press ended, by a release or by the pointer leaving the button.
    virtual void onRelease() {}
    // A release that ended a press; after onRelease.
    virtual void onClick() {}

    bool pressed = false;
    View face{nullptr};
    View contentHolder{nullptr};
    View content{nullptr};
    Rectangle contentBounds;

private:
    // Half a turn is the pressed look: the bevels swap.
    void turnFace(const Angle& angle);
};

} // namespace brisk
