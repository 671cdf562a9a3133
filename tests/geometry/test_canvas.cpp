// The canvas space: lines between nodes, probes against them, locating
// points, checking pushed shapes and rendering the map.

#include "brisk/geometry/canvas.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace brisk;

namespace {

// The background material shared by every map here; a region's shape reports this material's
// ambient colour.
const Material kBackground(Color(0.2f, 0.3f, 0.4f));

// Routes each canvas death check through expectFatal with the canvas source path, so the cases
// differ only in the run and the expected message.
void expectCanvasFatal(const std::function<void()>& run, const std::string& message) {
    testing_support::expectFatal(run, message, "src/brisk/geometry/canvas.cpp");
}

// Builds a red shape with one piece per given type, each holding the same three vertices (0,0),
// (1,0), (1,1), so the push cases vary only in piece types.
Shape shapeOf(const std::vector<uint32_t>& types) {
    Shape shape{Material(RED)};
    for (uint32_t type : types) {
        Shape::Piece& piece = shape.add(type);
        piece.add(0, 0);
        piece.add(1, 0);
        piece.add(1, 1);
    }
    return shape;
}

// A line holding just the two given end points, each on a new node of the given space.
Space::Line straight(const Space& space, const Point& a, const Point& b) {
    return Space::Line(Space::Node(space.data.get(), a), {a, b}, Space::Node(space.data.get(), b));
}

TEST(Space, ANewMapIsItsOuterRegion) {
    // The arguments are the background material, the tolerance and the reach, which are read back
    // below from space.data.
    const Space space(kBackground, 0.001f, 100);
    ASSERT_TRUE(space.data->outer);
    EXPECT_EQ(space.data->outer->kind, 1);
    EXPECT_TRUE(space.data->outer->boundary.empty());
    EXPECT_TRUE(space.data->outer->islands.empty());
    EXPECT_EQ(space.data->tolerance, 0.001f);
    EXPECT_EQ(space.data->reach, 100);

    // On a new map a probe finds no line and keeps its origin, and regionAt gives the outer
    // region.
    const Space::Probe q = space.find(Point(3, 4));
    EXPECT_TRUE(q.hit.isNull());
    EXPECT_EQ(q.origin, Point(3, 4));
    EXPECT_TRUE(space.regionAt(Point(3, 4)) == Space::Region(space.data->outer.get()));
    const Shape regionShape = space.regionAt(Point(0, 0)).shape();
    EXPECT_EQ(regionShape.get_color(), kBackground.ambient);
    // Asking for the same region's shape again gives an equal shape.
    EXPECT_TRUE(space.regionAt(Point(0, 0)).shape() == regionShape);
}

TEST(Space, RenderingANewMapGivesAnEmptyLineShapeAndOneEmptyPointsPiece) {
    const Space space(kBackground, 0.001f, 100);
    // With no flags set, render returns nothing. With both set, it returns the lines shape first
    // and the nodes shape second.
    EXPECT_EQ(space.render().size(), 0u);
    const ShapeSet both = space.render(true, Material(GREEN), true, Material(BLUE));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].size(), 0u);
    EXPECT_EQ(both[0].get_color(), GREEN);
    ASSERT_EQ(both[1].size(), 1u);
    EXPECT_EQ(both[1][0].drawType, Shape::POINTS);
    EXPECT_EQ(both[1][0].size(), 0u);
    EXPECT_EQ(space.renderLines(Material(GREEN)).get_color(), GREEN);
    EXPECT_EQ(space.renderNodes(Material(BLUE))[0].drawType, Shape::POINTS);
}

TEST(Space, PushingChecksTheShapeAndLeavesTheMapAsItWas) {
    Space space(kBackground, 0.001f, 100);
    std::vector<Space::Created> created(3);
    // An empty shape is rejected, and created is emptied even though it held three entries.
    EXPECT_FALSE(space.push(Shape{Material(RED)}, created));
    EXPECT_TRUE(created.empty());
    // Shapes of two lines, a loop or a polygon are not taken into this map either: push returns
    // false and adds no island, no link and no line.
    EXPECT_FALSE(space.push(shapeOf({Shape::LINE, Shape::LINE})));
    EXPECT_FALSE(space.push(shapeOf({Shape::LOOP})));
    EXPECT_FALSE(space.push(shapeOf({Shape::POLYGON})));
    EXPECT_TRUE(space.data->outer->islands.empty());
    EXPECT_TRUE(space.data->linked.empty());
    EXPECT_EQ(space.render(true, Material(GREEN), true, Material(BLUE))[0].size(), 0u);
}

