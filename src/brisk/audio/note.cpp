/*
 * Computes a note's octave, equal-tempered frequency and letter name.
 */
#include "brisk/audio/note.h"

#include <cmath>

namespace brisk {

int32_t Note::octave() const {
    // Division truncates towards zero, so negative notes off a C drop one octave more: -1 gives 0
    // - 1 - 1 = -2.
    const int32_t below = n < 0 && n % 12 != 0 ? 1 : 0;
    return n / 12 - below - 1;
}

float Note::frequency() const {
    return 440.0f * powf(2.0f, static_cast<float>(n - 69) / 12.0f);
}

std::string Note::name(bool flats) const {
    const int32_t p = pitchClass();
    std::string text(1, (flats ? "CDDEEFGGAABB" : "CCDDEFFGGAAB")[p]);
    const char accidental = (flats ? " b b  b b b " : " # #  # # # ")[p];
    if (accidental != ' ')
        text += accidental;
    return text;
}

} // namespace brisk
