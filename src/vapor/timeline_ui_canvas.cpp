// The timeline editor's canvas: its regions' shapes and labels, the grid,
// the pointer's crosshair, and editing with the mouse.

#include "vapor/timeline_ui.h"

#include "brisk/clock/clock.h"
#include "brisk/core/errors.h"
#include "brisk/core/numbers.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/text.h"
#include "brisk/gui/gui.h"
#include "brisk/player/controls.h"
#include "brisk/storage/storage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vapor {

namespace {

using brisk::Color;
using brisk::Point;
using brisk::Shape;
using brisk::ShapeSet;
using brisk::Transform;
using Region = Timeline::Region;
using Range = Timeline::Range;

// Keeps the colour's red, green and blue and replaces only its alpha, so one region colour can be
// layered at several opacities.
Color withAlpha(const Color& colour, float alpha) {
    return Color(colour.r, colour.g, colour.b, alpha);
}

// A line across the whole canvas however it is placed: turned by 90
// degrees it runs up.
Shape crossingLine(const Color& colour, float aspect) {
    // Canvas space is 2 wide and 2 aspect high, so a line reaching this far both ways from any
    // point on the canvas covers it edge to edge; with aspect 0.6, reach is 2 and a line placed at
    // x = -1 still ends past x = 1.
    const float reach = std::max(2 * aspect, 2.0f);
    Shape line{brisk::Material(colour)};
    Shape::Piece& piece = line.add(Shape::LINE);
    piece.add(-reach, 0);
    piece.add(reach, 0);
    return line;
}

// Pixels per font unit: the em box is 20 pixels, capitals 10 or 11.
constexpr float kTextPixels = 10;

// The prompt colours back the save and load prompts; kFailed or kDone backs the notice depending
// on whether the last save or load failed.
const Color kPromptInk(1, 1, 1, 1);
const Color kPromptBacking(0.12f, 0.16f, 0.24f, 0.95f);
const Color kFailed(0.45f, 0.05f, 0.05f, 0.95f);
const Color kDone(0.05f, 0.3f, 0.1f, 0.95f);
const Color kLabelInk(0, 0, 0, 1);
const Color kLabelBacking(1, 1, 1, 0.85f);

// Finds the first range of the region on the given axis, or null when it has none; callers treat
// null as a region that cannot be drawn, picked or resized on these rulers.
Range* rangeOn(Region& region, uint32_t axis) {
    for (Range& range : region.bounds) {
        if (range.axis == axis)
            return &range;
    }
    return nullptr;
}

// The search only reads the region, so removing const to share the other overload does not modify
// it.
const Range* rangeOn(const Region& region, uint32_t axis) {
    return rangeOn(const_cast<Region&>(region), axis);
}

} // namespace

Timeline_UI::Canvas::Canvas(brisk::Universe::Entity* owner, Timeline_UI* window, Timeline* edited)
    : GUIElement(owner), window(window), timeline(edited) {
    brisk::Figure glyphs;
    // Rulers read this font in bindAxis for their axis names, so it must be set here, before any
    // Ruler is built on this canvas.
    file("resource/console.fig").load(glyphs);
    // Black, so that labels read on the white canvas and the grey rulers.
    font = brisk::Text::fontFromFigure(glyphs, brisk::GlyphStyle{false, brisk::BLACK, true, brisk::BLACK});
}

// Needs both rulers attached; every method here that reads xRuler or yRuler has the same
// precondition.
bool Timeline_UI::Canvas::onAxes(const Region& region) const {
    return rangeOn(region, xRuler->axis) && rangeOn(region, yRuler->axis);
}

// The inverse of toCanvas: with x centre 5 and half 2, canvas x 0.5 becomes 6; with aspect 0.5, y
// centre 0 and half 1, canvas y 0.25 becomes 0.5.
Point Timeline_UI::Canvas::toAxes(const Point& p) const {
    return Point(p.x * xRuler->half + xRuler->centre, (p.y / aspect) * yRuler->half + yRuler->centre);
}

// With x centre 5 and half 2, the value 6 lands at canvas x 0.5; the result moves whenever a
// ruler's centre or half changes.
Point Timeline_UI::Canvas::toCanvas(const Point& u) const {
    return Point((u.x - xRuler->centre) / xRuler->half, aspect * (u.y - yRuler->centre) / yRuler->half);
}

