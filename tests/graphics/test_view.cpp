// The draw tree: building and clearing views, fog, figure expansion, and
// the walk every renderer makes over a tree, watched by a renderer that
// records what it is asked to do.

#include "brisk/graphics/view.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace brisk;
using testing_support::expectFatal;

namespace {

// Fatal errors raised by the draw tree are expected to name this source file.
constexpr const char* kSource = "src/brisk/graphics/view.cpp";

// Names shapes by the red of their colour (r = n / 100 for shape n).
Shape named(int n) {
    // Red carries the name, so the green and alpha the recorder prints come from the colour passed
    // in, not from the shape.
    Shape shape{Material(Color(static_cast<float>(n) / 100.0f, 0, 0, 1))};
    shape.buildRectangle(0, 0, 1, 1);
    return shape;
}

int nameOf(const Shape& shape) {
    // Rounding undoes float error: 0.21f × 100 comes out near 21 but not exactly on it.
    return static_cast<int>(std::lround(shape.get_color().r * 100));
}

std::string format(float v) {
    std::ostringstream text;
    // Default stream formatting keeps six significant digits, so 2/6 prints as 0.333333.
    text << v;
    return text.str();
}

// To four decimals: projections are computed from rounded sines and cosines.
std::string rounded(float v) {
    // Adding 0.0f turns a negative zero into zero, so a value like -0.00001 prints as 0 rather
    // than -0.
    return format(std::round(v * 1e4f) / 1e4f + 0.0f);
}

// One line per call: "draw <n> s<scale> t<x>,<y> c<r,g,b,a of the colour> f<fog>",
// "push c<clip> m<mask>", "pop", "target", "untarget".
class Recorder : public ViewRenderer {
public:
    // Every call in the order made, in the line formats above.
    std::vector<std::string> calls;
    // Shape names in draw order only.
    std::vector<int> drawn;

protected:
    void pushTransform(const Transform& top, float clip, const Shape& mask) override {
        // No translation is recorded for a push; the scale is the accumulated one, and mask
        // appears only when the mask shape has data.
        calls.push_back("push s" + format(top.s.scale) + " c" + format(clip) + (mask.data ? " mask" : ""));
    }
    void popTransform() override { calls.push_back("pop"); }
    void drawShape(const Shape& shape, const Transform& top, const Color& color, const Color& fogColor,
                   float fogAmount) override {
        drawn.push_back(nameOf(shape));
        // Only green and alpha of the passed colour are recorded, the channels the tints in these
        // tests change.
        std::string line = "draw " + std::to_string(nameOf(shape)) + " s" + format(top.s.scale) + " t" +
                           rounded(top.t.x) + "," + rounded(top.t.y) + " c" + format(color.g) + "," + format(color.a);
        // Fog appears only when its amount is non-zero, printed with the fog colour's blue.
        if (fogAmount != 0)
            line += " f" + format(fogAmount) + "," + format(fogColor.b);
        calls.push_back(line);
    }
    void pushTarget(const Image&) override { calls.push_back("target"); }
    void popTarget() override { calls.push_back("untarget"); }
};

std::vector<int> drawOrder(const View& root) {
    Recorder recorder;
    recorder.walk(root);
    return recorder.drawn;
}

// Keys come out in map order, which the tests expect from the greatest depth down, duplicates
// included.
std::vector<float> keys(const View& view) {
    std::vector<float> result;
    for (const auto& [key, child] : view.data->children)
        result.push_back(key);
    return result;
}

TEST(ViewTree, ChildrenAtEqualDepthsKeepTheirOrderAroundTheOwnShapes) {
    View root;
    root.add(named(1), Transform());
    // Each child(depth) call makes a new child, so depth 0 ends up with three. Positive depths are
    // drawn before the own shapes, depth 0 and below after, equal depths in the order made: 40,
    // 20, 21, then 1, 2, then 10, 11, 12, 30.
    for (const auto& [depth, name] :
         std::vector<std::pair<float, int>>{{0, 10}, {0.5f, 20}, {0, 11}, {-1, 30}, {0.5f, 21}, {2, 40}, {0, 12}}) {
        root.child(depth).add(named(name), Transform());
    }
    root.add(named(2), Transform());
    EXPECT_EQ(drawOrder(root), (std::vector<int>{40, 20, 21, 1, 2, 10, 11, 12, 30}));
    EXPECT_EQ(keys(root), (std::vector<float>{2, 0.5f, 0.5f, 0, 0, 0, -1}));
}

TEST(ViewTree, ASetWithDataIsDrawnInsteadOfTheDrawList) {
    View view;
    view.add(named(1), Transform());
    EXPECT_EQ(drawOrder(view), std::vector<int>{1});

    // A default ShapeSet has data but no shapes, so it hides the draw list and nothing is drawn.
    view.setShapes(ShapeSet());
    EXPECT_TRUE(drawOrder(view).empty());

    ShapeSet set;
    set.add(named(2));
    set.add(named(3));
    view.setShapes(set);
    EXPECT_EQ(drawOrder(view), (std::vector<int>{2, 3}));
}

TEST(ViewTree, ChildWithContentReturnsThePlacedChild) {
    View root;
    View content;
    content.add(named(5), Transform());
    // The returned view is a new one placed at depth 0.25 with z -2, holding content as its only
    // child at key 0.
    const View placed = root.child(content, Transform(Point(3, 4)), 0.25f, -2);
    EXPECT_FALSE(placed == content);
    EXPECT_EQ(placed.get_position().t, Point(3, 4));
    EXPECT_EQ(placed.get_z(), -2);
    ASSERT_EQ(placed.data->children.size(), 1u);
    EXPECT_EQ(placed.data->children.begin()->first, 0);
    EXPECT_TRUE(placed.data->children.begin()->second == content);
    EXPECT_EQ(keys(root), std::vector<float>{0.25f});
}

TEST(ViewTree, RemoveChildTakesTheFirstEntrySharingTheData) {
    View root;
    View child;
    root.addChild(child, 1);
    root.addChild(child, 1);
    root.child(0);
    // Of the two entries at key 1 sharing child's data, only the first goes; a new View sharing
    // nothing removes none.
    root.removeChild(child);
    EXPECT_EQ(keys(root), (std::vector<float>{1, 0}));
    root.removeChild(View());
    EXPECT_EQ(root.data->children.size(), 2u);
}

TEST(ViewTree, AMovedChildGoesAfterTheChildrenAlreadyAtItsDepth) {
    View root;
    View moved = root.child(1);
    moved.add(named(1), Transform());
    root.child(1).add(named(2), Transform());
    root.child(2).add(named(3), Transform());

    // Where a child made now at that depth would go, kept or changed.
    ASSERT_TRUE(root.moveChild(moved, 1));
    EXPECT_EQ(drawOrder(root), (std::vector<int>{3, 2, 1}));
    ASSERT_TRUE(root.moveChild(moved, 2));
    EXPECT_EQ(keys(root), (std::vector<float>{2, 2, 1}));
    // Moving to depth 2 puts moved after 3, the child already there, so 3 is drawn before 1.
    EXPECT_EQ(drawOrder(root), (std::vector<int>{3, 1, 2}));

    // Not a child: nothing moves.
    EXPECT_FALSE(root.moveChild(View(), 0));
    // A null handle is no child either.
    EXPECT_FALSE(root.moveChild(View(nullptr), 0));
    EXPECT_EQ(drawOrder(root), (std::vector<int>{3, 1, 2}));
}

TEST(ViewTree, ClearKeepsChildrenHeldElsewhereAndEmptiesThemUnlessPersistent) {
    View root;
    root.add(named(1), Transform());
    root.setShapes(ShapeSet());
    root.get_position() = Transform(Point(1, 1));
    root.set_alpha(0.5f);

    View held = root.child(0.5f);
    held.add(named(2), Transform());
    View grandchild = held.child(0);
    grandchild.add(named(3), Transform());

    View kept = root.child(-1);
    kept.persistent(true);
    kept.add(named(4), Transform());

    root.child(0).add(named(5), Transform());

    // Dropping this handle leaves held's children map as the grandchild's only holder, so clear
    // can let it go.
    grandchild = View(nullptr);
    // Children neither held elsewhere nor persistent, such as the one drawing 5, are removed; held
    // stays but is emptied.
    root.clear();

    EXPECT_FALSE(root.data->shapes.data);
    EXPECT_TRUE(root.data->drawList.empty());
    // Position and alpha survive clear; only content and children change.
    EXPECT_EQ(root.get_position().t, Point(1, 1));
    EXPECT_EQ(root.get_alpha(), 0.5f);
    ASSERT_EQ(keys(root), (std::vector<float>{0.5f, -1}));
    EXPECT_TRUE(root.data->children.begin()->second == held);
    EXPECT_TRUE(held.data->drawList.empty());
    // The grandchild was held by nothing else: gone.
    EXPECT_TRUE(held.data->children.empty());
    // The persistent child keeps its draw list, so 4 is all that is drawn.
    EXPECT_EQ(drawOrder(root), std::vector<int>{4});
}

TEST(ViewTree, FogFromTenToTwentyReachesItsAmountAtTwenty) {
    View view;
    Color color;
    // With no fog set the amount is 0 at any depth.
    EXPECT_EQ(view.fogAt(-20, color), 0.0f);

    view.fog(Color(0, 0, 1, 1), 10, 20, 0.995f);
    // Depth is given as a negative z: at -20, the end, the amount reaches P and the colour is set
    // to the fog's.
    EXPECT_NEAR(view.fogAt(-20, color), 0.995f, 1e-5f);
    EXPECT_EQ(color, Color(0, 0, 1, 1));
    color = Color(1, 1, 1, 1);
    EXPECT_EQ(view.fogAt(-10, color), 0.0f);
    EXPECT_EQ(view.fogAt(-5, color), 0.0f);
    EXPECT_EQ(color, Color(1, 1, 1, 1));
    // The values fit 1 - (1 - P)^t with t = (-z - 10) / 10: at -15, t = 0.5 gives 1 - √0.005 ≈
    // 0.929; at -20, t = 1 gives 0.995.
    EXPECT_NEAR(view.fogAt(-15, color), 1 - std::sqrt(0.005f), 1e-5f);

    // Leaving P out gives the same 0.995 at the end.
    view.fog(Color(0, 0, 1, 1), 10, 20);
    EXPECT_NEAR(view.fogAt(-20, color), 0.995f, 1e-5f);
    view.noFog();
    EXPECT_EQ(view.fogAt(-20, color), 0.0f);
}

TEST(ViewTree, BadFogAndMissingDataAreFatal) {
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // P must lie strictly between 0 and 1, NaN being refused too, and the end must lie beyond the
    // start; equal start and end fail.
    const Case cases[] = {
        {[] { View().fog(Color(), 10, 20, 1); }, "Bad P-parameter in fog setup. Should be 0 < P < 1."},
        {[] { View().fog(Color(), 10, 20, 0); }, "Bad P-parameter in fog setup. Should be 0 < P < 1."},
        {[] { View().fog(Color(), 10, 20, NAN); }, "Bad P-parameter in fog setup. Should be 0 < P < 1."},
        {[] { View().fog(Color(), 20, 20, 0.5f); }, "End-Z should be further than start-Z for fog."},
        {[] { View().add(Shape(), Transform()); }, "Cannot draw null shape!"},
        {[] {
             Figure none;
             none.data = nullptr;
             View().drawFigure(none, Transform(), 0, 0);
         },
         "Tried to draw a null Figure."},
        {[] {
             // A bone whose part has no data.
             Figure figure;
             Figure none;
             none.data = nullptr;
             // The temporary bone attaches itself to the root, so drawing the figure reaches the
             // part without data.
             Figure::Bone("arm", none, Transform()).setParent(figure.root(), 0);
             View().drawFigure(figure, Transform(), 0, 0);
         },
         "Tried to draw a null Figure."},
        {[] { View().drawFigureState(Figure::State(), Transform(), 0, 0); }, "Tried to draw a null Figure::State."},
    };
    // Each case must end in the given message reported from kSource.
    for (const Case& c : cases)
        expectFatal(c.run, c.message, kSource);
}

// A parallax camera projects what lies under it: the view that sets it
// keeps its own shapes flat, its children are scaled about the vanishing
// point by -2 cos(a) / (z sin(a)), and content at z 0 or behind is skipped
// while its children are still visited.
TEST(ViewRenderer, ParallaxChildrenAreProjectedAndTheCamerasOwnShapesAreNot) {
    View root;
    View camera = root.child(0);
    camera.add(named(1), Transform());
    camera.parallax(Degrees(45), 1);

    View near = camera.child(0);
    near.add(named(2), Transform());

    View behind = camera.child(-1);
    behind.set_z(5);
    behind.add(named(3), Transform());
    View far = behind.child(0);
    far.set_z(-10);
    far.add(named(4), Transform());

    Recorder recorder;
    recorder.walk(root);
    EXPECT_EQ(recorder.drawn, (std::vector<int>{1, 2, 4}));
    // Translations are cut off so only name and scale are compared.
    const std::vector<std::string> draws = [&] {
        std::vector<std::string> only;
        for (const std::string& call : recorder.calls) {
            if (call.starts_with("draw"))
                only.push_back(call.substr(0, call.find(" t")));
        }
        return only;
    }();
    // Own shapes at scale 1; near at z -1: k = 2; far at z -1 + 5 - 10 = -6: k = 1/3.
    EXPECT_EQ(draws, (std::vector<std::string>{"draw 1 s1", "draw 2 s2", "draw 4 s" + format(2.0f / 6.0f)}));
    // Each push is popped.
    int depth = 0;
    for (const std::string& call : recorder.calls) {
        // A push adds one and a pop takes one away; the count must never go negative and must end
        // at 0.
        depth += call.starts_with("push") ? 1 : call == "pop" ? -1 : 0;
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

TEST(ViewRenderer, TheVanishingPointIsTheCentreOfTheProjection) {
    View camera;
    camera.parallax(Degrees(45), 1, Point(1, 0));
    camera.child(0).add(named(1), Transform());
    Recorder recorder;
    // One push for the camera view, one for its child and one for the entry; the origin maps to 1
    // + 2 × (0 - 1) = -1.
    recorder.walk(camera);
    // Scale 2 about (1, 0): the origin goes to (-1, 0).
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"push s1 c0", "push s2 c0", "push s2 c0",
                                                        "draw 1 s2 t-1,0 c1,1", "pop", "pop", "pop"}));
}

