// The codec registry, and the SVG codec on pictures the tests write: sizes
// and placement, paints, pieces and flattening, and a corpus of broken files
// that must load empty or fail, never crash.

#include "brisk/graphics/codec.h"
#include "brisk/graphics/svg.h"
#include "brisk/storage/storage.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace brisk;

namespace {

// A value type of the tests' own, so its registry holds only these codecs.
struct Sample {
    // Set by whichever codec loaded the sample, so a lookup can be traced back to the codec it
    // reached.
    std::string by;
};

// Registers under its extension list through Codec's constructor; load ignores the file and writes
// its own list into the sample.
class SampleCodec : public Codec<Sample> {
public:
    explicit SampleCodec(const std::string& extensions) : Codec(extensions), name(extensions) {}
    bool load(File, Sample& out) override {
        out.by = name;
        return true;
    }
    std::string name;
};

// Made at namespace scope, in this order, before any test looks anything up. Both claim "ab", and
// the cases below expect the first one made to win. The empty entry between two commas matches
// paths with no extension.
SampleCodec first("Ab, cd,,EF");
SampleCodec second("ab,gh");

class CodecRegistry : public testing_support::ScratchTest {
protected:
    // "none" when no codec matched; otherwise an empty File is passed, since SampleCodec::load
    // never reads it.
    std::string found(const std::string& path) {
        Codec<Sample>* codec = Codec<Sample>::find(storage.file(path));
        if (!codec)
            return "none";
        Sample sample;
        codec->load(File(), sample);
        return sample.by;
    }

    // The storage only turns paths into File values; no file has to exist for an extension lookup.
    ModuleSet modules;
    Storage storage{modules};
};

TEST_F(CodecRegistry, FindsByTheLowerCasedExtensionAsRegistered) {
    // Only the last extension of the last path component counts, lower-cased, with spaces kept. So
    // "dir.gh/x.Ab" reaches "ab", "archive.tar.gh" reaches "gh", and "x.ab " and " cd" written as
    // "x.cd" match nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"picture.ab", "Ab, cd,,EF"},
        {"PICTURE.AB", "Ab, cd,,EF"},
        {"dir.gh/x.Ab", "Ab, cd,,EF"},
        {"x.ef", "Ab, cd,,EF"},
        {"x. cd", "Ab, cd,,EF"},
        {"x.cd", "none"},
        {"README", "Ab, cd,,EF"},
        {"x.gh", "ab,gh"},
        {"x.ab ", "none"},
        {"archive.tar.gh", "ab,gh"},
        {"x.", "Ab, cd,,EF"},
        {"x.ghx", "none"},
    };
    for (const auto& [path, codec] : cases)
        EXPECT_EQ(found(path), codec) << path;
    // A File with no path finds nothing, even though the first codec registered an empty
    // extension.
    EXPECT_EQ(Codec<Sample>::find(File()), nullptr);
}

// The late codec is constructed only after this process has already looked codecs up, and lookups
// must still miss it.
TEST_F(CodecRegistry, ACodecMadeAfterALookupIsNeverFound) {
    EXPECT_EQ(found("x.late"), "none");
    const SampleCodec late("late");
    EXPECT_EQ(found("x.late"), "none");
}

// The SVG codec lives in the VectorImage registry and matches any case, but not with a trailing
// space, while the Sample registry knows nothing of svg.
TEST_F(CodecRegistry, EachTypeHasItsOwnRegistry) {
    for (const char* path : {"x.SVG", "x.Svg", "x.svg"})
        EXPECT_NE(Codec<VectorImage>::find(storage.file(path)), nullptr) << path;
    EXPECT_EQ(Codec<VectorImage>::find(storage.file("x.svg ")), nullptr);
    EXPECT_EQ(Codec<VectorImage>::find(storage.file("x.ab")), nullptr);
    EXPECT_EQ(Codec<Sample>::find(storage.file("x.svg")), nullptr);
}

// Decodes SVG text at a dpi; the shapes of the result.
struct Decoded {
    // The result of svg::decode itself.
    bool ok = false;
    VectorImage image;
    // Copied out of the image's view so tests can index shapes; left empty on failure or when the
    // view holds no shape list.
    std::vector<Shape> shapes;
};

