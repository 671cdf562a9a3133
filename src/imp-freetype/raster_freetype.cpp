#include "imp-freetype/raster_freetype.h"

#include FT_MODULE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <utility>

namespace brisk {

namespace {

// Hinted in height only, so that glyphs keep the widths the layout gives
// them: the font's own hints where they are of that kind (CFF), else the
// auto-hinter's light mode. Embedded bitmaps would not match the outlines.
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;

} // namespace

FreeTypeRaster::FreeTypeRaster(const std::string& path, std::map<uint32_t, Glyph> glyphs, const Glyph& fallback)
    : glyphs_(std::move(glyphs)), fallback_(fallback) {
    std::ifstream in(path, std::ios::binary);
    file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (file_.empty() || FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        return;
    }
    // Stems thickened a little at small sizes: Courier Prime's thin strokes
    // otherwise fade to grey at console sizes ("m" reads as "n").
    FT_Bool darken = 0;
    FT_Property_Set(library_, "cff", "no-stem-darkening", &darken);
    FT_Property_Set(library_, "autofitter", "no-stem-darkening", &darken);
    if (FT_New_Memory_Face(library_, file_.data(), static_cast<FT_Long>(file_.size()), 0, &face_) != 0 ||
        !FT_IS_SCALABLE(face_) || face_->ascender == face_->descender) {
        if (face_)
            FT_Done_Face(face_);
        face_ = nullptr;
        return;
    }
    // The codec's arithmetic, so that pixels and outlines agree.
    const double ascender = face_->ascender;
    const double descender = face_->descender;
    const float scale = static_cast<float>(2.0 / (ascender - descender));
    scale_ = scale;
    baseline_ = static_cast<float>(ascender + descender) * (scale * -0.5f);
}

FreeTypeRaster::~FreeTypeRaster() {
    if (face_)
        FT_Done_Face(face_);
    if (library_)
        FT_Done_FreeType(library_);
}

bool FreeTypeRaster::render(uint32_t code, float unitPixels, Bitmap& out) {
    if (!face_)
        return false;
    const auto found = glyphs_.find(code);
    const Glyph& glyph = found == glyphs_.end() ? fallback_ : found->second;

    // A glyph unit is unitPixels, and a font unit scale_ glyph units.
    const double pixelsPerEm = static_cast<double>(face_->units_per_EM) * scale_ * unitPixels;
    const FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(pixelsPerEm * 64));
    if (size < 64)
        return false;
    if (size != size_) {
        if (FT_Set_Char_Size(face_, 0, size, 72, 72) != 0)
            return false;
        size_ = size;
    }
    if (FT_Load_Glyph(face_, glyph.index, kLoadFlags) != 0 || FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows != 0)
        return false;

    out.origin = Point(-glyph.advance / 2, baseline_);
    out.left = face_->glyph->bitmap_left;
    out.top = face_->glyph->bitmap_top;
    out.width = bitmap.width;
    out.rows = bitmap.rows;
    out.coverage.resize(size_t{bitmap.width} * bitmap.rows);
    for (uint32_t row = 0; row < bitmap.rows; ++row) {
        const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        std::copy(line, line + bitmap.width, out.coverage.begin() + static_cast<ptrdiff_t>(row) * bitmap.width);
    }
    return true;
}

} // namespace brisk
