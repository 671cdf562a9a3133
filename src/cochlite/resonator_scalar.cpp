/*
 * Runs a resonator's plain, one-at-a-time steps over a block. A lane copies the resonator's loop
 * state into locals in `begin`, runs `step` while its cursor is inside the block, and writes the
 * state back in `end`. A FilteredLane low-passes the raw input into a 16-slot history, reads one
 * sample per step at a whole or fractional stride, and runs it through the DC blocker, the comb,
 * the power followers and the output window. A ChainLane takes its input one sample per step and
 * measures its output against a reference. Samples that a block's last step could not take are
 * kept in `carry_` and come first in the next block, and the chains run once per lap of the rings.
 */
#include "cochlite/resonator_scalar.h"
#include "cochlite/resonator_steps.h"

#include <algorithm>
#include <bit>

namespace cochlite {

// Unit mode takes one sample and Integer mode takes the rate truncated. The other modes add k
// times the rate to the phase, take the whole part and keep the fraction: with phase 0.3, k 1 and
// rate 2.5, X is 2.8, so the step takes 2 and the phase becomes 0.8.
template <Resonator::Mode mode> uint32_t Resonator::stepSamples(float& phase, float k, float rate) noexcept {
    if constexpr (mode == Mode::Unit) {
        return 1;
    } else if constexpr (mode == Mode::Integer) {
        return static_cast<uint32_t>(rate);
    } else {
        const float X = steps::reach(phase, k, rate);
        const uint32_t n = static_cast<uint32_t>(X);
        phase = X - static_cast<float>(n);
        return n;
    }
}

// The three rings lie end to end in one allocation, each `ring` floats long: output, then
// filtered, then input. The read index l starts P places away from position, and both indices wrap
// at `ring` together, so that distance holds across steps.
void Resonator::PlainLane::beginRings(Resonator& resonator) noexcept {
    r = &resonator;
    P = r->period_;
    ring = r->ringLength_;
    outputRing = r->rings_.get();
    filteredRing = outputRing + ring;
    inputRing = filteredRing + ring;
    position = r->position_;
    l = position >= P ? position - P : position + P;
    f = steps::highpassCoefficient(P);
    s = r->smoothing;
    fb = r->feedback;
    highpass = r->highpass_;
    lastInput = r->lastInput_;
}

// E is read at l before anything is written at position, and lastInput and highpass are moved on
// only after D is computed from their old values.
inline void Resonator::PlainLane::filter(float I, float& D, float& E, float& F) noexcept {
    D = steps::highpass(f, highpass, I, lastInput);
    lastInput = I;
    highpass = D;

    E = outputRing[l];
    F = steps::comb(E, D, fb);
    outputRing[position] = F;
    filteredRing[position] = D;
    inputRing[position] = I;
}

// In tracking mode the multiplier stays between 1/range and range, so a step's sample count stays
// between least and most. For example, with range 2 and rate 4, least is 2 and most is 9, since
// the phase of under 1 adds at most one sample.
void Resonator::FilteredLane::begin(Resonator& resonator, bool tracking, const float* input, uint32_t count,
                                    Workspace* chainWorkspace) noexcept {
    beginRings(resonator);
    workspace = chainWorkspace;
    stepRate = r->rate;
    if (tracking) {
        top = r->range;
        bottom = 1.0f / r->range;
        least = static_cast<uint32_t>(bottom * stepRate);
        most = static_cast<uint32_t>(1.0f + top * stepRate);
    } else {
        // This writes the multiplier back into the resonator, so the 1 persists past this block.
        r->multiplier_ = 1.0f;
    }
    k = r->multiplier_;
    g = steps::lowpassCoefficient(k, stepRate);

    // What the last step of the previous block could not take comes
    // first.
    owed = static_cast<uint32_t>(r->carry_);
    // If the block is shorter than what is owed, the cursor stops at `count`, no step runs, and
    // the remainder stays owed.
    cursor = std::min(owed, count);
    r->feed(input, cursor, g);
    owed -= cursor;

    segmentStart = position;
    steps = 0;
    chained = true;
    phase = r->phase_;
    // The output written by the last step, one place before position, wrapping to the ring's end.
    previousF = outputRing[position == 0 ? ring - 1 : position - 1];
    inputPower = r->inputPower_;
    inputSlopePower = r->inputSlopePower_;
    outputPower = r->outputPower_;
    outputSlopePower = r->outputSlopePower_;
    rawPower = r->rawPower_;
    errorPower = r->errorPower_;
}

// Each step reads the low-passed history, so only the samples it consumes
// touch the input.
template <Resonator::Mode mode> void Resonator::FilteredLane::step(const float* input, uint32_t count) noexcept {
    const float* const history = r->history_;
    const uint32_t h = r->historyIndex_;
    float I;
    // Whole-sample modes read the newest filtered sample. Fractional modes interpolate between the
    // third- and second-newest samples at the phase, keeping the newest as the fourth point.
    if constexpr (mode == Mode::Unit || mode == Mode::Integer)
        I = history[(h - 1) & 15];
    else
        I = steps::interpolate(history[(h - 4) & 15], history[(h - 3) & 15], history[(h - 2) & 15],
                               history[(h - 1) & 15], phase);

    // This captures D before `filter` replaces highpass, so the slope dD spans this step.
    const float previousD = highpass;
    float D, E, F;
    filter(I, D, E, F);

    const float dD = D - previousD;
    const float dF = F - previousF;
    outputPower = steps::average(outputPower, s, F * F);
    inputPower = steps::average(inputPower, s, D * D);
    inputSlopePower = steps::average(inputSlopePower, s, dD * dD);
    outputSlopePower = steps::average(outputSlopePower, s, dF * dF);
    rawPower = steps::average(rawPower, s, I * I);
    // The error follower compares the input with the comb's output one period earlier.
    errorPower = steps::average(errorPower, s, (I - E) * (I - E));
    r->outputWindow_.push(position, F);
    previousF = F;

    if constexpr (mode == Mode::Tracking) {
        // The slope one period back is the filtered ring at l minus the place just before it,
        // wrapping below 0 to the ring's end.
        const uint32_t before = l == 0 ? ring - 1 : l - 1;
        const float e =
            steps::trackingError(D, previousD, filteredRing[l] - filteredRing[before], k, inputPower, inputSlopePower);
        r->errorWindow_.push(position, e);
        // The new k is clamped to [bottom, top], and g is recomputed from it so the samples this
        // step feeds are low-passed for the new stride.
        k = steps::track(k, r->errorWindow_.mean(), r->trackGain, static_cast<float>(P), bottom, top);
        g = steps::lowpassCoefficient(k, stepRate);
    }

    const uint32_t n = stepSamples<mode>(phase, k, stepRate);
    // The masked feed reads `most` samples from the cursor whatever n is, so it runs only when
    // that many remain. Otherwise the step takes what is left and owes the rest: with count 100,
    // cursor 97 and n 5, it takes 3 and owes 2.
    if (mode == Mode::Tracking && n >= least && n <= most && count - cursor >= most) {
        r->feedAtLeast(input + cursor, least, most - least, n - least, g);
        cursor += n;
        owed = 0;
    } else {
        const uint32_t taken = std::min(n, count - cursor);
        r->feed(input + cursor, taken, g);
        cursor += taken;
        owed = n - taken;
    }

    ++steps;
    l = l + 1 == ring ? 0 : l + 1;
    // At each lap's end the chains run over the segment from segmentStart to the ring's end,
    // before position restarts at 0.
    if (++position == ring) {
        runChains(position);
        position = 0;
        segmentStart = 0;
    }
}

void Resonator::FilteredLane::runChains(uint32_t end) noexcept {
    // When a tracking group's pass holds every member of this resonator's chains, `chained` is
    // false and this pass is skipped.
    if (chained)
        r->runChains(segmentStart, end - segmentStart, workspace);
}

void Resonator::FilteredLane::end() noexcept {
    r->position_ = position;
    r->phase_ = phase;
    r->multiplier_ = k;
    r->highpass_ = highpass;
    r->lastInput_ = lastInput;
    r->inputPower_ = inputPower;
    r->inputSlopePower_ = inputSlopePower;
    r->outputPower_ = outputPower;
    r->outputSlopePower_ = outputSlopePower;
    r->rawPower_ = rawPower;
    r->errorPower_ = errorPower;
    // The part of a lap stepped since the last wrap goes to the chains now, so no step is left
    // unread when the block ends.
    if (position > segmentStart)
        runChains(position);
    r->carry_ = static_cast<int32_t>(owed);
}

// The loop state of a chain member, which reads its parent's filtered input
// and output rings.
struct Resonator::ChainLane : PlainLane {
    // A ChainLane keeps only the followers it updates. Tracking reads the resonator's stored input
    // powers, which this lane never changes.
    float k;
    float phase;
    float outputPower;
    float errorPower;

