// Fonts: glyphs and kerning, text layout line by line with its queries,
// printing into views, the registered types and the upgrade of old data.

#include "brisk/graphics/font.h"
#include "brisk/reflect/serialization.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace brisk;
using testing_support::expectFatal;
using Layout = Font::Layout;

namespace {

// Every character one unit wide.
Font unitFont() {
    Font font;
    Font::Glyph glyph;
    glyph.advance = 1;
    font.setDefaultGlyph(glyph);
    return font;
}

// Formats with ostream defaults, so the expected strings read 0.5 and 1 rather than fixed-point
// forms.
std::string format(float v) {
    std::ostringstream text;
    text << v;
    return text.str();
}

// "a@x,y[b,e]" per character, "|@x,y[b,e]" per terminator.
std::string chars(const Layout& layout) {
    std::string text;
    for (const Layout::Char& c : layout.chars) {
        // A character of 0 marks a line terminator, shown as "|".
        text += c.character == 0 ? std::string("|") : std::string(1, static_cast<char>(c.character));
        text += "@" + format(c.position.x) + "," + format(c.position.y) + "[" + std::to_string(c.textBegin) + "," +
                std::to_string(c.textEnd) + "] ";
    }
    return text;
}

// "left,top,right,bottom first-end" per line.
std::string lines(const Layout& layout) {
    // first and end are glyph indices, end being the line's terminator, so "a\r\nb" gives 0-1 and
    // 2-3.
    std::string text;
    for (const Layout::Line& line : layout.lines) {
        text += format(line.bounds.a.x) + "," + format(line.bounds.a.y) + "," + format(line.bounds.b.x) + "," +
                format(line.bounds.b.y) + " " + std::to_string(line.first) + "-" + std::to_string(line.end) + "; ";
    }
    return text;
}

// One layout case: the input text, alignment, wrap width, line mode and justify mode, with the
// expected chars and lines strings.
struct LayoutCase {
    const char* name;
    std::string text;
    float alignX, alignY, maxWidth;
    uint32_t lineMode, justify;
    std::string chars;
    std::string lines;
};

class FontLayout : public testing::TestWithParam<LayoutCase> {};

// Runs each case on the unit font with the kerning pairs (a, b) +0.5, (space, k) −0.5 and (line
// feed, k) +1.
TEST_P(FontLayout, PlacesCharactersAndLines) {
    const LayoutCase& c = GetParam();
    Font font = unitFont();
    font.setKerning('a', 'b', 0.5f);
    font.setKerning(' ', 'k', -0.5f);
    font.setKerning('\n', 'k', 1);
    Layout layout;
    // A layout is emptied first.
    layout.chars.resize(3);
    layout.lines.resize(2);
    font.layout(layout, c.text, c.alignX, c.alignY, c.maxWidth, c.lineMode, c.justify);
    EXPECT_EQ(chars(layout), c.chars);
    EXPECT_EQ(lines(layout), c.lines);
}

// Wide enough that no case wraps.
constexpr float kWide = 1e24f;

// Each position is a glyph's centre. Lines step down 2.5 with bounds 2 high, so with alignY −1 the
// first line's centre is −1 and the second's is −3.5. Kerning with the previous character widens
// the current one: in "ab k", b gets advance 1.5, so its centre is 1 + 0.75 = 1.75. The space then
// sits at 3, and k, narrowed to 0.5, sits at 3.75. Justify spreads spare width over the gaps: "xy
// zw" in 10 adds (10 − 5) / 4 = 1.25 per gap, while the line bounds stay 0 to 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontLayout,
    testing::Values(
        LayoutCase{"Empty", "", 1, -1, kWide, 0, 0, "|@0,-1[0,0] ", "0,0,0,-2 0-0; "},
        LayoutCase{"CarriageReturnLineFeedIsOneBreak", "a\r\nb", 1, -1, kWide, 0, 0,
                   "a@0.5,-1[0,1] |@1,-1[1,3] b@0.5,-3.5[3,4] |@1,-3.5[4,4] ", "0,0,1,-2 0-1; 0,-2.5,1,-4.5 2-3; "},
        LayoutCase{"LineFeedCarriageReturnIsOneBreak", "x\n\ry", 1, -1, kWide, 0, 0,
                   "x@0.5,-1[0,1] |@1,-1[1,3] y@0.5,-3.5[3,4] |@1,-3.5[4,4] ", "0,0,1,-2 0-1; 0,-2.5,1,-4.5 2-3; "},
        LayoutCase{"TwoLineFeedsLeaveAnEmptyLine", "x\n\ny", 1, -1, kWide, 0, 0,
                   "x@0.5,-1[0,1] |@1,-1[1,2] |@0,-3.5[2,3] y@0.5,-6[3,4] |@1,-6[4,4] ",
                   "0,0,1,-2 0-1; 0,-2.5,0,-4.5 2-2; 0,-5,1,-7 3-4; "},
        LayoutCase{"FirstLineOnly", "xy\nz", 1, -1, kWide, 1, 0, "x@0.5,-1[0,1] y@1.5,-1[1,2] |@2,-1[2,3] ",
                   "0,0,2,-2 0-2; "},
        LayoutCase{"BreaksBecomeSpaces", "x\r\nz", 1, -1, kWide, 2, 0,
                   "x@0.5,-1[0,1]  @1.5,-1[1,2] z@2.5,-1[3,4] |@3,-1[4,4] ", "0,0,3,-2 0-3; "},
        LayoutCase{"ExactlyMaxWidthDoesNotWrap", "xyz", 1, -1, 3, 0, 0,
                   "x@0.5,-1[0,1] y@1.5,-1[1,2] z@2.5,-1[2,3] |@3,-1[3,3] ", "0,0,3,-2 0-3; "},
        LayoutCase{"ALongWordBreaksAfterTheCharacterThatPassesTheWidth", "wxyz", 1, -1, 2.5f, 0, 0,
                   "w@0.5,-1[0,1] x@1.5,-1[1,2] y@2.5,-1[2,3] |@3,-1[3,3] z@0.5,-3.5[3,4] |@1,-3.5[4,4] ",
                   "0,0,3,-2 0-3; 0,-2.5,1,-4.5 4-5; "},
        LayoutCase{"AWordThatPassesTheWidthMovesWhole", "xy zw", 1, -1, 4, 0, 0,
                   "x@0.5,-1[0,1] y@1.5,-1[1,2]  @2.5,-1[2,3] |@3,-1[3,3] z@0.5,-3.5[3,4] w@1.5,-3.5[4,5] "
                   "|@2,-3.5[5,5] ",
                   "0,0,3,-2 0-3; 0,-2.5,2,-4.5 4-6; "},
        LayoutCase{"ASpaceThatPassesTheWidthStaysOnItsLine", "xyz w", 1, -1, 3, 0, 0,
                   "x@0.5,-1[0,1] y@1.5,-1[1,2] z@2.5,-1[2,3]  @3.5,-1[3,4] |@4,-1[4,4] w@0.5,-3.5[4,5] "
                   "|@1,-3.5[5,5] ",
                   "0,0,4,-2 0-4; 0,-2.5,1,-4.5 5-6; "},
        LayoutCase{"KernedWithThePreviousCharacterEvenASpaceOrABreak", "ab k\nk", 1, -1, kWide, 0, 0,
                   "a@0.5,-1[0,1] b@1.75,-1[1,2]  @3,-1[2,3] k@3.75,-1[3,4] |@4,-1[4,5] k@1,-3.5[5,6] |@2,-3.5[6,6] ",
                   "0,0,4,-2 0-4; 0,-2.5,2,-4.5 5-6; "},
        LayoutCase{"JustifiedOverTheWidth", "xy zw", 1, -1, 10, 0, 1,
                   "x@0.5,-1[0,1] y@2.75,-1[1,2]  @5,-1[2,3] z@7.25,-1[3,4] w@9.5,-1[4,5] |@5,-1[5,5] ",
                   "0,0,5,-2 0-5; "},
        LayoutCase{"JustifyOneSparesLinesEndedByABreak", "xy\nzw", 1, -1, 4, 0, 1,
                   "x@0.5,-1[0,1] y@1.5,-1[1,2] |@2,-1[2,3] z@0.5,-3.5[3,4] w@3.5,-3.5[4,5] |@2,-3.5[5,5] ",
                   "0,0,2,-2 0-2; 0,-2.5,2,-4.5 3-5; "},
        LayoutCase{"JustifyTwoTakesEveryLineButNotOneCharacter", "xy\nz", 1, -1, 4, 0, 2,
                   "x@0.5,-1[0,1] y@3.5,-1[1,2] |@2,-1[2,3] z@0.5,-3.5[3,4] |@1,-3.5[4,4] ",
                   "0,0,2,-2 0-2; 0,-2.5,1,-4.5 3-4; "},
        LayoutCase{"LeftOfTheOrigin", "xy", -1, -1, kWide, 0, 0, "x@-1.5,-1[0,1] y@-0.5,-1[1,2] |@0,-1[2,2] ",
                   "-2,0,0,-2 0-2; "},
        LayoutCase{"CentredAndStandingOnTheOrigin", "xy\nz", 0, 1, kWide, 0, 0,
                   "x@-0.5,3.5[0,1] y@0.5,3.5[1,2] |@1,3.5[2,3] z@0,1[3,4] |@0.5,1[4,4] ",
                   "-1,4.5,1,2.5 0-2; -0.5,2,0.5,0 3-4; "}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// On "a\r\nb" the glyphs are a, a terminator covering both break bytes, b, and a final terminator.
// A point right of a line falls to that line's terminator, and a point below all lines falls to
// the last glyph. lineOf past the end gives the line count. caret gives a glyph's left edge at its
// line's centre, and any index past the end gives the last line's right end.
TEST(FontLayoutQueries, CaretsIndicesAndPositions) {
    const Font font = unitFont();
    Layout layout;
    font.layout(layout, "a\r\nb", 1, -1, kWide, 0, 0);
    ASSERT_EQ(layout.chars.size(), 4u);

    EXPECT_EQ(layout.glyphAt(Point(0.2f, -1)), 0u);
    EXPECT_EQ(layout.glyphAt(Point(5, -1)), 1u) << "right of a line: its terminator";
    EXPECT_EQ(layout.glyphAt(Point(0.2f, -3)), 2u);
    EXPECT_EQ(layout.glyphAt(Point(5, -100)), 3u) << "below every line: the last";

    EXPECT_EQ(layout.lineOf(0), 0u);
    EXPECT_EQ(layout.lineOf(1), 0u);
    EXPECT_EQ(layout.lineOf(2), 1u);
    EXPECT_EQ(layout.lineOf(9), 2u);

    EXPECT_EQ(layout.caret(0), Point(0, -1));
    EXPECT_EQ(layout.caret(1), Point(1, -1));
    EXPECT_EQ(layout.caret(2), Point(0, -3.5f));
    EXPECT_EQ(layout.caret(4), Point(1, -3.5f)) << "after everything: the last line's right end";
    EXPECT_EQ(layout.caret(99), Point(1, -3.5f));

    // textIndex maps a glyph to where its text begins (b at 3). glyphOfText maps back, and the
    // text end, 4, gives one past the last glyph.
    EXPECT_EQ(layout.textIndex(2), 3u);
    EXPECT_EQ(layout.textIndex(4), 4u);
    EXPECT_EQ(layout.glyphOfText(0), 0u);
    EXPECT_EQ(layout.glyphOfText(1), 1u);
    EXPECT_EQ(layout.glyphOfText(3), 2u);
    EXPECT_EQ(layout.glyphOfText(4), 4u);

    const Layout empty;
    // Queries on an empty layout return zeros instead of failing.
    EXPECT_EQ(empty.glyphAt(Point()), 0u);
    EXPECT_EQ(empty.caret(3), Point(0, 0));
    EXPECT_EQ(empty.textIndex(3), 0u);
}

// On a default font an unset character gets a glyph with advance 2 and no shapes, and lines are
// 2.5 high. Kerning is 0 for unset pairs and is kept per ordered pair.
TEST(FontGlyphs, MissingGlyphsAndPairsFallBack) {
    Font font;
    EXPECT_EQ(font.glyph('q').advance, 2.0f);
    EXPECT_FALSE(font.glyph('q').shapes.data);
    EXPECT_EQ(font.lineHeight(), 2.5f);
    EXPECT_FALSE(font.hasGlyph('q'));
    EXPECT_EQ(font.kerning('a', 'b'), 0.0f);

    ShapeSet shapes;
    font.setGlyph(0xFFFFFFE9u, Font::Glyph{shapes, 1.5f});
    EXPECT_TRUE(font.hasGlyph(0xFFFFFFE9u));
    EXPECT_TRUE(font.glyph(0xFFFFFFE9u).shapes == shapes) << "shared, not copied";
    font.setKerning('a', 'b', -0.25f);
    EXPECT_EQ(font.kerning('a', 'b'), -0.25f);
    EXPECT_EQ(font.kerning('b', 'a'), 0.0f);

    // The byte 0xE9 is that code; its layout advance is the glyph's.
    Layout layout;
    font.layout(layout, "\xE9", 1, -1, kWide, 0, 0);
    // The character is the signed byte, −23, and halfWidth is half the glyph's 1.5 advance.
    EXPECT_EQ(layout.chars[0].character, -23);
    EXPECT_EQ(layout.chars[0].halfWidth, 0.75f);
}

// Prints "otet\no". Glyphs with exactly one shape, both o's, become draw entries at their centres,
// (0.5, −1) and (0.5, −3.5). The two-shape t's become child views at (1.5, −1) and (3.5, −1),
// keyed −1 and −2. e, with an empty set, draws nothing.
TEST(FontPrint, OneShapeGlyphsAreEntriesWithTheFontsRasterAndOthersChildViews) {
    Font font = unitFont();
    ShapeSet one;
    one.add(Material(RED)).buildRectangle(0, 0, 1, 1);
    ShapeSet two;
    two.add(Material(GREEN));
    two.add(Material(BLUE));
    font.setGlyph('o', Font::Glyph{one, 1});
    font.setGlyph('t', Font::Glyph{two, 1});
    font.setGlyph('e', Font::Glyph{ShapeSet(), 1});

    Layout layout;
    font.layout(layout, "otet\no", 1, -1, kWide, 0, 0);
    const View view = font.print(layout, Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_TRUE(view.persistent());
    EXPECT_EQ(view.tint(), Color(0.5f, 0.5f, 0.5f, 1));
    ASSERT_EQ(view.data->drawList.size(), 2u);
    EXPECT_TRUE(view.data->drawList[0].shape == one[0]);
    EXPECT_EQ(view.data->drawList[0].where.t, Point(0.5f, -1));
    EXPECT_EQ(view.data->drawList[1].where.t, Point(0.5f, -3.5f));
    ASSERT_EQ(view.data->children.size(), 2u);
    EXPECT_EQ(view.data->children.begin()->first, -1.0f);
    EXPECT_TRUE(view.data->children.begin()->second.data->shapes == two);
    EXPECT_EQ(view.data->children.begin()->second.get_position().t, Point(1.5f, -1));
    EXPECT_EQ(std::next(view.data->children.begin())->first, -2.0f);
    EXPECT_EQ(std::next(view.data->children.begin())->second.get_position().t, Point(3.5f, -1));
    // With no raster set, entries carry a null raster.
    EXPECT_FALSE(view.data->drawList[0].raster);

    // What the font's loader says draws its glyphs as pixels goes with each
    // one-shape glyph, with its character; the others stay outlines.
    class NoPixels : public GlyphRaster {
    public:
        // Renders nothing, which is enough here: only the link from each entry to the raster is
        // checked.
        bool render(uint32_t, float, Bitmap&) override { return false; }
    };
    const Ref<GlyphRaster> raster = new NoPixels;
    font.setRaster(raster);
    const View rastered = font.print(layout, Color(0.5f, 0.5f, 0.5f, 1));
    ASSERT_EQ(rastered.data->drawList.size(), 2u);
    EXPECT_EQ(rastered.data->drawList[1].raster.get(), raster.get());
    EXPECT_EQ(rastered.data->drawList[1].code, uint32_t{'o'});
    EXPECT_TRUE(rastered.data->drawList[1].shape == one[0]);
    EXPECT_EQ(rastered.data->drawList[1].where.t, Point(0.5f, -3.5f));
    EXPECT_EQ(rastered.data->children.size(), 2u);
    // Two raster objects get different ids.
    EXPECT_NE(raster->id(), NoPixels().id());
}

// The error screen's first line is a bell and three line feeds: the bell
// keeps its place in the line and shows nothing, as every control does.
TEST(FontPrint, ControlCharactersTakeTheirPlaceAndDrawNothing) {
    Font font = unitFont();
    ShapeSet box;
    box.add(Material(RED)).buildRectangle(0, 0, 1, 1);
    font.setDefaultGlyph(Font::Glyph{box, 1});

    Layout layout;
    // The glyph centres are 0.5 for the bell, 1.5 and 4.5 for the two o's, with tab, 0x1F and DEL
    // between them. Only the o's are drawn, although the default glyph has a box.
    font.layout(layout, "\ao\t\x1Fo\x7F\n\n", 1, -1, kWide, 0, 0);
    const View view = font.print(layout, Color(1, 1, 1, 1));
    ASSERT_EQ(view.data->drawList.size(), 2u);
    EXPECT_EQ(view.data->drawList[0].where.t, Point(1.5f, -1));
    EXPECT_EQ(view.data->drawList[1].where.t, Point(4.5f, -1));
    EXPECT_TRUE(view.data->children.empty());

    // Bytes above 127 are characters, not controls.
    font.layout(layout, "\x80\xFF", 1, -1, kWide, 0, 0);
    // Each of the two bytes gives a draw entry.
    EXPECT_EQ(font.print(layout, Color(1, 1, 1, 1)).data->drawList.size(), 2u);
}

// draw builds a chain: target, then a child at key 0.5 carrying the transform, then a white-tinted
// text view. With alignX −1 and alignY 1, "oo" spans −2 to 0, so the second o's centre is (−0.5,
// 1).
TEST(FontDraw, HangsTheTextUnderAPlacedChild) {
    Font font = unitFont();
    ShapeSet one;
    one.add(Material(RED));
    font.setGlyph('o', Font::Glyph{one, 1});
    View target;
    draw(font, target, "oo", Transform(Point(2, 3)), 0.5f, -1, 1);
    ASSERT_EQ(target.data->children.size(), 1u);
    EXPECT_EQ(target.data->children.begin()->first, 0.5f);
    const View placed = target.data->children.begin()->second;
    EXPECT_EQ(placed.get_position().t, Point(2, 3));
    ASSERT_EQ(placed.data->children.size(), 1u);
    const View text = placed.data->children.begin()->second;
    EXPECT_EQ(text.tint(), Color(1, 1, 1, 1));
    ASSERT_EQ(text.data->drawList.size(), 2u);
    // Left of the origin, standing on it: the block's bottom at y = 0.
    EXPECT_EQ(text.data->drawList[1].where.t, Point(-0.5f, 1));
    EXPECT_EQ(draw(font, "o", 1, -1).data->drawList.size(), 1u);
}

// Both the member draw and the free draw stop on a null font, and the message and source file are
// checked.
TEST(FontDraw, ANullFontIsFatal) {
    expectFatal([] { Font(nullptr).draw("x", 0, 0); }, "Attempted to use null font!", "src/brisk/graphics/font.cpp");
    expectFatal([] { draw(Font(nullptr), View(), "x", Transform(), 0, 0, 0); }, "Attempted to use null font!",
                "src/brisk/graphics/font.cpp");
}

// Holds the same fields as the figure test's records, plus the expected present() flag.
struct MemberRow {
    const char* name;
    const char* description;
    uint32_t first;
    uint32_t last;
    bool present;
};

// Compares the declared members, removed ones included, by position; the size assert keeps the
// indexing in range.
void expectMembers(TypeID type, const std::vector<MemberRow>& rows) {
    const TypeID::MemberList& declared = type.data()->declared;
    ASSERT_EQ(declared.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(declared[i]->name(), rows[i].name);
        EXPECT_EQ(declared[i]->description(), rows[i].description);
        EXPECT_EQ(declared[i]->initialVersion(), rows[i].first);
        EXPECT_EQ(declared[i]->finalVersion(), rows[i].last);
        EXPECT_EQ(declared[i]->present(), rows[i].present);
        EXPECT_TRUE(declared[i]->saved());
        EXPECT_TRUE(declared[i]->synced());
    }
}

// Font is at version 2: its version 1 member is no longer present, and data starts at 2. Both
// declared members of Font::Data end before its version 3, so present() is false for each.
TEST(FontFormat, TypesAreRegisteredAsStored) {
    const TypeID font = TypeID::fromName("Font");
    ASSERT_EQ(font, Font::typeID);
    EXPECT_EQ(font.version(), 2u);
    EXPECT_EQ(font.description(), "A set of graphical characters used to draw text.");
    expectMembers(font, {{"characters", "Fonts originally were a value-type object.", 1, 1, false},
                         {"data", "The internal data of this Font", 2, 0xFFFFFFFFu, true}});

    const TypeID data = TypeID::fromName("Font::Data");
    ASSERT_EQ(data, Font::Data::typeID);
    EXPECT_EQ(data.version(), 3u);
    EXPECT_EQ(data.description(), "The internal datamodel for a Font.");
    expectMembers(
        data, {{"charactersLegacy", "A map from unicode characters to Figures used to represent them.", 1, 1, false},
               {"characters", "A map from unicode characters to glyphs used to represent them.", 2, 2, false}});

    // Made by a reader: the defaults.
    const Ref<Reflected> made(data.create(nullptr));
    const auto* fresh = dynamic_cast<const Font::Data*>(made.get());
    ASSERT_NE(fresh, nullptr);
    // Data made by a reader has the same defaults a new Font shows: advance 2, line height 2.5 and
    // no glyphs.
    EXPECT_EQ(fresh->defaultGlyph.advance, 2.0f);
    EXPECT_EQ(fresh->lineHeight, 2.5f);
    EXPECT_TRUE(fresh->glyphs.empty());
}

// Upgrades a version 1 record holding a map from char to Figure. Each figure's defaults become its
// glyph's shapes, shared rather than copied. The key byte 0xE9 becomes code 0xFFFFFFE9, matching
// what the layout gives that byte.
TEST(FontFormat, TheOldestDataTurnsFiguresIntoGlyphs) {
    Figure a;
    a.data->defaults.add(Material(RED));
    Figure accented;
    SerialData old(1);
    auto& legacy = *old.add<std::map<char, Figure>>("charactersLegacy");
    legacy['a'] = a;
    legacy['\xE9'] = accented;

    Font::Data data;
    data.upgrade(old);
    ASSERT_EQ(data.glyphs.size(), 2u);
    EXPECT_TRUE(data.glyphs.at('a').shapes == a.defaults());
    EXPECT_EQ(data.glyphs.at('a').advance, 1.625f);
    EXPECT_TRUE(data.glyphs.at(0xFFFFFFE9u).shapes == accented.defaults());

    // The same map in a version 2 record is ignored, leaving no glyphs.
    SerialData second(2);
    *second.add<std::map<char, Figure>>("charactersLegacy") = legacy;
    Font::Data untouched;
    untouched.upgrade(second);
    EXPECT_TRUE(untouched.glyphs.empty());
}

} // namespace
