// The FreeType font codec on the game's own Courier Prime, checked against
// what FreeType itself reports of the file, and on files that are no fonts.

#include "brisk/graphics/codec.h"
#include "brisk/graphics/font.h"
#include "brisk/storage/storage.h"
#include "support/scratch.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace brisk;

namespace {

const std::string kCourierPrime = std::string(BRISK_RESOURCE_DIR) + "/Courier Prime.ttf";

// What FreeType says of one glyph, unscaled.
struct Unscaled {
    long ascender, descender, height;
    long advance;
    FT_Vector firstPoint;
    int contours;
};

Unscaled unscaled(const std::string& path, char c) {
    FT_Library library;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    EXPECT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_NO_SCALE), 0);
    const Unscaled result{face->ascender,
                          face->descender,
                          face->height,
                          face->glyph->advance.x,
                          face->glyph->outline.points[0],
                          face->glyph->outline.n_contours};
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return result;
}

class FontCodec : public testing_support::ScratchTest {
protected:
    bool load(const std::string& path, Font& font) {
        const File file = storage.file(path);
        Codec<Font>* codec = Codec<Font>::find(file);
        return codec && codec->load(file, font);
    }

    ModuleSet modules;
    Storage storage{modules};
};

TEST_F(FontCodec, RegisteredForTheScalableFontFormats) {
    for (const char* path : {"a.ttf", "a.TTC", "a.otf", "a.otc", "a.pfa", "a.pfb", "a.bdf", "a.pfr"})
        EXPECT_NE(Codec<Font>::find(storage.file(path)), nullptr) << path;
    EXPECT_EQ(Codec<Font>::find(storage.file("a.woff")), nullptr);
}

TEST_F(FontCodec, CourierPrimeScalesItsEmBoxToTwoUnits) {
    Font font;
    ASSERT_TRUE(load(kCourierPrime, font));
    const Unscaled o = unscaled(kCourierPrime, 'o');
    const float scale = static_cast<float>(2.0 / static_cast<double>(o.ascender - o.descender));
    EXPECT_EQ(font.lineHeight(), static_cast<float>(o.height) * scale);

    const Font::Glyph& glyph = font.glyph('o');
    ASSERT_TRUE(font.hasGlyph('o'));
    EXPECT_EQ(glyph.advance, static_cast<float>(o.advance) * scale);

    // One shape, one polygon piece per contour.
    ASSERT_TRUE(glyph.shapes.data);
    ASSERT_EQ(glyph.shapes.size(), 1u);
    const Shape& shape = glyph.shapes[0];
    EXPECT_EQ(o.contours, 2);
    ASSERT_EQ(shape.size(), 2u);
    EXPECT_EQ(shape[0].drawType, Shape::POLYGON);
    EXPECT_EQ(shape[1].drawType, Shape::POLYGON);
    EXPECT_EQ(shape.get_color(), Color(1, 1, 1, 1));

    // Every point reaches the glyph one font unit less, scaled, centred on
    // the advance and on the em box; each contour comes back to its start.
    const float shiftY = static_cast<float>(o.ascender + o.descender) * (scale * -0.5f);
    const Transform place(Point(-glyph.advance / 2, shiftY), Scale(scale));
    const Point first =
        place.pointOut(Point(static_cast<float>(o.firstPoint.x - 1), static_cast<float>(o.firstPoint.y - 1)));
    EXPECT_EQ(shape[0][0], first);
    EXPECT_EQ(shape[0][shape[0].size() - 1], first);
    // A cubic curve adds ten points: the contours are curves and lines.
    EXPECT_GT(shape[0].size(), 10u);
}

TEST_F(FontCodec, OnlyCodesUpTo127AreLoaded) {
    Font font;
    ASSERT_TRUE(load(kCourierPrime, font));
    ASSERT_FALSE(font.data->glyphs.empty());
    EXPECT_LE(font.data->glyphs.rbegin()->first, 127u);
    for (char c = '!'; c <= '~'; ++c)
        EXPECT_TRUE(font.hasGlyph(static_cast<uint32_t>(c))) << c;
    EXPECT_FALSE(font.hasGlyph(0xFFFFFFE9u));
    // The missing glyph comes from glyph 0.
    EXPECT_TRUE(font.data->defaultGlyph.shapes.data);
    // Every glyph sits within the em box, give or take the font's overshoot.
    for (const auto& [code, glyph] : font.data->glyphs) {
        for (const Shape& shape : glyph.shapes) {
            for (uint32_t i = 0; i < shape.size(); ++i) {
                for (const Point& p : shape[i].vertices)
                    EXPECT_LE(std::abs(p.y), 1.2f) << code;
            }
        }
    }
}