// The dpi is stored before decoding because the decoder reads it. The tests treat 0 as a picture
// normalised to a width of 2, and any other value as pixel units with y pointing up.
Decoded decode(const std::string& text, uint32_t dpi = 0) {
    Decoded result;
    result.image.dpi = dpi;
    result.ok = svg::decode(text, result.image);
    if (result.ok && result.image.view.data && result.image.view.data->shapes.data) {
        for (const Shape& shape : result.image.view.data->shapes)
            result.shapes.push_back(shape);
    }
    return result;
}

// Wraps the body in an svg root sized 200 by 100 unless size replaces those attributes.
std::string svgText(const std::string& body, const std::string& size = "width=\"200\" height=\"100\"") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">" + body + "</svg>";
}

// Starts from an inverted box so the first vertex sets both corners; a shape without vertices
// returns the inverted box as it is.
Rectangle extent(const Shape& shape) {
    Rectangle box(Point(1e30f, 1e30f), Point(-1e30f, -1e30f));
    for (uint32_t i = 0; i < shape.size(); ++i) {
        for (const Point& p : shape[i].vertices) {
            box.a = Point(std::min(box.a.x, p.x), std::min(box.a.y, p.y));
            box.b = Point(std::max(box.b.x, p.x), std::max(box.b.y, p.y));
        }
    }
    return box;
}

// 200 by 100 at dpi 0: the width maps to 2, so one unit is 100 pixels and the picture is centred
// on the origin.
TEST(SvgCodec, AtDpiZeroThePictureSpansMinusOneToOne) {
    const Decoded d = decode(svgText("<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\"/>"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image.bounds.a, Point(-1, -0.5f));
    EXPECT_EQ(d.image.bounds.b, Point(1, 0.5f));
    ASSERT_EQ(d.shapes.size(), 1u);
    const Rectangle box = extent(d.shapes[0]);
    EXPECT_EQ(box.a, Point(-1, -0.5f));
    EXPECT_EQ(box.b, Point(1, 0.5f));
}

// One pixel is one unit and y is negated. The rectangle at y 20 of height 40 spans y from -60 to
// -20.
TEST(SvgCodec, AtAGivenDpiThePictureKeepsItsPixels) {
    const Decoded d = decode(svgText("<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>"), 96);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image.dpi, 96u);
    EXPECT_EQ(d.image.bounds.a, Point(0, -100));
    EXPECT_EQ(d.image.bounds.b, Point(200, 0));
    ASSERT_EQ(d.shapes.size(), 1u);
    const Rectangle box = extent(d.shapes[0]);
    EXPECT_EQ(box.a, Point(10, -60));
    EXPECT_EQ(box.b, Point(40, -20));
}

TEST(SvgCodec, SizesInOtherUnitsFollowTheDpi) {
    // 2in is 192 at 96 dpi and 100 at 50; 72pt is one inch, 96; 10mm is 10 / 25.4 inches.
    EXPECT_EQ(decode(svgText("", "width=\"2in\" height=\"1in\""), 96).image.bounds.b, Point(192, 0));
    EXPECT_EQ(decode(svgText("", "width=\"2in\" height=\"1in\""), 50).image.bounds.b, Point(100, 0));
    const Rectangle bounds = decode(svgText("", "width=\"72pt\" height=\"10mm\""), 96).image.bounds;
    EXPECT_EQ(bounds.b.x, 96);
    EXPECT_NEAR(bounds.a.y, -10 / 25.4 * 96, 1e-4);
}

// The view box 10 wide on 100 pixels scales by 10 after moving x by 5. So (0, 0) goes to (50, 0)
// and (5, 5) to (100, -50). Shape 0 is the default black fill and shape 1 the stroke.
TEST(SvgCodec, TheViewBoxMapsOntoTheSize) {
    const Decoded d = decode(
        svgText("<path d=\"M 0 0 L 5 5\" stroke=\"black\"/>", "width=\"100\" height=\"100\" viewBox=\"-5 0 10 10\""),
        96);
    ASSERT_EQ(d.shapes.size(), 2u);
    const Shape::Piece& piece = d.shapes[1][0];
    ASSERT_EQ(piece.size(), 2u);
    EXPECT_EQ(piece[0], Point(50, 0));
    EXPECT_EQ(piece[1], Point(100, -50));
    // Without a size, the view box gives it.
    EXPECT_EQ(decode(svgText("", "viewBox=\"0 0 30 20\""), 96).image.bounds.a, Point(0, -20));
}

