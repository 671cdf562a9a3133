#include "brisk/graphics/text.h"

#include "brisk/graphics/codec.h"
#include "brisk/reflect/serialization.h"
#include "brisk/storage/storage.h"

#include <climits>
#include <iostream>

namespace brisk {

namespace {

// Every glyph built from a figure, the space included, uses this advance.
constexpr float kFigureAdvance = 1.625f;

uint32_t codeOf(char c) {
    // Sign-extends through int8_t, so ASCII keeps its value but byte 0xE9 becomes 0xFFFFFFE9, not
    // 233.
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
}

// Outlines first, so the fills draw over them.
ShapeSet glyphFrom(const ShapeSet& frame, const GlyphStyle& style) {
    ShapeSet result;
    ShapeSet fills;
    if (!frame.data)
        return result;
    for (Shape shape : frame) {
        // The handle shares the figure's shape: recolouring changes the figure.
        if (style.recolor)
            shape.set_color(style.fillColor);
        fills.add(shape.copy());
        // The outline copy has its filled polygon pieces turned into closed loops, so only the
        // edge is painted.
        if (style.outline) {
            Shape outline = shape.copy();
            outline.set_color(style.outlineColor);
            for (uint32_t i = 0; i < outline.size(); ++i) {
                Shape::Piece& piece = outline[i];
                if (piece.drawType == Shape::POLYGON)
                    piece.drawType = Shape::LOOP;
            }
            result.add(outline);
        }
    }
    result.add(fills);
    return result;
}

bool present(const Font& font, uint32_t code) {
    return font.glyph(code).shapes.data != nullptr;
}

} // namespace

Text::Text(const ModuleSet& modules) : Module(modules), font_(loadFont("resource/Courier Prime.ttf")) {
    if (!font_.data) {
        // A file that does not open as a serial file leaves a font without
        // glyphs; one that breaks off inside is fatal, as every figure is.
        Figure figure;
        if (storage) {
            Deserializer in = storage->file("resource/console.fig").openRead();
            if (in.good())
                in >> figure;
        }
        // Fills are recoloured black and no outline is drawn, so the white outline colour goes
        // unused.
        font_ = fontFromFigure(figure, GlyphStyle{true, Color(0, 0, 0, 1), false, Color(1, 1, 1, 1)});
    }
    std::cout << "char bits = " << CHAR_BIT << std::endl;
    std::cout << "Text is GO." << std::endl;
}

View Text::draw(const std::string& text, float alignX, float alignY) const {
    return font_.draw(text, alignX, alignY);
}

void Text::draw(View target, const std::string& text, const Transform& where, float depth, float alignX,
                float alignY) const {
    font_.draw(target, text, where, depth, alignX, alignY);
}

Font Text::loadFont(const std::string& path) const {
    const File file = storage ? storage->file(path) : File();
    // Without storage the file is null and the constructor falls back to the figure.
    if (file.isNull())
        return Font(nullptr);
    Codec<Font>* codec = Codec<Font>::find(file);
    Font font;
    if (codec && codec->load(file, font))
        return font;
    return Font(nullptr);
}

Font Text::fontFromFigure(const Figure& figure, const GlyphStyle& style) {
    Font font;
    font.setGlyph(32, Font::Glyph{ShapeSet(), kFigureAdvance});

    for (const auto& [name, frames] : figure.data->organics) {
        if (name == "??") {
            if (!frames.empty())
                font.setDefaultGlyph(Font::Glyph{glyphFrom(frames[0], style), kFigureAdvance});
            continue;
        }
        // Characters pair with frames by index up to the shorter count: name "ab" with three
        // frames leaves the third unused.
        for (size_t i = 0; i < name.size() && i < frames.size(); ++i)
            font.setGlyph(codeOf(name[i]), Font::Glyph{glyphFrom(frames[i], style), kFigureAdvance});
    }

    for (char lower = 'a'; lower <= 'z'; ++lower) {
        // ASCII cases differ by 32: 'a' (97) pairs with 'A' (65).
        const char upper = static_cast<char>(lower - 32);
        const bool hasLower = present(font, codeOf(lower));
        const bool hasUpper = present(font, codeOf(upper));
        // A missing capital reuses the lower-case glyph as is; a missing lower case is a copy of
        // the capital scaled by 0.8 and moved by -0.3 in y, keeping its advance.
        if (hasLower && !hasUpper) {
            font.setGlyph(codeOf(upper), font.glyph(codeOf(lower)));
        } else if (!hasLower && hasUpper) {
            const Font::Glyph& capital = font.glyph(codeOf(upper));
            ShapeSet shrunk = capital.shapes.copy();
            shrunk.apply(Transform(Point(0, -0.3f), Scale(0.8f)));
            font.setGlyph(codeOf(lower), Font::Glyph{shrunk, capital.advance});
        }
    }
    return font;
}

} // namespace brisk
