#pragma once
// A font's glyphs rendered by FreeType's own rasterizer at the size they are
// drawn: the font file's face kept open, hinted for the size and
// antialiased. The font codec makes one for every font it loads, with
// the glyphs it gave the font. Main thread only.

#include "brisk/graphics/glyph_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brisk {

class FreeTypeRaster : public GlyphRaster {
public:
    struct Glyph {
        FT_UInt index = 0;
        // In glyph units, as the font has it.
        float advance = 0;
    };

    // The face of the file, and the glyphs the font draws: by character,
    // and for every other character.
    FreeTypeRaster(const std::string& path, std::map<uint32_t, Glyph> glyphs, const Glyph& fallback);
    ~FreeTypeRaster() override;
    FreeTypeRaster(const FreeTypeRaster&) = delete;
    FreeTypeRaster& operator=(const FreeTypeRaster&) = delete;

    // False when the file did not open as a face.
    bool ready() const { return face_ != nullptr; }

    bool render(uint32_t code, float unitPixels, Bitmap& out) override;

private:
    // The file's bytes, which the face reads from for as long as it lives.
    std::vector<FT_Byte> file_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    std::map<uint32_t, Glyph> glyphs_;
    Glyph fallback_;
    // Glyph units per font unit, and the baseline's height from the em
    // box's centre in glyph units.
    double scale_ = 0;
    float baseline_ = 0;
    // The size the face is set to, in 64ths of a pixel per em.
    FT_F26Dot6 size_ = 0;
};

} // namespace brisk
