#pragma once
// Vector fonts and text layout. A Font is a handle to counted data: one
// shape set per character code with its advance, a default glyph for the
// codes it lacks, a line height and pair kerning. Loaders fill it (the font
// codec, the text module's figure builder); layout places a string's
// characters line by line, and print turns a layout into a View.
//
// Glyphs live in units where the em box is 2 tall and centred on y = 0;
// each glyph is drawn from the middle of its advance. A character code is
// the text's byte sign-extended, so bytes above 127 give codes at the top of
// the unsigned range. Main thread only.

#include "brisk/graphics/figure.h"
#include "brisk/graphics/view.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brisk {

class Font : public Reflected {
public:
    class Data;
    struct Glyph {
        ShapeSet shapes{nullptr};
        float advance = 0;
    };
    class Layout;

    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // Fresh empty data.
    Font();
    // Without data: what a loader that failed hands back.
    explicit Font(std::nullptr_t) {}

    // The stored glyph, or the default one.
    const Glyph& glyph(uint32_t code) const;
    bool hasGlyph(uint32_t code) const;
    // The shapes are shared, not copied.
    void setGlyph(uint32_t code, const Glyph& glyph);
    void setDefaultGlyph(const Glyph& glyph);
    // What draws the glyphs the loader set as pixels when they are small.
    void setRaster(const Ref<GlyphRaster>& raster);
    // 0 for a pair without an entry.
    float kerning(uint32_t left, uint32_t right) const;
    void setKerning(uint32_t left, uint32_t right, float adjustment);
    float& lineHeight() const;

    // alignX 1 puts each line right of the origin, -1 left of it, 0 centres
    // it; alignY -1 hangs the block below the origin, 1 stands it above.
    // Lines wrap where a word passes maxWidth; lineMode 1 lays out only the
    // first line, 2 also turns line breaks into spaces. justify 1 spreads the
    // lines that end without a line break (wrapped ones and the text's last)
    // over maxWidth, justify 2 every line.
    void layout(Layout& out, const std::string& text, float alignX, float alignY, float maxWidth, uint32_t lineMode,
                uint32_t justify) const;
    // A new persistent View of the layout's glyphs, tinted by the colour.
    // Control characters take their place and draw nothing.
    View print(const Layout& layout, const Color& color) const;

    // Laid out without wrapping and printed in white. Fatal without data.
    View draw(const std::string& text, float alignX, float alignY) const;
    // The same hung under target through a child placed by where.
    void draw(View target, const std::string& text, const Transform& where, float depth, float alignX,
              float alignY) const;

    // Reads old font values, whose glyphs it does not convert.
    void upgrade(SerialData& bag) override;

    Ref<Data> data;
};

class Font::Data : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Data();

    // Glyphs of the oldest stored fonts, one figure per character.
    void upgrade(SerialData& bag) override;

    std::map<uint32_t, Glyph> glyphs;
    Glyph defaultGlyph;
    float lineHeight = 2.5f;
    std::map<std::pair<uint32_t, uint32_t>, float> kerning;
    // Not stored: a loader of scalable fonts sets it.
    Ref<GlyphRaster> raster;
};

// One record per laid-out character and one terminator per line, line by
// line; the caller owns it and it is reused by every layout.
class Font::Layout {
public:
    struct Char {
        // The glyph's centre; a terminator's is the right end of its line.
        Point position;
        float halfWidth = 0;
        // 0 for a line terminator.
        int32_t character = 0;
        uint32_t textBegin = 0;
        // For a terminator, textBegin plus the length of its line break.
        uint32_t textEnd = 0;
    };
    struct Line {
        // From (left, top) to (right, bottom); bottom is top - 2.
        Rectangle bounds;
        uint32_t first = 0;
        // One past the last character; the terminator's index.
        uint32_t end = 0;
    };

    // The caret index nearest a point.
    uint32_t glyphAt(const Point& p) const;
    // The first line ending at or after the index.
    uint32_t lineOf(uint32_t i) const;
    // Where a caret before character i stands.
    Point caret(uint32_t i) const;
    // The text position of character i.
    uint32_t textIndex(uint32_t i) const;
    // The first character ending after the text position.
    uint32_t glyphOfText(uint32_t position) const;

    std::vector<Char> chars;
    std::vector<Line> lines;
};

View draw(const Font& font, const std::string& text, float alignX, float alignY);
void draw(const Font& font, View target, const std::string& text, const Transform& where, float depth, float alignX,
          float alignY);

} // namespace brisk
