// The text module: its font from the font file, else from the fallback
// figure, else without glyphs; and fonts built from figures.

#include "brisk/graphics/text.h"
#include "brisk/storage/storage.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace brisk;

namespace {

// The rectangle's third vertex is its far corner (side, side), which the tests read as
// vertices[2].
ShapeSet square(float side, const Color& color) {
    ShapeSet set;
    set.add(Material(color)).buildRectangle(0, 0, side, side);
    return set;
}

// Frames are appended to each named track in the order given.
Figure figureWith(const std::vector<std::pair<std::string, std::vector<ShapeSet>>>& tracks) {
    Figure figure;
    for (const auto& [name, frames] : tracks) {
        for (const ShapeSet& frame : frames)
            figure.addFrame(name, frame);
    }
    return figure;
}

// Neither outline nor recolouring; the outline test below sets both flags to see the difference.
const GlyphStyle kPlain{false, Color(), false, Color()};

TEST(FontFromFigure, TracksNameTheirFramesCharacters) {
    const ShapeSet x = square(1, RED), y = square(2, RED), z = square(3, RED);
    // The characters of a track's name take its frames in order: x the first, y the second, z
    // none.
    const Font font = Text::fontFromFigure(figureWith({{"xyz", {x, y}}, {"0", {z}}}), kPlain);
    ASSERT_TRUE(font.hasGlyph('x'));
    ASSERT_TRUE(font.hasGlyph('y'));
    EXPECT_FALSE(font.hasGlyph('z')) << "more names than frames";
    EXPECT_TRUE(font.hasGlyph('0'));
    EXPECT_EQ(font.glyph('x').advance, 1.625f);
    // A copy of each shape, not the figure's own.
    ASSERT_EQ(font.glyph('y').shapes.size(), 1u);
    // The shape handles differ while the vertices match, so each glyph holds a copy.
    EXPECT_FALSE(font.glyph('y').shapes[0] == y[0]);
    EXPECT_EQ(font.glyph('y').shapes[0][0].vertices, y[0][0].vertices);
    // The space is empty.
    ASSERT_TRUE(font.hasGlyph(' '));
    EXPECT_TRUE(font.glyph(' ').shapes.data);
    EXPECT_EQ(font.glyph(' ').shapes.size(), 0u);
    EXPECT_EQ(font.glyph(' ').advance, 1.625f);
    EXPECT_FALSE(font.data->defaultGlyph.shapes.data);
}

TEST(FontFromFigure, ALetterOfOneCaseServesTheOther) {
    const Font font = Text::fontFromFigure(figureWith({{"AB", {square(1, RED), square(1, BLUE)}},
                                                       {"c", {square(1, GREEN)}},
                                                       {"qQ", {square(1, RED), square(2, RED)}}}),
                                           kPlain);
    ASSERT_TRUE(font.hasGlyph('a'));
    ASSERT_TRUE(font.hasGlyph('b'));
    // Shrunk copies of the capitals: scaled by 0.8, then lowered by 0.3.
    const Shape& a = font.glyph('a').shapes[0];
    EXPECT_FALSE(a == font.glyph('A').shapes[0]);
    // The capital's corner (1, 1) is scaled to (0.8, 0.8) and lowered to (0.8, 0.5).
    EXPECT_EQ(a[0].vertices[2], Point(0.8f, 0.5f));
    EXPECT_EQ(font.glyph('A').shapes[0][0].vertices[2], Point(1, 1));
    EXPECT_EQ(font.glyph('b').shapes[0].get_color(), BLUE);
    // A capital from a small letter is the same glyph.
    EXPECT_TRUE(font.glyph('C').shapes == font.glyph('c').shapes);
    // Both given: both kept.
    EXPECT_EQ(font.glyph('q').shapes[0][0].vertices[2], Point(1, 1));
    EXPECT_EQ(font.glyph('Q').shapes[0][0].vertices[2], Point(2, 2));
    EXPECT_FALSE(font.hasGlyph('d'));
    EXPECT_FALSE(font.hasGlyph('D'));
}

TEST(FontFromFigure, ADefaultGlyphMakesEveryLetterPresent) {
    const Font font = Text::fontFromFigure(figureWith({{"??", {square(1, RED)}}, {"A", {square(1, RED)}}}), kPlain);
    EXPECT_TRUE(font.data->defaultGlyph.shapes.data);
    EXPECT_EQ(font.data->defaultGlyph.advance, 1.625f);
    EXPECT_FALSE(font.hasGlyph('a'));
    EXPECT_FALSE(font.hasGlyph('?'));
}

TEST(FontFromFigure, OutlinesDrawBehindTheFillsAndRecolouringChangesTheFigure) {
    const ShapeSet frame = square(1, RED);
    const Font font = Text::fontFromFigure(figureWith({{"o", {frame}}}), GlyphStyle{true, BLACK, true, YELLOW});
    const ShapeSet& glyph = font.glyph('o').shapes;
    ASSERT_EQ(glyph.size(), 2u);
    EXPECT_EQ(glyph[0].get_color(), BLACK);
    EXPECT_EQ(glyph[0][0].drawType, Shape::LOOP);
    EXPECT_EQ(glyph[1].get_color(), YELLOW);
    EXPECT_EQ(glyph[1][0].drawType, Shape::POLYGON);
    // Recolouring reaches the figure's own frame, which is now yellow.
    EXPECT_EQ(frame[0].get_color(), YELLOW);
}

// make captures what constructing a Text prints into printed; resources are placed under resource/
// in each test's scratch directory.
class TextModule : public testing_support::ScratchTest {
protected:
    Text make() {
        testing::internal::CaptureStdout();
        Text text(modules);
        printed = testing::internal::GetCapturedStdout();
        return text;
    }

