// The timeline editor's canvas and rulers: the shapes of a region, what a
// frame draws, the rulers' steps, zoom and limits, and the bounded tick
// loops.

#include "timeline_ui_rig.h"

#include "support/fatal.h"
#include "support/slowdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

using brisk::Color;
using brisk::Point;
using brisk::Ref;
using brisk::Shape;
using brisk::ShapeSet;
using timeline_ui_testing::Canvas;
using timeline_ui_testing::EditorRig;
using timeline_ui_testing::range;
using timeline_ui_testing::Ruler;
using vapor::Scalar;
using vapor::Timeline;
using vapor::Timeline_UI;

namespace {

// Exercises the editor canvas and its rulers through EditorRig: open() builds the editor, frame()
// runs one tick of input and drawing, and canvas().update() refreshes the canvas view before its
// children or draw list are read. regionShapes turns a region's two ranges into three shapes, or
// four when outlined, with colours for plain, selected and renamed regions. The rulers keep a
// centre and half-span per axis, pick a label step from it, zoom and pan under drags, and hold the
// view near the ends of a Clamped axis, while extreme views must stay bounded in ticks and time.
class TimelineCanvas : public EditorRig {};

void expectColour(const Shape& shape, const Color& expected) {
    const Color& c = shape.get_color();
    EXPECT_FLOAT_EQ(c.r, expected.r);
    EXPECT_FLOAT_EQ(c.g, expected.g);
    EXPECT_FLOAT_EQ(c.b, expected.b);
    EXPECT_FLOAT_EQ(c.a, expected.a);
}

// Depths in the order the view holds its children, so tests can compare whole stacking lists.
std::vector<float> childDepths(const brisk::View& view) {
    std::vector<float> depths;
    for (const auto& [depth, child] : view.data->children)
        depths.push_back(depth);
    return depths;
}

// Axes whose values the test holds, of the kinds the rulers tell apart.
class ClampedValue : public Scalar::Clamped {
public:
    std::string describe() const override { return "Level"; }
    float value() const override { return 0.25f; }
};
class TimeValue : public Scalar::Time {
public:
    std::string describe() const override { return "Seconds"; }
    float value() const override { return 0; }
};
class NormValue : public Scalar::Norm {
public:
    std::string describe() const override { return "Pan"; }
    float value() const override { return 0; }
};

// With X bot -0.6, lo -0.2 and Y bot -0.4, lo -0.1, the plain set is the rounded support, the
// inner box at half alpha and the light rim loop; the inner polygon starts at (hi, hi) and runs
// through (lo, hi), (lo, lo) and (hi, lo).
TEST_F(TimelineCanvas, ARegionIsARoundedSupportAnInnerBoxAndItsRim) {
    open();
    Timeline::Region region("A");
    region.bounds = {range(0, -0.6f, -0.2f, 0.2f, 0.6f), range(1, -0.4f, -0.1f, 0.1f, 0.4f)};
    const Color blue = canvas().normalColor;

    ShapeSet plain = canvas().regionShapes(region, blue, false);
    ASSERT_EQ(plain.size(), 3u);
    expectColour(plain[0], Color(0.2f, 0.5f, 0.8f, 0.25f));
    expectColour(plain[1], Color(0.2f, 0.5f, 0.8f, 0.5f));
    expectColour(plain[2], Color(0.8f, 0.875f, 0.95f, 1));
    EXPECT_EQ(plain[2][0].drawType, Shape::LOOP);
    EXPECT_EQ(plain[1][0].drawType, Shape::POLYGON);
    EXPECT_EQ(plain[1][0].vertices,
              (std::vector<Point>{Point(0.2f, 0.1f), Point(-0.2f, 0.1f), Point(-0.2f, -0.1f), Point(0.2f, -0.1f)}));

    // The outer box with its corners rounded: in reach of every edge's
    // middle, but not of the corners, and as large as the box less four
    // quarter-ellipse corners.
    const Shape& support = plain[0];
    ASSERT_EQ(support.size(), 1u);
    EXPECT_EQ(support[0].size(), 40u);
    for (const Point& in : {Point(0, 0), Point(0.59f, 0), Point(-0.59f, 0), Point(0, 0.39f), Point(0, -0.39f)})
        EXPECT_TRUE(support.contains(in)) << in.x << "," << in.y;
    for (const Point& out : {Point(0.58f, 0.38f), Point(-0.58f, 0.38f), Point(-0.58f, -0.38f), Point(0.58f, -0.38f)})
        EXPECT_FALSE(support.contains(out)) << out.x << "," << out.y;
    // The corners are quarter ellipses with the ramp widths as radii, 0.4 in X and 0.3 in Y; each
    // takes 0.12 × (1 − π/4) ≈ 0.026 from the 1.2 × 0.8 box, leaving about 0.857. fabs takes away
    // the sign the outline's winding gives the area, and 1% allows for the 40-point polygon.
    const float expectedArea = 1.2f * 0.8f - 4 * (0.4f * 0.3f) * (1 - brisk::PI / 4);
    EXPECT_NEAR(std::fabs(support.area()), expectedArea, 0.01f * expectedArea);

    // Outlined, a fourth shape is added: the half-alpha shape at index 2 becomes four LINE pieces,
    // and the rim loop moves to index 3.
    ShapeSet outlined = canvas().regionShapes(region, blue, true);
    ASSERT_EQ(outlined.size(), 4u);
    expectColour(outlined[2], Color(0.2f, 0.5f, 0.8f, 0.5f));
    ASSERT_EQ(outlined[2].size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(outlined[2][i].drawType, Shape::LINE);
    EXPECT_EQ(outlined[3][0].drawType, Shape::LOOP);

    // Without ramps the support is the inner box itself.
    Timeline::Region hard("B");
    hard.bounds = {range(0, -0.2f, -0.2f, 0.2f, 0.2f), range(1, -0.1f, -0.1f, 0.1f, 0.1f)};
    const ShapeSet box = canvas().regionShapes(hard, blue, false);
    for (const Point& p : box[0][0].vertices) {
        EXPECT_EQ(std::fabs(p.x), 0.2f);
        EXPECT_EQ(std::fabs(p.y), 0.1f);
    }

    // A region with only an X range gets no shapes at all.
    Timeline::Region flat("C");
    flat.bounds = {range(0, -0.2f, -0.1f, 0.1f, 0.2f)};
    EXPECT_EQ(canvas().regionShapes(flat, blue, false).size(), 0u);
}

// Regions at x = -0.9 + 0.18·i, each 0.08 wide, are added one by one with refreshRegion. The
// region view stacks them at depths 0 down to -9, and the canvas view has one child at -1 followed
// by labels at -11 down to -20, all at alpha 0.5 while none is being renamed.
TEST_F(TimelineCanvas, TenRegionsDrawOneBehindAnotherWithTheirLabelsInFront) {
    open();
    Timeline& timeline = *ui->timeline;
    for (int i = 0; i < 10; ++i) {
        Timeline::Region region("R" + std::to_string(i));
        const float x = -0.9f + 0.18f * float(i);
        region.bounds = {range(0, x, x + 0.02f, x + 0.06f, x + 0.08f), range(1, -0.5f, -0.2f, 0.2f, 0.5f)};
        canvas().refreshRegion(timeline.add(region));
    }
    frame();
    canvas().update();
    std::vector<float> regions;
    std::vector<float> labels = {-1};
    for (int i = 0; i < 10; ++i) {
        regions.push_back(-float(i));
        labels.push_back(-11 - float(i));
    }
    EXPECT_EQ(childDepths(canvas().regionView), regions);
    EXPECT_EQ(childDepths(canvas().view), labels);
    // Depth -1 holds the one child that is not a label, hence the depth < -1 filter.
    for (const auto& [depth, label] : canvas().view.data->children) {
        if (depth < -1) {
            EXPECT_EQ(label.get_alpha(), 0.5f);
        }
    }
}

// A 40 by 30 pixel drag from the centre draws a region and starts renaming it: the renamed region
// has its own tint, its text gets a leading space and a trailing cursor, and its label is shown at
// full alpha. Escape ends the rename but keeps the selection, shown by a fourth shape and an
// orange tint; clearing it returns three blue shapes.
TEST_F(TimelineCanvas, SelectedRegionsAreOrangeAndOutlinedAndTheRenamedOneStandsOut) {
    open();
    dragPixels(onScreen(ui->canvas, Point(0, 0)), 40, 30);
    ASSERT_EQ(canvas().mode, Canvas::Rename);
    Timeline::Region* made = canvas().target;
    const Canvas::RegionCache& entry = canvas().cache.at(made);
    expectColour(entry.shapes[1], Color(0.7f, 0.2f, 0.4f, 0.5f));
    EXPECT_EQ(entry.text, " Region_");
    canvas().update();
    bool labelShown = false;
    for (const auto& [depth, label] : canvas().view.data->children)
        labelShown = labelShown || (depth < -1 && label.get_alpha() == 1);
    EXPECT_TRUE(labelShown);

    tap(&brisk::Keyboard::escape);
    const Canvas::RegionCache& selected = canvas().cache.at(made);
    EXPECT_EQ(selected.shapes.size(), 4u);
    expectColour(selected.shapes[1], Color(0.7f, 0.4f, 0.2f, 0.5f));
    EXPECT_EQ(selected.text, "Region");

    canvas().clearSelection();
    EXPECT_EQ(canvas().cache.at(made).shapes.size(), 3u);
    expectColour(canvas().cache.at(made).shapes[1], Color(0.2f, 0.5f, 0.8f, 0.5f));
}

// Limit lines at the X positions 0 and 1 of a Clamped axis; a Norm axis
// has none in view.
TEST_F(TimelineCanvas, LimitLinesMarkTheEndsOfAClampedAxis) {
    // Axis 0 is Clamped with limits 0 and 1, axis 1 is Norm. The draw list holds four entries of
    // the limit-line shape, in order: X at 0, one beyond ±aspect in Y, X at 1, and another beyond
    // ±aspect in Y.
    const Ref<Timeline> timeline = new Timeline;
    const Ref<ClampedValue> level = new ClampedValue;
    const Ref<NormValue> pan = new NormValue;
    timeline->setAxis(0, level->jack());
    timeline->setAxis(1, pan->jack());
    open(timeline);
    frame();
    canvas().update();
    std::vector<Point> at;
    for (const brisk::View::Entry& entry : canvas().view.data->drawList) {
        if (entry.shape.data == canvas().limitLine.data)
            at.push_back(entry.where.t);
    }
    ASSERT_EQ(at.size(), 4u);
    const float a = canvas().aspect;
    const std::vector<Point> onScreenPart = {canvas().toCanvas(Point(0, 0)), canvas().toCanvas(Point(1, 0))};
    EXPECT_NEAR(at[0].x, onScreenPart[0].x, 1e-5f);
    EXPECT_NEAR(at[2].x, onScreenPart[1].x, 1e-5f);
    EXPECT_GT(std::fabs(at[1].y), a);
    EXPECT_GT(std::fabs(at[3].y), a);
}

// kind picks a Time or Norm axis, pixels the ruler's width, raw a zoom to set, and step the label
// step expected.
struct StepCase {
    const char* kind;
    float pixels;
    float raw; // 0: right after binding
    float step;
};

TEST_F(TimelineCanvas, RulerStepsFollowTheZoom) {
    for (const StepCase& c :
         {StepCase{"time", 640, 0, 2}, StepCase{"time", 640, 100, 120}, StepCase{"time", 640, 1000, 900},
          StepCase{"norm", 640, 0, 0.2f}, StepCase{"norm", 1280, 0, 0.1f}}) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.pixels) + " " + std::to_string(c.raw));
        const Ref<Timeline> timeline = new Timeline;
        const Ref<Scalar> value =
            std::string(c.kind) == "time" ? Ref<Scalar>(new TimeValue) : Ref<Scalar>(new NormValue);
        timeline->setAxis(0, value->jack());
        open(timeline);
        Ruler& ruler = *ui->xRuler;
        const float width = c.pixels * kPixel;
        // The ruler is given a strip c.pixels wide, so its pixel size, and with it the step,
        // follows the width: a Norm axis gets 0.2 at 640 pixels and 0.1 at 1280.
        ui->add(&ruler, brisk::Rectangle(Point(-1, -0.6f), Point(-1 + width, -0.5f)), brisk::View(nullptr), 0);
        if (c.raw != 0) {
            // Sets the half-span from raw through raw / (64 × pixelSize) and lays out again; on a
            // Time axis raw 100 and raw 1000 give steps of 120 and 900.
            ruler.half = c.raw / (64 * ruler.pixelSize());
            ruler.layout();
        }
        EXPECT_FLOAT_EQ(ruler.step, c.step);
        ASSERT_FALSE(ruler.labels.empty());
        for (const auto& [t, label] : ruler.labels) {
            EXPECT_EQ(label.text, value->format(t, 0));
            // Each label's text is the scalar's own format of its value, and its position is (t −
            // centre) / half, so the centre sits at 0 and the ends of the span at ±1.
            EXPECT_FLOAT_EQ(label.position, (t - ruler.centre) / ruler.half);
        }
        close();
    }
}

