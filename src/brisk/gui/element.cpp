/*
 * Makes GUI elements as universe aspects placed by views. An element's view position maps local x
 * from -1 to 1 and y from -aspect to aspect onto its rectangle in the parent's space. GUILayout
 * keeps a list of children, hangs their views under its own at decreasing depths, rescales them
 * vertically when its aspect changes, and picks the most recently added child first. Destroying an
 * element unlinks it from its parent and the GUI; destroying a layout also destroys its children's
 * entities.
 */
#include "brisk/gui/element.h"

#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/reflect/register.h"
#include "brisk/reflect/serialbuffer.h"

#include <algorithm>
#include <vector>

namespace brisk {

TypeID GUIElement::typeID;

namespace {

// Used when deserializing; calls readFailure when the reader lacks a universe.
Reflected* createElement(Deserializer* reader) {
    if (!reader || !reader->context() || !reader->context()->universe)
        readFailure("Universe objects cannot be read without a universe.");
    return new GUIElement(reader->context()->universe);
}

// Runs at static initialization and enters the class with Universe::Aspect as its parent.
const bool registered = [] {
    registered::Class<GUIElement> element("GUIElement", "A possibly interactive onscreen element.", 1, &createElement);
    element.addParent(&Universe::Aspect::typeID);
    registered::enter(element);
    return true;
}();

} // namespace

GUIElement::GUIElement(Universe::Entity* owner) : Aspect(owner) {}

// This constructor leaves the view without data until a layout's add gives it one.
GUIElement::GUIElement(Universe* universe) : Aspect(universe), view(nullptr) {}

// Unlinks itself so the parent's list and the GUI don't keep a pointer to it.
GUIElement::~GUIElement() {
    if (parent)
        parent->remove(this);
    if (GUI* owner = gui())
        owner->forget(this);
}

GUI* GUIElement::gui() const {
    return entity->universe->gui;
}

bool GUIElement::dragging(GUICursor&, View, GUIElement*) {
    return false;
}

GUIElement* GUIElement::pick(GUICursor& cursor) {
    return hitTest(cursor) ? this : nullptr;
}

bool GUIElement::hitTest(GUICursor& cursor) {
    return contains(cursor.position());
}

// Example: (-1, -0.5) to (3, 1.5) gives centre (1, 0.5), scale 2 and aspect 0.5. A zero width
// divides by zero, and the view must already have data.
void GUIElement::setRect(const Rectangle& r) {
    const float width = r.b.x - r.a.x;
    const float height = r.b.y - r.a.y;
    const Point centre = (r.a + r.b) * 0.5f;
    view.set_position(Transform(centre, Angle(), Scale(width * 0.5f)));
    aspect = height / width;
    resized();
}

void GUIElement::setTransform(const Transform& t, float newAspect) {
    view.set_position(t);
    aspect = newAspect;
    resized();
}

Transform GUIElement::transform() const {
    const Transform& own = view.data ? view.get_position() : Transform();
    // Recursive up to the root, with the parent's childPlacement applied between the parent and
    // this element.
    return parent ? parent->transform()[parent->childPlacement()[own]] : own;
}

float GUIElement::pixelSize() const {
    // One screen pixel measured in this element's local units.
    return entity->universe->graphics->get_pixel() / transform().s.scale;
}

bool GUIElement::contains(const Point& p) const {
    return p.x >= -1 && p.x < 1 && p.y >= -aspect && p.y < aspect;
}

bool GUIElement::isFocused() const {
    const GUI* owner = gui();
    return owner && owner->focused == this;
}

bool GUIElement::isHovered() const {
    const GUI* owner = gui();
    return owner && owner->hovered == this;
}

bool GUIElement::isDragged() const {
    const GUI* owner = gui();
    return owner && owner->dragged == this;
}

void GUIElement::focus() {
    gui()->focus(this);
}

GUILayout::GUILayout(Universe::Entity* owner) : GUIElement(owner) {}

GUILayout::~GUILayout() {
    // The list is copied and cleared, and each parent is nulled first, so no child's destructor
    // calls remove on this layout.
    const std::vector<GUIElement*> held(children.begin(), children.end());
    children.clear();
    for (GUIElement* child : held) {
        child->parent = nullptr;
        entity->universe->destroyEntity(child->entity);
    }
}

void GUILayout::resized() {
    // Example: lastAspect 0.5 becoming 1 gives a ratio of 2, doubling each child's y and aspect;
    // the first call only records the aspect.
    if (lastAspect != 0) {
        const float ratio = aspect / lastAspect;
        for (GUIElement* child : children) {
            child->view.get_position().t.y *= ratio;
            child->aspect *= ratio;
            child->resized();
        }
    }
    lastAspect = aspect;
}

GUIElement* GUILayout::pick(GUICursor& cursor) {
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        // Puts the cursor into the child's space for its pick; popped before any return.
        cursor.push((*child)->view.get_position());
        GUIElement* picked = (*child)->pick(cursor);
        cursor.pop();
        if (picked)
            return picked;
    }
    return hitTest(cursor) ? this : nullptr;
}

void GUILayout::add(GUIElement* element, const Rectangle& r, View under, float depth) {
    float decrement = 0;
    // With no target view, the element goes under this view at nextDepth, which then drops by 1,
    // so each later element lands in front.
    if (!under.data) {
        under = view;
        depth = nextDepth;
        decrement = 1;
    }
    if (element->parent == this) {
        // For an element already here, its view is attached only when exactly one of the two views
        // has data; the rectangle is always reapplied.
        if (static_cast<bool>(under.data) != static_cast<bool>(element->view.data)) {
            if (element->view.data)
                under.addChild(element->view, depth);
            else
                element->view = under.child(depth);
            nextDepth -= decrement;
        }
    } else {
        if (element->parent)
            element->parent->remove(element);
        element->parent = this;
        children.push_back(element);
        if (element->view.data)
            under.addChild(element->view, depth);
        else
            element->view = under.child(depth);
        nextDepth -= decrement;
    }
    element->setRect(r);
}

void GUILayout::add(GUIElement* element) {
    add(element, Rectangle(Point(-1, -aspect), Point(1, aspect)), View(nullptr), 0);
}

void GUILayout::remove(GUIElement* element) {
    children.remove(element);
    element->parent = nullptr;
    // Detaches the view only when both views have data.
    if (element->view.data && view.data)
        view.removeChild(element->view);
}

bool GUILayout::isFocused() const {
    // Also true when any child's own isFocused reports focus.
    return GUIElement::isFocused() ||
           std::any_of(children.begin(), children.end(), [](const GUIElement* c) { return c->isFocused(); });
}

bool GUILayout::isHovered() const {
    return GUIElement::isHovered() ||
           std::any_of(children.begin(), children.end(), [](const GUIElement* c) { return c->isHovered(); });
}

bool GUILayout::isDragged() const {
    return GUIElement::isDragged() ||
           std::any_of(children.begin(), children.end(), [](const GUIElement* c) { return c->isDragged(); });
}

} // namespace brisk
