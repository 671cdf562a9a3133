/*
 * A text field whose view holds a tinted background and a scrolling container with the text, caret
 * and selection views. layoutText turns the text into a font layout and a printed view, placeCaret
 * redraws the caret and selection from that layout and scrolls to keep the caret in sight, and
 * resized must run before either can hang anything. Caret and anchor are glyph indices into the
 * layout, turned into byte offsets in the text only when editing. Keys are read in focusUpdate,
 * and mouse presses and holds set the caret and the selection.
 */
#include "brisk/gui/kit/field.h"

#include "brisk/clock/clock.h"
#include "brisk/core/errors.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/gui/gui.h"
#include "brisk/player/controls.h"

#include <algorithm>
#include <cmath>

namespace brisk {

namespace {

Shape lineShape(const Color& color, const Point& a, const Point& b) {
    Shape shape{Material(color)};
    Shape::Piece& piece = shape.add(Shape::LINE);
    piece.add(a);
    piece.add(b);
    return shape;
}

int pressed(const ProxyButton& button) {
    // 1 or 0, so the difference of two keys gives a direction of -1, 0 or 1.
    return button.get_pressed() ? 1 : 0;
}

// The caret's line; the end of the text (past the last record) is on the
// last line, as the layout's own caret has it. Only for a layout with lines.
uint32_t lineAt(const Font::Layout& layout, uint32_t i) {
    // The clamp puts the index past the last glyph on the last line.
    return std::min(layout.lineOf(i), static_cast<uint32_t>(layout.lines.size() - 1));
}

} // namespace

GUIField::GUIField(Universe::Entity* owner, const std::string& text, bool multiLine, const Font& font, float textSize,
                   float alignX, float alignY)
    : GUIElement(owner), font(font.data ? font : owner->universe->graphics->text()->font()), textSize(textSize),
      alignX(alignX), alignY(alignY), multiLine(multiLine), text_(text) {}

float GUIField::unit() const {
    // Local units per layout unit; a text size of 16 and a pixel of 0.002 give 0.016, and the
    // field's width of 2 is then 125 layout units.
    return pixelSize() * textSize * 0.5f;
}

void GUIField::resized() {
    view.set_clip(aspect);

    backgroundView = View();
    backgroundView.persistent(true);
    backgroundView.tint() = backgroundColor;
    view.addChild(backgroundView, 1.0f);
    Shape box{Material(WHITE)};
    box.buildRectangle(-1, -aspect, 1, aspect);
    backgroundView.add(box, Transform());

    const float h = textSize * 0.5f;
    const float w = h * 0.25f;
    pointerFigure = Figure();
    // The I-beam pointer inverts what lies under it, so it shows on any background, and is
    // textSize pixels tall.
    Shape beam{Material(WHITE, Mat_Invert)};
    for (const auto& [a, b] : {std::pair(Point(0, -h), Point(0, h)), std::pair(Point(-w, -h), Point(w, -h)),
                               std::pair(Point(-w, h), Point(w, h))}) {
        Shape::Piece& piece = beam.add(Shape::LINE);
        piece.add(a);
        piece.add(b);
    }
    pointerFigure.defaults().add(beam);

    // The container is made after the background, and the text and caret views hang under it.
    textContainer = view.child(0);
    view.clear();
    layoutText();
    placeCaret();
}

void GUIField::layoutText() {
    const float s = unit();
    const uint32_t lineMode = multiLine ? 0 : 1;
    // An empty field shows the hint, but the layout is then redone for the empty text, so caret
    // positions still follow the real text.
    if (text_.empty()) {
        font.layout(layout, hint, alignX, alignY, 2 / s, lineMode, 0);
        textView = font.print(layout, hintColor);
    }
    font.layout(layout, text_, alignX, alignY, 2 / s, lineMode, 0);
    if (!text_.empty())
        textView = font.print(layout, textColor);
    // The text view is scaled into local units and shifted by the alignment values.
    textView.set_position(Point(-alignX, -aspect * alignY) & Scale(s));

    if (!textContainer.data)
        return;
    textContainer.addChild(textView, -1.0f);
    textContainer.clear();
}

void GUIField::placeCaret() {
    if (!textContainer.data)
        return;
    const Transform& placed = textView.get_position();
    const Point p = layout.caret(caret_);
    caretView = View();
    caretView.persistent(true);
    caretView.set_position(placed);
    caretView.add(lineShape(caretColor, Point(p.x, p.y - 1), Point(p.x, p.y + 1)), Transform());
    // The caret is visible only while focused; focusUpdate then makes it blink.
    textContainer.addChild(caretView, -2.0f);
    caretView.set_visible(isFocused());

    // The selection is drawn from the lower of caret and anchor to the higher: part of the first
    // line, whole lines between, and part of the last line.
    if (anchor == caret_ || layout.lines.empty()) {
        selectionView = View(nullptr);
    } else {
        const Point q = layout.caret(anchor);
        const Shape anchorLine = lineShape(selectionColor, Point(q.x, q.y - 1), Point(q.x, q.y + 1));
        const uint32_t a = std::min(caret_, anchor);
        const uint32_t b = std::max(caret_, anchor);
        const Point pa = layout.caret(a);
        const Point pb = layout.caret(b);
        const uint32_t la = lineAt(layout, a);
        const uint32_t lb = lineAt(layout, b);
        Shape highlight{Material(selectionColor)};
        const Rectangle& first = layout.lines[la].bounds;
        if (la == lb) {
            highlight.buildRectangle(pa.x, first.a.y, pb.x, first.b.y);
        } else {
            const Rectangle& last = layout.lines[lb].bounds;
            highlight.buildRectangle(pa.x, first.a.y, first.b.x, first.b.y);
            highlight.buildRectangle(last.a.x, last.a.y, pb.x, last.b.y);
            for (uint32_t line = la + 1; line < lb; ++line) {
                const Rectangle& whole = layout.lines[line].bounds;
                highlight.buildRectangle(whole.a.x, whole.a.y, whole.b.x, whole.b.y);
            }
        }
        selectionView = View();
        selectionView.persistent(true);
        selectionView.set_position(placed);
        selectionView.add(anchorLine, Transform());
        selectionView.add(highlight, Transform());
        textContainer.addChild(selectionView, 0);
    }
    textContainer.clear();
    // Resetting the phase shows the caret at once after each move.
    blinkPhase = 0;

    const float y0 = placed.pointOut(Point(p.x, p.y - 1)).y;
    const float y1 = placed.pointOut(Point(p.x, p.y + 1)).y;
    float& scroll = textContainer.get_position().t.y;
    // Keeps the caret inside the field's height: with aspect 0.25 and the caret spanning -0.4 to
    // -0.3, scroll becomes 0.15, putting its foot at -0.25.
    scroll = std::min(std::max(scroll, -(aspect + y0)), aspect - y1);
}

void GUIField::setText(const std::string& newText, bool notify) {
    text_ = newText;
    layoutText();
    // Caret and anchor both go to the end, so nothing is selected.
    caret_ = anchor = static_cast<uint32_t>(layout.chars.size());
    placeCaret();
    if (notify) {
        onEdit();
        onEnter();
        onDone();
    }
}

void GUIField::applyColors() {
    if (backgroundView.data)
        backgroundView.tint() = backgroundColor;
    layoutText();
    placeCaret();
}

uint32_t GUIField::glyphUnder(const GUICursor& cursor) const {
    // The cursor is in the element's space; undoing the scroll and then the text placement gives
    // layout coordinates.
    const Transform toLayout = textContainer.get_position()[textView.get_position()];
    return layout.glyphAt(toLayout.pointIn(cursor.position()));
}

void GUIField::hover(GUICursor& cursor) {
    // The GUI resets the pointer each frame, so the beam is set again on every call.
    cursor.setFigure(pointerFigure, Transform());
}

void GUIField::release(GUICursor& cursor) {
    cursor.setFigure(pointerFigure, Transform());
}

void GUIField::press(GUICursor& cursor) {
    cursor.setFigure(pointerFigure, Transform());
    // A press drops any selection at the glyph under the pointer; hold then moves only the caret,
    // selecting from there.
    caret_ = anchor = glyphUnder(cursor);
    placeCaret();
}

void GUIField::hold(GUICursor& cursor) {
    cursor.setFigure(pointerFigure, Transform());
    const uint32_t under = glyphUnder(cursor);
    if (under != caret_) {
        caret_ = under;
        placeCaret();
    }
    blinkPhase = 0;
}

void GUIField::focusLost(GUICursor&) {
    onUnfocus();
    onDone();
    if (caretView.data)
        caretView.set_visible(false);
}

void GUIField::focusUpdate(GUICursor&) {
    const Keyboard& keys = *entity->universe->keyboard;
    const int page = pressed(keys.pageDown) - pressed(keys.pageUp);
    const int ends = pressed(keys.end) - pressed(keys.home);
    const int line = pressed(keys.down) - pressed(keys.up);
    const int step = pressed(keys.right) - pressed(keys.left);
    const bool shift = keys.shift.get_held();

    const bool moved = page != 0 || ends != 0 || line != 0 || step != 0;
    if (moved) {
        if (ends != 0 && !layout.lines.empty()) {
            const Font::Layout::Line& at = layout.lines[lineAt(layout, caret_)];
            // Home and End go to the first and end glyph of the caret's line.
            caret_ = ends > 0 ? at.end : at.first;
        }
        if (step < 0 && caret_ > 0)
            caret_ -= 1;
        else if (step > 0 && caret_ < layout.chars.size())
            caret_ += 1;
        if (line != 0 || page != 0) {
            const Point p = layout.caret(caret_);
            const float dy = static_cast<float>(line) * font.lineHeight() +
                             static_cast<float>(page) * (4 * aspect) / (pixelSize() * textSize);
            caret_ = layout.glyphAt(Point(p.x, p.y - dy));
        }
        // Without shift the selection collapses onto the caret.
        if (!shift)
            anchor = caret_;
    }

    const std::string typed = keys.value;
    if (!typed.empty()) {
        // Glyph indices are converted to byte offsets in the text before it is split at the caret.
        const uint32_t a = layout.textIndex(caret_);
        uint32_t b = layout.textIndex(anchor);
        if (a > text_.size())
            BRISK_FATAL("Sizing error in GUIField!");
        if (b > text_.size())
            BRISK_FATAL("Sizing error in GUIField!");

        std::string before = text_.substr(0, a);
        std::string after = text_.substr(a);
        bool enter = false;
        for (const char c : typed) {
            // With a selection, the first character removes it; backspace and delete then insert
            // nothing, anything else replaces it.
            if (b != a) {
                if (b > a)
                    after.erase(0, b - a);
                else
                    before.resize(b);
                if (c != 8 && c != 127)
                    before += c;
                b = a;
            } else if (c == 8) {
                if (!before.empty())
                    before.pop_back();
            } else if (c == 127) {
                if (!after.empty())
                    after.erase(0, 1);
            } else if (c == 10 || c == 13) {
                // In a multi-line field a newline is inserted and counts as enter unless shift is
                // held; in a single line it only counts as enter.
                if (multiLine) {
                    before += c;
                    enter = enter || !shift;
                } else {
                    enter = true;
                }
            } else {
                before += c;
            }
        }
        text_ = before + after;
        layoutText();
        // The caret lands after the inserted text, at the glyph matching the end of before.
        caret_ = anchor = layout.glyphOfText(static_cast<uint32_t>(before.size()));
        onEdit();
        if (enter) {
            onEnter();
            onDone();
        }
    }

    if (moved || !typed.empty())
        placeCaret();

    if (caretView.data) {
        blinkPhase += entity->universe->clock->get_delta();
        // Keeps the phase within one second, with the caret shown during its first half.
        blinkPhase -= std::trunc(blinkPhase);
        caretView.set_visible(blinkPhase < 0.5f);
    }
}

} // namespace brisk
