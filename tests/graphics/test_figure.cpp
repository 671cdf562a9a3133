// Figures in memory: bones and their order, picking front to back, clones,
// transforms, and the states drawn from figures.

#include "brisk/graphics/figure.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brisk;
using testing_support::expectFatal;
using Bone = Figure::Bone;

namespace {

// A figure whose defaults are one square of that colour.
Figure squareFigure(float x0, float y0, float side, const Color& color = RED) {
    // The defaults get one shape of the given colour, a rectangle from (x0, y0) to (x0 + side, y0
    // + side).
    Figure figure;
    figure.data->defaults.add(Material(color)).buildRectangle(x0, y0, x0 + side, y0 + side);
    return figure;
}

Bone boneUnder(const Bone& parent, const std::string& name, float depth, const Figure& part = Figure(),
               const Transform& position = Transform()) {
    // The returned handle shares its data with the entry now held in the parent's child set.
    Bone bone(name, part, position);
    bone.setParent(parent, depth);
    return bone;
}

std::vector<std::string> childNames(const Bone& bone) {
    std::vector<std::string> names;
    // The names come back in the parent's child-set order.
    for (const Bone& child : bone.data->children)
        names.push_back(child.data->name);
    return names;
}

TEST(Figure, AFreshFigureHasARootAndNothingElse) {
    const Figure figure;
    ASSERT_TRUE(figure.root().data);
    // The root bone starts with width 0.1, length 1, depth 0, z 0, the identity position, and no
    // parent or part.
    const Bone::Data& root = *figure.root().data;
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_EQ(root.part, nullptr);
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(root.width, 0.1f);
    EXPECT_EQ(root.length, 1.0f);
    EXPECT_EQ(root.depth, 0);
    EXPECT_EQ(root.z, 0);
    EXPECT_EQ(root.position, Transform());
    EXPECT_EQ(figure.defaults().size(), 0u);
    EXPECT_TRUE(figure.data->organics.empty());
    // root() hands back the same handle the figure stores.
    EXPECT_TRUE(figure.root() == figure.data->root);
    // A default-constructed Bone holds no data.
    EXPECT_FALSE(Bone().data);
}

TEST(Figure, ChildrenRunFromTheDeepestAndReSortWhenMoved) {
    Figure figure;
    const Bone root = figure.root();
    boneUnder(root, "front", -1);
    Bone middle = boneUnder(root, "middle", 0);
    boneUnder(root, "back", 2);
    // Children are ordered by falling depth: back (2), middle (0), front (-1).
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"back", "middle", "front"}));

    // Re-parenting with depth 5 moves middle to the front of the order.
    middle.setParent(root, 5);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"middle", "back", "front"}));
    EXPECT_EQ(middle.data->depth, 5);

    // Equal depths keep one order for as long as both live.
    Bone twinA = boneUnder(root, "twin", 1);
    Bone twinB = boneUnder(root, "twin", 1);
    // The order is now middle (5), back (2), the two twins (1), front (-1). The twins take indices
    // 2 and 3, and the one with the lower data address comes first.
    const bool aFirst = twinA.data.get() < twinB.data.get();
    std::vector<Bone::Data*> order;
    for (const Bone& child : root.data->children)
        order.push_back(child.data.get());
    EXPECT_EQ(order[2], aFirst ? twinA.data.get() : twinB.data.get());
    EXPECT_EQ(order.size(), 5u);
}

TEST(Figure, SetParentMovesABoneBetweenParents) {
    Figure figure;
    Bone a = boneUnder(figure.root(), "a", 0);
    Bone b = boneUnder(figure.root(), "b", 1);
    Bone c = boneUnder(a, "c", 0);
    // c leaves a's set, joins b's, and its raw parent pointer now names b.
    c.setParent(b, -2);
    EXPECT_TRUE(a.data->children.empty());
    EXPECT_EQ(childNames(b), std::vector<std::string>{"c"});
    EXPECT_EQ(c.data->parent, b.data.get());

    // The handle held in the old parent's set itself.
    const Bone& held = *b.data->children.begin();
    // The handle used here is the entry in b's own set, the one setParent removes from that set.
    held.setParent(a, 3);
    EXPECT_TRUE(b.data->children.empty());
    EXPECT_EQ(childNames(a), std::vector<std::string>{"c"});

    // A parent bone without data is fatal.
    expectFatal([] { Bone("x", Figure(), Transform()).setParent(Bone(), 0); }, "Parent part not found!",
                "src/brisk/graphics/figure.cpp");
}

