/*
 * Draws a bevelled track and a knob as two figure aspects, rebuilt on each resize, and keeps the
 * knob's position tied to value_. While the button is held, the pointer's x is mapped to 0..1
 * along the knob's travel and reported through onSlide. Release, and a setValue with notify,
 * report through onSet.
 */
#include "brisk/gui/kit/slider.h"

#include "brisk/gui/graphic_figure.h"
#include "brisk/gui/gui.h"

#include <algorithm>

namespace brisk {

namespace {

// Adds one polygon piece to the shape, so a single shape can hold several pieces, as the track
// body does.
Shape::Piece& polygon(Shape& shape, std::initializer_list<Point> points) {
    Shape::Piece& piece = shape.add(Shape::POLYGON);
    for (const Point& p : points)
        piece.add(p);
    return piece;
}

void addPolygon(Figure& figure, const Color& color, std::initializer_list<Point> points) {
    Shape shape{Material(color)};
    polygon(shape, points);
    figure.defaults().add(shape);
}

} // namespace

GUISlider::GUISlider(Universe::Entity* owner, float value) : GUIElement(owner), value_(value) {}

void GUISlider::placeKnob() {
    // Before the first resize there is no knob, so only the value is kept.
    if (knob)
        knob->where = Transform(Point(width * value_ + left, 0));
}

void GUISlider::setValue(float x, bool notify) {
    value_ = x;
    if (notify)
        onSet(x);
    placeKnob();
}

void GUISlider::hold(GUICursor& cursor) {
    // For example, with left -0.9 and width 1.8, a pointer at x 0 gives 0.5. A pointer beyond
    // either end clamps to 0 or 1.
    value_ = std::clamp((cursor.position().x - left) / width, 0.0f, 1.0f);
    placeKnob();
    onSlide(value_);
}

void GUISlider::release(GUICursor&) {
    onSet(value_);
}

void GUISlider::resized() {
    const float a = aspect;
    // k is the bevel size: three pixels, but no more than 0.5 or half the aspect, so the bevels
    // fit a thin slider.
    const float k = std::min({3 * pixelSize(), 0.5f, 0.5f * a});
    const float b = 1 - 2 * k;
    // The travel is inset by 3k, the knob's half-width, so at either end the knob's edge meets the
    // slider's edge at ±1.
    const float c = 1 - 3 * k;
    left = -c;
    width = 2 * c;

    // Both aspects are made together, so track alone tells whether old ones exist.
    if (track) {
        entity->universe->destroyAspect(track);
        entity->universe->destroyAspect(knob);
    }

    Figure trackFigure;
    Shape body{Material(GUI_FACE)};
    polygon(body, {Point(-1, a), Point(-1, -a), Point(1, -a), Point(1, a)});
    // The inner rectangle spans ±b by ±k: the groove that the bevel polygons below outline.
    polygon(body, {Point(-b, k), Point(-b, -k), Point(b, -k), Point(b, k)});
    trackFigure.defaults().add(body);
    addPolygon(trackFigure, GUI_HIGHLIGHT, {Point(-b, -k), Point(b, -k), Point(b, k), Point(c, 0), Point(-c, 0)});
    addPolygon(trackFigure, GUI_SHADOW, {Point(b, k), Point(-b, k), Point(-b, -k), Point(-c, 0), Point(c, 0)});

    const float h = a - k;
    Figure knobFigure;
    addPolygon(
        knobFigure, GUI_HIGHLIGHT_2,
        {Point(3 * k, a), Point(-3 * k, a), Point(-3 * k, -a), Point(-2 * k, -h), Point(-2 * k, h), Point(2 * k, h)});
    addPolygon(knobFigure, GUI_FACE_2, {Point(2 * k, h), Point(-2 * k, h), Point(-2 * k, -h), Point(2 * k, -h)});
    addPolygon(
        knobFigure, GUI_SHADOW_2,
        {Point(-3 * k, -a), Point(3 * k, -a), Point(3 * k, a), Point(2 * k, h), Point(2 * k, -h), Point(-2 * k, -h)});

    track = new GraphicFigure(entity, Figure::State(trackFigure), view, Transform(), 0);
    knob = new GraphicFigure(entity, Figure::State(knobFigure), view, Transform(), -1);
    placeKnob();
}

} // namespace brisk