    // A lane that does not track holds its multiplier at 1.
    void begin(Resonator& resonator, bool tracking) noexcept {
        beginRings(resonator);
        if (!tracking)
            r->multiplier_ = 1.0f;
        k = r->multiplier_;
        phase = r->phase_;
        outputPower = r->outputPower_;
        errorPower = r->errorPower_;
    }

    // A step on the input I, against its parent's output `reference`.
    template <Mode mode> void step(float I, float reference) noexcept {
        const float previousD = highpass;
        float D, E, F;
        filter(I, D, E, F);

        // The miss measures this member's output against the parent's output at the same step.
        const float miss = reference - F;
        outputPower = steps::average(outputPower, s, F * F);
        errorPower = steps::average(errorPower, s, miss * miss);
        r->outputWindow_.push(position, F);

        if constexpr (mode == Mode::Tracking) {
            const uint32_t before = l == 0 ? ring - 1 : l - 1;
            const float e = steps::trackingError(D, previousD, filteredRing[l] - filteredRing[before], k,
                                                 r->inputPower_, r->inputSlopePower_);
            r->errorWindow_.push(position, e);
            k = steps::track(k, r->errorWindow_.mean(), r->trackGain, static_cast<float>(P), 1.0f / r->range, r->range);
        }

        l = l + 1 == ring ? 0 : l + 1;
        if (++position == ring)
            position = 0;
    }