TEST(SvgCodec, FilledAndStrokedClosedPathsGiveAPolygonThenALoop) {
    // The first path is filled and stroked, giving two shapes. The second, with stroke width 0, is
    // filled only, and the polyline with fill none is stroked only: four shapes in all.
    const Decoded d = decode(
        svgText("<path d=\"M 0 0 L 10 0 L 10 10 Z\" fill=\"#ff8000\" stroke=\"rgb(0, 0, 255)\" stroke-width=\"2\"/>"
                "<path d=\"M 0 0 L 10 0 L 10 10 Z\" fill=\"lime\" stroke=\"red\" stroke-width=\"0\"/>"
                "<polyline points=\"0,0 5,5 10,0\" fill=\"none\" stroke=\"navy\"/>"),
        96);
    ASSERT_EQ(d.shapes.size(), 4u);
    EXPECT_EQ(d.shapes[0].get_color(), Color(1, 128 / 255.0f, 0, 1));
    EXPECT_EQ(d.shapes[0][0].drawType, Shape::POLYGON);
    EXPECT_EQ(d.shapes[1].get_color(), Color(0, 0, 1, 1));
    EXPECT_EQ(d.shapes[1][0].drawType, Shape::LOOP);
    // A stroke of width 0 is not drawn.
    EXPECT_EQ(d.shapes[2].get_color(), Color(0, 1, 0, 1));
    EXPECT_EQ(d.shapes[3].get_color(), Color(0, 0, 128 / 255.0f, 1));
    EXPECT_EQ(d.shapes[3][0].drawType, Shape::LINE);
    // A closed path ends on a line back to its start.
    EXPECT_EQ(d.shapes[0][0].vertices, (std::vector<Point>{Point(0, 0), Point(10, 0), Point(10, -10), Point(0, 0)}));
}

TEST(SvgCodec, OpacityIsTruncatedIntoTheAlpha) {
    // Alpha is 0.5 * 255 truncated to 127. An opacity of 2 clamps to 1, and an opacity inside
    // style applies like the attribute.
    const Decoded d = decode(svgText("<rect width=\"10\" height=\"10\" fill-opacity=\"0.5\"/>"
                                     "<rect width=\"10\" height=\"10\" style=\"fill: white; opacity: 0.5\"/>"
                                     "<rect width=\"10\" height=\"10\" fill=\"red\" fill-opacity=\"2\"/>"));
    ASSERT_EQ(d.shapes.size(), 3u);
    EXPECT_EQ(d.shapes[0].get_color(), Color(0, 0, 0, 127 / 255.0f));
    EXPECT_EQ(d.shapes[1].get_color(), Color(1, 1, 1, 127 / 255.0f));
    EXPECT_EQ(d.shapes[2].get_color(), Color(1, 0, 0, 1));
}

TEST(SvgCodec, AGradientPaintsWithItsFirstStop) {
    // The green stop, listed second but with the smaller offset, is the one expected to paint. A
    // gradient linked by href takes g's stops, a missing one yields no stroke shape, and a
    // gradient defined after its use still resolves.
    const Decoded d =
        decode(svgText("<defs><linearGradient id=\"g\"><stop offset=\"0.5\" stop-color=\"blue\"/>"
                       "<stop offset=\"0.1\" style=\"stop-color: #00ff00; stop-opacity: 0.5\"/></linearGradient>"
                       "<radialGradient id=\"linked\" href=\"#g\"/></defs>"
                       "<rect width=\"10\" height=\"10\" fill=\"url(#g)\"/>"
                       "<rect width=\"10\" height=\"10\" fill=\"url(#linked)\" stroke=\"url(#missing)\"/>"
                       "<rect width=\"10\" height=\"10\" fill=\"url(#later)\"/>"
                       "<linearGradient id=\"later\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>"));
    ASSERT_EQ(d.shapes.size(), 3u);
    EXPECT_EQ(d.shapes[0].get_color(), Color(0, 1, 0, 127 / 255.0f));
    EXPECT_EQ(d.shapes[1].get_color(), Color(0, 1, 0, 127 / 255.0f));
    EXPECT_EQ(d.shapes[2].get_color(), Color(1, 0, 0, 1));
}