// Norm axes start centred on 0 with half-span 1.05, the range -1..1 plus 5%, and neither limit
// flag is set; the default rulers describe their scalars as "X axis" and "Y axis".
TEST_F(TimelineCanvas, ANormAxisStartsOverItsBasicRange) {
    open();
    for (const Ruler* ruler : {ui->xRuler, ui->yRuler}) {
        EXPECT_EQ(ruler->centre, 0);
        EXPECT_FLOAT_EQ(ruler->half, 1.05f);
        EXPECT_FALSE(ruler->atLow);
        EXPECT_FALSE(ruler->atHigh);
    }
    EXPECT_EQ(ui->xRuler->scalar->describe(), "X axis");
    EXPECT_EQ(ui->yRuler->scalar->describe(), "Y axis");
}

// Dragging with the left button zooms about the press point; on a Clamped
// axis the view stays within the limit and stops at ten steps of the value.
TEST_F(TimelineCanvas, ARulerZoomsAboutThePressPointWithinItsLimits) {
    open();
    Ruler& x = *ui->xRuler;
    const Point press = onScreen(&x, Point(0.4f, 0));
    const float valueBefore = x.centre + x.half * 0.4f;
    const float halfBefore = x.half;
    dragPixels(press, 100, 0, 5);
    // Each pixel of drag divides the half-span by 1.01, so 100 pixels give 1.01^-100 ≈ 0.37, while
    // the value under the press point, centre + 0.4·half, stays put.
    EXPECT_NEAR(x.half / halfBefore, std::pow(1.01f, -100.0f), 1e-4f);
    EXPECT_NEAR(x.centre + x.half * 0.4f, valueBefore, 1e-5f);
    close();

    const Ref<Timeline> timeline = new Timeline;
    const Ref<ClampedValue> level = new ClampedValue;
    timeline->setAxis(0, level->jack());
    open(timeline);
    Ruler& clamped = *ui->xRuler;
    // A Clamped axis starts on 0..1 with the same 5% margin: centre 0.5 and half 0.5 × 1.05 =
    // 0.525, touching both limits.
    EXPECT_FLOAT_EQ(clamped.centre, 0.5f);
    EXPECT_FLOAT_EQ(clamped.half, 0.525f);
    EXPECT_TRUE(clamped.atLow);
    EXPECT_TRUE(clamped.atHigh);

    dragPixels(onScreen(&clamped, Point(0.5f, 0)), 1200, 0, 10);
    // 1200 pixels would take the half-span to about 0.525 / 1.01^1200 ≈ 3.4e-6, but it stops at
    // 0.001.
    EXPECT_FLOAT_EQ(clamped.half, 0.001f);
    EXPECT_FALSE(clamped.atLow && clamped.atHigh);

    // Panned far past the top with another button: the view stops at it.
    testing_support::DrivenButton& right = input->mouseButton(&brisk::Mouse::right);
    clamped.centre = 0.8f;
    clamped.half = 0.1f;
    clamped.layout();
    ASSERT_FALSE(clamped.atHigh);
    for (int i = 0; i < 3; ++i)
        drag(onScreen(&clamped, Point(0.5f, 0)), onScreen(&clamped, Point(-0.9f, 0)), 4, &right);
    EXPECT_TRUE(clamped.atHigh);
    // The top of the view may pass the limit 1 only by the margin: with half 0.1 that is 0.1 × (1
    // − 1/1.05) ≈ 0.0048.
    EXPECT_LE(clamped.centre + clamped.half, 1 + clamped.half * (1 - 1 / 1.05f) + 1e-6f);
}

