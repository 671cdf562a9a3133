// The drawing kinds as they fill the environment's scene each frame: views,
// depths, transforms, materials and vertices, read back from the tree the
// dummy renderer is handed.

#include "brisk/core/numbers.h"
#include "vapor/background.h"
#include "vapor/picture.h"
#include "vapor/simple_shape.h"

#include "kind_rig.h"
#include "support/heap_count.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using brisk::Point;
using brisk::Shape;
using brisk::View;
using vapor_test::KindTest;

namespace {

// Where the environment puts a flat picture.
float flatZ() {
    // Returns -2·cos/sin of 55 degrees, that is -2 / tan(55°). This is the z a view gets when its
    // own z is 0.
    const float fov = brisk::Degrees(55).get_radians();
    return -2 * std::cos(fov) / std::sin(fov);
}

// Records a failure unless the view holds exactly one shape, then returns the first shape.
const Shape& onlyShape(const View& view) {
    EXPECT_EQ(view.data->shapes.size(), 1u);
    return view.data->shapes[0];
}

// The angle between the two directions, in (-pi, pi].
double turn(double from, double to) {
    // remainder reduces the difference to the nearest multiple of 2π, so angles that differ only
    // by a full turn compare as 0.
    return std::remainder(to - from, 2 * M_PI);
}

// Maps a point in shape coordinates through the view's position transform into screen coordinates.
Point onScreen(const View& view, const Point& p) {
    return view.data->position.pointOut(p);
}

class DrawingKinds : public KindTest {};

// A circle with all defaults draws one view at depth 0 and flat z with an identity transform. It
// has white regular material, a temporary render cache and fan tessellation. The shape is one
// polygon piece of 36 unit-radius vertices, with vertex i at i·10 degrees.
TEST_F(DrawingKinds, ADefaultCircleIsAWhiteFilled36GonAtDepth0) {
    vapor::Page* page = load("Circle : c { }\n");
    ASSERT_TRUE(page);
    step();

    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, 0);
    const View& view = drawn[0].second;
    EXPECT_FLOAT_EQ(view.get_z(), flatZ());
    EXPECT_EQ(view.get_position().t, Point(0, 0));
    EXPECT_EQ(view.get_position().r.vec, Point(1, 0));
    EXPECT_EQ(view.get_position().s.scale, 1);

    const Shape& shape = onlyShape(view);
    EXPECT_EQ(shape.get_material().ambient, brisk::Color(1, 1, 1, 1));
    EXPECT_EQ(shape.get_material().blend, brisk::Mat_Regular);
    EXPECT_TRUE(shape.renderCache()->temporary);
    EXPECT_EQ(shape.get_tessellation(), Shape::TESS_FAN);
    ASSERT_EQ(shape.size(), 1u);
    const Shape::Piece& outline = shape[0];
    EXPECT_EQ(outline.drawType, Shape::POLYGON);
    ASSERT_EQ(outline.size(), 36u);
    for (uint32_t i = 0; i < 36; ++i) {
        EXPECT_NEAR(outline[i].magnitude(), 1, 1e-5) << i;
        EXPECT_NEAR(turn(std::atan2(outline[i].y, outline[i].x), i * 2 * M_PI / 36), 0, 1e-4) << i;
    }
}

// Sides of 0 and -5 are both raised to 1 and written back. The single vertex still uses radius 2
// and angle ori, at (2 cos 0.5, 2 sin 0.5). Pages are cleared after each case so the next load
// starts from an empty scene.
TEST_F(DrawingKinds, ACircleOfTooFewSidesGetsOneVertexAndKeepsTheCorrection) {
    for (const char* sides : {"0", "-5"}) {
        vapor::Page* page = load(std::string("Circle : c { sides = ") + sides + "; radius = 2; ori = 0.5; }\n");
        ASSERT_TRUE(page);
        step();
        const auto& circle = child<vapor::Circle>(*page, "c");
        EXPECT_EQ(circle.sides, 1) << sides;
        const Shape::Piece& outline = circle.shapes[0][0];
        ASSERT_EQ(outline.size(), 1u) << sides;
        EXPECT_NEAR(outline[0].x, 2 * std::cos(0.5f), 1e-5);
        EXPECT_NEAR(outline[0].y, 2 * std::sin(0.5f), 1e-5);
        environment->pages.clear();
    }
}

