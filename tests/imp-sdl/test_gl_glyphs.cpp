// Text on the SDL renderer: small upright glyphs drawn from their font's
// raster (antialiased, where their outlines are, kept whole at the edges of
// what they are drawn into, in order with the shapes around them), and
// large, turned or mirrored ones, and control characters, as before. Read
// back from images drawn into.

#include "imp-sdl/renderer_support.h"

#include "brisk/graphics/font.h"
#include "brisk/graphics/text.h"
#include "brisk/graphics/view.h"
#include "imp-sdl/gl_glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using brisk::Color;
using brisk::Font;
using brisk::Point;
using brisk::Scale;
using brisk::Transform;
using brisk::View;
using renderer_testing::Picture;
using renderer_testing::red;
using renderer_testing::Renderer;
using renderer_testing::square;

namespace {

constexpr uint32_t kSize = 128;

// Pixels in an image of kSize a side to the drawing space's unit.
constexpr float kUnitPixels = kSize / 2.0f;

// The lit pixels' box, in columns and rows from the lower-left corner, and
// how many pixels are lit part of the way.
struct Ink {
    int32_t left = kSize;
    int32_t right = -1;
    int32_t bottom = kSize;
    int32_t top = -1;
    int32_t partial = 0;
    int32_t lit = 0;
};

Ink inkOf(const Picture& picture) {
    Ink ink;
    for (uint32_t y = 0; y < picture.size; ++y) {
        for (uint32_t x = 0; x < picture.size; ++x) {
            const int value = red(picture.pixels[y * picture.size + x]);
            if (value == 0)
                continue;
            ink.lit += 1;
            ink.partial += value < 255;
            ink.left = std::min(ink.left, static_cast<int32_t>(x));
            ink.right = std::max(ink.right, static_cast<int32_t>(x));
            ink.bottom = std::min(ink.bottom, static_cast<int32_t>(y));
            ink.top = std::max(ink.top, static_cast<int32_t>(y));
        }
    }
    return ink;
}

class Glyphs : public Renderer {
protected:
    const Font& font() const { return graphics->text()->font(); }

    // The same glyphs without their raster: outlines only.
    Font outlines() const {
        Font copy;
        *copy.data = *font().data;
        copy.data->raster = nullptr;
        return copy;
    }

    // White text on black, each glyph unitPixels pixels to its unit.
    Picture text(const Font& with, const std::string& line, const Transform& where, float alignX = 1) {
        View root;
        with.draw(root, line, where, 0, alignX, 0);
        return draw(root, kSize);
    }