// Every shape here depends on the aspect, so all are rebuilt; the old region view is removed first
// so views do not pile up across resizes.
void Timeline_UI::Canvas::resized() {
    background = Shape(brisk::Material(brisk::WHITE));
    background.buildRectangle(-1, -aspect, 1, aspect);
    gridLine = crossingLine(Color(0, 0.2f, 0.8f, 0.2f), aspect);
    crosshair = crossingLine(Color(0.6f, 0.2f, 0.2f, 0.3f), aspect);
    valueLine = crossingLine(Color(0.1f, 0.5f, 0.1f, 0.3f), aspect);
    limitLine = crossingLine(Color(0.1f, 0.1f, 0.1f, 0.8f), aspect);
    if (regionView.data)
        view.removeChild(regionView);
    regionView = view.child(-1);
}

// Shapes are in axis units, and their order matters: index 0 is the rounded outer support, which
// press and click test for containment, then the inner box, the outer edges when outlined, and
// last the rim.
brisk::ShapeSet Timeline_UI::Canvas::regionShapes(const Region& region, const Color& colour, bool outline) const {
    ShapeSet set;
    const Range* x = rangeOn(region, xRuler->axis);
    const Range* y = rangeOn(region, yRuler->axis);
    if (!x || !y)
        return set;

    // The corners counter-clockwise from the high one; the quarter ellipse
    // of corner i sweeps from 90 i to 90 (i + 1) degrees, so the outline
    // runs round the box without crossing itself.
    const Point inner[4] = {Point(x->hi, y->hi), Point(x->lo, y->hi), Point(x->lo, y->lo), Point(x->hi, y->lo)};
    const Point outer[4] = {Point(x->top, y->top), Point(x->bot, y->top), Point(x->bot, y->bot), Point(x->top, y->bot)};

    Shape support{brisk::Material(withAlpha(colour, 0.25f))};
    Shape::Piece& rounded = support.add(Shape::POLYGON);
    for (int corner = 0; corner < 4; ++corner) {
        // Ten samples per corner at 0, 10, ..., 80 degrees into its quarter; at 0 degrees for
        // corner 0, c = 1 and s = 0 give (x.top, y.hi), and towards 90 degrees the point nears
        // (x.hi, y.top), where corner 1 then starts.
        for (int k = 0; k < 10; ++k) {
            const float angle = (90.0f * float(corner) + 10.0f * float(k)) * brisk::PI / 180;
            const float c = std::fabs(std::cos(angle));
            const float s = std::fabs(std::sin(angle));
            rounded.add(inner[corner].x + c * (outer[corner].x - inner[corner].x),
                        inner[corner].y + s * (outer[corner].y - inner[corner].y));
        }
    }

    // The inner box spans lo to hi on both axes, drawn more opaque than the support.
    Shape box{brisk::Material(withAlpha(colour, 0.5f))};
    Shape::Piece& corners = box.add(Shape::POLYGON);
    for (const Point& p : inner)
        corners.add(p);

    set.add(support);
    set.add(box);
    // Only selected regions get the straight outer rectangle, as refreshRegion passes selection as
    // the outline flag.
    if (outline) {
        Shape edges{brisk::Material(withAlpha(colour, 0.5f))};
        for (int i = 0; i < 4; ++i) {
            Shape::Piece& edge = edges.add(Shape::LINE);
            edge.add(outer[i]);
            edge.add(outer[(i + 1) % 4]);
        }
        set.add(edges);
    }
    // The rim traces the inner box as a closed loop in a colour three quarters of the way to
    // white, at full opacity.
    Shape rim = box.copy();
    rim[0].drawType = Shape::LOOP;
    rim.set_color(withAlpha(brisk::lerp(colour, brisk::WHITE, 0.75f), 1));
    set.add(rim);
    return set;
}

// operator[] inserts a default entry with empty shapes for a region not yet cached; release relies
// on this to register a new region, and drawRegions skips entries whose shapes are empty.
Timeline_UI::Canvas::RegionCache& Timeline_UI::Canvas::cacheFor(Region* region) {
    return cache[region];
}

void Timeline_UI::Canvas::refreshRegion(Region& region) {
    const bool renaming = mode == Rename && &region == target;
    const bool selected = selection.count(&region) != 0;
    RegionCache& entry = cacheFor(&region);

    // Renaming beats selection, which beats the normal colour.
    const Color colour = renaming ? editColor : selected ? selectedColor : normalColor;
    entry.shapes = regionShapes(region, colour, selected);

    // While renaming, the label gets a leading space and a trailing underscore as a caret.
    entry.text = renaming ? " " + region.label + "_" : region.label;

    // A region read from a file may lack a range on either axis.
    const Range* x = rangeOn(region, xRuler->axis);
    const Range* y = rangeOn(region, yRuler->axis);
    // Without both ranges the shapes are empty, and centre and halfSize keep their previous
    // values, zero for a new entry.
    if (!x || !y)
        return;
    // With x bot 2 and top 6, centre x is 4 and halfSize x is 2; both describe the outer box.
    entry.centre = Point((x->bot + x->top) / 2, (y->bot + y->top) / 2);
    entry.halfSize = Point(x->top, y->top) - entry.centre;
}

