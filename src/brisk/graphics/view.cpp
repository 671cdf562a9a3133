/*
 * Builds the draw tree and walks it for rendering. Each View handle shares a Data holding a shape
 * set or a draw list, plus children kept in a multimap keyed by depth with the greatest key first;
 * drawFigure and drawFigureState turn a figure's bone tree into nested child views.
 * ViewRenderer::walk visits the tree depth first. It multiplies tints down the tree, keeps a stack
 * of composed transforms that it mirrors through pushTransform and popTransform, and handles
 * render targets. It also hands the nearest parallax field, vanishing point, depth and fog-bearing
 * view down to the descendants.
 */
#include "brisk/graphics/view.h"

#include "brisk/core/errors.h"
#include "brisk/graphics/perspective.h"

#include <cmath>

namespace brisk {

namespace {

using Bone = Figure::Bone;

// Bones of positive depth take keys n + 1, n, ... (behind the parent's
// shapes, in order); from the first bone at depth 0 or less the keys run
// -1, -2, ... (in front).
template <class Place> void placeChildren(const Bone& bone, Place&& place) {
    // Example: three children with depths 2, 1, -1 get keys 4, 3, then -1; positive keys never
    // fall below 2, so they always sort ahead of the front children.
    float key = static_cast<float>(bone.data->children.size() + 1);
    bool front = false;
    for (const Bone& child : bone.data->children) {
        // Once one child is in front, every later child is too, even one with positive depth; a
        // NaN depth also counts as front.
        if (!front && !(child.data->depth > 0)) {
            front = true;
            key = -1;
        }
        place(child, key);
        key -= 1;
    }
}

// Recursive: each bone's part becomes a child of its parent bone's view, so bone positions compose
// down the chain.
void placeFigure(View& under, const Bone& bone, float key) {
    const Figure* part = bone.data->part;
    if (!part)
        BRISK_FATAL("Tried to draw a null Figure.");
    View placed = under.drawFigure(*part, bone.data->position, key, bone.data->z);
    placeChildren(bone, [&placed](const Bone& child, float childKey) { placeFigure(placed, child, childKey); });
}

// Probes with a Part holding the bone and a null state; gives an empty Ref when the lookup finds
// nothing.
Ref<Figure::State::Data> subState(const Figure::State::Data& state, const Bone& bone) {
    const auto found = state.parts.find(Figure::State::Part{bone, nullptr});
    return found == state.parts.end() ? Ref<Figure::State::Data>() : found->state;
}

// Every animation on the bone is evaluated at parameter 0 and composed onto its rest position:
// translations and rotations add, scales multiply.
void placeState(View& under, const Figure::State::Data& state, const Bone& bone, float key) {
    Transform where = bone.data->position;
    const auto [first, last] = state.animations.equal_range(bone);
    for (auto entry = first; entry != last; ++entry) {
        const Transform motion = entry->second->evaluate(0.0f);
        where.t += motion.t;
        where.r += motion.r;
        where.s *= motion.s;
    }
    Figure::State sub;
    sub.data = subState(state, bone);
    View placed = under.drawFigureState(sub, where, key, 0);
    placed.set_z(bone.data->z);
    // Child bones look up their animations in the top-level state passed in, not in the sub-state
    // drawn here.
    placeChildren(bone, [&](const Bone& child, float childKey) { placeState(placed, state, child, childKey); });
}

// Example: fog(c, 2, 12, 0.995) gives density 0.005^0.1; at z -7 the distance past the start is 5,
// so the amount is 1 - 0.005^0.5, about 0.93. The colour is written only when the result is
// nonzero.
float fogAmount(const View::Data& data, float z, Color& color) {
    if (data.fogDensity == 0)
        return 0;
    const float distance = -z;
    if (!(distance > data.fogStart))
        return 0;
    color = data.fogColor;
    return 1 - powf(data.fogDensity, distance - data.fogStart);
}

// Componentwise, alpha included; this is how tints compound down the tree.
Color multiply(const Color& a, const Color& b) {
    Color c;
    c.r = a.r * b.r;
    c.g = a.g * b.g;
    c.b = a.b * b.b;
    c.a = a.a * b.a;
    return c;
}

} // namespace

View::View() : data(new Data) {}

void View::add(const Shape& shape, const Transform& where) {
    if (!shape.data)
        BRISK_FATAL("Cannot draw null shape!");
    // A null raster makes drawOwn draw the entry as a plain shape.
    data->drawList.push_back(Entry{shape, where, nullptr, 0});
}

void View::addGlyph(const Shape& shape, const Transform& where, const Ref<GlyphRaster>& raster, uint32_t code) {
    if (!shape.data)
        BRISK_FATAL("Cannot draw null shape!");
    data->drawList.push_back(Entry{shape, where, raster, code});
}

// Duplicates are allowed, so the same view can sit under one parent twice.
void View::addChild(const View& child, float depth) {
    data->children.emplace(depth, child);
}

View View::child(float depth) {
    View made;
    addChild(made, depth);
    return made;
}

View View::child(const ShapeSet& shapes, const Transform& where, float depth, float z) {
    View made = child(depth);
    made.data->position = where;
    made.data->z = z;
    made.data->shapes = shapes;
    return made;
}

// Depth 0 is not positive, so the content draws after the wrapper's own shapes, in front of them.
View View::child(const View& content, const Transform& where, float depth, float z) {
    View made = child(depth);
    made.data->position = where;
    made.data->z = z;
    made.addChild(content, 0);
    return made;
}

// Matches on shared data; when nothing matches it does nothing.
void View::removeChild(const View& child) {
    for (auto entry = data->children.begin(); entry != data->children.end(); ++entry) {
        if (entry->second == child) {
            data->children.erase(entry);
            return;
        }
    }
}

bool View::moveChild(const View& child, float depth) {
    for (auto entry = data->children.begin(); entry != data->children.end(); ++entry) {
        if (entry->second == child) {
            // A node handle keeps the node's allocation across the move.
            Children::node_type node = data->children.extract(entry);
            // Reinserting puts the node after any children already at that key.
            node.key() = depth;
            data->children.insert(std::move(node));
            return true;
        }
    }
    return false;
}

void View::setShapes(const ShapeSet& shapes) {
    data->shapes = shapes;
}

void View::clear() {
    data->shapes = ShapeSet(nullptr);
    data->drawList.clear();

    // In place, so that a frame whose children are all held elsewhere
    // allocates nothing.
    for (auto entry = data->children.begin(); entry != data->children.end();) {
        View& child = entry->second;
        // A count of 1 means only this map holds the child, so it is dropped; erase returns the
        // next entry, so the loop skips the increment.
        if (!child.data || child.data->refCount() <= 1) {
            entry = data->children.erase(entry);
            continue;
        }
        // Persistent children keep their whole subtree; the others are cleared in turn under the
        // same rule.
        if (!child.data->persistent)
            child.clear();
        ++entry;
    }
}

View View::drawFigure(const Figure& figure, const Transform& where, float depth, float z) {
    if (!figure.data)
        BRISK_FATAL("Tried to draw a null Figure.");
    View placed = child(figure.defaults(), where, depth, z);
    placeChildren(figure.root(), [&placed](const Bone& bone, float key) { placeFigure(placed, bone, key); });
    return placed;
}

View View::drawFigureState(const Figure::State& state, const Transform& where, float depth, float z) {
    if (!state.data)
        BRISK_FATAL("Tried to draw a null Figure::State.");
    const Figure& figure = *state.data->figure;
    View placed = child(figure.defaults(), where, depth, z);
    const Figure::State::Data& top = *state.data;
    placeChildren(figure.root(), [&placed, &top](const Bone& bone, float key) { placeState(placed, top, bone, key); });
    return placed;
}

Transform& View::get_position() const {
    return data->position;
}

void View::set_position(const Transform& t) {
    data->position = t;
}

// Because the stored position is the inverse, moving the camera right moves the content left.
Transform View::get_camera() const {
    return ~data->position;
}

void View::set_camera(const Transform& t) {
    data->position = ~t;
}

bool View::get_visible() const {
    return data->visible != 0;
}

void View::set_visible(bool visible) {
    data->visible = visible ? 1 : 0;
}

float& View::get_alpha() const {
    return data->tint.a;
}

void View::set_alpha(float alpha) {
    data->tint.a = alpha;
}

Color& View::tint() const {
    return data->tint;
}

float& View::get_clip() const {
    return data->clip;
}

void View::set_clip(float clip) {
    data->clip = clip;
}

void View::noClip() {
    data->clip = 0;
}

Shape& View::clipShape() const {
    return data->clipShape;
}

bool View::persistent() const {
    return data->persistent != 0;
}

void View::persistent(bool on) {
    data->persistent = on ? 1 : 0;
}

void View::setTarget(const Image& image, bool flag) {
    data->target = image;
    // Set on every call, so a targeted subtree always starts from the identity.
    data->resetTransform = 1;
    data->targetFlag = flag ? 1 : 0;
}

void View::parallax(const Angle& field, float z, const Point& vanish) {
    data->z = z;
    data->field.vec = field.vec;
    data->vanish = vanish;
}

void View::parallax(const Angle& field, float z) {
    parallax(field, z, Point(0, 0));
}

// visit treats a field whose vector has x exactly 1 as no projection.
void View::orthographic() {
    data->field.vec = Point(1, 0);
}

Angle& View::get_field() const {
    return data->field;
}

void View::set_field(const Angle& field) {
    data->field.vec = field.vec;
}

float& View::get_z() const {
    return data->z;
}

void View::set_z(float z) {
    data->z = z;
}

Point& View::get_vanish() const {
    return data->vanish;
}

void View::set_vanish(const Point& vanish) {
    data->vanish.x = vanish.x;
    data->vanish.y = vanish.y;
}

void View::fog(const Color& color, float startZ, float endZ, float P) {
    if (!(P > 0 && P < 1))
        BRISK_FATAL("Bad P-parameter in fog setup. Should be 0 < P < 1.");
    if (!(startZ < endZ))
        BRISK_FATAL("End-Z should be further than start-Z for fog.");
    data->fogColor = color;
    data->fogStart = startZ;
    // This makes fogAmount at endZ equal P: 1 - density^(endZ - startZ) = 1 - (1 - P).
    data->fogDensity = powf(1 - P, 1 / (endZ - startZ));
}

void View::noFog() {
    data->fogDensity = 0;
}

float View::fogAt(float z, Color& color) const {
    return fogAmount(*data, z, color);
}

void ViewRenderer::walk(const View& root) {
    // Resets the stack to a single identity and the colour to white, so nothing carries over from
    // an earlier walk.
    stack_.assign(1, Transform());
    color_ = Color(1, 1, 1, 1);
    visit(root, Angle(), Point(0, 0), 0, nullptr);
}

void ViewRenderer::push(const Transform& given, float clip, const Shape& mask) {
    // Composes the given transform under the current top, then hands the composed result to the
    // renderer.
    stack_.push_back(stack_.back()[given]);
    pushTransform(stack_.back(), clip, mask);
}

void ViewRenderer::pop() {
    stack_.pop_back();
    popTransform();
}

void ViewRenderer::drawOwn(const View::Data& data, const Color& fogColor, float fog) {
    // A shape set takes precedence; when one is present the draw list is ignored entirely.
    if (data.shapes.data) {
        for (const Shape& shape : data.shapes)
            drawShape(shape, stack_.back(), color_, fogColor, fog);
        return;
    }
    static const Shape noMask;
    for (const View::Entry& entry : data.drawList) {
        // Each entry gets its own push and pop, with no clip or mask, so its transform composes
        // under the view's.
        push(entry.where, 0, noMask);
        if (entry.raster)
            drawGlyph(entry, stack_.back(), color_, fogColor, fog);
        else
            drawShape(entry.shape, stack_.back(), color_, fogColor, fog);
        pop();
    }
}

void ViewRenderer::visit(const View& view, const Angle& field, const Point& vanish, float z,
                         const View::Data* fogSource) {
    const View::Data& v = *view.data;
    if (!v.visible)
        return;

    // Restored at the end, so siblings don't inherit this view's tint.
    const Color saved = color_;
    color_ = multiply(color_, v.tint);

    const bool targeted = v.target.data != nullptr;
    if (targeted) {
        pushTarget(v.target);
        // This identity goes onto the local stack only; the renderer is not told through
        // pushTransform.
        if (v.resetTransform)
            stack_.push_back(Transform());
    }

    // The view's own field projects its children, not its own content.
    const bool projected = field.vec.x != 1;
    Angle childField = field;
    Point childVanish = vanish;
    float childZ = z;
    // A view with its own field starts a projection for its children, with the vanishing point
    // mapped through its position and depth -z. Inside an existing projection, depths accumulate:
    // a child at z 3 under depth -10 gets -7.
    if (v.field.vec.x != 1) {
        childField = v.field;
        childVanish = v.position.pointIn(v.vanish);
        childZ = -v.z;
    } else if (projected) {
        childVanish = v.position.pointIn(vanish);
        childZ = v.z + z;
    }

    // The nearest fog-bearing view, this one or an ancestor, supplies fog for projected shapes
    // below.
    if (v.fogDensity != 0)
        fogSource = &v;

    // Under projection, the view's own shapes draw only at negative depth, yet its children are
    // still visited. A projected view without children uses a single push that combines its
    // position with the projection.
    const bool ownDrawn = !projected || childZ < 0;
    const bool solo = projected && ownDrawn && v.children.empty();
    static const Shape noMask;

    if (!solo) {
        push(v.position, v.clip, v.clipShape);
        for (const auto& [key, child] : v.children) {
            // Keys are in descending order, so the first non-positive key ends the behind run.
            if (!(key > 0))
                break;
            visit(child, childField, childVanish, childZ, fogSource);
        }
    }

    if (ownDrawn) {
        Color fogColor(0, 0, 0, 1);
        float fog = 0;
        if (projected) {
            // When not solo, this push composes the projection onto the position pushed above.
            const Transform projection = Perspective::project(childVanish, childField, childZ);
            if (solo)
                push(v.position[projection], v.clip, v.clipShape);
            else
                push(projection, 0, noMask);
            if (fogSource)
                fog = fogAmount(*fogSource, childZ, fogColor);
        }
        drawOwn(v, fogColor, fog);
        if (projected && !solo)
            pop();
    }

    // Non-positive keys draw after the view's own shapes, in front of them.
    for (const auto& [key, child] : v.children) {
        if (key > 0)
            continue;
        visit(child, childField, childVanish, childZ, fogSource);
    }

    // The view's own push, made above or, alone, with its projection.
    pop();

    if (targeted) {
        if (v.resetTransform)
            stack_.pop_back();
        popTarget();
    }
    color_ = saved;
}

} // namespace brisk