TEST(ViewRenderer, HiddenViewsHideTheirSubtreeAndTintsMultiply) {
    View root;
    root.tint() = Color(1, 0.5f, 1, 0.5f);
    View hidden = root.child(0);
    hidden.set_visible(false);
    View visibleChild = hidden.child(0);
    visibleChild.add(named(1), Transform());
    View shown = root.child(-1);
    shown.tint() = Color(1, 0.5f, 1, 1);
    shown.set_alpha(0.5f);
    shown.add(named(2), Transform(Point(1, 2)));
    root.add(named(3), Transform());

    Recorder recorder;
    recorder.walk(root);
    // The hidden child emits nothing, not even a push, though its child has a shape. Tints and
    // alpha multiply: green 0.5 × 0.5 = 0.25, and alpha 0.5 from the root tint × 0.5 from
    // set_alpha = 0.25.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"push s1 c0", "push s1 c0", "draw 3 s1 t0,0 c0.5,0.5", "pop", "push s1 c0",
                                        "push s1 c0", "draw 2 s1 t1,2 c0.25,0.25", "pop", "pop", "pop"}));
}

TEST(ViewRenderer, ClipsMasksAndTargetsReachTheRenderer) {
    View root;
    root.get_position() = Transform(Scale(2));
    View clipped = root.child(0);
    clipped.set_clip(0.5f);
    clipped.clipShape() = named(9);
    View targeted = root.child(-1);
    targeted.setTarget(Image(4, 4), false);
    targeted.add(named(1), Transform());

    Recorder recorder;
    recorder.walk(root);
    // The clipped view pushes with the accumulated scale 2 even with no content. The target wraps
    // the targeted view's pushes, which start again at scale 1 rather than 2, and the root's pop
    // comes last.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"push s2 c0", "push s2 c0.5 mask", "pop", "target", "push s1 c0", "push s1 c0",
                                        "draw 1 s1 t0,0 c1,1", "pop", "pop", "untarget", "pop"}));
}

