#pragma once
// The plain steps' lane of a resonator that filters its own input and
// tracks its pitch: its loop state, held here while its steps run rather
// than in the resonator, whose rings could alias it. The vector units'
// tracking groups hold one for each of their lanes, and leave it the begin
// and end of a block and the chains' passes.

#include "cochlite/resonator.h"

#include <cstdint>

namespace cochlite {

struct Resonator::TrackingLane {
    Resonator* r;
    float* outputRing;
    float* filteredRing;
    float* inputRing;
    uint32_t P;
    uint32_t ring;
    float f;
    float s;
    float fb;
    float stepRate;
    float top;
    float bottom;
    // Bounds of the samples a step takes, whatever the multiplier.
    uint32_t least;
    uint32_t most;
    float k;
    float g;
    uint32_t cursor;
    uint32_t owed;
    uint32_t position;
    uint32_t l;
    uint32_t segmentStart;
    uint32_t steps;
    // Whether the resonator's own pass has members to step: not where a
    // tracking group's pass takes every one of them.
    bool chained;
    float phase;
    float highpass;
    float lastInput;
    float previousF;
    float inputPower;
    float inputSlopePower;
    float outputPower;
    float outputSlopePower;
    float rawPower;
    float errorPower;
    // For the chains' passes.
    Workspace* workspace;

    void begin(Resonator& resonator, const float* input, uint32_t count, Workspace* chainWorkspace) noexcept;
    // Only while cursor < count.
    void step(const float* input, uint32_t count) noexcept;
    // The chains over the steps from segmentStart up to `end`.
    void runChains(uint32_t end) noexcept;
    void end() noexcept;
};

} // namespace cochlite