TEST(SvgCodec, AStraightSegmentAddsOnePointAndACurveThirty) {
    struct Case {
        const char* d;
        uint32_t points;
    };
    // Each straight segment adds 1 point and each curve 30, so a cubic gives 1 + 30 = 31. A cubic
    // whose controls lie on its ends counts as straight, and a zero radius turns an arc into a
    // line. Parsing stops at a bad token and keeps what came before, and "L" without coordinates
    // leaves no shape.
    const Case cases[] = {
        {"M 0 0 L 10 0", 2},
        {"M 0 0 C 1 5 9 5 10 0", 31},
        {"M 0 0 C 0 0 10 0 10 0", 2},
        {"M 0 0 H 10 V 10 h -10 v -10", 5},
        {"M 0 0 Q 5 5 10 0 T 20 0", 61},
        {"M0,0 10,0 10,10", 3},
        {"m 1 1 l 2 2 s 1 1 3 3", 32},
        // A half circle: three cubics, each at most a quarter turn.
        {"M 0 0 A 5 5 0 0 1 10 0", 91},
        {"M 0 0 A 5 5 0 1 1 10 0", 91},
        {"M 0 0 A 10 10 0 0 1 5 1", 31},
        {"M 0 0 A 0 5 0 0 1 10 0", 2},
        {"M 0 0 L", 0},
        {"M 0 0 L 1 1 # L 2 2", 2},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(svgText(std::string("<path fill=\"none\" stroke=\"black\" d=\"") + c.d + "\"/>"), 96);
        ASSERT_TRUE(d.ok);
        // With fill none the only shape is the stroke, and its first piece is counted.
        const uint32_t points = d.shapes.empty() ? 0 : d.shapes[0][0].size();
        EXPECT_EQ(points, c.points) << c.d;
    }
}

TEST(SvgCodec, ArcsAndCurvesEndWhereTheyShould) {
    const Decoded d = decode(svgText("<path fill=\"none\" stroke=\"black\" d=\"M 0 0 A 5 5 0 0 1 10 0 "
                                     "C 10 5 20 5 20 0 Q 25 5 30 0\"/>"),
                             96);
    ASSERT_EQ(d.shapes.size(), 1u);
    const Shape::Piece& piece = d.shapes[0][0];
    // The arc ends at index 90 (1 + 3 * 30 - 1), the cubic 30 later at 120, and the quadratic at
    // 150. Index 45 lies halfway round the half circle.
    ASSERT_EQ(piece.size(), 151u);
    EXPECT_EQ(piece[90], Point(10, 0));
    EXPECT_EQ(piece[120], Point(20, 0));
    EXPECT_EQ(piece[150], Point(30, 0));
    // Clockwise on the page, the half circle of radius 5 passes over its
    // centre: (5, -5) with y down, (5, 5) here.
    EXPECT_NEAR(piece[45].x, 5, 0.01f);
    EXPECT_NEAR(piece[45].y, 5, 0.01f);
}

