// The shape model: pieces and their queries, shapes as shared handles with
// render caches, sets, and the nesting of outlines.

#include "brisk/graphics/figure.h"
#include "brisk/graphics/shape.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace brisk;
using testing_support::expectFatal;
using Piece = Shape::Piece;

namespace {

// Builds a piece of the given draw type by adding the vertices in order.
Piece piece(uint32_t type, const std::vector<Point>& vertices) {
    Piece p(type);
    for (const Point& v : vertices)
        p.add(v);
    return p;
}

// Vertices run along the bottom from (x0, y0), up the right side and back along the top, the same
// order buildRectangle uses; the model gives this order a negative signed area.
Piece square(float x0, float y0, float side) {
    return piece(Shape::POLYGON, {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}});
}

TEST(Shape, RectangleRunsCounterClockwiseWithNegativeArea) {
    const Material shapeMaterial(RED);
    Shape shape(shapeMaterial);
    // buildRectangle(x, y, w, h) adds the piece to the shape and returns a reference to it.
    Piece& p = shape.buildRectangle(0, 0, 2, 1);
    EXPECT_EQ(p.vertices, (std::vector<Point>{{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
    EXPECT_EQ(p.drawType, Shape::POLYGON);
    // The signed area is -(2 × 1) = -2 for this order; area is its magnitude, and the shape's area
    // sums the signed values.
    EXPECT_EQ(p.signedArea(), -2);
    EXPECT_EQ(p.area(), 2);
    EXPECT_EQ(shape.area(), -2);
    EXPECT_TRUE(shape.contains(Point(1, 0.5f)));
    EXPECT_FALSE(shape.contains(Point(3, 0.5f)));
    // Corners in the other order wind the other way.
    const Material otherMaterial(RED);
    Shape other(otherMaterial);
    // Going from (0, 1) to (2, 0), the corners run the other way and give +2.
    EXPECT_EQ(other.buildRectangle(Point(0, 1), Point(2, 0)).signedArea(), 2);
}

TEST(Shape, SquareHoldsItsLeftAndBottomEdgesOnly) {
    const Piece p = square(0, 0, 2);
    const struct {
        Point p;
        bool inside;
    } cases[] = {{{0, 1}, true}, {{1, 0}, true}, {{2, 1}, false}, {{1, 2}, false}, {{1, 1}, true}, {{-1, 1}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(p.contains(c.p), c.inside) << c.p.x << ", " << c.p.y;
}

TEST(Shape, OnlyPolygonsOfThreeOrMoreVerticesHaveAreaAndContain) {
    // POINTS, LINE and LOOP pieces never contain a point and add nothing to a shape's area, even
    // with a square's vertices.
    for (uint32_t type : {Shape::POINTS, Shape::LINE, Shape::LOOP}) {
        Piece p = square(0, 0, 2);
        p.drawType = type;
        EXPECT_FALSE(p.contains(Point(1, 1))) << type;
        const Material shapeMaterial(RED);
        Shape shape(shapeMaterial);
        shape.add(p);
        EXPECT_EQ(shape.area(), 0) << type;
        EXPECT_FALSE(shape.contains(Point(1, 1))) << type;
    }
    const Piece two = piece(Shape::POLYGON, {{0, 0}, {1, 1}});
    EXPECT_EQ(two.signedArea(), 0);
    float area = 7;
    // A polygon with two vertices has zero area; centroid then returns the origin and writes 0
    // over the 7.
    EXPECT_EQ(two.centroid(&area), Point());
    EXPECT_EQ(area, 0);
    EXPECT_FALSE(two.contains(Point(0.5f, 0.5f)));
}

TEST(Shape, InnerOutlinesAreHolesAndWindingDecidesTheArea) {
    const Material againstMaterial(RED);
    Shape against(againstMaterial);
    against.add(square(0, 0, 4));
    Piece inner = square(1, 1, 2);
    // Reversing the inner square makes it wind the other way, so its area of +4 offsets the outer
    // -16.
    std::reverse(inner.vertices.begin(), inner.vertices.end());
    against.add(inner);
    EXPECT_TRUE(against.contains(Point(0.5f, 0.5f)));
    EXPECT_FALSE(against.contains(Point(2, 2)));
    EXPECT_EQ(against.area(), -16 + 4);

    const Material alongMaterial(RED);
    Shape along(alongMaterial);
    along.add(square(0, 0, 4));
    along.add(square(1, 1, 2));
    // With the same winding, (2, 2) is still outside, and the areas add to -20: winding changes
    // only the area, not which points are inside.
    EXPECT_FALSE(along.contains(Point(2, 2)));
    EXPECT_EQ(along.area(), -16 - 4);
}

TEST(Shape, CentroidsWeighByArea) {
    float area = 0;
    // A square's centroid is its centre, and its signed area of -4 is written out.
    EXPECT_EQ(square(0, 0, 2).centroid(&area), Point(1, 1));
    EXPECT_EQ(area, -4);

    const Material twoMaterial(RED);
    Shape two(twoMaterial);
    two.add(square(0, 0, 2));
    two.add(square(4, 0, 2));
    two.add(piece(Shape::LINE, {{100, 100}, {200, 100}}));
    float total = 0;
    // The squares centred at (1, 1) and (5, 1) each weigh -4, giving (3, 1) and a total of -8; the
    // LINE piece has no area and does not pull the result towards (150, 100).
    EXPECT_EQ(two.centroid(&total), Point(3, 1));
    EXPECT_EQ(total, -8);

    const Material emptyMaterial(RED);
    Shape empty(emptyMaterial);
    // An empty shape answers the origin and a total of 0.
    EXPECT_EQ(empty.centroid(&total), Point());
    EXPECT_EQ(total, 0);
}

TEST(Shape, CircleStartsAtAngleZeroAndRunsCounterClockwise) {
    const Material shapeMaterial(RED);
    Shape shape(shapeMaterial);
    const Piece& circle = shape.buildCircle(Point(1, 2), 3);
    // The default circle has 24 vertices.
    ASSERT_EQ(circle.size(), 24u);
    // Vertex 0 is the centre plus the radius along x: (1 + 3, 2).
    EXPECT_EQ(circle.vertices[0], Point(4, 2));
    // Vertex 6 is a quarter of the way round: (1, 2 + 3).
    EXPECT_NEAR(circle.vertices[6].x, 1, 1e-5);
    EXPECT_NEAR(circle.vertices[6].y, 5, 1e-5);
    // Counter-clockwise gives a negative signed area, as for the rectangle.
    EXPECT_LT(circle.signedArea(), 0);
    EXPECT_EQ(shape.buildCircle(1.0f, 8).size(), 8u);
    // A count of zero or below gives an empty piece that is still added, so the shape ends with 4
    // pieces.
    EXPECT_EQ(shape.buildCircle(0, 0, 1, 0).size(), 0u);
    EXPECT_EQ(shape.buildCircle(0, 0, 1, -5).size(), 0u);
    EXPECT_EQ(shape.size(), 4u);
}

TEST(Shape, StripShuffleTurnsStripOrderIntoOutlineOrder) {
    const struct {
        int count;
        std::vector<float> order;
    } cases[] = {{6, {0, 2, 4, 5, 3, 1}}, {5, {0, 2, 4, 3, 1}}, {3, {0, 2, 1}}, {2, {0, 1}}};
    for (const auto& c : cases) {
        Piece p;
        for (int i = 0; i < c.count; ++i)
            p.add(static_cast<float>(i), 0);
        p.stripShuffle();
        std::vector<float> xs;
        for (const Point& v : p.vertices)
            xs.push_back(v.x);
        EXPECT_EQ(xs, c.order) << c.count;
    }
}

TEST(Shape, NearestPointOfLinesLoopsAndPoints) {
    const struct {
        uint32_t type;
        Point q;
        Point nearest;
        uint32_t segment;
        float parameter;
    } cases[] = {
        {Shape::LINE, {-5, 3}, {0, 0}, 0, 0},
        {Shape::LINE, {4, 3}, {4, 0}, 0, 0.4f},
        // The closing segment comes first.
        {Shape::LOOP, {4, 3}, {4, 0}, 1, 0.6f},
        {Shape::POLYGON, {4, 3}, {4, 0}, 1, 0.6f},
        {Shape::POINTS, {8, 1}, {10, 0}, 1, 0},
    };
    // On the segment from (0, 0) to (10, 0), (-5, 3) clamps to the start with parameter 0, and (4,
    // 3) projects to (4, 0) at 4 / 10 = 0.4. LOOP and POLYGON also have closing segment 1, from
    // (10, 0) back to (0, 0); it is tried first and keeps the tie, so (4, 0) lies 0.6 along it.
    // For POINTS, the nearest vertex is reported, with its index as the segment and parameter 0.
    for (const auto& c : cases) {
        const Piece p = piece(c.type, {{0, 0}, {10, 0}});
        uint32_t segment = 99;
        float parameter = 99;
        const Point n = p.nearest(c.q, &segment, &parameter);
        EXPECT_EQ(n, c.nearest) << c.type;
        EXPECT_EQ(segment, c.segment) << c.type;
        EXPECT_FLOAT_EQ(parameter, c.parameter) << c.type;
    }
    uint32_t segment = 99;
    // An empty piece returns the query point and leaves segment as it was.
    EXPECT_EQ(Piece().nearest(Point(3, 4), &segment), Point(3, 4));
    EXPECT_EQ(segment, 99u);
}

TEST(Shape, NearestPointOfAShapeNamesThePiece) {
    const Material shapeMaterial(RED);
    Shape shape(shapeMaterial);
    shape.add(piece(Shape::LINE, {{0, 0}, {10, 0}}));
    shape.add(Piece(Shape::LINE));
    shape.add(piece(Shape::LINE, {{0, 5}, {10, 5}}));
    uint32_t which = 9, segment = 9;
    float parameter = 9;
    // (2, 4) is 1 away from the second line and 4 away from the first, and the parameter is 2 / 10
    // = 0.2; the empty middle piece does not win.
    EXPECT_EQ(shape.nearest(Point(2, 4), &which, &segment, &parameter), Point(2, 5));
    EXPECT_EQ(which, 2u);
    EXPECT_EQ(segment, 0u);
    EXPECT_FLOAT_EQ(parameter, 0.2f);

    const Material noneMaterial(RED);
    Shape none(noneMaterial);
    // A shape with no pieces answers the origin and writes zeros.
    EXPECT_EQ(none.nearest(Point(2, 4), &which, &segment, &parameter), Point());
    EXPECT_EQ(which, 0u);
    EXPECT_EQ(segment, 0u);
    EXPECT_EQ(parameter, 0);

    // An empty first piece answers the query point itself, which nothing beats.
    const Material leadingMaterial(RED);
    Shape leading(leadingMaterial);
    leading.add(Piece(Shape::LINE));
    leading.add(piece(Shape::LINE, {{0, 0}, {10, 0}}));
    EXPECT_EQ(leading.nearest(Point(2, 4), &which), Point(2, 4));
    EXPECT_EQ(which, 0u);
}

TEST(Shape, HandlesShareDataAndCopiesDoNot) {
    const Material aMaterial(RED);
    Shape a(aMaterial);
    a.buildRectangle(0, 0, 1, 1);
    a.set_tessellation(Shape::TESS_STRIP);
    // Assignment copies the handle, so both see the same data, and a piece added through b shows
    // up in a.
    Shape b = a;
    EXPECT_TRUE(a == b);
    b.add(Shape::LINE);
    EXPECT_EQ(a.size(), 2u);

    // copy() makes new data with the pieces, tessellation and material, so it compares unequal and
    // changing it leaves a alone.
    Shape c = a.copy();
    EXPECT_FALSE(a == c);
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(c.get_tessellation(), Shape::TESS_STRIP);
    EXPECT_EQ(c.get_material().ambient, RED);
    c[0].vertices[0] = Point(-1, -1);
    EXPECT_EQ(a[0].vertices[0], Point(0, 0));

    // Two null handles compare equal.
    EXPECT_TRUE(Shape() == Shape());
    EXPECT_FALSE(Shape() == a);
}

TEST(Shape, PieceReferencesSurviveOtherPiecesComingAndGoing) {
    const Material shapeMaterial(RED);
    Shape shape(shapeMaterial);
    shape.add(Shape::LINE);
    // addPiece(3, 4) adds a piece holding the single vertex (3, 4) and returns it.
    Piece& kept = shape.addPiece(3, 4);
    for (int i = 0; i < 100; ++i)
        shape.add(Shape::POINTS);
    // 1 + 1 + 100 pieces, less the two dropped, leaves 100, with kept now at index 0 and still at
    // its old address.
    shape.drop(0);
    shape.dropLast();
    EXPECT_EQ(kept.vertices, std::vector<Point>{Point(3, 4)});
    EXPECT_EQ(&shape[0], &kept);
    EXPECT_EQ(shape.size(), 100u);
}

TEST(Shape, ApplyMovesEveryVertexAndForgetsTheCache) {
    const Material shapeMaterial(RED);
    Shape shape(shapeMaterial);
    shape.buildRectangle(0, 0, 1, 1);
    shape.add(piece(Shape::POINTS, {{2, 0}}));
    ShapeRenderCache* cache = shape.renderCache();
    cache->valid = 1;
    cache->simple = 1;
    cache->setSimplified(shape.copy());
    // Each vertex is scaled, then rotated, then moved: (1, 0) becomes (2, 0), then (0, 2), then
    // (1, 4); (2, 0) becomes (4, 0), then (0, 4), then (1, 6).
    shape.apply(Transform(Point(1, 2), Degrees(90), Scale(2)));
    // apply clears valid and simple and drops the simplified shape.
    EXPECT_EQ(cache->valid, 0);
    EXPECT_EQ(cache->simple, 0);
    EXPECT_FALSE(cache->simplified().data);
    EXPECT_NEAR(shape[0].vertices[1].x, 1, 1e-5);
    EXPECT_NEAR(shape[0].vertices[1].y, 4, 1e-5);
    EXPECT_NEAR(shape[1].vertices[0].x, 1, 1e-5);
    EXPECT_NEAR(shape[1].vertices[0].y, 6, 1e-5);
}

TEST(Shape, AccessorsLeaveTheCacheValid) {
    const Material shapeMaterial(RED);
    Shape shape(shapeMaterial);
    ShapeRenderCache* cache = shape.renderCache();
    cache->valid = 1;
    // None of these setters clears valid.
    shape.set_color(Color(0.5f, 0.25f, 0.125f, 1));
    shape.set_a(2);
    shape.set_material(Material(BLUE, Mat_Add));
    shape.set_tessellation(2);
    shape.temporary();
    EXPECT_EQ(cache->valid, 1);
    EXPECT_EQ(cache->temporary, 1);
    EXPECT_EQ(shape.get_material().blend, Mat_Add);
    // set_material replaced the colour that was set before it, so the colour reads back as the new
    // ambient, blue.
    EXPECT_EQ(shape.get_color(), BLUE);
    shape.set_a(2);
    EXPECT_EQ(shape.get_a(), 2);
    // Leaving temporary mode clears both temporary and valid.
    shape.temporary(false);
    EXPECT_EQ(cache->valid, 0);
    EXPECT_EQ(cache->temporary, 0);
}

// Records each render cache handed back for release.
class CountingOptimizer : public Shape::Optimizer {
public:
    void release(ShapeRenderCache* record) override { released.push_back(record); }
    std::vector<ShapeRenderCache*> released;
};

TEST(Shape, TheLastShapeReleasesAValidRecordThroughItsOwner) {
    CountingOptimizer optimizer;
    ShapeRenderCache* record = nullptr;
    {
        const Material aMaterial(RED);
        Shape a(aMaterial);
        record = a.renderCache();
        record->owner = &optimizer;
        record->valid = 1;
        // Reassigning b drops only one handle; a still holds the record, so nothing is released
        // yet.
        Shape b = a;
        b = Shape(Material(BLUE));
        EXPECT_TRUE(optimizer.released.empty());
    }
    // When a, the last handle, goes out of scope, the valid record is released once through its
    // owner.
    EXPECT_EQ(optimizer.released, std::vector<ShapeRenderCache*>{record});

    const Material cMaterial(RED);
    Shape c(cMaterial);
    c.renderCache()->owner = &optimizer;
    c = Shape(Material(GREEN));
    // Not valid: nothing to tell.
    EXPECT_EQ(optimizer.released.size(), 1u);
}

// A shape changed after it was drawn, and never drawn again, still holds the
// renderer's buffers; its last handle hands them back.
TEST(Shape, AChangedRecordStillHoldingRendererDataIsReleasedToo) {
    CountingOptimizer optimizer;
    int buffers = 0;
    ShapeRenderCache* record = nullptr;
    {
        Shape shape{Material(RED)};
        record = shape.renderCache();
        record->owner = &optimizer;
        record->rendererData = &buffers;
        record->valid = 1;
        // apply clears valid, but rendererData is still set, and that alone leads to the release.
        shape.apply(Transform(Point(1, 0)));
        EXPECT_EQ(record->valid, 0);
    }
    EXPECT_EQ(optimizer.released, std::vector<ShapeRenderCache*>{record});
}

TEST(Shape, OutOfRangeIndicesAreFatal) {
    expectFatal(
        [] {
            const Material shapeMaterial(RED);
            Shape shape(shapeMaterial);
            // The shape has one piece at index 0, so index 1 is out of range.
            shape.add();
            shape.drop(1);
        },
        "Shape::drop - index out of bounds...", "src/brisk/graphics/shape.h");
    expectFatal(
        [] {
            const Material shapeMaterial(RED);
            Shape shape(shapeMaterial);
            shape[0];
        },
        "Shape::[] - index out of bounds...", "src/brisk/graphics/shape.h");
    expectFatal([] { Shape(Material(RED)).dropLast(); }, "Shape::dropLast -- shape is empty...",
                "src/brisk/graphics/shape.h");
    expectFatal([] { Piece().drop(0); }, "Piece::drop - index out of bounds...", "src/brisk/graphics/shape.h");
    expectFatal(
        [] {
            piece(Shape::LINE, {{1, 1}})[1];
        },
        "Piece::[] - index out of bounds...", "src/brisk/graphics/shape.h");
}

TEST(ShapeSet, AddsDropsAndPicksTheTopmostShape) {
    ShapeSet set;
    // add(Material) creates a shape in the set and returns a handle to it, so building through low
    // changes the set's shape.
    Shape low = set.add(Material(RED));
    low.buildRectangle(0, 0, 4, 4);
    const Material highMaterial(BLUE);
    Shape high(highMaterial);
    high.buildRectangle(1, 1, 2, 2);
    set.add(high);
    // The same handle added twice fills two slots that compare equal.
    set.add(high);
    ASSERT_EQ(set.size(), 3u);
    EXPECT_TRUE(set[1] == set[2]);
    // (1.5, 1.5) lies in both rectangles, and the later one wins. (3, 3) is high's top-right
    // corner, which is outside under the half-open rule, so low is picked. Nothing holds (9, 9),
    // so the result is a null shape.
    EXPECT_TRUE(set.pick(Point(1.5f, 1.5f)) == high);
    EXPECT_TRUE(set.pick(Point(3, 3)) == low);
    EXPECT_FALSE(set.pick(Point(9, 9)).data);

    // Dropping index 1 removes one of the two high entries.
    set.drop(1);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set[0] == low);

    ShapeSet more;
    // Adding a set appends its shapes: 2 + 2 = 4.
    more.add(set);
    more.add(set);
    EXPECT_EQ(more.size(), 4u);
}

TEST(ShapeSet, CopiesAreDeepAndShallowCopiesShareShapes) {
    ShapeSet set;
    set.add(Material(RED)).buildRectangle(0, 0, 1, 1);
    // copy makes new shapes, while shallowCopy makes a new list that shares the same shapes;
    // neither set equals the original, but the shallow copy's shape does.
    const ShapeSet deep = set.copy();
    const ShapeSet shallow = set.shallowCopy();
    EXPECT_FALSE(deep == set);
    EXPECT_FALSE(shallow == set);
    EXPECT_FALSE(deep[0] == set[0]);
    EXPECT_TRUE(shallow[0] == set[0]);
    // A shape added to the original afterwards does not enter the shallow list.
    set.add(Material(BLUE));
    EXPECT_EQ(shallow.size(), 1u);

    // Moving the shared shape moves it in shallow too, while deep's own shape stays at (0, 0).
    set.apply(Transform(Point(10, 0)));
    EXPECT_EQ(shallow[0][0].vertices[0], Point(10, 0));
    EXPECT_EQ(deep[0][0].vertices[0], Point(0, 0));
}

TEST(ShapeSet, NullShapesAndHighIndicesAreFatal) {
    expectFatal([] { ShapeSet().add(Shape()); }, "Cannot add null shape to set.", "src/brisk/graphics/figure.cpp");
    expectFatal(
        [] {
            ShapeSet set;
            set.add(Material(RED));
            // With only one shape, index 1 is too high.
            set.drop(1);
        },
        "ShapeSet::drop - index too high!", "src/brisk/graphics/figure.cpp");
}

TEST(OutlineNode, NestedOutlinesBecomeShapesWithHoles) {
    // A contains B contains C; D stands apart; an empty piece is skipped.
    const Material shapeMaterial(GREEN);
    Shape shape(shapeMaterial);
    shape.add(square(0, 0, 10));
    shape.add(Piece());
    shape.add(square(2, 2, 6));
    shape.add(square(4, 4, 2));
    shape.add(square(20, 0, 1));
    // Outlines at even nesting depth start shapes, and the level inside each becomes its hole, so
    // C, inside the hole B, starts a shape of its own; D is a third shape.
    const ShapeSet parts = OutlineNode(shape).toShapeSet();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].size(), 2u);
    EXPECT_EQ(parts[0][0].vertices, square(0, 0, 10).vertices);
    EXPECT_EQ(parts[0][1].vertices, square(2, 2, 6).vertices);
    EXPECT_TRUE(parts[0].contains(Point(1, 1)));
    EXPECT_FALSE(parts[0].contains(Point(3, 3)));
    EXPECT_EQ(parts[1][0].vertices, square(4, 4, 2).vertices);
    EXPECT_EQ(parts[1].size(), 1u);
    EXPECT_EQ(parts[2][0].vertices, square(20, 0, 1).vertices);
    // Each resulting shape keeps the colour of the source shape's material.
    for (const Shape& part : parts)
        EXPECT_EQ(part.get_color(), GREEN);

    // Outlines met inner first end up the same.
    const Material reversedMaterial(GREEN);
    Shape reversed(reversedMaterial);
    reversed.add(square(4, 4, 2));
    reversed.add(square(2, 2, 6));
    reversed.add(square(0, 0, 10));
    // Input order does not matter: outer outlines still lead and their holes follow.
    const ShapeSet again = OutlineNode(reversed).toShapeSet();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0][0].vertices, square(0, 0, 10).vertices);
    EXPECT_EQ(again[0][1].vertices, square(2, 2, 6).vertices);
    EXPECT_EQ(again[1][0].vertices, square(4, 4, 2).vertices);
}

} // namespace
