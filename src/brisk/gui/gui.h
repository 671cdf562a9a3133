#pragma once
// The GUI module: an immediate traversal GUI with no event queue of its own.
// Each frame it sets the input level, builds a cursor from the mouse, picks
// the element under the pointer from the root layout, turns button and
// pointer changes into hover, focus, press, hold, release and drag-and-drop
// calls (bubbling to the layouts that ask for their children's events),
// draws the pointer figure and updates every element. Main thread only.

#include "brisk/core/module.h"
#include "brisk/geometry/2d.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/view.h"
#include "brisk/universe/universe.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace brisk {

class GUIElement;
class GUILayout;

// The theme every widget of the kit shares, lit from the upper left. The
// second set is the first with its components rotated.
const Color GUI_HIGHLIGHT(0.772f, 0.898f, 0.875f);
const Color GUI_FACE(0.617f, 0.659f, 0.682f);
const Color GUI_SHADOW(0.462f, 0.443f, 0.498f);
const Color GUI_HIGHLIGHT_2(0.898f, 0.875f, 0.772f);
const Color GUI_FACE_2(0.659f, 0.682f, 0.617f);
const Color GUI_SHADOW_2(0.443f, 0.498f, 0.462f);

// One frame's pointer, seen from whichever element's space is on top of its
// stack. The base entry is screen space; every push must be matched by a pop
// before the cursor goes.
class GUICursor {
public:
    GUICursor();
    GUICursor(const Mouse* mouse, float now);
    GUICursor(const Mouse* mouse, float now, const Point& pressPosition, float pressTime);
    GUICursor(const GUICursor&) = default;
    GUICursor& operator=(const GUICursor&) = default;
    ~GUICursor();

    Point position() const;
    Point delta() const;
    Point pressPosition() const;
    Point sweep(uint32_t i) const;
    uint32_t sweepCount() const { return static_cast<uint32_t>(sweep_.size()); }
    float time() const { return time_; }
    float pressTime() const { return pressTime_; }
    // 0 while no button is held.
    float heldTime() const { return time_ - pressTime_; }

    // t places a child space inside the space on top.
    void push(const Transform& t);
    void pushElement(const GUIElement* element);
    void pushCopy();
    void pop();
    uint32_t depth() const { return static_cast<uint32_t>(stack_.size()); }

    // The figure drawn at the pointer at the end of the frame, placed in
    // pixels relative to the pointer; an empty figure draws nothing.
    void setFigure(const Figure& figure, const Transform& t);
    void clearFigure();
    const Figure& figure() const { return figure_; }
    const Transform& figureTransform() const { return figureTransform_; }
    Point screenPosition() const { return position_; }

private:
    std::deque<Transform> stack_;
    float pressTime_ = 0;
    float time_ = 0;
    Point pressPosition_;
    Point position_;
    Point delta_;
    std::vector<Point> sweep_;
    Figure figure_{nullptr};
    Transform figureTransform_;
};

class GUI : public Module {
public:
    // One of the element's input operations, called with the cursor in the
    // element's own space.
    using Operation = std::function<void(GUIElement*, GUICursor&)>;

    explicit GUI(const ModuleSet& modules);
    ~GUI() override;
    GUI(const GUI&) = delete;
    GUI& operator=(const GUI&) = delete;

    void update() override;
    // Opens or closes the player's input gate for the phases that follow: a
    // phase sees input when its level is at least the GUI's, this frame and
    // last frame alike. Level 0 sees nothing.
    void setInputLevel(int32_t requested);
    // Fits the root layout to the graphics viewport.
    void resize();
    // Over the whole screen in the root layout.
    void add(GUIElement* element);
    // Null takes the focus away.
    void focus(GUIElement* element);
    // The innermost layout holding both, never either of them; null when
    // either is null or outside the root's tree.
    GUIElement* commonAncestor(GUIElement* a, GUIElement* b) const;
    void forget(const GUIElement* element);
    // Calls the operation on the element, then on every layout from start
    // up to (not including) stop that receives its children's events; a
    // null stop is the root.
    void dispatch(GUICursor& cursor, GUIElement* element, const Operation& operation, GUIElement* start,
                  GUIElement* stop);
    // The focused element's frame of keys, with the pointer over `under`.
    void updateFocused(GUIElement* under);

    Figure defaultPointer;
    Figure dropAcceptedPointer;
    Figure dropRefusedPointer;
    Universe::Domain_Node* domain = nullptr;
    GUILayout* root = nullptr;
    Rectangle screen;
    Point pressPosition;
    GUICursor cursor;
    View view{nullptr};
    GUIElement* hovered = nullptr;
    GUIElement* focused = nullptr;
    GUIElement* dragged = nullptr;
    float pressTime = 0;
    bool wasHeld = false;
    bool dragArmed = false;
    bool dropAccepted = false;
    // 3 while the console is shown, else 2 while an element has the focus,
    // else 1.
    int32_t level = 1;
    int32_t previousLevel = 1;

private:
    GUICursor cursorNow() const;
    void buildPointers();
};

} // namespace brisk