// A canvas takes one X ruler and one Y ruler; a second of either direction ends the program with
// its message.
TEST_F(TimelineCanvas, ASecondRulerOfADirectionIsFatal) {
    open();
    testing_support::expectFatal([this] { new Ruler(entity(), ui->canvas, 0, false); },
                                 "Duplicate X-ruler on timeline!");
    testing_support::expectFatal([this] { new Ruler(entity(), ui->canvas, 1, true); },
                                 "Duplicate Y-ruler on timeline!");
}

// An axis without a limit may be zoomed and panned without bound; no view
// of it, however extreme, makes a frame long, and none draws more than the
// cap of ticks.
TEST_F(TimelineCanvas, ExtremeViewsOfAnAxisWithoutLimitKeepFramesShort) {
    open();
    struct View {
        float centre;
        float half;
    };
    // Each view, including a zero, infinite or NaN half-span and centres far from the origin, must
    // lay out at most kMaxTicks labels, and two frames with the pointer over the canvas must end
    // within half a second, stretched by the sanitizer slowdown factor.
    for (const View v : {View{1e6f, 1e-3f}, View{-3e7f, 1}, View{0, 1e-30f}, View{0, 1e30f}, View{1e20f, 1e-20f},
                         View{0, 0}, View{5, INFINITY}, View{NAN, 1}}) {
        for (Ruler* ruler : {ui->xRuler, ui->yRuler}) {
            ruler->centre = v.centre;
            ruler->half = v.half;
            ruler->layout();
            EXPECT_LE(ruler->labels.size(), size_t(Ruler::kMaxTicks));
        }
        const auto start = std::chrono::steady_clock::now();
        pointAt(onScreen(ui->canvas, Point(0.1f, 0.1f)));
        frame();
        frame();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 0.5 * testing_support::kSanitizerSlowdown) << v.centre << " " << v.half;
    }

    // Zoomed in by a drag of many pixels, far beyond any float's reach.
    ui->xRuler->centre = 0;
    ui->xRuler->half = 1;
    ui->xRuler->layout();
    const auto start = std::chrono::steady_clock::now();
    // Six drags of 1100 pixels, 6600 in all, each starting near the ruler's left end.
    for (int i = 0; i < 6; ++i)
        dragPixels(onScreen(ui->xRuler, Point(-0.9f, 0)), 1100, 0, 2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0 * testing_support::kSanitizerSlowdown);
}

// The corner's lower and upper shapes split its square along the diagonal: a point at (-0.5,
// -0.5·aspect) is in the lower one, (0.5, 0.5·aspect) in the upper.
TEST_F(TimelineCanvas, TheCornerSplitsItsSquareAlongTheDiagonal) {
    open();
    const Timeline_UI::Corner& corner = *ui->corner;
    expectColour(corner.lower, Color(0.6f, 0.6f, 0.6f, 1));
    expectColour(corner.upper, Color(0.7f, 0.7f, 0.7f, 1));
    const float a = corner.aspect;
    EXPECT_TRUE(corner.lower.contains(Point(-0.5f, -0.5f * a)));
    EXPECT_FALSE(corner.lower.contains(Point(0.5f, 0.5f * a)));
    EXPECT_TRUE(corner.upper.contains(Point(0.5f, 0.5f * a)));
    // The bands are 56 pixels thick.
    EXPECT_NEAR(ui->xRuler->aspect * 2 / ui->xRuler->pixelSize(), 56, 0.01f);
    EXPECT_NEAR(2 / ui->yRuler->pixelSize(), 56, 0.01f);
}

} // namespace