// A renderer that draws no glyphs from rasters draws their outlines, with
// everything a shape entry gets; one that does is handed the whole entry.
TEST(ViewRenderer, GlyphEntriesAreDrawnAsOutlinesUnlessTheRendererTakesThem) {
    class Raster : public GlyphRaster {
    public:
        bool render(uint32_t, float, Bitmap&) override { return false; }
    };
    class GlyphRecorder : public Recorder {
    protected:
        void drawGlyph(const View::Entry& glyph, const Transform& top, const Color& color, const Color&,
                       float) override {
            calls.push_back("glyph " + std::to_string(glyph.code) + " of " + std::to_string(nameOf(glyph.shape)) +
                            " t" + rounded(top.t.x) + "," + rounded(top.t.y) + " c" + format(color.g));
        }
    };
    View root;
    root.tint() = Color(1, 0.5f, 1, 1);
    root.addGlyph(named(4), Transform(Point(1, 2)), new Raster, 'x');
    root.add(named(5), Transform());

    Recorder outlines;
    outlines.walk(root);
    // Without a drawGlyph override the entry is drawn as shape 4, with the entry's translation and
    // the root's tint, like any shape.
    EXPECT_EQ(outlines.calls, (std::vector<std::string>{"push s1 c0", "push s1 c0", "draw 4 s1 t1,2 c0.5,1", "pop",
                                                        "push s1 c0", "draw 5 s1 t0,0 c0.5,1", "pop", "pop"}));
    GlyphRecorder glyphs;
    glyphs.walk(root);
    // With drawGlyph overridden the entry arrives whole, code 120 for 'x', and no draw is made for
    // it.
    EXPECT_EQ(glyphs.calls, (std::vector<std::string>{"push s1 c0", "push s1 c0", "glyph 120 of 4 t1,2 c0.5", "pop",
                                                      "push s1 c0", "draw 5 s1 t0,0 c0.5,1", "pop", "pop"}));
    // addGlyph refuses a null shape with the same message as add.
    expectFatal([] { View().addGlyph(Shape(), Transform(), nullptr, 'x'); }, "Cannot draw null shape!",
                "src/brisk/graphics/view.cpp");
}