// An ori of 0.5235988 is π/6, and on screen the vertices sit at π/3 + i·2π/3. The vertices are
// rotated by ori and the view adds ori again. With fill 0 the piece is a loop, not a polygon.
// Subtracting (1, -1) removes the view's translation.
TEST_F(DrawingKinds, ACircleTurnsTwiceByOriOnScreen) {
    vapor::Page* page = load("Circle : c { sides = 3; ori = 0.5235988; x = 1; y = -1; fill = 0; }\n");
    ASSERT_TRUE(page);
    step();
    const View view = views().at(0).second;
    const Shape::Piece& triangle = onlyShape(view)[0];
    EXPECT_EQ(triangle.drawType, Shape::LOOP);
    ASSERT_EQ(triangle.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const Point p = onScreen(view, triangle[i]) - Point(1, -1);
        EXPECT_NEAR(p.magnitude(), 1, 1e-5);
        EXPECT_NEAR(turn(std::atan2(p.y, p.x), M_PI / 3 + i * 2 * M_PI / 3), 0, 1e-4) << i;
    }
}

// Vertices are relative to the first point: (2 - 1, 3 - 1) = (1, 2). The view translates them
// back, so the end lands at (2, 3). Scale 2 stretches about the first point: (1, 1) + 2·(1, 2) =
// (3, 5).
TEST_F(DrawingKinds, ALineRunsBetweenItsTwoPointsAndScalesAboutTheFirst) {
    vapor::Page* page = load("Line : l { x = 1; y = 1; x2 = 2; y2 = 3; }\n"
                             "Line : m { x = 1; y = 1; x2 = 2; y2 = 3; scale = 2; }\n");
    ASSERT_TRUE(page);
    step();
    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 2u);
    const Shape::Piece& line = onlyShape(drawn[0].second)[0];
    EXPECT_EQ(line.drawType, Shape::LINE);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0], Point(0, 0));
    EXPECT_EQ(line[1], Point(1, 2));
    EXPECT_EQ(onScreen(drawn[0].second, line[1]), Point(2, 3));
    EXPECT_EQ(onScreen(drawn[1].second, onlyShape(drawn[1].second)[0][1]), Point(3, 5));
}

