// The font codec on FreeType: the glyphs of character codes 0 to 127 as
// polygons flattened from their outlines, scaled so the descender-to-
// ascender extent spans 2 units and centred on their advances, with the
// kerning among them, and a raster that draws the same glyphs as pixels.
// Fonts load on the main thread only.

#include "brisk/graphics/codec.h"
#include "brisk/graphics/font.h"
#include "imp-freetype/raster_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <iostream>
#include <map>
#include <utility>
#include <vector>

namespace brisk {

namespace {

// One glyph's conversion: each contour becomes a polygon piece, each curve
// segment `steps` points (its inner points and its end).
struct OutlineContext {
    // Each contour starts here with a new polygon piece, and later points go to that piece until
    // the next moveTo.
    static int moveTo(const FT_Vector* to, void* user) {
        OutlineContext& c = *static_cast<OutlineContext*>(user);
        c.piece = &c.shape.add(Shape::POLYGON);
        c.current = point(to);
        c.piece->add(c.current);
        return 0;
    }

    static int lineTo(const FT_Vector* to, void* user) {
        OutlineContext& c = *static_cast<OutlineContext*>(user);
        c.reach(point(to));
        return 0;
    }

    // With steps at 10, this adds the curve at t = 0.1 through 0.9 measured from the current
    // point, then the end point, so each segment gives ten points.
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        OutlineContext& c = *static_cast<OutlineContext*>(user);
        const float dt = 1.0f / static_cast<float>(c.steps);
        for (uint32_t i = 1; i < c.steps; ++i)
            c.add(quadraticBezier(c.current, point(control), point(to), static_cast<float>(i) * dt));
        c.reach(point(to));
        return 0;
    }

    static int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
        OutlineContext& c = *static_cast<OutlineContext*>(user);
        const float dt = 1.0f / static_cast<float>(c.steps);
        for (uint32_t i = 1; i < c.steps; ++i)
            c.add(bezier(c.current, point(control1), point(control2), point(to), static_cast<float>(i) * dt));
        c.reach(point(to));
        return 0;
    }

    // Coordinates stay in font units here; load scales and places the whole glyph afterwards.
    static Point point(const FT_Vector* v) { return Point(static_cast<float>(v->x), static_cast<float>(v->y)); }

    // Points that arrive before any moveTo have no piece and are dropped.
    void add(const Point& p) {
        if (piece)
            piece->add(p);
    }

    void reach(const Point& p) {
        current = p;
        add(p);
    }

    uint32_t steps = 10;
    Shape shape{Material(Color(1, 1, 1, 1))};
    Shape::Piece* piece = nullptr;
    Point current;
};

class FontCodec_FreeType : public Codec<Font> {
public:
    FontCodec_FreeType() : Codec("ttf,ttc,otf,otc,pfa,pfb,bdf,pfr") {
        if (FT_Init_FreeType(&library_) != 0) {
            std::cout << "WARNING: Failed to initialize FreeType!" << std::endl;
            library_ = nullptr;
        }
    }

    ~FontCodec_FreeType() override {
        if (library_)
            FT_Done_FreeType(library_);
    }

    bool load(File file, Font& font) override;

    static ShapeSet outlineToShapeSet(FT_Glyph glyph);

private:
    struct Entry {
        ShapeSet shapes{nullptr};
        float advance = 0;

        bool hasShapes() const { return shapes.data && shapes.size() != 0; }
    };

    FT_Library library_ = nullptr;
};

// A glyph that is not an outline, such as a bitmap, yields a null set, which Entry::hasShapes
// treats as having no shapes. Otherwise one shape holds every contour as a piece.
ShapeSet FontCodec_FreeType::outlineToShapeSet(FT_Glyph glyph) {
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return ShapeSet(nullptr);
    OutlineContext context;
    FT_Outline_Funcs funcs = {};
    funcs.move_to = &OutlineContext::moveTo;
    funcs.line_to = &OutlineContext::lineTo;
    funcs.conic_to = &OutlineContext::conicTo;
    funcs.cubic_to = &OutlineContext::cubicTo;
    funcs.shift = 0;
    // Every coordinate reaches the callbacks one font unit less, as the
    // stored fonts were made.
    funcs.delta = 1;
    FT_Outline_Decompose(&reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, &funcs, &context);
    ShapeSet set;
    set.add(context.shape);
    return set;
}

