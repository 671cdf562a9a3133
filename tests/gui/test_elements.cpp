// Elements and layouts: placing, depths, rescaling, picking, the reflected
// type, and the figure graphic aspect the kit draws with.

#include "gui_support.h"

#include "brisk/gui/graphic_figure.h"
#include "brisk/gui/kit/button.h"
#include "brisk/gui/kit/field.h"
#include "brisk/gui/kit/filler.h"
#include "brisk/gui/kit/grid.h"
#include "brisk/gui/kit/select_box.h"
#include "brisk/gui/kit/slider.h"
#include "brisk/gui/kit/table.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace brisk;
using gui_testing::GUIModules;

namespace {

// The depth keys of the view's children, in drawing order.
std::vector<float> depths(const View& view) {
    // Only the depth keys are kept, in the container's own order, so a test can check both which
    // depths were handed out and how they are ordered.
    std::vector<float> keys;
    for (const auto& [depth, child] : view.data->children)
        keys.push_back(depth);
    return keys;
}

// Counts its resized calls, so a test can see that a child is refitted once per add, including
// when it is added again.
class Counted : public GUIElement {
public:
    using GUIElement::GUIElement;
    void resized() override { ++resizes; }
    int resizes = 0;
};

// Each child gets rectangle (-1,-0.5) to (0.5,0.5): centre (-0.25,0), half-width 0.75 as scale,
// and aspect height/width = 1/1.5. Each add takes nextDepth and lowers it by one.
TEST_F(GUIModules, ThreeChildrenHangAtFallingDepths) {
    GUILayout layout(entity());
    Counted* children[3];
    for (Counted*& child : children) {
        child = new Counted(entity());
        layout.add(child, Rectangle(Point(-1, -0.5f), Point(0.5f, 0.5f)), View(nullptr), 0);
    }
    EXPECT_EQ(depths(layout.view), (std::vector<float>{-1, -2, -3}));
    EXPECT_EQ(layout.nextDepth, -4);
    EXPECT_EQ(children[2]->view.get_position().t, Point(-0.25f, 0));
    EXPECT_EQ(children[2]->view.get_position().s.scale, 0.75f);
    EXPECT_FLOAT_EQ(children[2]->aspect, 1 / 1.5f);

    // All three children cover the same box, so a default-built cursor picks the one added last,
    // at depth -3.
    GUICursor cursor;
    EXPECT_EQ(layout.pick(cursor), children[2]);

    // Adding a child that is already there again moves it to the front of the list and places it
    // anew. It keeps its depth and takes no new one, so nextDepth stays -4. Its new centre is
    // (0.5,0.25).
    layout.add(children[0], Rectangle(Point(0, 0), Point(1, 0.5f)), View(nullptr), 0);
    EXPECT_EQ(layout.children.size(), 3u);
    EXPECT_EQ(layout.children.front(), children[0]);
    EXPECT_EQ(layout.nextDepth, -4);
    EXPECT_EQ(depths(layout.view), (std::vector<float>{-1, -2, -3}));
    EXPECT_EQ(children[0]->view.get_position().t, Point(0.5f, 0.25f));
    EXPECT_EQ(children[0]->resizes, 2);
}

TEST_F(GUIModules, PickingFindsTheFrontMostChildOrNothing) {
    GUILayout layout(entity());
    auto* left = new GUIElement(entity());
    auto* right = new GUIElement(entity());
    layout.add(left, Rectangle(Point(-1, -1), Point(0, 1)), View(nullptr), 0);
    layout.add(right, Rectangle(Point(0, -1), Point(1, 1)), View(nullptr), 0);
    struct Case {
        Point at;
        GUIElement* picked;
    };
    // Left and bottom edges are inside, right and top edges outside.
    for (const Case& c : {Case{Point(-0.5f, 0), left}, Case{Point(0, 0), right}, Case{Point(-1, -1), left},
                          Case{Point(1, 0), nullptr}, Case{Point(-0.5f, 1), nullptr}}) {
        pointAt(c.at);
        // The player samples the pointer just set, so that the cursor built next reads it.
        player->update();
        GUICursor cursor(rig.modules.mouse, 0);
        EXPECT_EQ(layout.pick(cursor), c.picked) << c.at.x << "," << c.at.y;
    }
}

// The layout's rectangle is 2 by 1, so its aspect is 0.5. At aspect 1 the child's y values are
// stretched by 1/0.5: 0.1..0.3 becomes 0.2..0.6, giving centre 0.4 and aspect 0.4. x stays 0..1,
// centre 0.5.
TEST_F(GUIModules, ALayoutStretchesItsChildrenWithItsAspect) {
    GUILayout layout(entity());
    layout.setRect(Rectangle(Point(-1, -0.5f), Point(1, 0.5f)));
    auto* child = new GUIElement(entity());
    layout.add(child, Rectangle(Point(0, 0.1f), Point(1, 0.3f)), View(nullptr), 0);
    layout.setTransform(Transform(), 1.0f);
    EXPECT_FLOAT_EQ(child->view.get_position().t.y, 0.4f);
    EXPECT_FLOAT_EQ(child->aspect, 0.4f);
    EXPECT_EQ(child->view.get_position().t.x, 0.5f);

    // With lastAspect cleared to 0, the call only records 2.0 and leaves the child's aspect at
    // 0.4.
    layout.lastAspect = 0;
    layout.setTransform(Transform(), 2.0f);
    EXPECT_FLOAT_EQ(child->aspect, 0.4f);
    EXPECT_EQ(layout.lastAspect, 2.0f);
}

TEST_F(GUIModules, ALayoutTakesItsSubtreeWithIt) {
    auto* layout = new GUILayout(entity());
    auto* inner = new GUILayout(entity());
    auto* leaf = new GUIElement(entity());
    layout->add(inner);
    inner->add(leaf);
    // Destroying the outer layout's entity also takes the inner layout's and the leaf's entities,
    // three in all.
    const size_t before = universe()->entities().size();
    universe()->destroyEntity(layout->entity);
    EXPECT_EQ(universe()->entities().size(), before - 3);
}

TEST_F(GUIModules, WorldTransformAndPixelSizeGoThroughTheParents) {
    GUILayout layout(entity());
    layout.setRect(Rectangle(Point(0, 0), Point(1, 0.5f)));
    auto* child = new GUIElement(entity());
    layout.add(child, Rectangle(Point(-1, -0.5f), Point(0, 0.5f)), View(nullptr), 0);
    EXPECT_EQ(child->transform().pointOut(Point(0, 0)), Point(0.25f, 0.25f));
    EXPECT_FLOAT_EQ(child->pixelSize(), 0.01f / 0.25f);
}

// A layout that hangs its children under a view of its own, scaled by 2 and
// moved by (0.5, 0), says so; its children's transforms go through it.
class Scrolled : public GUILayout {
public:
    using GUILayout::GUILayout;
    Transform childPlacement() const override { return Transform(Point(0.5f, 0), Angle(), Scale(2)); }
};

TEST_F(GUIModules, ChildrenPlacedUnderAMovingViewFollowIt) {
    Scrolled layout(entity());
    layout.setRect(Rectangle(Point(0, 0), Point(1, 0.5f)));
    auto* child = new GUIElement(entity());
    layout.add(child, Rectangle(Point(-1, -0.5f), Point(0, 0.5f)), View(nullptr), 0);
    // The child's centre, (-0.5, 0) of the layout's child space, is (-0.5, 0)
    // of the layout's own space, a quarter across the layout.
    EXPECT_EQ(child->transform().pointOut(Point(0, 0)), Point(0.25f, 0.25f));
    // Layout 0.5 × child placement 2 × child 0.5 gives a scale of 0.5, so one pixel is 0.02 local
    // units.
    EXPECT_FLOAT_EQ(child->pixelSize(), 0.01f / 0.5f);
}

// Every widget reports the element's type; one made by a reader has no view.
TEST_F(GUIModules, EveryElementIsOfTheElementType) {
    GUIButton button(entity());
    GUISlider slider(entity(), 0);
    GUIGrid grid(entity(), 1, 1);
    EXPECT_EQ(button.type().name(), "GUIElement");
    EXPECT_EQ(slider.type(), GUIElement::typeID);
    EXPECT_EQ(grid.type(), GUIElement::typeID);

    // Built from the universe rather than an entity. The unique_ptr owns it, so it is removed from
    // the layout before it is freed.
    std::unique_ptr<GUIElement> made(static_cast<GUIElement*>(new GUIElement(universe())));
    EXPECT_FALSE(made->view.data);
    GUILayout layout(entity());
    layout.add(made.get());
    ASSERT_TRUE(made->view.data);
    // The first add to a fresh layout takes depth -1.
    EXPECT_EQ(depths(layout.view), std::vector<float>{-1});
    layout.remove(made.get());
    EXPECT_TRUE(layout.view.data->children.empty());
}

TEST_F(GUIModules, AFigureAspectDrawsEachFrameWhileVisible) {
    View target;
    Figure figure;
    Shape box{Material(RED)};
    box.buildRectangle(0, 0, 1, 1);
    figure.defaults().add(box);
    // Both figures draw into the same target view, with front at depth -1 and back at depth 2.
    auto* front = new GraphicFigure(entity(), Figure::State(figure), target, Transform(), -1);
    auto* back = new GraphicFigure(entity(), Figure::State(figure), target, Transform(Point(1, 0)), 2);
    // Registers the two new aspects before they are drawn.
    universe()->update();
    front->draw();
    back->draw();
    // Front was drawn first, yet back at depth 2 comes first: the view orders by depth, not by the
    // order of draw calls.
    EXPECT_EQ(depths(target), (std::vector<float>{2, -1}));

    // Clearing the target first means the check below sees only what an invisible draw adds, which
    // is nothing.
    target.clear();
    front->visible = false;
    front->draw();
    EXPECT_TRUE(target.data->children.empty());
    EXPECT_EQ(front->type(), Graphic::typeID);
}

} // namespace