TEST(ViewRenderer, FogColoursProjectedContentByItsDepth) {
    View camera;
    camera.parallax(Degrees(45), 0);
    camera.fog(Color(0, 0, 1, 1), 10, 20, 0.995f);
    View far = camera.child(0);
    // At z -20 the fog's end is reached: amount 0.995 in the fog's blue.
    far.set_z(-20);
    far.add(named(1), Transform());
    View near = camera.child(-1);
    near.set_z(-5);
    near.add(named(2), Transform());

    Recorder recorder;
    recorder.walk(camera);
    ASSERT_EQ(recorder.drawn, (std::vector<int>{1, 2}));
    std::vector<std::string> draws;
    for (const std::string& call : recorder.calls) {
        if (call.starts_with("draw"))
            draws.push_back(call);
    }
    const std::string& farDraw = draws[0];
    ASSERT_NE(farDraw.find(" f"), std::string::npos) << farDraw;
    EXPECT_NEAR(std::stof(farDraw.substr(farDraw.find(" f") + 2)), 0.995f, 1e-5f);
    // The text after the comma that follows the amount is the fog colour's blue, 1.
    EXPECT_EQ(farDraw.substr(farDraw.find(',', farDraw.find(" f"))), ",1");
    // Nearer than the fog's start.
    EXPECT_EQ(draws[1].find(" f"), std::string::npos) << draws[1];
}