bool FontCodec_FreeType::load(File file, Font& font) {
    if (!library_)
        return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.path().c_str(), 0, &face) != 0)
        return false;
    // The outlines are read unscaled; the size only has to be set.
    FT_Set_Pixel_Sizes(face, 1, 1);

    // For an ascender of 800 and a descender of -200, scale is 2/1000 = 0.002 and shiftY is 600 *
    // -0.001 = -0.6. The ascender then lands at 1 and the descender at -1.
    const double ascender = face->ascender;
    const double descender = face->descender;
    const float scale = static_cast<float>(2.0 / (ascender - descender));
    const float shiftY = static_cast<float>(ascender + descender) * (scale * -0.5f);
    font.lineHeight() = static_cast<float>(face->height) * scale;

    const FT_UInt glyphCount = static_cast<FT_UInt>(face->num_glyphs);
    // The vector is indexed by glyph index, so a glyph shared by several codes is converted once.
    // Each code is kept with its index for the kerning pass.
    std::vector<Entry> glyphs(glyphCount);
    std::vector<std::pair<FT_ULong, FT_UInt>> characters;
    std::map<uint32_t, FreeTypeRaster::Glyph> drawn;

    FT_UInt index = 0;
    FT_ULong code = FT_Get_First_Char(face, &index);
    for (;;) {
        // When the walk runs out, FT_Get_Next_Char returns code 0 with index 0, and that pair is
        // taken too. That last pass is what loads glyph 0 for the fallback and lists it for
        // kerning.
        const bool taken = code <= 127 && index < glyphCount;
        if (taken) {
            characters.emplace_back(code, index);
            Entry& entry = glyphs[index];
            FT_Glyph glyph = nullptr;
            // FT_LOAD_NO_SCALE leaves the outline and the advance in font units, which scale then
            // converts.
            if (!entry.hasShapes() && FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) == 0 &&
                FT_Get_Glyph(face->glyph, &glyph) == 0) {
                entry.shapes = outlineToShapeSet(glyph);
                entry.advance = static_cast<float>(face->glyph->advance.x) * scale;
                if (entry.shapes.data)
                    entry.shapes.apply(Transform(Point(-entry.advance / 2, shiftY), Scale(scale)));
                FT_Done_Glyph(glyph);
            }
        }
        // Index 0 ends the walk; a code mapped to it would begin it again.
        if (index == 0)
            break;
        // Only characters whose glyph gave shapes reach the font and the raster; the rest are left
        // to the default glyph.
        if (taken && glyphs[index].hasShapes()) {
            font.setGlyph(static_cast<uint32_t>(code), Font::Glyph{glyphs[index].shapes, glyphs[index].advance});
            drawn[static_cast<uint32_t>(code)] = FreeTypeRaster::Glyph{index, glyphs[index].advance};
        }
        code = FT_Get_Next_Char(face, code, &index);
    }

    FreeTypeRaster::Glyph fallback;
    // Glyph 0 becomes the default only when it was loaded and has shapes. The fallback raster
    // glyph keeps index 0 either way.
    if (glyphCount != 0 && glyphs[0].hasShapes()) {
        font.setDefaultGlyph(Font::Glyph{glyphs[0].shapes, glyphs[0].advance});
        fallback.advance = glyphs[0].advance;
    }

    if (FT_HAS_KERNING(face)) {
        // Every ordered pair of the collected characters is queried, up to 128 by 128. Only
        // non-zero kerning is stored, and it is converted to glyph units.
        for (const auto& [left, leftIndex] : characters) {
            for (const auto& [right, rightIndex] : characters) {
                FT_Vector kerning;
                if (FT_Get_Kerning(face, leftIndex, rightIndex, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                    font.setKerning(static_cast<uint32_t>(left), static_cast<uint32_t>(right),
                                    static_cast<float>(kerning.x) * scale);
            }
        }
    }

    // The face is released here; the raster opens the file again on its own.
    FT_Done_Face(face);

    const Ref<FreeTypeRaster> raster = new FreeTypeRaster(file.path(), std::move(drawn), fallback);
    // A raster whose face did not open is dropped, which leaves the font with its outlines only.
    if (raster->ready())
        font.setRaster(raster);
    return true;
}

// This is the one codec instance, made at static initialization. Its constructor starts FreeType
// and its destructor ends it.
FontCodec_FreeType freeTypeCodec;

} // namespace

} // namespace brisk
