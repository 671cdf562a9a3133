/*
 * Maps notes to Hz by equal temperament from baseFrequency, and maps steps per period to a coarse
 * grid capped at maxPeriod.
 */
#include "cochlite/tuning.h"

#include "brisk/audio/note.h"

#include <algorithm>
#include <cmath>

namespace cochlite {

Tuning::Tuning() : feedback(1.0f - std::exp(-2.0f / 3.0f)), baseFrequency(brisk::Note(0).frequency()) {}

float Tuning::frequency(int32_t note, float fraction) const {
    const float octaves = static_cast<float>((static_cast<double>(note) + static_cast<double>(fraction)) / 12.0);
    return static_cast<float>(std::exp2(static_cast<double>(octaves))) * baseFrequency;
}

uint32_t Tuning::period(int32_t note, float fraction, uint32_t sampleRate) const {
    const float f = frequency(note, fraction);
    uint32_t d = static_cast<uint32_t>(std::ceil(static_cast<float>(sampleRate) / f));
    // Above 20 a period goes to a multiple of 30, and from 13 to 20 to a multiple of 6: 21 becomes
    // 30, and 14 becomes 18.
    if (d > 20)
        d = (d + 20) / 30 * 30;
    else if (d > 12)
        d = (d + 4) / 6 * 6;
    return std::min(d, maxPeriod);
}

} // namespace cochlite