TEST_F(DrawingKinds, ARectangleSpansTwiceItsHalfExtents) {
    vapor::Page* page = load("Rectangle : empty { }\n"
                             "Rectangle : r { width = 1; height = 0.5; fill = 0; }\n");
    ASSERT_TRUE(page);
    step();
    const Shape::Piece& empty = child<vapor::Rectangle>(*page, "empty").shapes[0][0];
    EXPECT_EQ(empty.drawType, Shape::POLYGON);
    ASSERT_EQ(empty.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(empty[i], Point(0, 0));
    const Shape::Piece& outline = child<vapor::Rectangle>(*page, "r").shapes[0][0];
    EXPECT_EQ(outline.drawType, Shape::LOOP);
    EXPECT_EQ(outline.vertices, (std::vector<Point>{{-1, -0.5f}, {1, -0.5f}, {1, 0.5f}, {-1, 0.5f}}));
}

TEST_F(DrawingKinds, ZeroZTakesTheFlatDepthAndAnyOtherZIsKept) {
    vapor::Page* page = load("Circle : flat { }\n"
                             "Circle : far { z = -3; }\n");
    ASSERT_TRUE(page);
    // Negative zero compares equal to 0, so it also takes the flat depth.
    child<vapor::Circle>(*page, "flat").z = -0.0f;
    step();
    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_FLOAT_EQ(drawn[0].second.get_z(), flatZ());
    EXPECT_EQ(drawn[1].second.get_z(), -3);
}

// Colours are clamped into [0, 1] only in the material, so 2 becomes 1 and -1 becomes 0, while the
// members keep 2 and -1. The blend mode of 9 is passed through unchanged.
TEST_F(DrawingKinds, ColoursAreClampedForDrawingOnlyAndTheBlendModePassesOn) {
    vapor::Page* page = load("Rectangle : r { r = 2; g = 0.25; b = -1; a = 0.5; blendMode = 9; }\n");
    ASSERT_TRUE(page);
    step();
    const auto& rectangle = child<vapor::Rectangle>(*page, "r");
    EXPECT_EQ(rectangle.shapes[0].get_material().ambient, brisk::Color(1, 0.25f, 0, 0.5f));
    EXPECT_EQ(rectangle.shapes[0].get_material().blend, 9u);
    EXPECT_EQ(rectangle.r, 2);
    EXPECT_EQ(rectangle.b, -1);
}

// Children of the scene are drawn from the largest depth down, equal depths
// in the order they were added.
TEST_F(DrawingKinds, DepthOrdersTheViewsAndEqualDepthsKeepPageOrder) {
    // The Background's depth of 1000000 puts it first. The two depth-5 shapes keep page order, and
    // front (1) comes before before (-1).
    vapor::Page* page = load("Circle : front { depth = 1; }\n"
                             "Background : back { }\n"
                             "Circle : first { depth = 5; }\n"
                             "Rectangle : second { depth = 5; }\n"
                             "Line : before { depth = -1; }\n");
    ASSERT_TRUE(page);
    step();
    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 5u);
    // The Background is not a SimpleShape, so its shapes are taken through the cast to Background.
    const auto shapesOf = [page](const char* name) -> brisk::ShapeSet {
        const brisk::Ref<vapor::Patch> patch = page->findSymbol(name);
        if (auto* shape = dynamic_cast<vapor::SimpleShape*>(patch.get()))
            return shape->shapes;
        return dynamic_cast<vapor::Background&>(*patch).shapes;
    };
    const char* order[] = {"back", "first", "second", "front", "before"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(drawn[i].second.data->shapes, shapesOf(order[i])) << order[i];
}

// The scene is rebuilt from the patches updated each frame. Once the page is cleared, the next
// step draws nothing.
TEST_F(DrawingKinds, AShapeNoLongerUpdatedIsGoneFromTheNextFrame) {
    ASSERT_TRUE(load("Circle : c { }\n"));
    step();
    EXPECT_EQ(views().size(), 1u);
    environment->pages.clear();
    step();
    EXPECT_TRUE(views().empty());
}

// Two steps warm the shapes up first. viewCost is what environment->view(0) allocates on its own.
// Each shape's update must allocate exactly that amount and nothing more.
TEST_F(DrawingKinds, AWarmShapeAllocatesNothingButItsView) {
    vapor::Page* page = load("Circle : c { sides = 12; }\nRectangle : r { width = 1; }\nLine : l { x2 = 1; }\n");
    ASSERT_TRUE(page);
    step();
    step();

    graphics->update();
    uint64_t before = testing_support::heapAllocations();
    environment->view(0);
    const uint64_t viewCost = testing_support::heapAllocations() - before;
    EXPECT_GT(viewCost, 0u);

    for (const char* name : {"c", "r", "l"}) {
        graphics->update();
        const brisk::Ref<vapor::Patch> shape = page->findSymbol(name);
        before = testing_support::heapAllocations();
        shape->update();
        EXPECT_EQ(testing_support::heapAllocations() - before, viewCost) << name;
    }
}

// The Background draws at depth 1000000, ahead of a circle at 999999. It is an opaque black ±10
// square with a render cache that is not temporary.
TEST_F(DrawingKinds, ABackgroundIsABlackSquareBehindEverything) {
    vapor::Page* page = load("Background : bg { }\nCircle : c { depth = 999999; }\n");
    ASSERT_TRUE(page);
    step();
    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].first, 1000000);
    EXPECT_FLOAT_EQ(drawn[0].second.get_z(), flatZ());
    EXPECT_EQ(drawn[0].second.get_position().t, Point(0, 0));
    EXPECT_EQ(drawn[0].second.get_position().s.scale, 1);
    const Shape& square = onlyShape(drawn[0].second);
    EXPECT_EQ(square.get_material().ambient, brisk::Color(0, 0, 0, 1));
    EXPECT_EQ(square.get_material().blend, brisk::Mat_Regular);
    EXPECT_FALSE(square.renderCache()->temporary);
    EXPECT_EQ(square[0].vertices, (std::vector<Point>{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}));
}

TEST_F(DrawingKinds, ABackgroundDrawsItsColourClampedAndKeepsWhatWasSet) {
    vapor::Page* page = load("Background : bg { r = 3; g = 0.5; a = 0.5; }\n");
    ASSERT_TRUE(page);
    step();
    // Red 3 is clamped to 1 for drawing, and blue, which is not set here, draws as 0. The member
    // keeps 3.
    EXPECT_EQ(onlyShape(views().at(0).second).get_material().ambient, brisk::Color(1, 0.5f, 0, 0.5f));
    EXPECT_EQ(child<vapor::Background>(*page, "bg").r, 3);
}

class PictureKind : public KindTest {
protected:
    // Writes a single-colour 200 by 100 PNG, a file with a .png name that is not an image, and a
    // text file, all for the picture tests to load.
    void SetUp() override {
        KindTest::SetUp();
        testing_support::Screenshot image{200, 100, std::vector<uint32_t>(200 * 100, 0x3366CC)};
        ASSERT_TRUE(image.savePng("wide.png"));
        put("broken.png", "not a picture");
        put("notes.txt", "not a picture either");
    }
};