// Bones of positive depth go behind their parent's shapes (keys n + 1 down),
// the others in front (keys -1 down), each keeping the bones' order.
TEST(ViewFigures, BonesHangBehindOrInFrontOfTheirParent) {
    Figure figure;
    figure.data->defaults.add(named(1));
    auto part = [](int n) {
        Figure f;
        f.data->defaults.add(named(n));
        return f;
    };
    Figure::Bone back("back", part(10), Transform(Point(1, 0)));
    back.setParent(figure.root(), 2);
    Figure::Bone behind("behind", part(11), Transform());
    behind.setParent(figure.root(), 1);
    Figure::Bone front("front", part(12), Transform());
    front.setParent(figure.root(), 0);
    Figure::Bone before("before", part(13), Transform());
    before.setParent(figure.root(), -1);
    Figure::Bone nail("nail", part(14), Transform());
    nail.data->z = -3;
    nail.setParent(front, 0);

    View root;
    const View drawn = root.drawFigure(figure, Transform(Point(5, 5)), 0.5f, 2);
    EXPECT_EQ(drawn.get_position().t, Point(5, 5));
    EXPECT_EQ(drawn.get_z(), 2);
    EXPECT_EQ(keys(root), std::vector<float>{0.5f});
    // Four bones hang from the root: back (2) and behind (1) take keys 5 and 4, front (0) and
    // before (-1) take -1 and -2. So 10 and 11 are drawn before the figure's own 1, then 12 with
    // its nail 14, then 13.
    EXPECT_EQ(keys(drawn), (std::vector<float>{5, 4, -1, -2}));
    EXPECT_EQ(drawOrder(root), (std::vector<int>{10, 11, 1, 12, 14, 13}));

    // Key -1, the third entry, is front's view; the nail's z -3 comes from its bone.
    const View frontView = std::next(drawn.data->children.begin(), 2)->second;
    ASSERT_EQ(frontView.data->children.size(), 1u);
    EXPECT_EQ(frontView.data->children.begin()->second.get_z(), -3);
}