// The pixels a glyph's raster renders cover what its outline covers at that
// size, give or take the hinting's pixel: the pen's origin, the bearings and
// the baseline agree. Characters the font lacks render its default glyph.
TEST_F(FontCodec, ItsRasterDrawsEachGlyphWhereItsOutlineIs) {
    Font font;
    ASSERT_TRUE(load(kCourierPrime, font));
    ASSERT_TRUE(font.data->raster);
    GlyphRaster& raster = *font.data->raster;

    for (const float unitPixels : {6.0f, 8.0f, 16.0f}) {
        for (const uint32_t code :
             {uint32_t{'H'}, uint32_t{'g'}, uint32_t{'W'}, uint32_t{'%'}, uint32_t{'_'}, uint32_t{'|'}, 0xFFFFFFE9u}) {
            GlyphRaster::Bitmap bitmap;
            ASSERT_TRUE(raster.render(code, unitPixels, bitmap)) << code;
            ASSERT_EQ(bitmap.coverage.size(), size_t{bitmap.width} * bitmap.rows);
            const Font::Glyph& glyph = font.glyph(code);
            EXPECT_EQ(bitmap.origin.x, -glyph.advance / 2) << code;

            // The outline's box and the ink's, in pixels from the pen's origin, y up.
            float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
            for (const Shape& shape : glyph.shapes) {
                for (uint32_t i = 0; i < shape.size(); ++i) {
                    for (const Point& p : shape[i].vertices) {
                        const Point pixel = (p - bitmap.origin) * unitPixels;
                        left = std::min(left, pixel.x);
                        right = std::max(right, pixel.x);
                        bottom = std::min(bottom, pixel.y);
                        top = std::max(top, pixel.y);
                    }
                }
            }
            int32_t inkLeft = 1 << 20, inkRight = -(1 << 20), inkTop = 1 << 20, inkBottom = -(1 << 20);
            for (uint32_t row = 0; row < bitmap.rows; ++row) {
                for (uint32_t column = 0; column < bitmap.width; ++column) {
                    if (bitmap.coverage[row * bitmap.width + column] < 64)
                        continue;
                    inkLeft = std::min(inkLeft, bitmap.left + static_cast<int32_t>(column));
                    inkRight = std::max(inkRight, bitmap.left + static_cast<int32_t>(column) + 1);
                    inkTop = std::min(inkTop, static_cast<int32_t>(row));
                    inkBottom = std::max(inkBottom, static_cast<int32_t>(row) + 1);
                }
            }
            const std::string where =
                std::string("code ") + std::to_string(code) + " at " + std::to_string(unitPixels) + " pixels a unit";
            EXPECT_NEAR(static_cast<float>(inkLeft), left, 1.5f) << where;
            EXPECT_NEAR(static_cast<float>(inkRight), right, 1.5f) << where;
            EXPECT_NEAR(static_cast<float>(bitmap.top - inkTop), top, 1.5f) << where;
            EXPECT_NEAR(static_cast<float>(bitmap.top - inkBottom), bottom, 1.5f) << where;
        }
    }

    // Less than a pixel to the em is no size to render at.
    GlyphRaster::Bitmap bitmap;
    EXPECT_FALSE(raster.render('H', 0.2f, bitmap));
}

TEST_F(FontCodec, AFileThatIsNoFontLeavesTheFontAlone) {
    put("junk.ttf", "this is not a font");
    Font font;
    font.lineHeight() = 7;
    EXPECT_FALSE(load("junk.ttf", font));
    EXPECT_FALSE(font.data->raster);
    EXPECT_FALSE(load("missing.ttf", font));
    EXPECT_EQ(font.lineHeight(), 7.0f);
    EXPECT_TRUE(font.data->glyphs.empty());
}

} // namespace
