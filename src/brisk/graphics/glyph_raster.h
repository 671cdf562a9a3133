#pragma once
// Glyphs as pixels. Flattened outlines filled without antialiasing or
// hinting lose their strokes at the sizes text is read at, so the loader of
// a scalable font gives the font a GlyphRaster beside its outlines: it
// renders a glyph's coverage at the size it is drawn, hinted for that size
// and antialiased, and the renderer draws small upright text from it. Main
// thread only.

#include "brisk/core/refcount.h"
#include "brisk/geometry/2d.h"

#include <cstdint>
#include <vector>

namespace brisk {

class GlyphRaster : public RefCounted {
public:
    struct Bitmap {
        // From the glyph's centre, where its shapes have their origin, to
        // the pen's origin on the baseline, in glyph units.
        Point origin;
        // Whole pixels from the pen's origin right to the first column and
        // up to the top of the first row.
        int32_t left = 0;
        int32_t top = 0;
        uint32_t width = 0;
        uint32_t rows = 0;
        // width x rows, top row first: 0 uncovered, 255 covered.
        std::vector<uint8_t> coverage;
    };

    GlyphRaster();

    // Never that of another raster of the process, so that a cache may key
    // glyphs by it after this one is gone.
    uint32_t id() const { return id_; }

    // The glyph the font draws for the character, at that many pixels to a
    // glyph unit; false when it cannot render it.
    virtual bool render(uint32_t code, float unitPixels, Bitmap& out) = 0;

private:
    uint32_t id_;
};

} // namespace brisk
