/*
 * A bevelled push button: resized builds the face from three polygons in a persistent child view,
 * and turning that view half a turn gives the pressed look. The press, hold and release calls
 * drive pressed and the onPress, onHold, onRelease and onClick hooks, and the content view is
 * scaled and centred under its own holder.
 */
#include "brisk/gui/kit/button.h"

#include "brisk/gui/gui.h"

#include <algorithm>

namespace brisk {

namespace {

Shape polygon(const Color& color, std::initializer_list<Point> points) {
    Shape shape{Material(color)};
    Shape::Piece& piece = shape.add(Shape::POLYGON);
    for (const Point& p : points)
        piece.add(p);
    return shape;
}

} // namespace

void GUIButton::turnFace(const Angle& angle) {
    // The face exists only after the first resize, so until then the turn is skipped.
    if (face.data)
        face.get_position().r = angle;
}

GUIButton::GUIButton(Universe::Entity* owner) : GUIElement(owner) {}

void GUIButton::press(GUICursor&) {
    onPress();
    pressed = true;
    turnFace(Degrees(180));
}

void GUIButton::hold(GUICursor& cursor) {
    if (!pressed)
        return;
    // Moving off the button during a press ends it with onRelease and no click, and releasing
    // later does nothing.
    if (contains(cursor.position())) {
        onHold();
        return;
    }
    onRelease();
    pressed = false;
    turnFace(Angle());
}

void GUIButton::release(GUICursor&) {
    if (!pressed)
        return;
    turnFace(Angle());
    onRelease();
    onClick();
    pressed = false;
}

void GUIButton::hoverLeave(GUICursor&) {
    turnFace(Angle());
}

void GUIButton::resized() {
    view.set_clip(aspect);
    const float px = pixelSize();
    // Bevels are 3 pixels wide but never more than half the face; with aspect 0.5 and a pixel of
    // 0.01, w is 0.97 and h is 0.47.
    const float w = std::max(1 - 3 * px, 0.5f);
    const float h = std::max(aspect - 3 * px, 0.5f * aspect);
    const float a = aspect;

    ShapeSet shapes;
    shapes.add(polygon(GUI_FACE, {Point(-w, h), Point(-w, -h), Point(w, -h), Point(w, h)}));
    shapes.add(
        polygon(GUI_HIGHLIGHT, {Point(1, a), Point(-1, a), Point(-1, -a), Point(-w, -h), Point(-w, h), Point(w, h)}));
    shapes.add(
        polygon(GUI_SHADOW, {Point(-1, -a), Point(1, -a), Point(1, a), Point(w, h), Point(w, -h), Point(-w, -h)}));
    face = view.child(0);
    face.persistent(true);
    face.child(shapes, Transform(), 0, 0);

    // The face was rebuilt, so the content is hung again under a new holder.
    if (content.data)
        setContent(content, contentBounds);
    view.clear();
}

void GUIButton::setContent(const View& newContent, const Rectangle& bounds) {
    content = newContent;
    contentBounds = bounds;
    if (!face.data)
        return;
    contentHolder = view.child(-1);
    contentHolder.persistent(true);
    // Fits the tighter dimension; bounds 0 to 4 by 0 to 2 on aspect 0.5 give s = min(0.5, 0.5) =
    // 0.5, centred on (2, 1).
    const float s = std::min(2 * aspect / (bounds.b.y - bounds.a.y), 2 / (bounds.b.x - bounds.a.x));
    const Point centre = (bounds.a + bounds.b) * 0.5f;
    contentHolder.set_position(-centre & Scale(s));
    contentHolder.addChild(content, 0);
}

void GUIButton::setContent(const Figure& figure, const Rectangle& bounds) {
    View made;
    made.drawFigure(figure, Transform(), 0, 0);
    setContent(made, bounds);
}

} // namespace brisk