void Timeline_UI::Canvas::clearSelection() {
    std::set<Region*> was;
    // The selection is emptied before refreshing, so each region is rebuilt in the normal colour
    // without an outline; refreshing first would keep the selected look.
    was.swap(selection);
    for (Region* region : was)
        refreshRegion(*region);
}

const brisk::Font& Timeline_UI::Canvas::textFont() const {
    return entity->universe->graphics->text()->font();
}

// Nothing is drawn until resized has built the region view and both rulers are attached; modes
// above 100 are the two file prompts.
void Timeline_UI::Canvas::update() {
    if (!regionView.data || !xRuler || !yRuler)
        return;
    if (mode > 100)
        drawPrompt();
    drawNotice();
    view.add(background, Transform());
    drawGrid();
    drawRegions();
}

// Clear of the window's edges, with a caret after the name.
void Timeline_UI::Canvas::drawPrompt() {
    brisk::View prompt = view.child(-1000000);
    // The wash lays the white background over the canvas at 0.4 alpha behind the prompt text; the
    // text sits 6 pixels in from the left and top edges.
    brisk::View wash = prompt.child(10);
    wash.set_alpha(0.4f);
    wash.add(background, Transform());
    const std::string question = mode == SavePrompt ? "Save timeline to file:" : "Load timeline from file:";
    const float p = pixelSize();
    editing::drawBacked(prompt, textFont(), question + "\nveloria/" + typedName + "_",
                        Point(-1 + 6 * p, aspect - 6 * p), kTextPixels * p, 0, kPromptInk, kPromptBacking);
}

void Timeline_UI::Canvas::drawNotice() {
    const brisk::Clock* clock = entity->universe->clock;
    // Without a clock, time 0 decides whether the notice is still due to show.
    if (!notice.shown(clock ? clock->time() : 0))
        return;
    const float p = pixelSize();
    const float unit = kTextPixels * p;
    const Point size = editing::measure(textFont(), notice.text);
    // The text's top is lifted by its height plus one unit, so its lower edge sits about 6 pixels
    // above the canvas's bottom edge.
    editing::drawBacked(view.child(-1000001), textFont(), notice.text,
                        Point(-1 + 6 * p, -aspect + 6 * p + (size.y + 1) * unit), unit, 0, kPromptInk,
                        notice.failed ? kFailed : kDone);
}

// At the rulers' label values.
void Timeline_UI::Canvas::drawGrid() {
    // Grid lines fall on exactly the values tickSpan(0) yields, which are the rulers' label
    // values; when tickSpan fails, that axis gets no grid.
    const Ruler& x = *xRuler;
    const Ruler& y = *yRuler;
    Ruler::Ticks span;
    if (x.tickSpan(0, span)) {
        for (int64_t k = span.first; k < span.end; ++k)
            view.add(gridLine, Transform(Point((span.at(k) - x.centre) / x.half, 0), brisk::Degrees(90)));
    }
    if (y.tickSpan(0, span)) {
        for (int64_t k = span.first; k < span.end; ++k)
            view.add(gridLine, Transform(Point(0, aspect * (span.at(k) - y.centre) / y.half)));
    }

    if (isHovered()) {
        view.add(crosshair, Transform(hoverPoint));
        view.add(crosshair, Transform(hoverPoint, brisk::Degrees(90)));
    }

    // The green lines show the axes' current values, which for the preview's own axes stay at 0.
    const Point value = toCanvas(Point(x.scalar->value(), y.scalar->value()));
    view.add(valueLine, Transform(Point(0, value.y)));
    view.add(valueLine, Transform(Point(value.x, 0), brisk::Degrees(90)));

    // Two half ranges from the centre always lies outside the view; clampToLimit pulls that point
    // back to the axis's bottom or cap when one is nearer, so a limit line appears only where a
    // limit lies within that reach. With centre 0, half 1 and bottom 0, the -2 side clamps to 0
    // and draws at the canvas centre.
    for (const float side : {-2.0f, 2.0f}) {
        const float atX = (x.clampToLimit(x.centre + side * x.half, false) - x.centre) / x.half;
        const float atY = aspect * (y.clampToLimit(y.centre + side * y.half, false) - y.centre) / y.half;
        view.add(limitLine, Transform(Point(atX, 0), brisk::Degrees(90)));
        view.add(limitLine, Transform(Point(0, atY)));
    }
}

