#pragma once
// How notes map to frequencies and to resonator periods, how many cells a
// semitone gets, and how long a cell's period may be. One record is shared
// by every input an analyser listens to.

#include <cstdint>

namespace cochlite {

// A plain record: copied freely, read on either thread.
struct Tuning {
    Tuning();

    // Hz of a note and a fraction of a semitone above it.
    float frequency(int32_t note, float fraction) const;
    // Steps per period of a cell's resonator at a sample rate: a few sizes
    // only, so that cells share their periods' factors, and never above
    // maxPeriod.
    uint32_t period(int32_t note, float fraction, uint32_t sampleRate) const;

    // The comb coefficient of every cell's resonator: its memory decays
    // over 1.5 periods.
    float feedback;
    // The frequency of MIDI note 0.
    float baseFrequency;
    // Cells per semitone; it also sets each cell's tracking range.
    int32_t steps = 1;
    uint32_t maxPeriod = 60;
};

} // namespace cochlite
