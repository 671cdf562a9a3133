#pragma once
// The plain steps' lanes: a resonator's loop state, held in a lane while its
// steps run rather than in the resonator, whose rings could alias it. The
// vector units' tracking groups hold a lane of a resonator that filters its
// own input for each of theirs, and leave it the begin and end of a block
// and the chains' passes.

#include "cochlite/resonator.h"

#include <cstdint>

namespace cochlite {

// What every lane holds: the rings its steps write, and the DC blocker and
// comb that each step runs first.
struct Resonator::PlainLane {
    Resonator* r;
    float* outputRing;
    float* filteredRing;
    float* inputRing;
    uint32_t P;
    uint32_t ring;
    // What each step writes lies apart from the coefficients it reads:
    // the compiler reads several of those at once, and a read that spans a
    // place just written waits for the write to reach the cache.
    float highpass;
    float lastInput;
    uint32_t position;
    uint32_t l;
    float f;
    float s;
    float fb;

    void beginRings(Resonator& resonator) noexcept;
    // The input I through the DC blocker into D and the comb into F, both
    // into the rings, with E the output one period earlier. Inline in the
    // plain steps, whose states would otherwise wait in memory for it.
    [[gnu::always_inline]] void filter(float I, float& D, float& E, float& F) noexcept;
};

// A resonator that filters its own input.
struct Resonator::FilteredLane : PlainLane {
    float stepRate;
    float top;
    float bottom;
    // Bounds of the samples a tracking step takes, whatever the multiplier.
    uint32_t least;
    uint32_t most;
    float k;
    float g;
    uint32_t cursor;
    uint32_t owed;
    uint32_t segmentStart;
    uint32_t steps;
    // Whether the resonator's own pass has members to step: not where a
    // tracking group's pass takes every one of them.
    bool chained;
    float phase;
    float previousF;
    float inputPower;
    float inputSlopePower;
    float outputPower;
    float outputSlopePower;
    float rawPower;
    float errorPower;
    // For the chains' passes.
    Workspace* workspace;

    // A lane that does not track holds its multiplier at 1.
    void begin(Resonator& resonator, bool tracking, const float* input, uint32_t count,
               Workspace* chainWorkspace) noexcept;
    // Only while cursor < count.
    template <Mode mode> void step(const float* input, uint32_t count) noexcept;
    // The chains over the steps from segmentStart up to `end`.
    void runChains(uint32_t end) noexcept;
    void end() noexcept;
};

// In place, first to last: a sample the history still owes sits `count`
// places on from where it goes, so none is overwritten before it is read.
// Through a buffer, the three stores would go on as one wider copy, which
// the store queue cannot hand on: it waits for them to reach the cache.
inline void Resonator::keepInput(const float* input, uint32_t count, uint32_t stride) noexcept {
    for (int64_t k = 0; k < 3; ++k) {
        const int64_t offset = int64_t(count) - 3 + k;
        history_[k] = offset >= 0 ? input[offset * stride] : history_[3 + offset];
    }
}

} // namespace cochlite