TEST(Space, PushingWhatTheMapCannotTakeIsFatal) {
    // Each type list breaks one rule that push enforces: no POINTS pieces, one piece type per
    // shape, POLYGON and LOOP only as a single piece, and only known types, which 7 is not.
    const struct {
        std::vector<uint32_t> types;
        const char* message;
    } cases[] = {
        {{Shape::POINTS}, "Space::push() does not support Shape::POINTS pieces."},
        {{Shape::LINE, Shape::POLYGON}, "Multiple piece types given to Space::push()"},
        {{Shape::POLYGON, Shape::POLYGON}, "Space::push(): POLYGON and LOOP shapes can only be one piece..."},
        {{Shape::LOOP, Shape::LINE}, "Space::push(): POLYGON and LOOP shapes can only be one piece..."},
        {{7}, "Space::push() received unknown piece-type..."},
    };
    for (const auto& c : cases) {
        expectCanvasFatal(
            [&] {
                Space space(kBackground, 0.001f, 100);
                space.push(shapeOf(c.types));
            },
            c.message);
    }
}

TEST(Space, ALineRunsBetweenItsNodesAndBothListIt) {
    const Space space(kBackground, 0.001f, 100);
    const Space::Node start(space.data.get(), Point(0, 0));
    const Space::Node end(space.data.get(), Point(4, 4));
    // The first and last listed vertices are replaced by the node positions, so (9, 9) at both
    // ends becomes (0, 0) and (4, 4).
    const Space::Line line(start, {{9, 9}, {2, 0}, {4, 2}, {9, 9}}, end);
    EXPECT_EQ(line.raw->vertices, (std::vector<Point>{{0, 0}, {2, 0}, {4, 2}, {4, 4}}));
    EXPECT_EQ(line.raw->space, space.data.get());

    ASSERT_EQ(start.data->lines.size(), 1u);
    // Each node lists its lines keyed by the direction in which they leave it. From (0,0) toward
    // (2,0) is (1,0), and from (4,4) back toward (4,2) is (0,-1). The end node's entry is
    // reversed, so its vertex(0) is (4,4).
    const auto& [outward, forward] = *start.data->lines.begin();
    EXPECT_EQ(outward, Angle(Point(1, 0)));
    EXPECT_FALSE(forward.reversed);
    ASSERT_EQ(end.data->lines.size(), 1u);
    const auto& [inward, backward] = *end.data->lines.begin();
    EXPECT_EQ(inward, Angle(Point(0, -1)));
    EXPECT_TRUE(backward.reversed);
    EXPECT_EQ(backward.vertex(0), Point(4, 4));
    EXPECT_EQ(backward.vertex(3), Point(0, 0));
    EXPECT_EQ(forward.vertex(1), Point(2, 0));

    // Leaving a node the same way takes over the slot.
    const Space::Line again(start, {{0, 0}, {7, 0}}, Space::Node(space.data.get(), Point(7, 0)));
    EXPECT_EQ(start.data->lines.size(), 1u);
    EXPECT_EQ(start.data->lines.begin()->second.raw, again.raw);

    // A four-vertex line has indices 0 to 3, so index 4 is fatal whichever way the line is read.
    expectCanvasFatal([&] { line.vertex(4); }, "Attempted to get nonexistent vertex from Space::Line!");
    expectCanvasFatal([&] { backward.vertex(4); }, "Attempted to get nonexistent vertex from Space::Line!");
}

TEST(SpaceProbe, CrossesASegmentBetweenItsVertices) {
    const Space space(kBackground, 0.001f, 100);
    const Space::Line line = straight(space, Point(2, -1), Point(2, 1));
    // The second point is the probe's offset, here ten units along x, and reach starts at its
    // length. The vertical line at x = 2 is hit at distance 2, halfway along its segment from y =
    // -1 to 1, so fraction is 0.5 and reach shrinks to 2.
    Space::Probe q(Point(0, 0), Point(10, 0), false);
    ASSERT_TRUE(q.test(line));
    EXPECT_EQ(q.hit.raw, line.raw);
    EXPECT_EQ(q.segment, 0u);
    EXPECT_FLOAT_EQ(q.fraction, 0.5f);
    EXPECT_FLOAT_EQ(q.reach, 2);
    EXPECT_FALSE(q.crossing);
    EXPECT_FALSE(q.behind);
    EXPECT_FALSE(q.atVertex);
    EXPECT_FALSE(q.atEnd);

    // From the other side the crossing runs the other way.
    Space::Probe back(Point(4, 0), Point(-10, 0), false);
    ASSERT_TRUE(back.test(line));
    EXPECT_TRUE(back.crossing);

    // Nothing nearer than a hit already made counts.
    Space::Probe near(Point(0, 0), Point(10, 0), false);
    ASSERT_TRUE(near.test(straight(space, Point(1, -1), Point(1, 1))));
    EXPECT_FALSE(near.test(line));
    EXPECT_FLOAT_EQ(near.reach, 1);

    // A probe one unit long stops short of x = 2, so it finds nothing and keeps its starting reach
    // of 1.
    Space::Probe shortProbe(Point(0, 0), Point(1, 0), false);
    EXPECT_FALSE(shortProbe.test(line));
    EXPECT_TRUE(shortProbe.hit.isNull());
    EXPECT_EQ(shortProbe.reach, 1);
}

