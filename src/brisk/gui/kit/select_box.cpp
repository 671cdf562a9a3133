/*
 * Keeps the options in a std::list so that pointers to them stay valid while other options are
 * added or removed. The shown value is tracked through current, which points at an option, the
 * placeholder or the free value. renderOption builds an option's text view, and refresh hangs the
 * current option's view under the text child, clipped to the area left of the marker. resized
 * rebuilds the face, the marker and the text area, then re-renders every option. Focus tints the
 * face, and focusUpdate reads the keys each frame while focused.
 */
#include "brisk/gui/kit/select_box.h"

#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/gui/gui.h"
#include "brisk/player/controls.h"

#include <algorithm>
#include <iterator>

namespace brisk {

namespace {

// A downward-pointing triangle in a 1.6 by 0.8 box, used when the caller's marker has no data.
ShapeSet defaultMarker() {
    ShapeSet marker;
    Shape triangle{Material(DARKGRAY)};
    Shape::Piece& piece = triangle.add(Shape::POLYGON);
    piece.add(-0.8f, 0.4f);
    piece.add(0, -0.4f);
    piece.add(0.8f, 0.4f);
    marker.add(triangle);
    return marker;
}

} // namespace

GUISelectBox::GUISelectBox(Universe::Entity* owner, const std::string& placeholderText, const Font& font,
                           float textSize, const ShapeSet& marker)
    : GUILayout(owner), font(font.data ? font : owner->universe->graphics->text()->font()), textSize(textSize),
      idleColor(WHITE), textColor(BLACK), placeholderColor(DARKGRAY), focusColor(LIGHTGRAY),
      marker(marker.data ? marker : defaultMarker()), current(&placeholder) {
    // Until the element has a view, renderOption returns at once, so resized builds the
    // placeholder's view again.
    placeholder.text = placeholderText;
    renderOption(placeholder, placeholderColor);
}

bool GUISelectBox::addOption(const std::string& optionText) {
    // Empty text is refused because select treats it as choosing the placeholder.
    if (optionText.empty() || hasOption(optionText))
        return false;
    options.push_back(Option{optionText});
    renderOption(options.back(), textColor);
    return true;
}

bool GUISelectBox::removeOption(const std::string& optionText) {
    auto found = std::find_if(options.begin(), options.end(),
                              [&optionText](const Option& option) { return option.text == optionText; });
    if (found == options.end())
        return false;
    // Current is pointed back at the placeholder before the erase so it never refers to the
    // removed node.
    if (current == &*found) {
        current = &placeholder;
        refresh();
    }
    options.erase(found);
    return true;
}

void GUISelectBox::clearOptions() {
    options.clear();
    current = &placeholder;
    refresh();
}

bool GUISelectBox::hasOption(const std::string& optionText) const {
    if (optionText.empty())
        return false;
    return std::any_of(options.begin(), options.end(),
                       [&optionText](const Option& option) { return option.text == optionText; });
}

bool GUISelectBox::select(const std::string& optionText) {
    // Empty text returns to the placeholder. Text not in the list becomes the free value, drawn in
    // the option colour, and still returns false.
    if (optionText.empty()) {
        current = &placeholder;
        refresh();
        return false;
    }
    for (Option& option : options) {
        if (option.text == optionText) {
            current = &option;
            refresh();
            return true;
        }
    }
    custom.text = optionText;
    renderOption(custom, textColor);
    current = &custom;
    refresh();
    return false;
}

std::string GUISelectBox::selected() const {
    return current->text;
}

void GUISelectBox::renderOption(Option& option, const Color& color) {
    if (!view.data)
        return;
    Font::Layout layout;
    // Laid out at size 1, so width is in font units and refresh applies textSize as a scale.
    font.layout(layout, option.text, 1, 0, 1e24f, 1, 0);
    option.view = font.print(layout, color);
    option.width = layout.lines.empty() ? 0 : layout.lines.front().bounds.b.x - layout.lines.front().bounds.a.x;
    // The shown option's old view was just replaced, so it has to be attached again.
    if (&option == current)
        refresh();
}

void GUISelectBox::refresh() {
    if (!view.data)
        return;
    text = view.child(0);
    text.persistent(true);
    // Clipping to textArea cuts long option text before it reaches the marker.
    text.clipShape() = textArea;
    if (current->view.data)
        text.child(current->view, Point(-1, 0) & Scale(0.5f * pixelSize() * textSize), 0, 0);
}

void GUISelectBox::resized() {
    // At most 0.25 and never more than the half-height aspect. For example, aspect 0.1 gives 0.1
    // and aspect 0.5 gives 0.25.
    markerSize = std::min(aspect, 0.25f);

    face = view.child(1.0f);
    face.persistent(true);
    ShapeSet background;
    Shape box{Material(WHITE)};
    box.buildRectangle(-1, -aspect, 1, aspect);
    background.add(box);
    face.setShapes(background);

    markerView = view.child(0);
    markerView.persistent(true);
    markerView.setShapes(marker);
    // Centred one markerSize in from the right edge and scaled by markerSize, so the marker's cell
    // ends at 1 - 2 * markerSize.
    markerView.set_position(Point(1 - markerSize, 0) & Scale(markerSize));

    textArea = Shape(Material(WHITE));
    // The text area stops at the left edge of the marker's cell.
    textArea.buildRectangle(-1, -aspect, 1 - 2 * markerSize, aspect);

    renderOption(placeholder, placeholderColor);
    // The free value is only re-rendered once select has set one.
    if (!custom.text.empty())
        renderOption(custom, textColor);
    for (Option& option : options)
        renderOption(option, textColor);
    refresh();

    // The tint follows the focus state, so a resize while focused keeps the focus colour.
    face.tint() = isFocused() ? focusColor : idleColor;
    markerView.setShapes(marker);
}

void GUISelectBox::focusGained(GUICursor&) {
    if (face.data)
        face.tint() = focusColor;
}

void GUISelectBox::focusLost(GUICursor&) {
    if (face.data)
        face.tint() = idleColor;
}

void GUISelectBox::focusUpdate(GUICursor&) {
    if (options.empty())
        return;
    const Keyboard& keys = *entity->universe->keyboard;
    const bool end = keys.end.get_pressed();
    const bool home = keys.home.get_pressed();
    // Home and End pressed together cancel out. Either one alone jumps to that end of the list.
    if (end != home) {
        current = end ? &options.back() : &options.front();
        refresh();
        return;
    }

    // Right and down step forward, left and up step back. Opposite keys cancel each other: right
    // plus up gives 0.
    const int step = int{keys.right.get_pressed()} + int{keys.down.get_pressed()} - int{keys.left.get_pressed()} -
                     int{keys.up.get_pressed()};
    if (step == 0)
        return;
    auto at = std::find_if(options.begin(), options.end(), [this](const Option& option) { return &option == current; });
    // The placeholder and the free value are not in the list, so stepping forward from them picks
    // the first option and stepping back picks the last.
    if (at == options.end()) {
        current = step > 0 ? &options.front() : &options.back();
    } else if (step > 0) {
        ++at;
        // Stepping wraps around: past the last option goes to the first, and before the first goes
        // to the last.
        current = at == options.end() ? &options.front() : &*at;
    } else {
        current = at == options.begin() ? &options.back() : &*std::prev(at);
    }
    refresh();
}

} // namespace brisk
