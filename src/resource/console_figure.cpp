// Builds the console's fallback font, "resource/console.fig", from a font
// file: a figure with one track per printable character, named by the
// character, whose frame is that character's glyph, and the font's default
// glyph as the track "??". The text module turns such a figure back into a
// font when the font file itself cannot be read.
//
//   console-figure <font file> <figure file>
//
// With --fennel it writes the Fennel editor's figures into a folder instead:
//
//   console-figure --fennel <folder>

#include "fennel_figures.h"

#include "brisk/graphics/codec.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/font.h"
#include "brisk/storage/storage.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: console-figure <font file> <figure file>\n"
                     "       console-figure --fennel <folder>\n";
        return 2;
    }
    brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    if (std::string(argv[1]) == "--fennel")
        return writeFennelFigures(storage, argv[2]) ? 0 : 1;

    const brisk::File fontFile = storage.file(argv[1]);
    brisk::Codec<brisk::Font>* codec = brisk::Codec<brisk::Font>::find(fontFile);
    brisk::Font font;
    if (!codec || !codec->load(fontFile, font)) {
        std::cerr << "console-figure: cannot read the font " << argv[1] << "\n";
        return 1;
    }

    brisk::Figure figure;
    for (char c = '!'; c <= '~'; ++c) {
        if (font.hasGlyph(static_cast<uint32_t>(c)))
            figure.addFrame(std::string(1, c), font.glyph(static_cast<uint32_t>(c)).shapes);
    }
    const brisk::ShapeSet& fallback = font.data->defaultGlyph.shapes;
    if (fallback.data)
        figure.addFrame("??", fallback);

    brisk::Serializer out = storage.file(argv[2]).write();
    out << static_cast<const brisk::Reflected&>(figure);
    if (!out.good()) {
        std::cerr << "console-figure: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