TEST(Figure, ChildrenOutliveAParentTheyAreHeldApartFrom) {
    Bone kept;
    {
        Figure figure;
        Bone parent = boneUnder(figure.root(), "parent", 0);
        // kept holds the child's data past the scope.
        kept = boneUnder(parent, "child", 0);
    }
    // Once the figure and parent are destroyed, the surviving child's parent pointer is null.
    EXPECT_EQ(kept.data->parent, nullptr);
    EXPECT_EQ(kept.data->name, "child");
}

TEST(Figure, AbsolutePlacementsRoundTrip) {
    Figure figure;
    // The arm translates by (1,0), turns 90 degrees and scales by 2, so setAbsolute on the hand
    // has to undo all of that to reach the wanted placement.
    Bone arm = boneUnder(figure.root(), "arm", 0, Figure(), Transform(Point(1, 0), Degrees(90), Scale(2)));
    Bone hand = boneUnder(arm, "hand", 0, Figure(), Transform(Point(0, 1)));
    arm.data->z = -1;
    const Transform wanted(Point(3, 4), Degrees(30), Scale(0.5f));
    hand.data->setAbsolute(wanted);
    const Transform got = hand.data->absolute();
    EXPECT_NEAR(got.t.x, 3, 1e-5);
    EXPECT_NEAR(got.t.y, 4, 1e-5);
    EXPECT_NEAR(got.r.get_degrees(), 30, 1e-3);
    EXPECT_NEAR(got.s.scale, 0.5f, 1e-6);
    hand.data->setAbsoluteZ(-5);
    EXPECT_EQ(hand.data->absoluteZ(), -5);
    // absoluteZ adds z along the chain, root 0 plus arm -1 plus hand. Asking for -5 therefore
    // stores -4 on the hand.
    EXPECT_EQ(hand.data->z, -4);
    EXPECT_EQ(figure.root().data->absolute(), Transform());
}

TEST(Figure, FindSearchesDepthFirstBelowTheBone) {
    Figure figure;
    Bone a = boneUnder(figure.root(), "a", 1);
    Bone deep = boneUnder(a, "target", 0);
    Bone b = boneUnder(figure.root(), "target", 0);
    // a (depth 1) comes before b (depth 0) among the root's children, so the search reaches a's
    // child target first.
    EXPECT_TRUE(figure.root().data->find("target") == deep);
    // find looks only below the bone; b, named target itself, finds nothing.
    EXPECT_TRUE(b.data->find("target").data == nullptr);
    // Neither the empty name nor a prefix of a name matches.
    EXPECT_FALSE(figure.root().data->find("").data);
    EXPECT_FALSE(figure.root().data->find("targ").data);
}

TEST(Figure, TracksListByNameAndKeepTheirFrames) {
    Figure figure;
    ShapeSet one, two, three;
    figure.addFrame("walk", one);
    figure.addFrame("Run", two);
    figure.addFrame("walk", three);
    std::vector<std::string> names;
    // organics iterates in string order, where "Run" sorts before "walk".
    for (const auto& [name, frames] : figure.data->organics)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Run", "walk"}));
    // Frames added under one name are appended in call order.
    ASSERT_EQ(figure.data->organics["walk"].size(), 2u);
    EXPECT_TRUE(figure.data->organics["walk"][0] == one);
    EXPECT_TRUE(figure.data->organics["walk"][1] == three);
}

// Depths 2, 0 and -1 under the root, every part and the defaults covering
// the origin: the front-most answers, and the defaults sit between the
// bones at or below 0 and those above.
TEST(Figure, PickGoesFrontToBackWithTheDefaultsBetween) {
    // The white defaults and all three bones' squares cover [-1,1]^2.
    Figure figure = squareFigure(-1, -1, 2, WHITE);
    const Bone root = figure.root();
    Bone back = boneUnder(root, "back", 2, squareFigure(-1, -1, 2));
    Bone middle = boneUnder(root, "middle", 0, squareFigure(-1, -1, 2));
    Bone front = boneUnder(root, "front", -1, squareFigure(-1, -1, 2));
    const Perspective view;
    const Transform away(Point(100, 0));

    std::vector<std::string> order;
    // Each round picks at the origin, then takes the answer out: it moves that bone 100 units
    // away, or clears the defaults when the null entry comes up.
    for (Bone* gone : {&front, &middle, static_cast<Bone*>(nullptr), &back}) {
        // picked starts as a live bone, so pick must overwrite it, with null when the defaults
        // answer.
        Bone picked("stale", Figure(), Transform());
        const Shape shape = figure.pick(Point(0, 0), view, &picked);
        ASSERT_TRUE(shape.data);
        order.push_back(picked.data ? picked.data->name : "defaults");
        // hit and pickBone must agree with pick in every round.
        EXPECT_EQ(figure.hit(Point(0, 0), view), true);
        EXPECT_TRUE(figure.pickBone(Point(0, 0), view) == picked);
        if (gone)
            gone->data->position = away;
        else
            figure.data->defaults.data->shapes.clear();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"front", "middle", "defaults", "back"}));

    Bone picked("stale", Figure(), Transform());
    // With every bone moved away and the defaults cleared, pick returns a null shape and clears
    // picked.
    EXPECT_FALSE(figure.pick(Point(0, 0), view, &picked).data);
    EXPECT_FALSE(picked.data);
    EXPECT_FALSE(figure.hit(Point(0, 0), view));
}

