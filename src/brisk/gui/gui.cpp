/*
 * Turns each frame's mouse state into calls on the GUI elements and keeps a GUICursor that maps
 * screen positions into whichever element's space is on top of its transform stack. The GUI owns
 * the root layout and, between frames, the hovered, focused and dragged elements plus the press
 * state (wasHeld, dragArmed, pressPosition, pressTime). Every frame update picks the element under
 * the pointer and follows one of two paths: if a button was already held last frame it continues a
 * drag or a hold, ending with drop or release; otherwise it moves hover, and on a new press moves
 * focus and presses. Every input call goes through dispatch, which bubbles it to the layouts
 * between the element and a stop. The cursor's figure survives from frame to frame: it is drawn at
 * the pointer once the frame's calls have run, and is then reset to the pointer the next frame
 * starts with.
 */
#include "brisk/gui/gui.h"

#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/core/errors.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/element.h"
#include "brisk/player/player.h"

#include <iostream>

namespace brisk {

namespace {

Shape arrowShape(const Color& color, uint32_t drawType, std::initializer_list<Point> points) {
    Shape shape{Material(color)};
    Shape::Piece& piece = shape.add(drawType);
    for (const Point& p : points)
        piece.add(p);
    return shape;
}

// Any element left in the node or below it.
GUIElement* anyElement(const Universe::Domain_Node* node) {
    // The node belongs to the GUIElement domain, so its members are taken as elements; a node's
    // own members come before its children's, depth first.
    if (!node->members.empty())
        return static_cast<GUIElement*>(*node->members.begin());
    for (const Universe::Domain_Node* child : node->children) {
        if (GUIElement* found = anyElement(child))
            return found;
    }
    return nullptr;
}

} // namespace

// The single default entry is the screen-space base, which the destructor pops.
GUICursor::GUICursor() {
    stack_.emplace_back();
}

// No press is in progress, so the press time and position are this frame's and heldTime() is 0.
GUICursor::GUICursor(const Mouse* mouse, float now)
    : pressTime_(now), time_(now), pressPosition_(mouse->position), position_(mouse->position), delta_(mouse->delta),
      sweep_(mouse->sweep) {
    stack_.emplace_back();
}

// During a press, the press position and time come from the frame the press began, so heldTime()
// grows while the button stays down.
GUICursor::GUICursor(const Mouse* mouse, float now, const Point& pressPosition, float pressTime)
    : pressTime_(pressTime), time_(now), pressPosition_(pressPosition), position_(mouse->position),
      delta_(mouse->delta), sweep_(mouse->sweep) {
    stack_.emplace_back();
}

GUICursor::~GUICursor() {
    // This pops the base entry, so the stack must then be empty; any push left without its pop is
    // fatal, and a pop too many is fatal inside pop().
    pop();
    if (!stack_.empty())
        BRISK_FATAL("GUICursor stack was not at equilibrium.");
}

Point GUICursor::position() const {
    // Positions go through the top transform as points; delta() below uses vectorIn, so
    // translation does not apply to it.
    return stack_.back().pointIn(position_);
}

Point GUICursor::delta() const {
    return stack_.back().vectorIn(delta_);
}

Point GUICursor::pressPosition() const {
    return stack_.back().pointIn(pressPosition_);
}

Point GUICursor::sweep(uint32_t i) const {
    if (i >= sweepCount())
        BRISK_FATAL("Sweep index out of bounds.");
    return stack_.back().pointIn(sweep_[i]);
}

void GUICursor::push(const Transform& t) {
    // Composes t inside the current top, so after pushing an element and then its child, queries
    // come out in the child's space.
    stack_.push_back(stack_.back()[t]);
}

void GUICursor::pushElement(const GUIElement* element) {
    push(element->transform());
}

void GUICursor::pushCopy() {
    // Lets a caller add a stack entry that it must pop, without changing the space.
    stack_.push_back(stack_.back());
}

void GUICursor::pop() {
    if (stack_.empty())
        BRISK_FATAL("GUICursor stack exhausted.");
    stack_.pop_back();
}

void GUICursor::setFigure(const Figure& figure, const Transform& t) {
    figure_ = figure;
    figureTransform_ = t;
}

void GUICursor::clearFigure() {
    // An empty figure has no data, and update() then skips drawing the pointer.
    figure_ = Figure(nullptr);
}

GUI::GUI(const ModuleSet& modules)
    : Module(modules), defaultPointer(), dropAcceptedPointer(), dropRefusedPointer(),
      domain(Universe::Domain<GUIElement>(universe->domain(GUIElement::typeID)).node()) {
    // The root must exist before resize(), which sets its view position and aspect.
    root = new GUILayout(universe->createEntity("GUIRoot"));
    // The GUI's own view, for the pointer and drag images, is at depth -1000; the root's view
    // hangs under it at 100.
    view = graphics->view(-1000);
    root->view = view.child(100);
    resize();
    buildPointers();
    std::cout << "GUI is GO." << std::endl;
}

GUI::~GUI() {
    // The root goes first; the loop then destroys every element entity still in the domain,
    // searching again after each removal.
    delete root;
    root = nullptr;
    if (!domain)
        BRISK_FATAL("Cannot operate on null domain!");
    while (GUIElement* left = anyElement(domain))
        universe->destroyEntity(left->entity);
    universe->update();
    // Elements that outlive the module must not reach back into it.
    if (universe->gui == this)
        universe->gui = nullptr;
}

void GUI::buildPointers() {
    // Points are in pixels, relative to the pointer's tip at the origin, with negative y going
    // down the screen.
    const std::initializer_list<Point> arrow = {Point(0, 0), Point(8, -8), Point(4, -8), Point(0, -12)};
    const std::initializer_list<Point> box = {Point(6, -12), Point(6, -22), Point(14, -22), Point(14, -12)};

    // Each pointer is a white filled polygon with a black outline drawn over it.
    defaultPointer.defaults().add(arrowShape(WHITE, Shape::POLYGON, arrow));
    defaultPointer.defaults().add(arrowShape(BLACK, Shape::LOOP, arrow));

    // Both drop pointers start from the arrow and add a box below it; the refused one has a gray
    // box crossed by a line from corner (6, -12) to (14, -22).
    dropAcceptedPointer = defaultPointer.clone(false);
    dropAcceptedPointer.defaults().add(arrowShape(WHITE, Shape::POLYGON, box));
    dropAcceptedPointer.defaults().add(arrowShape(BLACK, Shape::LOOP, box));

    dropRefusedPointer = defaultPointer.clone(false);
    dropRefusedPointer.defaults().add(arrowShape(GRAY, Shape::POLYGON, box));
    Shape crossed = arrowShape(BLACK, Shape::LOOP, box);
    Shape::Piece& line = crossed.add(Shape::LINE);
    line.add(6, -12);
    line.add(14, -22);
    dropRefusedPointer.defaults().add(crossed);
}

void GUI::setInputLevel(int32_t requested) {
    // Gate 0 compares with this frame's level and gate 1 with last frame's; with level 2 and
    // previous 1, a request of 2 opens both, while with the console shown (level 3) it closes gate
    // 0.
    player->inputGate[0] = requested != 0 && requested >= level;
    player->inputGate[1] = requested != 0 && requested >= previousLevel;
}

void GUI::resize() {
    screen = graphics->viewport();
    root->view.set_position(Transform());
    // The aspect is height over width; a 1920 by 1080 viewport gives 0.5625.
    root->aspect = (screen.b.y - screen.a.y) / (screen.b.x - screen.a.x);
    root->resized();
}

void GUI::add(GUIElement* element) {
    // A null view hangs the element under the root's own view at the root's nextDepth.
    root->add(element, screen, View(nullptr), 0);
}

GUICursor GUI::cursorNow() const {
    const float now = clock->time();
    // While a press is in progress the stored press position and time carry over into the new
    // cursor.
    return wasHeld ? GUICursor(mouse, now, pressPosition, pressTime) : GUICursor(mouse, now);
}

void GUI::focus(GUIElement* element) {
    // The drag state is dropped even when the focus stays where it is.
    dragged = nullptr;
    dragArmed = false;
    if (element == focused)
        return;

    GUICursor now = cursorNow();
    GUIElement* old = focused;
    focused = element;
    // Bubbling of the leave and enter calls stops below the common ancestor, so layouts holding
    // both elements see neither call.
    GUIElement* common = commonAncestor(element, old);
    if (old) {
        // A held button passes along with the focus: the old element gets release before
        // focusLost, and the new one gets press after focusGained.
        if (wasHeld)
            dispatch(
                now, old, [](GUIElement* e, GUICursor& c) { e->release(c); }, old->parent, common);
        dispatch(
            now, old, [](GUIElement* e, GUICursor& c) { e->focusLost(c); }, old->parent, common);
    }
    if (element) {
        dispatch(
            now, element, [](GUIElement* e, GUICursor& c) { e->focusGained(c); }, element->parent, common);
        if (wasHeld)
            dispatch(
                now, element, [](GUIElement* e, GUICursor& c) { e->press(c); }, element->parent, common);
    }
}

GUIElement* GUI::commonAncestor(GUIElement* a, GUIElement* b) const {
    if (!a || !b)
        return nullptr;
    auto stepsToRoot = [this](GUIElement* from, int& steps) {
        steps = 0;
        for (GUIElement* p = from; p != root; p = p->parent) {
            if (!p)
                return false;
            ++steps;
        }
        return true;
    };
    // The search starts from the parents, so neither a nor b can be returned.
    GUIElement* pa = a->parent;
    GUIElement* pb = b->parent;
    int na = 0;
    int nb = 0;
    if (!stepsToRoot(pa, na) || !stepsToRoot(pb, nb))
        return nullptr;
    // After the deeper chain is raised to the same depth, both walk up together until they meet;
    // the root is the meeting point at worst.
    for (; na > nb; --na)
        pa = pa->parent;
    for (; nb > na; --nb)
        pb = pb->parent;
    while (pa != pb) {
        pa = pa->parent;
        pb = pb->parent;
    }
    return pa;
}

void GUI::forget(const GUIElement* element) {
    // Clears every reference to the element so that no later frame calls into it.
    if (hovered == element)
        hovered = nullptr;
    if (focused == element)
        focused = nullptr;
    if (dragged == element)
        dragged = nullptr;
}

void GUI::dispatch(GUICursor& cursor, GUIElement* element, const Operation& operation, GUIElement* start,
                   GUIElement* stop) {
    if (!stop)
        stop = root;
    // The element receives the call in its own space.
    cursor.pushElement(element);
    operation(element, cursor);
    cursor.pop();
    // Parents are layouts, so start is cast to one; when start equals stop there is no bubbling,
    // and with the default stop the root itself never receives a bubbled call.
    for (GUILayout* p = static_cast<GUILayout*>(start); p && p != stop; p = p->parent) {
        if (!p->receivesChildEvents())
            continue;
        cursor.pushElement(p);
        operation(p, cursor);
        cursor.pop();
    }
}

void GUI::updateFocused(GUIElement* under) {
    // Saves the pointer figure so the focused element's changes to it can be undone.
    const Figure before = cursor.figure();
    const Transform placed = cursor.figureTransform();
    dispatch(
        cursor, focused, [](GUIElement* e, GUICursor& c) { e->focusUpdate(c); }, focused->parent, root);
    // A focused element may change the pointer only while it is over it.
    if (under != focused)
        cursor.setFigure(before, placed);
}

void GUI::update() {
    previousLevel = level;
    // With level 2 and previousLevel 1 on the first frame of a focus, setInputLevel(2) opens both
    // gates for the GUI's own work.
    level = console->shown ? 3 : focused ? 2 : 1;
    setInputLevel(2);

    const bool held = mouse->left.get_held() || mouse->right.get_held() || mouse->middle.get_held();
    // The figure chosen at the end of last frame is kept across the rebuild, and it overwrites
    // whatever pick set.
    const Figure kept = cursor.figure();
    const float now = clock->time();
    cursor = cursorNow();
    GUIElement* under = root->pick(cursor);
    cursor.setFigure(kept, Transform());
    bool ownDragImage = false;

    // The button was already down last frame: the press continues with a drag or a hold, and ends
    // when the button comes up.
    if (wasHeld) {
        if (dragged) {
            if (!held) {
                // A drop onto nothing or onto the dragged element itself does nothing, and the
                // drop's answer is ignored; either way the drag ends.
                if (under && under != dragged) {
                    cursor.pushElement(under);
                    under->drop(cursor, dragged);
                    cursor.pop();
                }
                dragged = nullptr;
                dragArmed = false;
            } else {
                if (!under) {
                    dropAccepted = false;
                } else if (under == dragged) {
                    // Hovering over the dragged element itself counts as accepted.
                    dropAccepted = true;
                } else {
                    cursor.pushElement(under);
                    dropAccepted = under->dragOver(cursor, dragged);
                    cursor.pop();
                }
                // The drag image is drawn in a fresh child of the GUI view at depth 1, and the
                // cursor works in that child's space; the target is passed only when it accepts.
                View target = view.child(1.0f);
                cursor.push(target.get_position());
                ownDragImage = dragged->dragging(cursor, target, dropAccepted ? under : nullptr);
                cursor.pop();
            }
        } else if (focused) {
            if (held) {
                dispatch(
                    cursor, focused, [](GUIElement* e, GUICursor& c) { e->hold(c); }, focused->parent, root);
                // hold may have taken the focus away.
                if (focused) {
                    cursor.pushElement(focused);
                    // A drag can start only on the first frame of a press that moves in the
                    // focused element's space; dragArmed is cleared either way, so each press gets
                    // one try.
                    if (dragArmed && (cursor.delta().x != 0 || cursor.delta().y != 0)) {
                        if (focused->dragStart(cursor)) {
                            dragged = focused;
                            ownDragImage = true;
                        }
                        dragArmed = false;
                    }
                    cursor.pop();
                }
            } else {
                dispatch(
                    cursor, focused, [](GUIElement* e, GUICursor& c) { e->release(c); }, focused->parent, root);
                dragArmed = false;
                // The button is up in this frame already: a key struck in
                // it, right after the click, reaches the focused element
                // now, or it would be gone by the next frame.
                if (focused)
                    updateFocused(under);
            }
        }
    } else {
        // No press was in progress: the hover may move, with its calls bubbling only below the
        // common ancestor, and otherwise hover bubbles to the root.
        if (under != hovered) {
            GUIElement* old = hovered;
            hovered = under;
            GUIElement* common = commonAncestor(under, old);
            if (old)
                dispatch(
                    cursor, old, [](GUIElement* e, GUICursor& c) { e->hoverLeave(c); }, old->parent, common);
            if (under)
                dispatch(
                    cursor, under, [](GUIElement* e, GUICursor& c) { e->hoverEnter(c); }, under->parent, common);
        } else if (under) {
            dispatch(
                cursor, under, [](GUIElement* e, GUICursor& c) { e->hover(c); }, under->parent, root);
        }

        if (held) {
            // A new press moves the focus to whatever is under the pointer, and to null over empty
            // space; release is not sent here, unlike in focus().
            if (under != focused) {
                GUIElement* old = focused;
                focused = under;
                GUIElement* common = commonAncestor(under, old);
                if (old)
                    dispatch(
                        cursor, old, [](GUIElement* e, GUICursor& c) { e->focusLost(c); }, old->parent, common);
                if (under)
                    dispatch(
                        cursor, under, [](GUIElement* e, GUICursor& c) { e->focusGained(c); }, under->parent, common);
            }
            // The press position is recorded even when nothing is focused.
            pressPosition = mouse->position;
            if (focused) {
                dragArmed = true;
                pressTime = now;
                dispatch(
                    cursor, focused, [](GUIElement* e, GUICursor& c) { e->press(c); }, focused->parent, root);
            }
        } else if (focused) {
            updateFocused(under);
        }
    }
    wasHeld = held;

    // Draws whatever this frame's calls left as the figure, at the pointer's screen position and
    // scaled so that one figure unit is one pixel.
    if (cursor.figure().data) {
        const Transform at(cursor.screenPosition(), Angle(), Scale(graphics->get_pixel()));
        view.drawFigure(cursor.figure(), at[cursor.figureTransform()], -1.0f, 0);
    }

    // Sets the figure the next frame starts with: nothing while the dragged element draws its own
    // image, a drop pointer during any other drag, otherwise the arrow.
    if (dragged) {
        if (ownDragImage)
            cursor.clearFigure();
        else
            cursor.setFigure(dropAccepted ? dropAcceptedPointer : dropRefusedPointer, Transform());
    } else {
        cursor.setFigure(defaultPointer, Transform());
    }

    if (!domain)
        BRISK_FATAL("Cannot operate on null domain!");
    // Every element updates after all the input dispatch.
    Universe::Domain<GUIElement>(domain).forEach(&GUIElement::update);
    // The phases after the GUI see input at level 3, so both gates are open unless the console was
    // shown this frame or last frame.
    setInputLevel(3);
}

} // namespace brisk