void Timeline_UI::Canvas::drawRegions() {
    const float hX = xRuler->half;
    const float hY = yRuler->half;
    // Position and factors match toCanvas, so the view maps shapes kept in axis units onto the
    // canvas and panning or zooming needs no rebuild.
    regionView.set_position(Transform(Point(-xRuler->centre / hX, -yRuler->centre * aspect / hY), brisk::Angle(),
                                      brisk::Scale(1), 1 / hX, 0, 0, aspect / hY));

    const float p = pixelSize();
    float depth = 0;
    // The cache is keyed by pointer, so regions stack in address order, each one depth lower than
    // the last.
    for (auto& [region, entry] : cache) {
        if (entry.shapes.size() == 0)
            continue;
        // During a move, hold already shifts the bounds while the shapes still hold the last
        // refresh; the offset draws them at the dragged place until release zeroes it and rebuilds
        // them.
        regionView.child(entry.shapes, Transform(entry.offset), depth, 0);
        depth -= 1;

        // Centred on the region, at the same size however the region is
        // shaped.
        const float unit = kTextPixels * p;
        // Half the label's size is taken off its top-left corner, so the text centres on the
        // region at a fixed pixel size.
        const Point size = editing::measure(textFont(), entry.text) + Point(1, 1);
        const Point centre = toCanvas(entry.centre + entry.offset);
        const bool renaming = mode == Rename && region == target;
        editing::drawBacked(view, textFont(), entry.text, centre + Point(-size.x, size.y) * (unit / 2), unit,
                            depth - 10, kLabelInk, kLabelBacking)
            .set_alpha(renaming ? 1 : 0.5f);
    }

    // The region being drawn goes last, at the lowest depth reached.
    if (pending.size() != 0)
        regionView.child(pending, Transform(), depth, 0);
}

// Records the pointer in canvas space for the crosshair and in axis units for both rulers'
// markers.
void Timeline_UI::Canvas::markPointer(const brisk::GUICursor& cursor) {
    hoverPoint = cursor.position();
    const Point at = toAxes(hoverPoint);
    xRuler->marker = at.x;
    yRuler->marker = at.y;
    xRuler->markerShown = true;
    yRuler->markerShown = true;
}

void Timeline_UI::Canvas::hover(brisk::GUICursor& cursor) {
    markPointer(cursor);
}

void Timeline_UI::Canvas::hoverLeave(brisk::GUICursor&) {
    xRuler->markerShown = false;
    yRuler->markerShown = false;
}

int Timeline_UI::Canvas::hitTest(const Region& region, const Point& p) const {
    const Range* x = rangeOn(region, xRuler->axis);
    const Range* y = rangeOn(region, yRuler->axis);
    if (!x || !y)
        BRISK_FATAL("Cannot resize this region -- wrong axes!");

    // Edges count as gripped within about five pixels.
    const float f = 5.1f * pixelSize();
    // Returns -1 outside the box grown by f; otherwise it returns flags for each edge within f,
    // which is 0 inside the box but clear of every edge.
    const auto near = [&](float x0, float x1, float y0, float y1) {
        const Point low = toCanvas(Point(x0, y0));
        const Point high = toCanvas(Point(x1, y1));
        if (p.x < low.x - f || p.y < low.y - f || p.x > high.x + f || p.y > high.y + f)
            return -1;
        int flags = 0;
        if (std::fabs(p.x - low.x) < f)
            flags |= GripX;
        if (std::fabs(p.x - high.x) < f)
            flags |= GripX | HighX;
        if (std::fabs(p.y - low.y) < f)
            flags |= GripY;
        if (std::fabs(p.y - high.y) < f)
            flags |= GripY | HighY;
        return flags;
    };

    const int outer = near(x->bot, x->top, y->bot, y->top);
    if (outer < 0)
        return 0;
    // Near an outer edge: for example, near x.top only, the result is GripX, HighX and Outer.
    if (outer != 0)
        return outer | Outer;
    // Inside the outer box but clear of its edges, the inner edges are tried; a point clear of
    // those too is a miss.
    const int inner = near(x->lo, x->hi, y->lo, y->hi);
    return inner < 0 ? 0 : inner;
}

