// The timeline editor's rulers, which own the visible range of each axis,
// and the corner where they meet.

#include "vapor/timeline_ui.h"

#include "brisk/core/errors.h"
#include "brisk/graphics/material.h"
#include "brisk/gui/gui.h"
#include "brisk/player/controls.h"

#include <algorithm>
#include <cmath>

namespace vapor {

namespace {

using brisk::Color;
using brisk::Point;
using brisk::Shape;
using brisk::Transform;

// Pixels per font unit of the tick labels: the em box is 16 pixels.
constexpr float kLabelPixels = 8;
const Color kRulerLabelBacking(0.92f, 0.92f, 0.92f, 0.9f);
const Color kReadoutBacking(1, 1, 1, 1);

// Builds one shape from a single polygon piece.
Shape polygon(const Color& colour, std::initializer_list<Point> points) {
    Shape shape{brisk::Material(colour)};
    Shape::Piece& piece = shape.add(Shape::POLYGON);
    for (const Point& p : points)
        piece.add(p);
    return shape;
}

// The mark at the step is level 0; those at the half, quarters, eighths and
// sixteenths are levels 1 to 4.
int tickLevel(int i) {
    // i counts sixteenths of a step: 8 is the half, 4 and 12 the quarters, 2, 6, 10 and 14 the
    // eighths, and odd values the sixteenths.
    if (i == 0)
        return 0;
    if (i == 8)
        return 1;
    if (i % 8 == 4)
        return 2;
    if (i % 4 == 2)
        return 3;
    return 4;
}

// 1, 2, 5 or 10 times the base, or up to 60 times for a clock.
float stepFactor(float w, bool clock) {
    // w is raw over base, from 1 up to the radix: raw 37 gives base 10 and w 3.7, so factor 5 and
    // step 50; a clock's raw 900 gives base 60 and w 15, so step 900.
    if (w < 1.4f)
        return 1;
    if (w < 3.2f)
        return 2;
    if (w < 7.1f)
        return 5;
    if (!clock)
        return 10;
    if (w < 12)
        return 10;
    if (w < 21)
        return 15;
    if (w < 42)
        return 30;
    return 60;
}

} // namespace

Timeline_UI::Ruler::Ruler(brisk::Universe::Entity* owner, Canvas* canvas, uint32_t axis, bool vertical)
    : GUIElement(owner), canvas(canvas), timeline(canvas->timeline), axis(axis), vertical(vertical) {
    // Each canvas takes one ruler per direction, and the ruler registers itself in the canvas's
    // slot.
    Ruler*& slot = vertical ? canvas->yRuler : canvas->xRuler;
    if (slot)
        BRISK_FATAL(vertical ? "Duplicate Y-ruler on timeline!" : "Duplicate X-ruler on timeline!");
    slot = this;

    bindAxis();

    Shape levels[5];
    for (int level = 0; level < 5; ++level) {
        // Lower levels, the longer marks, are darker and more opaque: level 0 is grey 0.5 at alpha
        // 0.5, level 4 grey 0.1 at alpha 0.1.
        const float g = 0.5f - 0.1f * float(level);
        levels[level] = Shape(brisk::Material(Color(g, g, g, g)));
    }
    for (int i = 0; i < 16; ++i) {
        const int level = tickLevel(i);
        Shape::Piece& mark = levels[level].add(Shape::LINE);
        mark.add(float(i) / 16, 1);
        // A mark starts at the canvas-side edge and runs 2 to the minus level inward: level 0
        // reaches the middle of the band, level 4 a sixteenth of that.
        mark.add(float(i) / 16, 1 - std::ldexp(1.0f, -level));
    }
    for (const Shape& level : levels)
        ticks.add(level);

    const Color faint(0, 0, 0, 0.2f);
    // Update shows the two-triangle glyph at an end of the view that can still move and swaps in
    // the square when layout finds the view against that limit.
    endGlyph = polygon(faint, {Point(-1, -1), Point(-1, 1), Point(0, 0)});
    Shape::Piece& second = endGlyph.add(Shape::POLYGON);
    for (const Point& p : {Point(0, -1), Point(0, 1), Point(1, 0)})
        second.add(p);
    limitGlyph = polygon(faint, {Point(0, -1), Point(1, -1), Point(1, 1), Point(0, 1)});
    // Eight units long and three wide; update scales it by 0.25 and turns it so it spans the
    // band's width.
    markerShape =
        polygon(brisk::WHITE, {Point(4, 0), Point(2.5f, -1.5f), Point(-4, -1.5f), Point(-4, 1.5f), Point(2.5f, 1.5f)});
}

// An axis without a Scalar (a timeline given to the editor with the input
// unconnected) shows the basic range of a Norm value under the axis's name.
void Timeline_UI::Ruler::bindAxis() {
    scalar = timeline->axisScalar(axis);
    if (!scalar) {
        standIn = new Preview::Normalized(Timeline::axisName(axis));
        scalar = standIn.get();
    }
    nameView = canvas->font.draw(scalar->describe(), 0, 0);
    // The view shows the whole basic range with 2.5 % to spare each side: bottom -1 and span 2
    // give centre 0 and half 1.05.
    centre = scalar->bottom() + scalar->span() / 2;
    half = 1.05f * scalar->span() / 2;
    layout();
}

float Timeline_UI::Ruler::clampToLimit(float value, bool allowOvershoot) const {
    // A limit of 0 leaves values unclamped, as does overshoot when the caller allows it; otherwise
    // the bounds are bottom and span times limit, 0 to 3600 for the preview's clock.
    if (scalar->limit() == 0 || (allowOvershoot && scalar->overshoot()))
        return value;
    return std::min(std::max(value, scalar->bottom()), scalar->span() * scalar->limit());
}

bool Timeline_UI::Ruler::tickSpan(int64_t before, Ticks& span) const {
    if (!(step > 0) || !std::isfinite(step))
        return false;
    // Indices run from the first multiple of the step at or above the left edge to the last one
    // below the right edge: centre 0, half 1.05 and step 0.5 give k from -2 to 2, values -1 to 1.
    const float low = std::ceil((centre - half) / step);
    const float high = std::ceil((centre + half) / step);
    // Beyond this the indices would not be whole numbers of their own.
    constexpr float kFarthest = 1e15f;
    if (!(std::fabs(low) <= kFarthest) || !(std::fabs(high) <= kFarthest))
        return false;
    span.step = step;
    span.first = static_cast<int64_t>(low) - before;
    span.end = static_cast<int64_t>(high);
    if (span.end <= span.first || span.end - span.first > kMaxTicks)
        return false;
    // Far from zero, float rounding can make neighbouring multiples equal, and such a span is
    // refused.
    return span.at(span.first) < span.at(span.first + 1) && span.at(span.end - 1) < span.at(span.end);
}

void Timeline_UI::Ruler::layout() {
    const float cap = scalar->limit() * scalar->span();
    // A cap of 0 is an unlimited axis, with neither end marked as a limit.
    if (cap == 0) {
        atLow = false;
        atHigh = false;
    } else {
        // The half range is kept at 10 scalar steps at least and at most the whole capped range
        // plus 2.5 %; the centre is then held so the view, without that margin, stays within
        // bottom to bottom plus cap. With bottom 0, cap 3600 and half 105, the centre stays in 100
        // to 3500.
        half = std::min(std::max(half, 10 * scalar->step()), cap * 1.05f / 2);
        const float lo = scalar->bottom() + half / 1.05f;
        const float hi = scalar->bottom() + cap - half / 1.05f;
        centre = std::min(std::max(centre, lo), hi);
        const float eps = half * 0.0001f;
        atLow = centre < lo + eps;
        atHigh = centre > hi - eps;
    }

    // raw is the value span of 64 pixels along the band; the Y ruler divides by the aspect because
    // its canvas half range is aspect units long.
    float p = pixelSize();
    if (vertical)
        p /= aspect;
    const float raw = half * p * 64;
    // A time axis uses powers of 60 once 64 pixels cover over a second: raw 90 gives base 60,
    // factor 2 and step 120.
    const bool clock = scalar->isA(Scalar::Time::typeID) && raw > 1;
    const float radix = clock ? 60.0f : 10.0f;
    const float base = std::pow(radix, std::floor(clock ? std::log(raw) / std::log(radix) : std::log10(raw)));
    step = base * stepFactor(raw / base, clock);

    labels.clear();
    Ticks span;
    if (!tickSpan(0, span))
        return;
    for (int64_t k = span.first; k < span.end; ++k) {
        const float t = span.at(k);
        const std::string text = scalar->format(t, 0);
        // A label's position is in half ranges from the centre, -1 to 1 across the view; update
        // multiplies it by halfLength.
        labels.emplace(t, Label{(t - centre) / half, text});
    }
}

void Timeline_UI::Ruler::resized() {
    background = Shape(brisk::Material(brisk::LIGHTGRAY));
    background.buildRectangle(-1, -aspect, 1, aspect);

    if (bandView.data)
        view.removeChild(bandView);
    bandView = view.child(-1);
    // Turned upright, the band's half length is the aspect; the X band is scaled by the aspect, so
    // 1 / aspect of its units spans the canvas's half width.
    if (vertical) {
        bandView.set_position(Transform(brisk::Degrees(90)));
        halfLength = aspect;
    } else {
        bandView.set_position(Transform(brisk::Scale(aspect)));
        halfLength = 1 / aspect;
    }
    nameView.set_position(Transform(brisk::Scale(0.7f)));
    nameView.set_alpha(0.5f);
    // The name view is built once in bindAxis and reattached to each new band.
    bandView.addChild(nameView, 2);
    tickLayer = bandView.child(1);
    labelLayer = bandView.child(-1);
    markerShown = false;
    // The pixel size has changed, so the tick step and labels are laid out again.
    layout();
}

void Timeline_UI::Ruler::hold(brisk::GUICursor& cursor) {
    const Point delta = cursor.delta();
    if (entity->universe->mouse->left.get_held()) {
        // s0 is the press point in half ranges from the centre along this ruler.
        const float s0 = vertical ? cursor.pressPosition().y / aspect : cursor.pressPosition().x;
        const float d = vertical ? delta.y : delta.x;
        // Each pixel of drag scales the half range by 1 %, shrinking it for positive drags; 100
        // pixels give about 0.37.
        const float factor = std::pow(1.01f, -d / pixelSize());
        const float newHalf = half * factor;
        // The value under the press, centre plus half times s0, stays fixed: centre 0, half 2 and
        // s0 0.5 put the value 1 there, and halving to 1 moves the centre to 0.5, which keeps 1
        // there.
        centre = centre + half * s0 - s0 * newHalf;
        half = newHalf;
    } else {
        centre -= half * (vertical ? delta.y / aspect : delta.x);
    }
    layout();
}

void Timeline_UI::Ruler::update() {
    if (!bandView.data)
        return;
    view.add(background, Transform());

    // Each end glyph sits one unit in from its end of the band, the low one turned to face the
    // other way.
    bandView.add(atLow ? limitGlyph : endGlyph,
                 Transform(Point(1 - halfLength, 0), brisk::Degrees(180), brisk::Scale(0.7f)));
    bandView.add(atHigh ? limitGlyph : endGlyph, Transform(Point(halfLength - 1, 0), brisk::Scale(0.7f)));

    // Upright across the Y ruler, reading upwards along the X ruler; each
    // ends at the band's outer edge, clear of the longest ticks' tips.
    const brisk::Angle turn = brisk::Degrees(vertical ? -90.0f : 90.0f);
    // The X band is scaled up by the aspect, so its units are divided by it to keep labels at the
    // same pixel size on both rulers.
    const float unit = kLabelPixels * pixelSize() / (vertical ? 1 : aspect);
    const brisk::Font& font = canvas->textFont();
    const auto label = [&](brisk::View holder, float at, const std::string& text, const Color& backing) {
        const Point size = editing::measure(font, text) + Point(1, 1);
        // The holder sits at the label's place along the band, near the outer edge at v = -0.97,
        // turned across the band.
        holder.set_position(Transform(Point(at * halfLength, -0.97f), turn));
        const Point topLeft(vertical ? -size.x * unit : 0, size.y * unit / 2);
        editing::drawBacked(holder, font, text, topLeft, unit, 0, brisk::BLACK, backing);
    };

    // Set by the canvas while the pointer hovers it and cleared when the pointer leaves or the
    // ruler is resized.
    if (markerShown) {
        brisk::View pointer = bandView.child(-1);
        pointer.set_position(
            Transform(Point((marker - centre) * halfLength / half, 0), brisk::Degrees(90), brisk::Scale(0.25f)));
        pointer.add(markerShape, Transform());
        // The pointer's value as large as the tick labels, in front of them.
        label(bandView.child(-2), (marker - centre) / half, scalar->format(marker, 0), kReadoutBacking);
    }

    // One unit of the tick layer is one step along the band, matching the tick shapes built over 0
    // to 1 of a step.
    tickLayer.set_position(Transform(Point(), brisk::Angle(), brisk::Scale(1), step * halfLength / half, 0, 0, 1));
    Ticks span;
    // Starting one step early draws the subdivisions of the partial step before the first whole
    // tick.
    if (tickSpan(1, span)) {
        for (int64_t k = span.first; k < span.end; ++k)
            tickLayer.child(ticks, Transform(Point((span.at(k) - centre) / step, 0)), 0, 0);
    }

    for (const auto& [value, tick] : labels)
        label(labelLayer.child(0), tick.position, tick.text, kRulerLabelBacking);
}

void Timeline_UI::Corner::resized() {
    // The square is split along its diagonal from top left to bottom right, darker below and
    // lighter above.
    lower = polygon(Color(0.6f, 0.6f, 0.6f, 1), {Point(-1, aspect), Point(1, -aspect), Point(-1, -aspect)});
    upper = polygon(Color(0.7f, 0.7f, 0.7f, 1), {Point(-1, aspect), Point(1, -aspect), Point(1, aspect)});
}

void Timeline_UI::Corner::update() {
    // Shapes exist only after the first resize.
    if (!lower.data)
        return;
    view.add(lower, Transform());
    view.add(upper, Transform());
}

} // namespace vapor