TEST(SvgCodec, TransformsComposeDownTheTree) {
    const Decoded d =
        decode(svgText("<g transform=\"translate(100, 10)\"><g transform=\"scale(2) rotate(90)\" stroke-width=\"3\">"
                       "<path d=\"M 0 0 L 5 0\" stroke=\"black\" fill=\"none\"/></g></g>"
                       "<circle cx=\"0\" cy=\"0\" r=\"10\" transform=\"matrix(1 0 0 1 50 50)\"/>"
                       "<ellipse cx=\"0\" cy=\"0\" rx=\"10\" ry=\"5\" transform=\"skewX(0)\"/>"
                       "<line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\" stroke=\"red\"/>"),
               96);
    // The path is stroked only, the circle and ellipse filled only, and the line both filled and
    // stroked: five shapes. The path's (5, 0) rotates to (0, 5), scales to (0, 10), translates to
    // (100, 20) and flips to (100, -20).
    ASSERT_EQ(d.shapes.size(), 5u);
    const Shape::Piece& line = d.shapes[0][0];
    EXPECT_EQ(line[0], Point(100, -10));
    EXPECT_NEAR(line[1].x, 100, 1e-4f);
    EXPECT_NEAR(line[1].y, -20, 1e-4f);
    const Rectangle circle = extent(d.shapes[1]);
    // The circle of radius 10 moved to (50, 50) spans y from 40 to 60, so its top after the flip
    // is -40.
    EXPECT_NEAR(circle.a.x, 40, 1e-3f);
    EXPECT_NEAR(circle.b.y, -40, 1e-3f);
    const Rectangle ellipse = extent(d.shapes[2]);
    EXPECT_NEAR(ellipse.b.x, 10, 1e-3f);
    EXPECT_NEAR(ellipse.b.y, 5, 1e-3f);
    // A line is filled as any outline is, to no effect, then stroked.
    EXPECT_EQ(d.shapes[3][0].drawType, Shape::POLYGON);
    EXPECT_EQ(d.shapes[4][0].vertices, (std::vector<Point>{Point(1, -2), Point(3, -4)}));
    EXPECT_EQ(d.shapes[4][0].drawType, Shape::LINE);
}

TEST(SvgCodec, RectanglesMayHaveRoundCorners) {
    // Rectangles with zero or negative width produce no shape, so only the rounded one remains.
    const Decoded d = decode(svgText("<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" rx=\"2\"/>"
                                     "<rect width=\"0\" height=\"10\"/><rect width=\"-4\" height=\"10\"/>"),
                             96);
    ASSERT_EQ(d.shapes.size(), 1u);
    // Four curves of 30 points, four lines, the start, the closing line.
    EXPECT_EQ(d.shapes[0][0].size(), 1u + 4 * 30 + 4 + 1);
    const Rectangle box = extent(d.shapes[0]);
    EXPECT_EQ(box.a, Point(0, -10));
    EXPECT_EQ(box.b, Point(20, 0));
}

// Mended: with dpi 0 a picture without a width would divide by it.
TEST(SvgCodec, WithoutAWidthDpiZeroFailsAndAGivenDpiLoadsEmpty) {
    // None of these texts give a width. At dpi 0 decoding fails; at 96 it succeeds with a view but
    // no shapes.
    for (const std::string& text :
         {std::string(""), std::string("not an svg at all"), svgText("", "height=\"10\""),
          std::string("<html><body>hello</body></html>"), svgText("", "width=\"0\" height=\"10\"")}) {
        EXPECT_FALSE(decode(text).ok) << text;
        const Decoded given = decode(text, 96);
        EXPECT_TRUE(given.ok) << text;
        EXPECT_TRUE(given.shapes.empty()) << text;
        ASSERT_TRUE(given.image.view.data);
    }
}

// False on the first NaN or infinite coordinate in any piece of any shape.
bool allFinite(const std::vector<Shape>& shapes) {
    for (const Shape& shape : shapes) {
        for (uint32_t i = 0; i < shape.size(); ++i) {
            for (const Point& p : shape[i].vertices) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y))
                    return false;
            }
        }
    }
    return true;
}

// A filled and stroked outline counts twice, once per shape.
uint32_t piecesIn(const std::vector<Shape>& shapes) {
    uint32_t pieces = 0;
    for (const Shape& shape : shapes)
        pieces += shape.size();
    return pieces;
}

struct OutOfRange {
    const char* label;
    std::string body;
    // The leading square always contributes one piece of its own.
    uint32_t pieces; // beside the square's one
    // Outlines named in the warning; 0 means no such warning may be printed at all.
    int dropped;
    std::string size = "width=\"200\" height=\"100\"";
};

// Lets gtest print a case by its label.
void PrintTo(const OutOfRange& c, std::ostream* os) {
    *os << c.label;
}

class SvgOutOfRange : public testing::TestWithParam<OutOfRange> {};

