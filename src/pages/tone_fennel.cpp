// Writes the synthesizer the game's tone page plays: one sine at the voice's
// own frequency and full amplitude, alone in a grid of one unit, so that
// every tone is answered at its pitch, as loud as the page's keys make it.
//
//   tone-fennel <file.fen>

#include "brisk/core/module.h"
#include "brisk/storage/storage.h"
#include "vapor/synth.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tone-fennel <file.fen>\n";
        return 2;
    }
    // The rate and polyphony are the player's to choose; the file keeps
    // only the grid.
    vapor::Synth sine(1, 44100, 1, 1, 1);
    sine.unit(0, 0).game.type = vapor::Synth::Sine;
    brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    sine.save(storage.file(argv[1]));
    return 0;
}
