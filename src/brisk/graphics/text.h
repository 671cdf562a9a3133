#pragma once
// The text module: owns the default font, which it loads from the console
// font file at start-up or, when that fails, builds from a figure whose
// tracks are the glyphs. The graphics module makes it and draws its
// messages with it; the console and the game build fonts with its two
// loaders. Main thread only.

#include "brisk/core/module.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/font.h"

#include <string>

namespace brisk {

struct GlyphStyle {
    // Each shape again behind its fill, as an outline in outlineColor.
    bool outline = false;
    Color outlineColor;
    // Sets every shape of the figure to fillColor first.
    bool recolor = false;
    Color fillColor;
};

class Text : public Module {
public:
    explicit Text(const ModuleSet& modules);

    const Font& font() const { return font_; }

    View draw(const std::string& text, float alignX, float alignY) const;
    void draw(View target, const std::string& text, const Transform& where, float depth, float alignX,
              float alignY) const;

    // Decoded by the font codec for the file's extension; a font without
    // data when there is none or it fails.
    Font loadFont(const std::string& path) const;
    // A track named "??" gives the default glyph; any other track's frames
    // are the glyphs of its name's characters, in order. Every glyph advances
    // 1.625; the space is empty; a letter present in one case only is given
    // to the other.
    static Font fontFromFigure(const Figure& figure, const GlyphStyle& style);

private:
    Font font_;
};

} // namespace brisk