// The screen top is 2/3. Each mode multiplies scale 2 by its own factor, and modes 9 and -1 get
// the same factor 1 as mode 0. For mode 5 the factor is the length of (1, 2/3) divided by the
// picture's half height of 0.5. The rectangle always matches the 2:1 image's half size of (1,
// 0.5).
TEST_F(PictureKind, ScaleModesSizeTheRectangleAgainstTheScreen) {
    ASSERT_NEAR(graphics->get_top(), 2.0f / 3, 1e-6);
    const struct {
        int32_t mode;
        double k;
    } cases[] = {{0, 1}, {1, 4.0 / 3}, {2, std::sqrt(4.0 / 3)}, {3, 1}, {4, 4.0 / 3}, {5, std::sqrt(1 + 4.0 / 9) / 0.5},
                 {9, 1}, {-1, 1}};
    for (const auto& c : cases) {
        vapor::Page* page =
            load("Picture : p { Load(\"wide.png\"); scaleMode = " + std::to_string(c.mode) + "; scale = 2; }\n");
        ASSERT_TRUE(page);
        step();
        const auto drawn = views();
        ASSERT_EQ(drawn.size(), 1u) << c.mode;
        const View& view = drawn[0].second;
        EXPECT_NEAR(view.get_position().s.scale, 2 * c.k, 1e-5) << c.mode;
        ASSERT_EQ(view.data->drawList.size(), 1u);
        const Shape& rectangle = view.data->drawList[0].shape;
        EXPECT_EQ(rectangle[0].vertices, (std::vector<Point>{{-1, -0.5f}, {1, -0.5f}, {1, 0.5f}, {-1, 0.5f}}));
        EXPECT_FALSE(rectangle.renderCache()->temporary);
        environment->pages.clear();
    }
}

// Image builds the same kind. xv and yv are multiplied by the screen top of 2/3 and added to x and
// y. Green 2 is clamped to 1 in the tint, blend mode 1 is additive, and the draw-list entry sits
// at the view's origin.
TEST_F(PictureKind, ItIsPlacedInScreenUnitsTintedAndBlended) {
    vapor::Page* page = load("Image : p { Load(\"wide.png\"); x = 0.1; yv = 1; xv = 1; ori = 0.5; depth = 3;"
                             " r = 0.5; g = 2; b = 0; a = 0.75; blendMode = 1; }\n");
    ASSERT_TRUE(page);
    step();
    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, 3);
    const View& view = drawn[0].second;
    EXPECT_FLOAT_EQ(view.get_z(), flatZ());
    EXPECT_NEAR(view.get_position().t.x, 0.1f + 2.0f / 3, 1e-6);
    EXPECT_NEAR(view.get_position().t.y, 2.0f / 3, 1e-6);
    EXPECT_NEAR(view.get_position().r.get_radians(), 0.5f, 1e-6);
    const Shape& rectangle = view.data->drawList.at(0).shape;
    EXPECT_EQ(rectangle.get_material().ambient, brisk::Color(0.5f, 1, 0, 0.75f));
    EXPECT_EQ(rectangle.get_material().blend, brisk::Mat_Add);
    EXPECT_EQ(view.data->drawList[0].where.t, Point(0, 0));
}

// An alpha of 0.005 draws nothing while 0.006 draws, and a picture never loaded draws nothing.
// Only the visible picture's shape reaches the draw list.
TEST_F(PictureKind, NearlyTransparentOrUnloadedItDrawsNothing) {
    vapor::Page* page = load("Picture : faint { Load(\"wide.png\"); a = 0.005; }\n"
                             "Picture : visible { Load(\"wide.png\"); a = 0.006; }\n"
                             "Picture : unloaded { }\n");
    ASSERT_TRUE(page);
    step();
    ASSERT_EQ(views().size(), 1u);
    EXPECT_EQ(views()[0].second.data->drawList.at(0).shape, child<vapor::Picture>(*page, "visible").shape);
}

// Each failed load warns with its ./ path, and the good wide.png prints nothing. A failed second
// load clears the image data but keeps the half size of (1, 0.5) from the first load. With no
// data, nothing is drawn.
TEST_F(PictureKind, AFileItCannotDecodeIsRefusedAndAFailedSecondLoadHidesIt) {
    vapor::Page* page = load("Picture : p { Load(\"wide.png\"); Load(\"broken.png\"); }\n"
                             "Picture : q { Load(\"notes.txt\"); }\n"
                             "Picture : r { Load(\"absent.png\"); }\n");
    ASSERT_TRUE(page);
    const std::string warnings = console->output.str();
    for (const char* name : {"broken.png", "notes.txt", "absent.png"})
        EXPECT_NE(warnings.find(std::string("Warning: failed to load patch file `./") + name + "'\n"),
                  std::string::npos)
            << name << warnings;
    EXPECT_EQ(warnings.find("wide.png"), std::string::npos) << warnings;
    const auto& picture = child<vapor::Picture>(*page, "p");
    EXPECT_FALSE(picture.image.data);
    EXPECT_EQ(picture.halfSize, Point(1, 0.5f));
    step();
    EXPECT_TRUE(views().empty());
}

} // namespace