TEST(Figure, PickReportsTheDeepestBoneOfTheFiguresOwnTree) {
    Figure figure;
    Figure inner = squareFigure(0, 0, 1);
    boneUnder(inner.root(), "inside the part", 0, squareFigure(5, 5, 1));
    // The hand ends up at (1,0) plus (0,1), so its part's square maps to [1,2]^2 and the inner
    // bone's square to [6,7]^2. The arm's square lands at [11,12] x [10,11].
    Bone arm = boneUnder(figure.root(), "arm", 0, squareFigure(10, 10, 1), Transform(Point(1, 0)));
    Bone hand = boneUnder(arm, "hand", 0, inner, Transform(Point(0, 1)));
    EXPECT_TRUE(figure.pickBone(Point(1.5f, 1.5f), Perspective()) == hand);
    // A hit on a bone inside the part still reports hand, the deepest bone in the figure's own
    // tree.
    EXPECT_TRUE(figure.pickBone(Point(6.5f, 6.5f), Perspective()) == hand);
    EXPECT_TRUE(figure.pickBone(Point(11.5f, 10.5f), Perspective()) == arm);
}

TEST(Figure, AnInvisiblePerspectiveHidesTheDefaultsButAsksTheBones) {
    Figure figure = squareFigure(-1, -1, 2, WHITE);
    Bone near = boneUnder(figure.root(), "near", 1, squareFigure(-1, -1, 2));
    Perspective camera;
    // A 45-degree field of view at z 0 is not visible.
    camera.fov = Degrees(45);
    camera.z = 0;
    ASSERT_FALSE(camera.visible());
    // The defaults are hidden, and hit is false while near's z is 0.
    EXPECT_FALSE(figure.hit(Point(0, 0), camera));
    // At z -2 the bone answers pickBone through the same camera.
    near.data->z = -2;
    EXPECT_TRUE(figure.pickBone(Point(0, 0), camera) == near);
}

TEST(Figure, CloneSharesOrCopiesTheSetsAndKeepsSharedSetsShared) {
    Figure source = squareFigure(0, 0, 1);
    // The first walk frame is the defaults set itself, so the clone must keep that link.
    source.addFrame("walk", source.defaults());
    source.addFrame("walk", ShapeSet());
    Bone arm = boneUnder(source.root(), "arm", 3, squareFigure(0, 0, 2), Transform(Point(1, 1)));
    arm.data->z = -2;
    arm.data->width = 0.5f;
    arm.data->length = 4;
    boneUnder(arm, "hand", -1, squareFigure(0, 0, 3));
    source.root().data->name = "root name";

    for (bool share : {true, false}) {
        SCOPED_TRACE(share);
        const Figure clone = source.clone(share);
        // The clone gets new figure and defaults handles whether or not it shares. Only the shapes
        // inside are shared, and only when share is true.
        EXPECT_FALSE(clone == source);
        EXPECT_FALSE(clone.defaults() == source.defaults());
        EXPECT_EQ(clone.defaults()[0] == source.defaults()[0], share);
        const std::vector<ShapeSet>& walk = clone.data->organics.at("walk");
        ASSERT_EQ(walk.size(), 2u);
        // The clone's walk frame 0 points at the clone's own defaults.
        EXPECT_TRUE(walk[0] == clone.defaults());
        // The root's name is not carried over.
        EXPECT_EQ(clone.root().data->name, "");

        ASSERT_EQ(clone.root().data->children.size(), 1u);
        const Bone& copiedArm = *clone.root().data->children.begin();
        EXPECT_FALSE(copiedArm == arm);
        EXPECT_EQ(copiedArm.data->name, "arm");
        EXPECT_EQ(copiedArm.data->depth, 3);
        EXPECT_EQ(copiedArm.data->z, -2);
        EXPECT_EQ(copiedArm.data->width, 0.5f);
        EXPECT_EQ(copiedArm.data->length, 4);
        EXPECT_EQ(copiedArm.data->position, Transform(Point(1, 1)));
        EXPECT_EQ(copiedArm.data->parent, clone.root().data.get());
        // Parts of bones are always deep copies.
        EXPECT_FALSE(copiedArm.data->part->defaults()[0] == arm.data->part->defaults()[0]);
        EXPECT_EQ(childNames(copiedArm), std::vector<std::string>{"hand"});
    }
}