// An outline with a coordinate no float holds is left out with a warning;
// the rest of the picture loads as it would without it.
TEST_P(SvgOutOfRange, OutlinesAreLeftOutWithAWarning) {
    const OutOfRange& c = GetParam();
    const std::string text = svgText("<rect width=\"10\" height=\"10\"/>" + c.body, c.size);
    // At dpi 0 coordinates are divided down and at 96 they are not, so the overflow check has to
    // hold in both.
    for (const uint32_t dpi : {0u, 96u}) {
        testing::internal::CaptureStdout();
        const Decoded d = decode(text, dpi);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(d.ok) << dpi;
        EXPECT_TRUE(allFinite(d.shapes)) << dpi;
        EXPECT_EQ(piecesIn(d.shapes), 1 + c.pieces) << dpi;
        // For 0 the bare prefix is searched for, so a warning with any count fails the case.
        const std::string warning = c.dropped == 0 ? "SVG: left out"
                                                   : "SVG: left out " + std::to_string(c.dropped) +
                                                         " outline(s) with coordinates beyond float range\n";
        EXPECT_EQ(printed.find(warning) != std::string::npos, c.dropped != 0) << dpi << "\n" << printed;
    }
}

// Relative moves of 3e38 each are finite, but their sum of 6e38 is beyond the float range. In the
// two-subpath case only the bad subpath goes, leaving one piece. A stroked outline still counts
// once. A scale of 1e30 on 1e10, or a view box of 1e-30, pushes finite input past the range.
const OutOfRange outOfRange[] = {
    {"BeyondFloat", "<path d=\"M0 0 L 1e39 0 L 0 1 z\"/>", 0, 1},
    {"BeyondDouble", "<path d=\"M0 0 L 1e400 0 L 0 1 z\"/>", 0, 1},
    {"FarInDouble", "<path d=\"M0 0 L 1e300 0 L 0 1 z\"/><path d=\"M0 0 L -1e300 -1e300 L 0 1 z\"/>", 0, 2},
    {"RelativeMovesAddUp", "<path d=\"M0 0 l 3e38 0 l 3e38 0 l 0 1 z\"/>", 0, 1},
    {"OneOfTwoSubpaths", "<path d=\"M0 0 L 1 0 L 0 1 z M 0 0 L 1e39 0 L 0 1 z\"/>", 1, 1},
    {"StrokedToo", "<path stroke=\"red\" d=\"M0 0 L 1e39 0 L 0 1 z\"/>", 0, 1},
    {"ScaledOut", "<path transform=\"scale(1e30)\" d=\"M0 0 L 1e10 0 L 0 1 z\"/>", 0, 1},
    // Flattened between the extremes of the float range, and kept.
    {"ACurveOfExtremes", "<path d=\"M -3e38 0 C 3e38 0 -3e38 1 3e38 1 z\"/>", 1, 0},
    {"ATinyViewBox", "<path d=\"M0 0 L 1e9 0 L 0 1 z\"/>", 0, 1,
     "width=\"200\" height=\"100\" viewBox=\"0 0 1e-30 1e-30\""},
};

// Names each instance by its label, as in SvgOutOfRange.BeyondFloat.
INSTANTIATE_TEST_SUITE_P(SvgCodec, SvgOutOfRange, testing::ValuesIn(outOfRange),
                         [](const auto& info) { return std::string(info.param.label); });

