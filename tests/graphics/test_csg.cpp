// Polygon operations on the real Clipper back-end.

#include "brisk/graphics/csg.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace brisk;
using Piece = Shape::Piece;

namespace {

// Adds one piece of the given type per outline, in the order given, and appends each outline's
// points in order, so piece i of the result is built from outlines[i].
Shape shapeOf(const Material& material, const std::vector<std::vector<Point>>& outlines,
              uint32_t type = Shape::POLYGON) {
    Shape shape(material);
    for (const std::vector<Point>& outline : outlines) {
        Piece& piece = shape.add(type);
        for (const Point& p : outline)
            piece.add(p);
    }
    return shape;
}

// Corners run counter-clockwise with y up, starting at (x0, y0); for example, square(1, 0, 2)
// gives (1,0), (3,0), (3,2), (1,2).
std::vector<Point> square(float x0, float y0, float side) {
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

Shape squareShape(float x0, float y0, float side, const Color& color = RED) {
    return shapeOf(Material(color), {square(x0, y0, side)});
}

// The sum of the pieces' unsigned areas, holes subtracted by their winding.
float coveredArea(const Shape& shape) {
    // Taking the absolute value keeps the area checks independent of the winding the back-end
    // returns.
    return std::fabs(shape.area());
}

// Each test gets its own default-constructed CSG.
class CSGTest : public testing::Test {
protected:
    CSG csg;
};

TEST_F(CSGTest, CleaningASquareWithADuplicateCornerAndAMidpointLeavesItsCorners) {
    // The first outline has a midpoint (1,0) and a repeated corner (2,0). The second outline has
    // the same square but starts at the midpoint (1,0), so cleaning has to drop its opening point
    // and close the outline on (0,0).
    const Shape messy = shapeOf(
        Material(RED), {{{0, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}}, {{1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}});
    // clean is static and needs no back-end instance.
    const Shape clean = CSG::clean(messy);
    ASSERT_EQ(clean.size(), 2u);
    EXPECT_EQ(clean[0].vertices, (std::vector<Point>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    // A midpoint in first place is dropped at the end.
    EXPECT_EQ(clean[1].vertices, (std::vector<Point>{{2, 0}, {2, 2}, {0, 2}, {0, 0}}));
    EXPECT_EQ(clean.get_color(), RED);
    // The cleaned result is a new shape and must not compare equal to the messy input.
    EXPECT_FALSE(clean == messy);
}

TEST_F(CSGTest, CleaningIsStricterAboutTheFirstPoint) {
    // Off the line by 0.2% of the segments: kept first, removed elsewhere.
    const Shape first = shapeOf(Material(RED), {{{1, -0.002f}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}});
    EXPECT_EQ(CSG::clean(first)[0].size(), 5u);
    // The same 0.002 offset at (1, 2.002), in the middle of the outline, is treated as collinear
    // and removed.
    const Shape inside = shapeOf(Material(RED), {{{0, 0}, {2, 0}, {2, 2}, {1, 2.002f}, {0, 2}}});
    EXPECT_EQ(CSG::clean(inside)[0].vertices, (std::vector<Point>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
}

TEST_F(CSGTest, CleaningKeepsOnlyPolygonsWithAnOutline) {
    // Every piece fails: a LOOP square, a one-point LINE, a one-point polygon, three collinear
    // points and four coincident points.
    Shape shape = shapeOf(Material(RED), {square(0, 0, 1)}, Shape::LOOP);
    shape.add(Shape::LINE).add(0, 0);
    shape.add(Shape::POLYGON).add(0, 0);
    Piece& flat = shape.add(Shape::POLYGON);
    flat.add(0, 0);
    flat.add(1, 0);
    flat.add(2, 0);
    Piece& dot = shape.add(Shape::POLYGON);
    for (int i = 0; i < 4; ++i)
        dot.add(3, 3);
    EXPECT_EQ(CSG::clean(shape).size(), 0u);
    // And so the operations that simplify ignore them.
    EXPECT_EQ(csg.simplify(shape).size(), 0u);
}

TEST_F(CSGTest, SimplifyingIsEvenOddAndDoneOncePerShape) {
    // Two 2 by 2 squares overlap on [1,2] x [0,2]. Under even-odd, the overlap is outside, which
    // leaves the strips [0,1] and [2,3], each of area 2, for a total of 4.
    Shape shape = shapeOf(Material(BLUE), {square(0, 0, 2), square(1, 0, 2)});
    const Shape simple = csg.simplify(shape);
    EXPECT_GE(simple.size(), 2u);
    EXPECT_TRUE(simple.contains(Point(0.5f, 1)));
    EXPECT_FALSE(simple.contains(Point(1.5f, 1)));
    EXPECT_TRUE(simple.contains(Point(2.5f, 1)));
    EXPECT_FLOAT_EQ(coveredArea(simple), 4);
    EXPECT_EQ(simple.get_color(), BLUE);

    // Simplifying the same shape again, or simplifying the result, must give back the very same
    // shape; the render cache marks the result with simple = 1.
    EXPECT_TRUE(csg.simplify(shape) == simple);
    EXPECT_TRUE(csg.simplify(simple) == simple);
    EXPECT_EQ(simple.renderCache()->simple, 1);
    // The cached bounds span both squares, from (0,0) to (3,2).
    const Rectangle bounds = shape.renderCache()->bounds;
    EXPECT_EQ(bounds.a, Point(0, 0));
    EXPECT_EQ(bounds.b, Point(3, 2));
    EXPECT_EQ(simple.renderCache()->bounds.b, Point(3, 2));

    // Transforming the shape must make simplify produce a new result instead of the cached one,
    // which is still at the old place.
    shape.apply(Transform(Point(10, 0)));
    const Shape moved = csg.simplify(shape);
    EXPECT_FALSE(moved == simple);
    EXPECT_TRUE(moved.contains(Point(10.5f, 1)));
}

TEST_F(CSGTest, ClippingIntersectsOrSubtracts) {
    // a covers [0,2]^2 and b covers [1,3]^2. Their overlap is [1,2]^2 with area 1, so subtracting
    // b from a leaves 4 - 1 = 3.
    const Shape a = squareShape(0, 0, 2, RED);
    const Shape b = squareShape(1, 1, 2, BLUE);
    const Shape overlap = csg.clip(a, b, true);
    EXPECT_FLOAT_EQ(coveredArea(overlap), 1);
    EXPECT_TRUE(overlap.contains(Point(1.5f, 1.5f)));
    // The result takes the first operand's colour, not BLUE.
    EXPECT_EQ(overlap.get_color(), RED);

    const Shape rest = csg.clip(a, b, false);
    EXPECT_FLOAT_EQ(coveredArea(rest), 3);
    EXPECT_FALSE(rest.contains(Point(1.5f, 1.5f)));
    EXPECT_TRUE(rest.contains(Point(0.5f, 0.5f)));
}

TEST_F(CSGTest, DisjointShapesIntersectToAnEmptyShapeOfTheFirstMaterial) {
    // A non-default colour and blend mode show that the empty result keeps all of a's material,
    // not just its colour.
    const Material material(Color(0.25f, 0.5f, 0.75f, 0.5f), Mat_Add);
    const Shape a = shapeOf(material, {square(0, 0, 1)});
    const Shape empty = csg.clip(a, squareShape(5, 5, 1), true);
    // An empty result is still a non-null shape.
    ASSERT_TRUE(empty.data);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.get_color(), material.ambient);
    EXPECT_EQ(empty.get_material().blend, Mat_Add);
}

TEST_F(CSGTest, ClippingSetsAndFiguresKeepsWhatRemains) {
    ShapeSet set;
    // The clip square covers [-1,2]^2. The square at (10,10) lies wholly outside and is dropped,
    // so the remaining entries keep their order: area 1, then 0.5 x 0.5 = 0.25.
    set.add(squareShape(0, 0, 1));
    set.add(squareShape(10, 10, 1));
    set.add(squareShape(0, 0, 0.5f));
    const ShapeSet clipped = csg.clip(set, squareShape(-1, -1, 3), true);
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_FLOAT_EQ(coveredArea(clipped[0]), 1);
    EXPECT_FLOAT_EQ(coveredArea(clipped[1]), 0.25f);

    Figure figure;
    figure.data->defaults = set;
    // The bone's part is an empty Figure, so nothing of it can remain after the cut.
    Figure::Bone bone("bone", Figure(), Transform());
    bone.setParent(figure.root(), 0);
    // Subtracting [-1,2]^2 removes both squares at the origin, which leaves only the one at
    // (10,10); the bone with the empty part does not appear under the result's root.
    const Figure cut = csg.clip(figure, squareShape(-1, -1, 3), false);
    EXPECT_EQ(cut.defaults().size(), 1u);
    EXPECT_TRUE(cut.root().data->children.empty());
}

TEST_F(CSGTest, UnitingMergesIntoOneOutlineOfTheGivenMaterial) {
    const Material white(WHITE);
    // The union of [0,2]^2 and [1,3]^2 is one outline with 8 corners and area 4 + 4 - 1 = 7. It
    // takes the given white material rather than either input's colour.
    const Shape merged = csg.unite(squareShape(0, 0, 2, RED), squareShape(1, 1, 2, BLUE), 0, white);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].size(), 8u);
    EXPECT_FLOAT_EQ(coveredArea(merged), 7);
    EXPECT_EQ(merged.get_color(), WHITE);

    ShapeSet apart;
    apart.add(squareShape(0, 0, 1));
    apart.add(squareShape(5, 0, 1));
    // The squares are 4 units apart, so with 0.5 passed they stay two separate outlines.
    EXPECT_EQ(csg.unite(apart, 0.5f, white).size(), 2u);
}

TEST_F(CSGTest, UnitingAFigurePlacesEveryBonesPart) {
    Figure figure;
    figure.data->defaults.add(squareShape(0, 0, 1));
    Figure part;
    part.data->defaults.add(squareShape(0, 0, 1));
    // The arm places its unit square at [5,6] x [0,1]. The hand hangs under the arm with (0,5),
    // and the two placements compose to [5,6] x [5,6].
    Figure::Bone arm("arm", part, Transform(Point(5, 0)));
    arm.setParent(figure.root(), 0);
    Figure::Bone hand("hand", part, Transform(Point(0, 5)));
    hand.setParent(arm, 0);

    const Shape all = csg.unite(figure, 0, Material(GREEN));
    // The figure's defaults and the two bones' parts give three disjoint unit squares, for a total
    // area of 3.
    EXPECT_EQ(all.size(), 3u);
    EXPECT_FLOAT_EQ(coveredArea(all), 3);
    EXPECT_TRUE(all.contains(Point(0.5f, 0.5f)));
    EXPECT_TRUE(all.contains(Point(5.5f, 0.5f)));
    EXPECT_TRUE(all.contains(Point(5.5f, 5.5f)));
    EXPECT_EQ(all.get_color(), GREEN);
}

TEST_F(CSGTest, OffsettingGrowsWithSquareCornersAndShrinksToNothing) {
    const Material shiny(RED, BLUE, GREEN, Mat_Add);
    const Shape unit = shapeOf(shiny, {square(0, 0, 1)});
    // Growing by 0.25 pushes each side of the unit square out to -0.25 and 1.25, so -0.2 is inside
    // and -0.3 is outside.
    const Shape grown = csg.grow(unit, 0.25f);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_TRUE(grown.contains(Point(-0.2f, 0.5f)));
    EXPECT_TRUE(grown.contains(Point(1.2f, 0.5f)));
    EXPECT_FALSE(grown.contains(Point(-0.3f, 0.5f)));
    // Corners cut square, not rounded and not left sharp.
    EXPECT_FALSE(grown.contains(Point(-0.24f, -0.24f)));
    // With sharp corners, the grown square would be 1.5 by 1.5 = 2.25 and would contain
    // (-0.24,-0.24). The area bounds and the corner check exclude that.
    EXPECT_GT(coveredArea(grown), 2.0f);
    EXPECT_LT(coveredArea(grown), 2.25f);
    // Only the ambient colour survives; specular and blend fall back to BLACK and Mat_Regular.
    EXPECT_EQ(grown.get_color(), RED);
    EXPECT_EQ(grown.get_material().specular, BLACK);
    EXPECT_EQ(grown.get_material().blend, Mat_Regular);

    // 0.6 exceeds the half-width 0.5, so shrinking by it, or growing by its negative, leaves
    // nothing. Shrinking by 0.25 leaves a 0.5 square with area 0.25.
    EXPECT_EQ(csg.shrink(unit, 0.6f).size(), 0u);
    EXPECT_EQ(csg.grow(unit, -0.6f).size(), 0u);
    EXPECT_FLOAT_EQ(coveredArea(csg.shrink(unit, 0.25f)), 0.25f);
}

TEST_F(CSGTest, CoordinatesTravelInFixedPointOfOneIn32768) {
    const float step = 1.0f / 32768;
    const Shape exact =
        shapeOf(Material(RED), {{{3 * step, -5 * step}, {1001 * step, -5 * step}, {3 * step, 77 * step}}});
    const Shape kept = csg.simplify(exact);
    ASSERT_EQ(kept.size(), 1u);
    // Sorting makes the check independent of the start vertex and direction the back-end chooses.
    std::vector<Point> sorted = kept[0].vertices;
    std::sort(sorted.begin(), sorted.end(),
              [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    EXPECT_EQ(sorted, (std::vector<Point>{{3 * step, -5 * step}, {3 * step, 77 * step}, {1001 * step, -5 * step}}));

    // -0.00001 is less than half a step (about 0.0000153), so it rounds to exactly 0.
    const Shape near = shapeOf(Material(RED), {{{-0.00001f, -0.00001f}, {1, -0.00001f}, {1, 1}, {-0.00001f, 1}}});
    const Shape moved = csg.simplify(near);
    ASSERT_EQ(moved.size(), 1u);
    for (const Point& p : moved[0].vertices) {
        EXPECT_TRUE(p.x == 0 || p.x == 1) << p.x;
        EXPECT_TRUE(p.y == 0 || p.y == 1) << p.y;
    }
}

TEST_F(CSGTest, UnusableCoordinatesGiveAnEmptyShapeAndAWarning) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Material material(Color(0.5f, 0.5f, 0.5f));
    const struct {
        const char* name;
        std::vector<Point> bad;
    } cases[] = {{"NaN", {{0, 0}, {1, 0}, {nan, 1}}},
                 {"infinity", {{0, 0}, {1, 0}, {0, -inf}}},
                 {"far", square(0, 0, 0x1p47f)},
                 {"huge", square(-1e30f, 0, 1e30f)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Shape shape = shapeOf(material, {c.bad, square(5, 5, 1)});
        // Output is captured across all four calls, so the warning only has to appear at least
        // once.
        testing::internal::CaptureStdout();
        const Shape simple = csg.simplify(shape);
        // Refused once, the shape counts as empty in what follows.
        const Shape clipped = csg.clip(shape, squareShape(0, 0, 1), true);
        const Shape grown = csg.grow(shape, 1);
        // Subtracting the refused shape from a unit square leaves the unit square whole, with area
        // 1.
        const Shape cut = csg.clip(squareShape(0, 0, 1), shape, false);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(simple.size(), 0u);
        // Even the refused result keeps the input's material.
        EXPECT_EQ(simple.get_color(), material.ambient);
        EXPECT_EQ(clipped.size(), 0u);
        EXPECT_EQ(grown.size(), 0u);
        EXPECT_FLOAT_EQ(coveredArea(cut), 1);
        EXPECT_NE(out.find("***WARNING***"), std::string::npos) << out;
        EXPECT_NE(out.find("Shape operation refused"), std::string::npos) << out;
    }

    // Just inside the range is taken.
    const Shape edge = shapeOf(material, {square(0, 0, 0x1p46f)});
    EXPECT_EQ(csg.simplify(edge).size(), 1u);
    // A growth that would leave the range is refused too.
    testing::internal::CaptureStdout();
    // Growing by 2^47 would carry the outline out of that range, so the call must fail and print
    // the refusal.
    EXPECT_EQ(csg.grow(edge, 0x1p47f).size(), 0u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Shape operation refused"), std::string::npos);
}

TEST_F(CSGTest, OpaquePaintJoinsItsOwnColourAndCutsOthers) {
    ShapeSet canvas;
    // Two opaque red squares overlapping on [1,2] x [0,2] merge into one entry with area 4 + 4 - 2
    // = 6.
    csg.paint(canvas, squareShape(0, 0, 2, RED));
    csg.paint(canvas, squareShape(1, 0, 2, RED));
    ASSERT_EQ(canvas.size(), 1u);
    EXPECT_FLOAT_EQ(coveredArea(canvas[0]), 6);
    EXPECT_EQ(canvas[0].get_color(), RED);

    ShapeSet blue;
    csg.paint(blue, squareShape(0, 0, 2, BLUE));
    const Shape brush = squareShape(1, 0, 2, RED);
    // An opaque red brush over blue cuts the overlap out of the blue, leaving [0,1] x [0,2] with
    // area 2, and is added unchanged as a second entry.
    csg.paint(blue, brush);
    ASSERT_EQ(blue.size(), 2u);
    EXPECT_EQ(blue[0].get_color(), BLUE);
    EXPECT_FLOAT_EQ(coveredArea(blue[0]), 2);
    EXPECT_TRUE(blue[1] == brush);
}

TEST_F(CSGTest, TranslucentPaintMixesOverWhatLiesBelow) {
    ShapeSet canvas;
    csg.paint(canvas, squareShape(0, 0, 2, BLUE));
    // A half-transparent red over opaque blue gives r = 0.5 x 1 + 0.5 x 0 = 0.5 and b = 0.5 in the
    // overlap [1,2] x [0,2]. The alpha is 1 because what lies below is opaque.
    csg.paint(canvas, squareShape(1, 0, 2, Color(1, 0, 0, 0.5f)));
    ASSERT_EQ(canvas.size(), 3u);
    // The uncovered blue, the mixed overlap, the brush beyond the blue.
    EXPECT_EQ(canvas[0].get_color(), BLUE);
    EXPECT_FLOAT_EQ(coveredArea(canvas[0]), 2);
    const Color mixed = canvas[1].get_color();
    EXPECT_FLOAT_EQ(mixed.r, 0.5f);
    EXPECT_FLOAT_EQ(mixed.b, 0.5f);
    EXPECT_FLOAT_EQ(mixed.a, 1);
    EXPECT_FLOAT_EQ(coveredArea(canvas[1]), 2);
    EXPECT_EQ(canvas[2].get_color(), Color(1, 0, 0, 0.5f));
    EXPECT_FLOAT_EQ(coveredArea(canvas[2]), 2);

    // Over nothing, the brush goes down as it is.
    ShapeSet apart;
    // The squares are disjoint, so nothing below is mixed and the faint brush is appended as it
    // came.
    csg.paint(apart, squareShape(0, 0, 1, BLUE));
    const Shape faint = squareShape(5, 5, 1, Color(0, 1, 0, 0.25f));
    csg.paint(apart, faint);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_TRUE(apart[1] == faint);
}

TEST_F(CSGTest, FlatteningPaintsInOrder) {
    ShapeSet layers;
    // The layers are blue [0,2], red [1,3] and blue [2,4] along x, all of height 2; together they
    // cover [0,4] x [0,2], area 8.
    layers.add(squareShape(0, 0, 2, BLUE));
    layers.add(squareShape(1, 0, 2, RED));
    layers.add(squareShape(2, 0, 2, BLUE));
    const ShapeSet flat = csg.flatten(layers);
    float total = 0;
    for (const Shape& shape : flat)
        total += coveredArea(shape);
    EXPECT_FLOAT_EQ(total, 8);
    // The last blue joins the first, what is left of it.
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[1].get_color(), BLUE);
    // The blue entry holds two pieces: the strip [0,1] left of the red, and the last blue square,
    // which cut the red back to [1,2].
    EXPECT_EQ(flat[1].size(), 2u);
    // flatten leaves its input set untouched.
    EXPECT_EQ(layers.size(), 3u);
}

TEST_F(CSGTest, SeparatingGivesOneShapePerOuterOutline) {
    // The 6-square at (2,2) is a hole in the 10-square, the 2-square at (4,4) is an island inside
    // that hole, and the 1-square at (20,0) lies apart. All four squares share one winding, so
    // nesting alone decides what is a hole.
    const Shape shape = shapeOf(Material(RED), {square(0, 0, 10), square(2, 2, 6), square(4, 4, 2), square(20, 0, 1)});
    const ShapeSet parts = CSG::separate(shape);
    ASSERT_EQ(parts.size(), 3u);
    // The first part is the outer square together with its hole.
    EXPECT_EQ(parts[0].size(), 2u);
}

TEST_F(CSGTest, CopiesShareTheBackEnd) {
    // The copies and assignments, including one from a fresh CSG, all die at the end of the block;
    // copy must still clip afterwards.
    CSG copy = csg;
    {
        CSG another(copy);
        another = csg;
        CSG fresh;
        another = fresh;
    }
    // Intersecting a unit square with itself gives one piece.
    EXPECT_EQ(copy.clip(squareShape(0, 0, 1), squareShape(0, 0, 1), true).size(), 1u);
}

TEST_F(CSGTest, PaintingANullBrushIsFatal) {
    testing_support::expectFatal(
        [] {
            ShapeSet canvas;
            // Shape() has no data.
            CSG().paint(canvas, Shape());
        },
        "Cannot add null shape to set.", "src/brisk/graphics/figure.cpp");
}

} // namespace
