#pragma once
// GUI elements and layouts. An element is a universe aspect over one
// rectangle of its parent layout; its local space runs from -1 to 1 across
// and from -aspect to aspect up, and its view hangs under the parent's view,
// placed by the local-to-parent transform. The GUI module calls the input
// operations with the cursor in the element's space. Main thread only.

#include "brisk/geometry/2d.h"
#include "brisk/graphics/view.h"
#include "brisk/universe/universe.h"

#include <list>

namespace brisk {

class GUI;
class GUICursor;
class GUILayout;

class GUIElement : public Universe::Aspect {
public:
    static TypeID typeID;
    // Every widget and editor reports the element's type.
    TypeID type() const override { return typeID; }

    explicit GUIElement(Universe::Entity* owner);
    // Made by a reader: on a new anonymous entity, without view data.
    explicit GUIElement(Universe* universe);
    ~GUIElement() override;

    // After the rectangle, aspect or transform changed.
    virtual void resized() {}
    // Every frame, after the GUI's dispatch.
    virtual void update() {}
    virtual void focusGained(GUICursor&) {}
    // Every frame on the focused element while no button is held; the
    // keyboard is read here.
    virtual void focusUpdate(GUICursor&) {}
    virtual void focusLost(GUICursor&) {}
    virtual void hoverEnter(GUICursor&) {}
    virtual void hover(GUICursor&) {}
    virtual void hoverLeave(GUICursor&) {}
    virtual void press(GUICursor&) {}
    virtual void hold(GUICursor&) {}
    virtual void release(GUICursor&) {}
    // True makes this the dragged element.
    virtual bool dragStart(GUICursor&) { return false; }
    // True: this element would accept the drop.
    virtual bool dragOver(GUICursor&, GUIElement*) { return false; }
    virtual bool drop(GUICursor&, GUIElement*) { return false; }
    // True: the element drew its own drag image into drawTarget, and the
    // pointer is hidden.
    virtual bool dragging(GUICursor&, View drawTarget, GUIElement* target);
    virtual GUIElement* pick(GUICursor& cursor);
    virtual bool hitTest(GUICursor& cursor);

    // r is in the parent's space, a its lower-left corner.
    void setRect(const Rectangle& r);
    void setTransform(const Transform& t, float newAspect);
    // Local space to screen space.
    Transform transform() const;
    // One window pixel in local units.
    float pixelSize() const;
    // Left and bottom edges inside, right and top outside.
    bool contains(const Point& p) const;
    // A layout answers for its descendants too.
    virtual bool isFocused() const;
    virtual bool isHovered() const;
    virtual bool isDragged() const;
    void focus();
    GUI* gui() const;

    float aspect = 1;
    View view;
    GUILayout* parent = nullptr;
};

class GUILayout : public GUIElement {
public:
    explicit GUILayout(Universe::Entity* owner);
    // Destroys the children's entities.
    ~GUILayout() override;

    // Children keep their horizontal placement and stretch vertically.
    void resized() override;
    // The front-most child that answers, else the layout's own hit test.
    GUIElement* pick(GUICursor& cursor) override;
    // A plain layout is never picked itself.
    bool hitTest(GUICursor&) override { return false; }
    // True: every input operation dispatched to a descendant reaches this
    // layout too, in its own space, after the descendant.
    virtual bool receivesChildEvents() { return false; }
    // Where the children's rectangles lie in the layout's space: a layout
    // that hangs its children under a moving view of its own says so here.
    virtual Transform childPlacement() const { return Transform(); }

    // An empty under hangs the element's view under the layout's own view at
    // nextDepth. Adding a child again only moves it.
    void add(GUIElement* element, const Rectangle& r, View under, float depth);
    // Over the whole layout.
    void add(GUIElement* element);
    // Also when the element goes away.
    virtual void remove(GUIElement* element);

    bool isFocused() const override;
    bool isHovered() const override;
    bool isDragged() const override;

    std::list<GUIElement*> children;
    float nextDepth = -1;
    float lastAspect = 1;
};

} // namespace brisk