void Timeline_UI::Canvas::resizeRegion(Region& region, int flags, const Point& drag) const {
    Range* x = rangeOn(region, xRuler->axis);
    Range* y = rangeOn(region, yRuler->axis);
    if (!x || !y)
        BRISK_FATAL("Cannot resize this region -- wrong axes!");

    // The drag becomes axis units as in toAxes, without the centre: with half 2, a canvas drag of
    // 0.1 is 0.4.
    float dx = xRuler->half * drag.x;
    float dy = yRuler->half * drag.y / aspect;
    const bool symmetric = (flags & Symmetric) != 0;
    const bool outer = (flags & Outer) != 0;
    // A symmetric inner drag moves both sides towards each other, so it stops where they meet:
    // with lo 2 and hi 6, dragging the high side down stops at -2 and both end at 4.
    if (symmetric && !outer) {
        dx = (flags & HighX) ? std::max(dx, (x->lo - x->hi) / 2) : std::min(dx, (x->hi - x->lo) / 2);
        dy = (flags & HighY) ? std::max(dy, (y->lo - y->hi) / 2) : std::min(dy, (y->hi - y->lo) / 2);
    }

    // The gripped side moves by d; the opposite side moves by -d when symmetric and stays
    // otherwise. Outer edges cannot pass inward of the inner ones, and the inner ones stay between
    // the outer ones and on their own sides of each other.
    const auto apply = [&](Range& r, float d, bool high) {
        const float highDelta = high ? d : (symmetric ? -d : 0);
        const float lowDelta = high ? (symmetric ? -d : 0) : d;
        if (outer) {
            r.bot = std::min(r.bot + lowDelta, r.lo);
            r.top = std::max(r.top + highDelta, r.hi);
        } else {
            r.lo = std::min(std::max(r.lo + lowDelta, r.bot), r.hi);
            r.hi = std::max(std::min(r.hi + highDelta, r.top), r.lo);
        }
    };
    // A corner grip carries both GripX and GripY and so resizes on both axes at once.
    if (flags & GripX)
        apply(*x, dx, (flags & HighX) != 0);
    if (flags & GripY)
        apply(*y, dy, (flags & HighY) != 0);
}

Region Timeline_UI::Canvas::newRegion(const brisk::GUICursor& cursor) const {
    const Point a = cursor.pressPosition();
    const Point b = cursor.position();
    // Sorting per coordinate makes dragging in any direction give bot below top.
    const Point low = toAxes(Point(std::min(a.x, b.x), std::min(a.y, b.y)));
    const Point high = toAxes(Point(std::max(a.x, b.x), std::max(a.y, b.y)));

    Region region("Region");
    // The inner range is the middle half: a drag from axis -1 to 1 gives bot -1, lo -0.5, hi 0.5,
    // top 1.
    const auto range = [](uint32_t axis, float u0, float u1) {
        Range r;
        r.axis = axis;
        r.bot = u0;
        r.lo = 0.75f * u0 + 0.25f * u1;
        r.hi = 0.25f * u0 + 0.75f * u1;
        r.top = u1;
        return r;
    };
    region.bounds.push_back(range(xRuler->axis, low.x, high.x));
    region.bounds.push_back(range(yRuler->axis, low.y, high.y));
    return region;
}

void Timeline_UI::Canvas::press(brisk::GUICursor& cursor) {
    markPointer(cursor);
    // Any press ends a rename, and the region is redrawn in its plain or selected colour.
    if (mode == Rename) {
        mode = Idle;
        refreshRegion(*target);
    }
    // The right button always pans, even over a region.
    if (entity->universe->mouse->right.get_held()) {
        mode = Pan;
        return;
    }

    mode = Draw;
    const Point at = cursor.position();
    // Only selected regions can be resized or moved, and edges win over interiors; a press on none
    // of them starts drawing.
    for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
        Region* region = *it;
        if (!onAxes(*region))
            continue;
        if (const int flags = hitTest(*region, at)) {
            mode = Resize;
            target = region;
            grip = flags;
            return;
        }
        const RegionCache& entry = cacheFor(region);
        // The interior test uses the rounded support, index 0 of the shapes, in axis units.
        if (entry.shapes.size() != 0 && entry.shapes[0].contains(toAxes(at))) {
            mode = Move;
            return;
        }
    }
}