TEST(Figure, ApplyMovesFramesAndBonesButNotTheDefaults) {
    Figure figure = squareFigure(0, 0, 1);
    ShapeSet frame;
    frame.add(Material(RED)).buildRectangle(0, 0, 1, 1);
    figure.addFrame("idle", frame);
    Figure part = squareFigure(0, 0, 1);
    Bone arm = boneUnder(figure.root(), "arm", 0, part, Transform(Point(2, 0)));
    Bone hand = boneUnder(arm, "hand", 0, Figure(), Transform(Point(0, 3)));

    ShapeSet partFrame;
    partFrame.add(Material(RED)).buildRectangle(0, 0, 1, 1);
    part.addFrame("idle", partFrame);

    // The figure's frames and the root's bone positions move. The defaults, the hand's position
    // relative to the arm, and the part's own frames stay put.
    figure.apply(Transform(Point(10, 0)));
    EXPECT_EQ(figure.defaults()[0][0].vertices[0], Point(0, 0));
    EXPECT_EQ(frame[0][0].vertices[0], Point(10, 0));
    EXPECT_EQ(arm.data->position.t, Point(12, 0));
    EXPECT_EQ(partFrame[0][0].vertices[0], Point(0, 0));
    EXPECT_EQ(hand.data->position.t, Point(0, 3));

    // A bone's own part follows, and its children with it.
    arm.apply(Transform(Point(0, 5)));
    EXPECT_EQ(partFrame[0][0].vertices[0], Point(0, 5));
    EXPECT_EQ(hand.data->position.t, Point(0, 8));
    EXPECT_EQ(arm.data->position.t, Point(12, 0));
}

TEST(FigureState, OneEntryPerBoneAtEveryLevelAndPartsInTheirOwnStates) {
    Figure inner = squareFigure(0, 0, 1);
    Bone innerBone = boneUnder(inner.root(), "inner bone", 0, squareFigure(0, 0, 1));
    Figure figure;
    Bone arm = boneUnder(figure.root(), "arm", 1, inner);
    Bone hand = boneUnder(arm, "hand", -1, squareFigure(0, 0, 1));
    Bone bare = boneUnder(figure.root(), "bare", 0, Figure());
    // The bare bone's part handle is left without data.
    bare.data->part->data = nullptr;

    const Figure::State state(figure);
    ASSERT_FALSE(state.isNull());
    EXPECT_TRUE(*state.data->figure == figure);
    EXPECT_TRUE(state.data->animations.empty());
    std::vector<std::string> names;
    for (const Figure::State::Part& part : state.data->parts)
        names.push_back(part.bone.data->name);
    // By depth, whatever their level: the hand lies below the arm.
    EXPECT_EQ(names, (std::vector<std::string>{"arm", "bare", "hand"}));

    auto entry = state.data->parts.begin();
    // The arm's part has a bone of its own, so it gets a nested state with one entry.
    ASSERT_TRUE(entry->state);
    ASSERT_EQ(entry->state->parts.size(), 1u);
    EXPECT_TRUE(entry->state->parts.begin()->bone == innerBone);
    // The bare bone's part has no data, so it gets no state. The hand's part has no bones, so it
    // gets a state with no entries.
    EXPECT_FALSE((++entry)->state);
    EXPECT_TRUE((++entry)->state);
    EXPECT_TRUE(entry->state->parts.empty());

    Figure::State filled;
    // A default State is null until make fills it.
    EXPECT_TRUE(filled.isNull());
    Figure::State::make(filled, Figure());
    EXPECT_TRUE(filled.data->parts.empty());
    EXPECT_FALSE(filled.isNull());
}

TEST(FigureState, BonesAddedLaterHaveNoEntry) {
    Figure figure;
    boneUnder(figure.root(), "first", 0, squareFigure(0, 0, 1));
    // The entries are built once, when the state is constructed.
    const Figure::State state(figure);
    boneUnder(figure.root(), "later", 0, squareFigure(0, 0, 1));
    EXPECT_EQ(state.data->parts.size(), 1u);
}

} // namespace