    static void fromBuild(const std::string& name) {
        std::filesystem::create_directories("resource");
        // BRISK_RESOURCE_DIR is the build's resource directory; the copy lands at the relative
        // path the printed messages name.
        std::filesystem::copy_file(std::string(BRISK_RESOURCE_DIR) + "/" + name, "resource/" + name);
    }

    ModuleSet modules;
    Storage storage{modules};
    std::string printed;

    // Set here so modules refers to this fixture's storage before make builds a Text from them.
    TextModule() { modules.storage = &storage; }
};

// Mended: no figure file leaves a font without glyphs, not a fatal error.
TEST_F(TextModule, WithoutFilesTheFontHasNoGlyphs) {
    const Text text = make();
    EXPECT_EQ(printed, "resource/console.fig: inaccessible.\nchar bits = 8\nText is GO.\n");
    ASSERT_TRUE(text.font().data);
    // One glyph entry remains even without a figure, and drawing text adds nothing to the draw
    // list.
    EXPECT_EQ(text.font().data->glyphs.size(), 1u);
    EXPECT_FALSE(text.font().data->defaultGlyph.shapes.data);
    EXPECT_EQ(text.draw("hello", 0, 0).data->drawList.size(), 0u);
}

TEST_F(TextModule, AFigureFileThatIsNoSerialFileLeavesNoGlyphsEither) {
    std::filesystem::create_directories("resource");
    put("resource/console.fig", "<svg>not a figure</svg>");
    // The unreadable font file prints nothing; only the figure's failure is reported.
    put("resource/Courier Prime.ttf", "not a font");
    const Text text = make();
    EXPECT_EQ(printed, "resource/console.fig: Not a BriskEngineSerial file!\nchar bits = 8\nText is GO.\n");
    EXPECT_EQ(text.font().data->glyphs.size(), 1u);
}

TEST_F(TextModule, TheFallbackFigureGivesOutlinedGlyphs) {
    fromBuild("console.fig");
    const Text text = make();
    EXPECT_EQ(printed, "char bits = 8\nText is GO.\n");
    // Every printable ASCII character from ! to ~ has a glyph.
    for (char c = '!'; c <= '~'; ++c)
        EXPECT_TRUE(text.font().hasGlyph(static_cast<uint32_t>(c))) << c;
    const ShapeSet& a = text.font().glyph('A').shapes;
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].get_color(), BLACK);
    EXPECT_EQ(a[1].get_color(), WHITE);
    EXPECT_EQ(text.font().glyph('A').advance, 1.625f);
    EXPECT_TRUE(text.font().data->defaultGlyph.shapes.data);
}

TEST_F(TextModule, TheFontFileComesFirst) {
    fromBuild("Courier Prime.ttf");
    fromBuild("console.fig");
    const Text text = make();
    EXPECT_EQ(printed, "char bits = 8\nText is GO.\n");
    ASSERT_EQ(text.font().glyph('A').shapes.size(), 1u);
    // The advance differs from the 1.625 of figure glyphs, so the TrueType font was chosen over
    // the figure.
    EXPECT_NE(text.font().lineHeight(), 2.5f);
    EXPECT_NE(text.font().glyph('A').advance, 1.625f);

    EXPECT_TRUE(text.loadFont("resource/Courier Prime.ttf").data);
    // loadFont takes only font files: a figure or a missing path gives a font without data.
    EXPECT_FALSE(text.loadFont("resource/console.fig").data);
    EXPECT_FALSE(text.loadFont("missing.otf").data);
}

} // namespace