void Timeline_UI::Canvas::hold(brisk::GUICursor& cursor) {
    markPointer(cursor);
    const float p = pixelSize();
    const Point drag = cursor.position() - cursor.pressPosition();
    const Point delta = cursor.delta();

    switch (mode) {
    case Pan:
        // The view moves against the pointer so the content follows it; layout runs after each
        // ruler to clamp it to its limits.
        xRuler->centre -= delta.x * xRuler->half;
        xRuler->layout();
        yRuler->centre -= (delta.y / aspect) * yRuler->half;
        yRuler->layout();
        break;
    case Draw:
        // The preview appears only after a 6-pixel drag that is over a pixel on each axis, so a
        // flat region is never previewed.
        if (drag.magnitude() > 6 * p && std::fabs(drag.x) > p && std::fabs(drag.y) > p)
            pending = regionShapes(newRegion(cursor), editColor, false);
        break;
    case Move: {
        // The per-frame delta in axis units moves every selected region; ranges on axes of neither
        // ruler stay where they are.
        const float dx = delta.x * xRuler->half;
        const float dy = delta.y * yRuler->half / aspect;
        for (Region* region : selection) {
            cacheFor(region).offset += Point(dx, dy);
            for (Range& range : region->bounds) {
                const float d = range.axis == xRuler->axis ? dx : range.axis == yRuler->axis ? dy : 0;
                range.bot += d;
                range.lo += d;
                range.hi += d;
                range.top += d;
            }
        }
        break;
    }
    case Resize: {
        // The whole drag since the press is applied to a copy of the region as it was at the
        // press, so the target stays unchanged until release applies it once.
        Region copy = *target;
        const int flags = grip | (entity->universe->keyboard->shift.get_held() ? Symmetric : 0);
        resizeRegion(copy, flags, drag);
        cacheFor(target).shapes = regionShapes(copy, editColor, false);
        break;
    }
    default:
        break;
    }
}

void Timeline_UI::Canvas::release(brisk::GUICursor& cursor) {
    markPointer(cursor);
    const float p = pixelSize();
    const Point drag = cursor.position() - cursor.pressPosition();
    const float length = drag.magnitude();

    switch (mode) {
    case Pan:
        mode = Idle;
        return;
    case Move:
        for (Region* region : selection) {
            cacheFor(region).offset = Point();
            refreshRegion(*region);
        }
        mode = Idle;
        // A move of at most half a pixel counts as a click on a selected region.
        if (length <= 0.5f * p)
            click(cursor);
        break;
    case Resize:
        resizeRegion(*target, grip | (entity->universe->keyboard->shift.get_held() ? Symmetric : 0), drag);
        refreshRegion(*target);
        mode = Idle;
        break;
    case Draw:
        // Under 6 pixels is a click; a region is made only when the drag exceeds 4 pixels on both
        // axes, and anything between does nothing.
        if (length < 6 * p) {
            click(cursor);
        } else if (std::fabs(drag.x) > 4 * p && std::fabs(drag.y) > 4 * p) {
            const Region made = newRegion(cursor);
            mode = Rename;
            // The added region becomes the only selection, and Rename mode draws it in the edit
            // colour with a caret; groups are rebuilt after the add.
            target = &timeline->add(made);
            cacheFor(target);
            clearSelection();
            selection.insert(target);
            refreshRegion(*target);
            timeline->rebuildGroups();
        } else {
            mode = Idle;
        }
        break;
    default:
        break;
    }
    // The drawing preview is cleared after every release.
    pending = ShapeSet();
}

void Timeline_UI::Canvas::click(const brisk::GUICursor& cursor) {
    const brisk::Keyboard& keyboard = *entity->universe->keyboard;
    const bool shift = keyboard.shift.get_held();
    // A plain click first clears the selection, so it then selects just the topmost region under
    // the pointer.
    if (!keyboard.control.get_held() && !shift)
        clearSelection();

    const Point at = toAxes(cursor.position());
    // Walks from the highest pointer down. An unselected hit becomes selected; a selected hit is
    // deselected with control, while with shift the walk moves on to the region beneath it.
    for (auto it = cache.rbegin(); it != cache.rend(); ++it) {
        Region* region = it->first;
        const ShapeSet& shapes = it->second.shapes;
        if (shapes.size() == 0 || !shapes[0].contains(at))
            continue;
        if (selection.count(region) == 0) {
            selection.insert(region);
            refreshRegion(*region);
            break;
        }
        if (shift)
            continue;
        selection.erase(region);
        refreshRegion(*region);
        break;
    }
    mode = Idle;
}

} // namespace vapor