    // The last step owed `owed` samples past the `count` of `input`.
    void end(const float* input, uint32_t count, uint32_t owed) noexcept {
        r->position_ = position;
        r->phase_ = phase;
        r->multiplier_ = k;
        r->highpass_ = highpass;
        r->lastInput_ = lastInput;
        r->outputPower_ = outputPower;
        r->errorPower_ = errorPower;
        r->carry_ = static_cast<int32_t>(owed);
        // This keeps the block's last three inputs in history_[0..2], which runChained reads at
        // negative offsets in the next block.
        r->keepInput(input, count, 1);
    }
};

uint32_t Resonator::runTrackingPlain(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                     Workspace* workspace) noexcept {
    // `size` must not exceed sideBySide, the length of this array.
    FilteredLane lanes[sideBySide];
    for (uint32_t i = 0; i < size; ++i)
        lanes[i].begin(*group[i], true, input, count, workspace);

    // Each pass gives every unfinished lane one step, so lanes of different paces interleave until
    // all have reached the block's end.
    for (bool going = true; going;) {
        going = false;
        for (uint32_t i = 0; i < size; ++i) {
            FilteredLane& lane = lanes[i];
            if (lane.cursor < count) {
                lane.step<Mode::Tracking>(input, count);
                going = true;
            }
        }
    }

    uint32_t steps = 0;
    for (uint32_t i = 0; i < size; ++i) {
        lanes[i].end();
        steps += lanes[i].steps;
    }
    return steps;
}

void Resonator::runUnitChainedPlain(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                    const float* reference) noexcept {
    ChainLane lanes[sideBySide];
    for (uint32_t i = 0; i < size; ++i)
        lanes[i].begin(*group[i], false);
    // Every lane takes each sample exactly once, so none owes samples at the end.
    for (uint32_t t = 0; t < count; ++t) {
        const float I = input[t];
        const float expected = reference[t];
        for (uint32_t i = 0; i < size; ++i)
            lanes[i].step<Mode::Unit>(I, expected);
    }
    for (uint32_t i = 0; i < size; ++i)
        lanes[i].end(input, count, 0);
}

template <Resonator::Mode mode>
uint32_t Resonator::runFiltered(const float* input, uint32_t count, Workspace* workspace) noexcept {
    FilteredLane lane;
    lane.begin(*this, false, input, count, workspace);
    while (lane.cursor < count)
        lane.step<mode>(input, count);
    lane.end();
    return lane.steps;
}

// Offsets before the start of the block are the samples that ended the
// previous one, which the member kept.
template <Resonator::Mode mode>
uint32_t Resonator::runChained(const float* input, uint32_t count, const float* reference) noexcept {
    ChainLane lane;
    lane.begin(*this, mode == Mode::Tracking);
    // Offset -1 reads history_[2] and -3 reads history_[0], the last three inputs of the previous
    // block.
    auto sample = [&](int64_t offset) { return offset >= 0 ? input[offset] : history_[3 + offset]; };
    const float stepRate = rate;
    // The first `carry_` samples of the block belong to the previous block's last step.
    const uint32_t start = static_cast<uint32_t>(carry_);
    uint32_t cursor = start;
    uint32_t steps = 0;
    while (cursor < count) {
        float I;
        if constexpr (mode == Mode::Unit || mode == Mode::Integer) {
            I = input[cursor];
        } else {
            const int64_t c = cursor;
            I = steps::interpolate(sample(c - 3), sample(c - 2), sample(c - 1), input[c], lane.phase);
        }
        lane.step<mode>(I, reference[cursor]);
        cursor += stepSamples<mode>(lane.phase, lane.k, stepRate);
        ++steps;
    }
    // cursor - count is how far the last step reached past the block, carried into the next one.
    lane.end(input, count, cursor - count);
    return steps;
}

// Two cascaded one-pole stages, with each second-stage output written at historyIndex_ in a ring
// of 16 slots. A count of 0 leaves the state unchanged.
void Resonator::feed(const float* samples, uint32_t count, float coefficient) noexcept {
    float one = lowpass1_;
    float two = lowpass2_;
    uint32_t index = historyIndex_;
    for (uint32_t i = 0; i < count; ++i) {
        one = steps::average(one, coefficient, samples[i]);
        two = steps::average(two, coefficient, one);
        history_[index] = two;
        index = (index + 1) & 15;
    }
    lowpass1_ = one;
    lowpass2_ = two;
    historyIndex_ = index;
}

// A step's sample count varies unpredictably by one or two: a loop ending
// on it mispredicts its exit, and the flush throws away the steps of the
// other resonators running beside it. The spare samples therefore run
// every time, and only a mask decides whether they count. A spare sample
// that does not count may write the history slot after the newest, which
// no step reads before it is written again.
void Resonator::feedAtLeast(const float* samples, uint32_t least, uint32_t spare, uint32_t extra,
                            float coefficient) noexcept {
    // The first `least` samples always count, and `extra` of the `spare` ones after them also
    // count. For example, least 2, spare 7 and extra 3 take 5 samples, but 9 are read.
    feed(samples, least, coefficient);

    float one = lowpass1_;
    float two = lowpass2_;
    uint32_t index = historyIndex_;
    for (uint32_t i = 0; i < spare; ++i) {
        // The mask is all ones for a counted sample and zero for one that is not.
        const uint32_t counts = i < extra ? ~0u : 0u;
        const float nextOne = steps::average(one, coefficient, samples[least + i]);
        const float nextTwo = steps::average(two, coefficient, nextOne);
        history_[index] = nextTwo;
        one = std::bit_cast<float>((std::bit_cast<uint32_t>(nextOne) & counts) |
                                   (std::bit_cast<uint32_t>(one) & ~counts));
        two = std::bit_cast<float>((std::bit_cast<uint32_t>(nextTwo) & counts) |
                                   (std::bit_cast<uint32_t>(two) & ~counts));
        // The index moves only on a counted sample, so an uncounted write lands on the slot the
        // next counted one overwrites.
        index = (index + (counts & 1u)) & 15;
    }
    lowpass1_ = one;
    lowpass2_ = two;
    historyIndex_ = index;
}

// runFiltered is instantiated only for the non-tracking modes. Tracking FilteredLane steps run
// through runTrackingPlain.
template uint32_t Resonator::runFiltered<Resonator::Mode::Unit>(const float*, uint32_t, Workspace*) noexcept;
template uint32_t Resonator::runFiltered<Resonator::Mode::Integer>(const float*, uint32_t, Workspace*) noexcept;
template uint32_t Resonator::runFiltered<Resonator::Mode::Fractional>(const float*, uint32_t, Workspace*) noexcept;
template uint32_t Resonator::runChained<Resonator::Mode::Unit>(const float*, uint32_t, const float*) noexcept;
template uint32_t Resonator::runChained<Resonator::Mode::Integer>(const float*, uint32_t, const float*) noexcept;
template uint32_t Resonator::runChained<Resonator::Mode::Fractional>(const float*, uint32_t, const float*) noexcept;
template uint32_t Resonator::runChained<Resonator::Mode::Tracking>(const float*, uint32_t, const float*) noexcept;

// The positions run on from `position` with no wrap applied here.
void Resonator::pushOutputs(uint32_t position, const float* outputs, uint32_t count) noexcept {
    for (uint32_t j = 0; j < count; ++j)
        outputWindow_.push(position + j, outputs[j]);
}

// Only the comb runs here, on values already in `filtered`, which are replaced in place by the
// comb's output. `position` and `l` advance and wrap at the ring's length, and the caller keeps
// them.
void Resonator::combEach(uint32_t& position, uint32_t& l, const float* input, float* filtered,
                         uint32_t count) noexcept {
    const uint32_t length = ringLength_;
    float* const outputRing = rings_.get();
    float* const filteredRing = outputRing + length;
    float* const inputRing = filteredRing + length;
    const float fb = feedback;
    for (uint32_t t = 0; t < count; ++t) {
        const float D = filtered[t];
        const float E = outputRing[l];
        const float F = steps::comb(E, D, fb);
        outputRing[position] = F;
        filteredRing[position] = D;
        inputRing[position] = input[t];
        filtered[t] = F;
        outputWindow_.push(position, F);
        l = l + 1 == length ? 0 : l + 1;
        position = position + 1 == length ? 0 : position + 1;
    }
}

} // namespace cochlite