class Nudge : public Figure::State::Animation {
public:
    Transform evaluate(float parameter) const override {
        // Drawing evaluates each animation at parameter 0 only.
        EXPECT_EQ(parameter, 0.0f);
        return Transform(Point(1, 0), Degrees(90), Scale(2));
    }
};

TEST(ViewFigures, AStateAddsItsAnimationsToTheBones) {
    Figure figure;
    figure.data->defaults.add(named(1));
    Figure arm;
    arm.data->defaults.add(named(2));
    Figure::Bone bone("arm", arm, Transform(Point(0, 3), Scale(1.5f)));
    bone.data->z = -4;
    bone.setParent(figure.root(), 0);

    Figure::State state(figure);
    state.data->animations.emplace(bone, Ref<Figure::State::Animation>(new Nudge));
    // Two animations on the same bone are both applied.
    state.data->animations.emplace(bone, Ref<Figure::State::Animation>(new Nudge));

    View root;
    const View drawn = root.drawFigureState(state, Transform(), 0, 1);
    EXPECT_EQ(drawn.get_z(), 1);
    ASSERT_EQ(keys(drawn), std::vector<float>{-1});
    const View armView = drawn.data->children.begin()->second;
    // Both nudges add: x 0 + 1 + 1 = 2 with y 3 kept, rotation 90 + 90 = 180, and scale 1.5 × 2 ×
    // 2 = 6.
    EXPECT_EQ(armView.get_position().t, Point(2, 3));
    EXPECT_NEAR(std::fabs(armView.get_position().r.get_degrees()), 180, 1e-3);
    EXPECT_EQ(armView.get_position().s.scale, 6);
    // The bone's z -4 reaches its view; depth 0 places it at key -1.
    EXPECT_EQ(armView.get_z(), -4);
    EXPECT_EQ(drawOrder(root), (std::vector<int>{1, 2}));
}

TEST(ViewHandles, CameraIsTheInverseOfThePosition) {
    View view;
    view.set_camera(Transform(Point(2, 0), Scale(2)));
    // Scale 0.5 undoes scale 2, and -2 × 0.5 = -1 undoes the translation.
    EXPECT_EQ(view.get_position().t, Point(-1, 0));
    EXPECT_EQ(view.get_position().s.scale, 0.5f);
    EXPECT_EQ(view.get_camera().t, Point(2, 0));
    // Equality compares data: two null handles match, two default views each have their own data,
    // and a copy shares it.
    EXPECT_TRUE(View(nullptr) == View(nullptr));
    EXPECT_FALSE(View() == View());
    const View a;
    const View b = a;
    EXPECT_TRUE(a == b);
}

} // namespace