// What broken files get: an empty picture, a failure, or what could be read
// before the break; never a crash, and never coordinates from a fault.
TEST(SvgCodec, BrokenFilesLoadEmptyOrFail) {
    // 2000 groups nested and never closed.
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "<g>";
    deep += "<rect width=\"1\" height=\"1\"/>";
    // Each entity repeats the one before ten times, so g would expand to 10^7 characters if
    // expanded in full.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
        "<svg width=\"&g;\" height=\"10\"><path d=\"&g;\"/></svg>";
    // One style attribute holding 200000 empty declarations before the real one.
    std::string styles = "<rect width=\"1\" height=\"1\" style=\"";
    for (int i = 0; i < 200000; ++i)
        styles += "style:";
    styles += "fill:red\"/>";
    const std::vector<std::string> corpus = {
        svgText(styles),
        svgText("<rect width=\"10\" height=\"10\"/>").substr(0, 60),
        svgText("<g><rect width=\"10\" height=\"10\"></g></rect>"),
        svgText("<path d=\"M 0 0 L 1e39 1e39 L -1e400 5 Z\"/>"),
        svgText("<path d=\"M 1e308 1e308 C 1e308 -1e308 nan inf 1 1 A 1e308 1e-308 1e308 1 1 1e308 0\"/>"),
        svgText("<path d=\"M 0 0 A 1e30 1e-30 400000 1 0 1e-30 1e30 a 1 1 0 0 0 0 0\"/>"),
        svgText("<rect width=\"1e40\" height=\"1e40\" rx=\"1e39\"/><circle r=\"-1\"/><ellipse rx=\"nan\" ry=\"1\"/>"),
        svgText("<rect width=\"10\" height=\"10\" transform=\"scale(1e30) rotate(1e30) skewX(90) matrix(\"/>"),
        svgText("<rect width=\"10\" height=\"10\" fill=\"#\" stroke=\"rgb(\" style=\";;:;fill:\"/>"),
        svgText("<rect width=\"10\" height=\"10\" fill=\"url(#a)\"/><linearGradient id=\"a\" href=\"#b\"/>"
                "<linearGradient id=\"b\" href=\"#a\"/>"),
        svgText("<polygon points=\"1 2 3\"/><polyline points=\"\"/><path d=\"ZZZ M\"/><path/>"),
        svgText("", "width=\"1e39\" height=\"nan\""),
        svgText("", "width=\"-5\" height=\"10\""),
        svgText("", "width=\"inf\" height=\"10\" viewBox=\"0 0 0 0\""),
        svgText(deep),
        laughs,
        std::string("\0\0\0<svg", 7),
        std::string("<svg width=\"10\" height=\"10\"><path d=\"M 0 0 L 5 5"),
        std::string("<svg width='10' height='10'><rect width='5' height='5'/><rect"),
        std::string("\xEF\xBB\xBF<svg width='10' height='10'><rect width='5' height='5'/></svg>"),
    };
    for (const std::string& text : corpus) {
        for (const uint32_t dpi : {0u, 96u}) {
            const Decoded d = decode(text, dpi);
            // Failing is an accepted outcome; only results that did load are checked.
            if (!d.ok)
                continue;
            EXPECT_TRUE(d.image.view.data) << text;
            EXPECT_TRUE(allFinite(d.shapes)) << dpi << " " << text;
        }
    }
    // The picture that a broken file still holds is read.
    const Decoded partial = decode(corpus.back(), 96);
    ASSERT_TRUE(partial.ok);
    EXPECT_EQ(partial.shapes.size(), 1u);
    EXPECT_EQ(partial.image.bounds.b, Point(10, 0));
    // The file cut inside a second rect must still give the first one.
    const Decoded truncated = decode(corpus[corpus.size() - 2], 96);
    ASSERT_TRUE(truncated.ok);
    EXPECT_EQ(truncated.shapes.size(), 1u);
}

class SvgFile : public testing_support::ScratchTest {
protected:
    ModuleSet modules;
    Storage storage{modules};
};

TEST_F(SvgFile, TheCodecReadsTheFileByItsPath) {
    // The upper-case extension must reach the SVG codec, which then reads the file named by the
    // path.
    put("picture.SVG", svgText("<rect width=\"200\" height=\"100\" fill=\"white\"/>"));
    const File file = storage.file("picture.SVG");
    Codec<VectorImage>* codec = Codec<VectorImage>::find(file);
    ASSERT_NE(codec, nullptr);
    VectorImage image;
    ASSERT_TRUE(codec->load(file, image));
    // Bounds of (1, 0.5) show the image was decoded in the normalised dpi 0 scale.
    EXPECT_EQ(image.bounds.b, Point(1, 0.5f));
    ASSERT_TRUE(image.view.data);
    ASSERT_TRUE(image.view.data->shapes.data);
    EXPECT_EQ(image.view.data->shapes.size(), 1u);

    // A missing file fails and leaves the image as it was: no view, and the dpi that was set.
    VectorImage missing;
    missing.dpi = 96;
    EXPECT_FALSE(codec->load(storage.file("missing.svg"), missing));
    EXPECT_FALSE(missing.view.data);
    EXPECT_EQ(missing.dpi, 96u);
}

} // namespace