    size_t cachedGlyphs() const { return imp->glyphs() ? imp->glyphs()->cached() : 0; }
};

Transform placed(float x, float y, float unitPixels, float degrees = 0) {
    return (Transform(Point(x, y)) & Scale(unitPixels / kUnitPixels)) & brisk::Degrees(degrees);
}

TEST_F(Glyphs, SmallTextIsAntialiasedWhereItsOutlinesAre) {
    ASSERT_TRUE(font().data->raster);
    for (const float unitPixels : {6.0f, 8.0f, 16.0f}) {
        const Transform where = placed(-0.9f, 0, unitPixels);
        const Ink pixels = inkOf(text(font(), "Hello, |W%", where));
        const Ink shapes = inkOf(text(outlines(), "Hello, |W%", where));
        EXPECT_GT(pixels.partial, pixels.lit / 5) << unitPixels;
        EXPECT_EQ(shapes.partial, 0) << unitPixels;
        EXPECT_NEAR(pixels.left, shapes.left, 2) << unitPixels;
        EXPECT_NEAR(pixels.right, shapes.right, 2) << unitPixels;
        EXPECT_NEAR(pixels.bottom, shapes.bottom, 2) << unitPixels;
        EXPECT_NEAR(pixels.top, shapes.top, 2) << unitPixels;
    }
    EXPECT_GT(cachedGlyphs(), 0u);
}

struct OutlineCase {
    const char* name;
    Transform where;
};

// Past 24 pixels to a unit, turned, or mirrored: the outline is drawn, with
// nothing half lit (no multisampling here), and nothing is rendered.
TEST_F(Glyphs, LargeTurnedAndMirroredTextKeepsItsOutlines) {
    const OutlineCase cases[] = {
        {"large", placed(-0.9f, 0, 25)},
        {"turned", placed(-0.2f, -0.8f, 8, 90)},
        {"a little turned", placed(-0.9f, 0, 8, 1)},
        {"mirrored", Transform(Point(0.9f, 0), Scale(-8 / kUnitPixels))},
    };
    for (const OutlineCase& c : cases) {
        const Ink ink = inkOf(text(font(), "Hello", c.where));
        EXPECT_GT(ink.lit, 20) << c.name;
        EXPECT_EQ(ink.partial, 0) << c.name;
    }
    EXPECT_EQ(cachedGlyphs(), 0u);
}

// A line set right against the right edge, or left against the left one,
// keeps its last (first) glyph whole, with the outermost column clear;
// placed past the edge it is cut as placed.
TEST_F(Glyphs, TextFlushWithAnEdgeStaysWholeAndApartFromIt) {
    // Ten pixels in, a glyph is drawn as it is at the edge.
    const float in = 10 / kUnitPixels;
    for (const float unitPixels : {6.0f, 8.0f, 8.64f}) {
        const Ink right = inkOf(text(font(), "Time 78%", placed(1, 0, unitPixels), -1));
        EXPECT_EQ(right.right, static_cast<int32_t>(kSize) - 2) << unitPixels;
        EXPECT_EQ(inkOf(text(font(), "%", placed(1, 0, unitPixels), -1)).lit,
                  inkOf(text(font(), "%", placed(1 - in, 0, unitPixels), -1)).lit)
            << unitPixels;
        const Ink left = inkOf(text(font(), "W_Registered", placed(-1, 0, unitPixels)));
        EXPECT_EQ(left.left, 1) << unitPixels;
        EXPECT_EQ(inkOf(text(font(), "W", placed(-1, 0, unitPixels))).lit,
                  inkOf(text(font(), "W", placed(-1 + in, 0, unitPixels))).lit)
            << unitPixels;
    }
    const Ink cut = inkOf(text(font(), "WWW", placed(-1.1f, 0, 8)));
    EXPECT_EQ(cut.left, 0);
}

// Glyphs wait to be drawn together, but never past what comes after them:
// a square drawn after a line covers it, and a line drawn after a square
// shows on it.
TEST_F(Glyphs, GlyphsAndShapesKeepTheirOrder) {
    const brisk::Shape cover = square(Color(0, 0, 1, 1), -1, -1, 1, 1);
    View under;
    font().draw(under.child(1), "Hello", placed(-0.9f, 0, 8), 0, 1, 0);
    under.child(0).add(cover, Transform());
    EXPECT_EQ(inkOf(draw(under, kSize)).lit, 0);

    View over;
    over.child(1).add(cover, Transform());
    font().draw(over.child(0), "Hello", placed(-0.9f, 0, 8), 0, 1, 0);
    EXPECT_GT(inkOf(draw(over, kSize)).lit, 20);

    // A clip box set between two lines cuts only the second.
    View clipped;
    font().draw(clipped.child(1), "Hello", placed(-0.9f, 0.5f, 8), 0, 1, 0);
    View box = clipped.child(0);
    box.set_clip(0.1f);
    font().draw(box, "Hello", placed(-0.9f, -0.5f, 8), 0, 1, 0);
    const Ink ink = inkOf(draw(clipped, kSize));
    EXPECT_GT(ink.top, static_cast<int32_t>(kSize) / 2);
    EXPECT_GT(ink.bottom, static_cast<int32_t>(kSize) / 2);
}

// Glyphs at more sizes than the atlas holds, in one frame: it starts over
// on the way, and what was queued before still draws the glyphs it queued.
TEST_F(Glyphs, AFullAtlasStartsOverWithoutSpoilingWhatWasQueued) {
    std::string printable;
    for (char c = '!'; c <= '~'; ++c)
        printable += c;
    const Transform first = placed(-1.5f, 0.9f, 6);
    const Picture alone = text(font(), printable, first);
    const size_t oneSize = cachedGlyphs();

    View root;
    font().draw(root.child(1), printable, first, 0, 1, 0);
    for (int i = 0; i < 80; ++i)
        font().draw(root.child(0), printable, placed(-1.5f, -0.9f, 12 + 0.15f * static_cast<float>(i)), 0, 1, 0);
    const Picture crowded = draw(root, kSize);
    EXPECT_LT(cachedGlyphs(), 81 * oneSize);
    for (uint32_t y = kSize * 3 / 4; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x)
            ASSERT_EQ(crowded.pixels[y * kSize + x], alone.pixels[y * kSize + x]) << x << "," << y;
    }
}

// A bell, a tab and the rest of the controls take their place and draw
// nothing, large or small; the default glyph still stands for characters
// the font lacks.
TEST_F(Glyphs, ControlCharactersDrawNothing) {
    for (const float unitPixels : {8.0f, 40.0f}) {
        EXPECT_EQ(inkOf(text(font(), "\a\t\x01\x7F\n\n", placed(-0.5f, 0, unitPixels))).lit, 0) << unitPixels;
        EXPECT_GT(inkOf(text(font(), "\xE9", placed(-0.5f, 0, unitPixels))).lit, 10) << unitPixels;
    }
}

} // namespace