TEST(SpaceProbe, AHitOnAVertexReportsFractionZeroAtThatVertex) {
    const Space space(kBackground, 0.001f, 100);
    const Space::Node a(space.data.get(), Point(2, -1));
    const Space::Node b(space.data.get(), Point(2, 1));
    // The probe meets the bent line exactly at its middle vertex (2, 0). That is reported as the
    // start of segment 1 at fraction 0, not as the end of segment 0.
    const Space::Line bent(a, {{2, -1}, {2, 0}, {2, 1}}, b);
    Space::Probe q(Point(0, 0), Point(10, 0), false);
    ASSERT_TRUE(q.test(bent));
    EXPECT_EQ(q.segment, 1u);
    EXPECT_EQ(q.fraction, 0);
    EXPECT_FALSE(q.atEnd);
    EXPECT_FALSE(q.atVertex);

    // Along a line that starts on the probe: at its end, running with it.
    const Space::Line along = straight(space, Point(2, 0), Point(3, 0));
    Space::Probe r(Point(0, 0), Point(10, 0), false);
    ASSERT_TRUE(r.test(along));
    EXPECT_EQ(r.segment, 0u);
    EXPECT_TRUE(r.atEnd);
    EXPECT_TRUE(r.atVertex);
    EXPECT_TRUE(r.crossing);
    EXPECT_FLOAT_EQ(r.reach, 2);

    // A line through the probe's own origin lies behind it.
    Space::Probe s(Point(2, 0), Point(10, 0), false);
    ASSERT_TRUE(s.test(bent));
    EXPECT_TRUE(s.behind);
    EXPECT_EQ(s.reach, 0);
}

// A square island (0, 0) to (2, 2) in the outer region, its lines running
// counter-clockwise with the inside as their first region.
struct IslandMap {
    // Builds the regions and lines by hand instead of through push. The inner region gets kind 2
    // and yellow, and each side runs from corner i to corner i+1 with inner as first region and
    // outer as second. The outer region lists the island by its first line.
    IslandMap() : space(kBackground, 0.001f, 100) {
        inner = new Space::Region::Data;
        inner->space = space.data.get();
        inner->kind = 2;
        inner->material = Material(YELLOW);
        const Point corners[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
        std::vector<Space::Node> nodes;
        for (const Point& corner : corners)
            nodes.emplace_back(space.data.get(), corner);
        std::vector<Space::Line> island;
        for (size_t i = 0; i < 4; ++i) {
            Space::Line line(nodes[i], {corners[i], corners[(i + 1) % 4]}, nodes[(i + 1) % 4]);
            line.raw->firstRegion = inner;
            line.raw->secondRegion = space.data->outer;
            inner->boundary.push_back(line);
            island.push_back(line);
        }
        space.data->outer->islands.push_back({island[0]});
    }

    Space space;
    // Held by Ref so the hand-built region outlives the constructor; each side's line also points
    // at it as its first region.
    Ref<Space::Region::Data> inner;
};

TEST(Space, FindingAPointWalksIntoTheIslandItLiesIn) {
    IslandMap map;
    // regionAt finds the inner region inside the square, the outer region to its left and right,
    // and a null region for a point exactly on an edge, such as (2, 1).
    EXPECT_TRUE(map.space.regionAt(Point(1, 1)).data == map.inner);
    EXPECT_TRUE(map.space.regionAt(Point(-1, 1)).data == map.space.data->outer);
    EXPECT_TRUE(map.space.regionAt(Point(5, 1)).data == map.space.data->outer);
    EXPECT_TRUE(map.space.find(Point(5, 1)).hit.isNull());
    EXPECT_TRUE(map.space.regionAt(Point(2, 1)).isNull());

    // The probe of a pushed outline: across the island's edge.
    Space::Probe q(Point(1, 1), Point(3, 1), true);
    EXPECT_TRUE(map.space.crosses(q));
    Space::Probe inside(Point(0.5f, 1), Point(1.5f, 1), true);
    EXPECT_FALSE(map.space.crosses(inside));
    // Pushing a polygon onto this map is refused as well.
    EXPECT_FALSE(map.space.push(shapeOf({Shape::POLYGON})));
}

TEST(Space, RenderingWalksTheIslandsThroughTheirNodes) {
    IslandMap map;
    const ShapeSet all = map.space.render(true, Material(GREEN), true, Material(BLUE));
    // With an island present, render gives three shapes: the island's yellow fill, then the four
    // sides as two-vertex LINE pieces, then one points piece holding the four corner nodes. Plain
    // render() keeps only the fill.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].get_color(), YELLOW);
    ASSERT_EQ(all[1].size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(all[1][i].drawType, Shape::LINE);
        EXPECT_EQ(all[1][i].size(), 2u);
    }
    EXPECT_EQ(all[2][0].size(), 4u);
    EXPECT_EQ(map.space.render().size(), 1u);
    EXPECT_EQ(map.space.renderLines(Material(GREEN)).size(), 4u);
    EXPECT_EQ(map.space.renderNodes(Material(BLUE))[0].size(), 4u);
}

} // namespace
