#pragma once
// A MIDI note number with its musical names: 60 is middle C (C4), 69 is A4
// at 440 Hz.

#include <cstdint>
#include <string>

namespace brisk {

class Note {
public:
    explicit Note(int32_t n) : n(n) {}
    Note(int32_t octave, int32_t pitchClass) : n(pitchClass + 12 * (octave + 1)) {}

    // 0 to 11, for negative notes too.
    int32_t pitchClass() const { return ((n % 12) + 12) % 12; }
    // Rounded towards minus infinity: note -1 is in octave -2.
    int32_t octave() const;
    float frequency() const;
    // The letter and, for the black keys, '#' or 'b': "C#" or "Db".
    std::string name(bool flats = false) const;

    int32_t n;
};

} // namespace brisk
