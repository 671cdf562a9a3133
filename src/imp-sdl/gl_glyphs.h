#pragma once
// Small upright text drawn from glyph bitmaps. Each glyph that a font's
// raster renders at the size it is drawn goes once into a coverage texture,
// the atlas; a glyph is then a quad on whole pixels, and the quads queued
// one after another are drawn together when anything else is to be drawn or
// the frame ends. Large, turned or mirrored text, and glyphs blended
// otherwise than by their alpha, keep their outlines. Main thread only, with
// the renderer's context current.

#include "brisk/graphics/view.h"
#include "imp-sdl/gl.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace brisk {

class GL_Glyphs {
public:
    // Past this many pixels to a glyph unit (an em box of 48 pixels) a
    // glyph's outline reads as well as its bitmap.
    static constexpr float kLargest = 24;

    GL_Glyphs();
    ~GL_Glyphs();
    GL_Glyphs(const GL_Glyphs&) = delete;
    GL_Glyphs& operator=(const GL_Glyphs&) = delete;

    // Queues the glyph placed by top, tinted by the colour, for a target of
    // that many pixels; false, with nothing queued, when it is to be drawn
    // as its outline.
    bool queue(const View::Entry& glyph, const Transform& top, const Color& tint, int32_t width, int32_t height);
    // Draws the queued quads, in the order queued.
    void flush();

    // Glyphs rendered into the atlas since it was last emptied.
    size_t cached() const { return slots_.size(); }

private:
    struct Key {
        uint32_t raster;
        uint32_t code;
        // 64ths of a pixel to a glyph unit.
        uint32_t size;
        bool operator==(const Key& other) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    // Where a rendered glyph is in the atlas, and where its ink is in it.
    struct Slot {
        bool rendered = false;
        Point origin;
        int32_t left = 0;
        int32_t top = 0;
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t rows = 0;
        int32_t inkLeft = 0;
        int32_t inkRight = -1;
        int32_t inkTop = 0;
        int32_t inkBottom = -1;
    };

    const Slot& slot(GlyphRaster& raster, uint32_t code, uint32_t size);
    // Room for a bitmap of that size; false when the atlas is full.
    bool reserve(int32_t width, int32_t rows, int32_t& x, int32_t& y);
    void emptyAtlas();
    void bindAtlas() const;

    GLuint program_ = 0;
    GLuint texture_ = 0;
    GLuint buffer_ = 0;
    GLint unit_ = 0;
    std::unordered_map<Key, Slot, KeyHash> slots_;
    // The shelf being filled: its top row, height and next free column.
    int32_t shelfY_ = 0;
    int32_t shelfHeight_ = 0;
    int32_t shelfX_ = 0;
    // x, y, s, t, r, g, b, a per corner, six corners a glyph.
    std::vector<float> vertices_;
    GlyphRaster::Bitmap bitmap_;
};

} // namespace brisk
