#pragma once
// A text-entry box: one string in a chosen font, size and alignment, with a
// caret and a selection placed by the pointer and the keyboard, typed text
// inserted, and four notifications for owners that subclass it. Views are
// rebuilt on every change, never changed in place. A leaf element.

#include "brisk/graphics/font.h"
#include "brisk/gui/element.h"

#include <cstdint>
#include <string>

namespace brisk {

class GUIField : public GUIElement {
public:
    // A font without data takes the text module's. alignX and alignY follow
    // the layout's convention: 1 puts the text against the low edge (left,
    // bottom), -1 against the high edge, 0 centres it.
    GUIField(Universe::Entity* owner, const std::string& text, bool multiLine, const Font& font, float textSize,
             float alignX, float alignY);

    void resized() override;
    void focusUpdate(GUICursor& cursor) override;
    void focusLost(GUICursor& cursor) override;
    void hover(GUICursor& cursor) override;
    void press(GUICursor& cursor) override;
    void hold(GUICursor& cursor) override;
    void release(GUICursor& cursor) override;

    // Notifying calls onEdit, onEnter and onDone.
    void setText(const std::string& text, bool notify);
    // After changing colours.
    void applyColors();
    const std::string& text() const { return text_; }
    uint32_t caret() const { return caret_; }

    virtual void onEdit() {}
    virtual void onUnfocus() {}
    virtual void onEnter() {}
    // After onUnfocus or onEnter.
    virtual void onDone() {}

    // Shown in the hint colour while the text is empty.
    std::string hint;
    Font font;
    float textSize;
    float alignX;
    float alignY;
    Color backgroundColor{1, 1, 1, 1};
    Color textColor{0, 0, 0, 1};
    Color caretColor{0, 0, 0, 1};
    Color selectionColor{0.75f, 0.75f, 0.75f, 1};
    Color hintColor{0.5f, 0.5f, 0.5f, 1};
    bool multiLine;
    // Caret and anchor are indices of the layout's character records.
    uint32_t anchor = 0;
    // Of the text, never of the hint.
    Font::Layout layout;
    Figure pointerFigure;
    View backgroundView{nullptr};
    View textContainer{nullptr};
    View textView{nullptr};
    View caretView{nullptr};
    View selectionView{nullptr};
    // Seconds into the caret's blink, in [0, 1).
    float blinkPhase = 0;

private:
    void layoutText();
    void placeCaret();
    // The caret index under the cursor.
    uint32_t glyphUnder(const GUICursor& cursor) const;
    // One layout unit in local units.
    float unit() const;

    std::string text_;
    uint32_t caret_ = 0;
};

} // namespace brisk
