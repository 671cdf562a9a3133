#include "cochlite/resonator_scalar.h"
#include "cochlite/resonator_steps.h"

#include <algorithm>
#include <bit>

namespace cochlite {

void Resonator::TrackingLane::begin(Resonator& resonator, const float* input, uint32_t count,
                                    Workspace* chainWorkspace) noexcept {
    r = &resonator;
    workspace = chainWorkspace;
    P = r->period_;
    ring = r->ringLength_;
    outputRing = r->rings_.get();
    filteredRing = outputRing + ring;
    inputRing = filteredRing + ring;
    f = steps::highpassCoefficient(P);
    s = r->smoothing;
    fb = r->feedback;
    stepRate = r->rate;
    top = r->range;
    bottom = 1.0f / r->range;
    least = static_cast<uint32_t>(bottom * stepRate);
    most = static_cast<uint32_t>(1.0f + top * stepRate);
    k = r->multiplier_;
    g = steps::lowpassCoefficient(k, stepRate);

    // What the last step of the previous block could not take comes
    // first.
    owed = static_cast<uint32_t>(r->carry_);
    cursor = std::min(owed, count);
    r->feed(input, cursor, g);
    owed -= cursor;

    position = r->position_;
    l = position >= P ? position - P : position + P;
    segmentStart = position;
    steps = 0;
    chained = true;
    phase = r->phase_;
    highpass = r->highpass_;
    lastInput = r->lastInput_;
    previousF = outputRing[position == 0 ? ring - 1 : position - 1];
    inputPower = r->inputPower_;
    inputSlopePower = r->inputSlopePower_;
    outputPower = r->outputPower_;
    outputSlopePower = r->outputSlopePower_;
    rawPower = r->rawPower_;
    errorPower = r->errorPower_;
}

void Resonator::TrackingLane::step(const float* input, uint32_t count) noexcept {
    const float* const history = r->history_;
    const uint32_t h = r->historyIndex_;
    const float I = steps::interpolate(history[(h - 4) & 15], history[(h - 3) & 15], history[(h - 2) & 15],
                                       history[(h - 1) & 15], phase);

    const float previousD = highpass;
    const float D = steps::highpass(f, highpass, I, lastInput);
    lastInput = I;
    highpass = D;

    const float E = outputRing[l];
    const float F = steps::comb(E, D, fb);
    outputRing[position] = F;
    filteredRing[position] = D;
    inputRing[position] = I;

    const float dD = D - previousD;
    const float dF = F - previousF;
    outputPower = steps::average(outputPower, s, F * F);
    inputPower = steps::average(inputPower, s, D * D);
    inputSlopePower = steps::average(inputSlopePower, s, dD * dD);
    outputSlopePower = steps::average(outputSlopePower, s, dF * dF);
    rawPower = steps::average(rawPower, s, I * I);
    errorPower = steps::average(errorPower, s, (I - E) * (I - E));
    r->outputWindow_.push(position, F);
    previousF = F;

    const uint32_t before = l == 0 ? ring - 1 : l - 1;
    const float e =
        steps::trackingError(D, previousD, filteredRing[l] - filteredRing[before], k, inputPower, inputSlopePower);
    r->errorWindow_.push(position, e);
    k = steps::track(k, r->errorWindow_.mean(), r->trackGain, static_cast<float>(P), bottom, top);

    const float X = steps::reach(phase, k, stepRate);
    const uint32_t n = static_cast<uint32_t>(X);
    phase = X - static_cast<float>(n);
    g = steps::lowpassCoefficient(k, stepRate);
    if (n >= least && n <= most && count - cursor >= most) {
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
    if (++position == ring) {
        runChains(position);
        position = 0;
        segmentStart = 0;
    }
}

void Resonator::TrackingLane::runChains(uint32_t end) noexcept {
    if (chained)
        r->runChains(segmentStart, end - segmentStart, workspace);
}

void Resonator::TrackingLane::end() noexcept {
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
    if (position > segmentStart)
        runChains(position);
    r->carry_ = static_cast<int32_t>(owed);
}

// The loop state of a chain member that takes one input sample per step.
struct Resonator::UnitLane {
    Resonator* r;
    float* outputRing;
    float* filteredRing;
    float* inputRing;
    uint32_t ring;
    uint32_t position;
    uint32_t l;
    float f;
    float s;
    float fb;
    float highpass;
    float lastInput;
    float outputPower;
    float errorPower;

    void begin(Resonator& resonator) noexcept {
        r = &resonator;
        const uint32_t P = r->period_;
        ring = r->ringLength_;
        outputRing = r->rings_.get();
        filteredRing = outputRing + ring;
        inputRing = filteredRing + ring;
        f = steps::highpassCoefficient(P);
        s = r->smoothing;
        fb = r->feedback;
        r->multiplier_ = 1.0f;
        position = r->position_;
        l = position >= P ? position - P : position + P;
        highpass = r->highpass_;
        lastInput = r->lastInput_;
        outputPower = r->outputPower_;
        errorPower = r->errorPower_;
    }

    void step(float I, float reference) noexcept {
        const float D = steps::highpass(f, highpass, I, lastInput);
        lastInput = I;
        highpass = D;

        const float E = outputRing[l];
        const float F = steps::comb(E, D, fb);
        outputRing[position] = F;
        filteredRing[position] = D;
        inputRing[position] = I;

        const float miss = reference - F;
        outputPower = steps::average(outputPower, s, F * F);
        errorPower = steps::average(errorPower, s, miss * miss);
        r->outputWindow_.push(position, F);

        l = l + 1 == ring ? 0 : l + 1;
        if (++position == ring)
            position = 0;
    }

    void end(const float* input, uint32_t count, uint32_t owed) noexcept {
        r->position_ = position;
        r->highpass_ = highpass;
        r->lastInput_ = lastInput;
        r->outputPower_ = outputPower;
        r->errorPower_ = errorPower;
        r->carry_ = static_cast<int32_t>(owed);
        r->keepInput(input, count, 1);
    }
};

uint32_t Resonator::runTrackingPlain(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                     Workspace* workspace) noexcept {
    TrackingLane lanes[sideBySide];
    for (uint32_t i = 0; i < size; ++i)
        lanes[i].begin(*group[i], input, count, workspace);

    for (bool going = true; going;) {
        going = false;
        for (uint32_t i = 0; i < size; ++i) {
            TrackingLane& lane = lanes[i];
            if (lane.cursor < count) {
                lane.step(input, count);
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
    UnitLane lanes[sideBySide];
    for (uint32_t i = 0; i < size; ++i)
        lanes[i].begin(*group[i]);
    for (uint32_t t = 0; t < count; ++t) {
        const float I = input[t];
        const float expected = reference[t];
        for (uint32_t i = 0; i < size; ++i)
            lanes[i].step(I, expected);
    }
    for (uint32_t i = 0; i < size; ++i)
        lanes[i].end(input, count, 0);
}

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
    feed(samples, least, coefficient);

    float one = lowpass1_;
    float two = lowpass2_;
    uint32_t index = historyIndex_;
    for (uint32_t i = 0; i < spare; ++i) {
        const uint32_t counts = i < extra ? ~0u : 0u;
        const float nextOne = steps::average(one, coefficient, samples[least + i]);
        const float nextTwo = steps::average(two, coefficient, nextOne);
        history_[index] = nextTwo;
        one = std::bit_cast<float>((std::bit_cast<uint32_t>(nextOne) & counts) |
                                   (std::bit_cast<uint32_t>(one) & ~counts));
        two = std::bit_cast<float>((std::bit_cast<uint32_t>(nextTwo) & counts) |
                                   (std::bit_cast<uint32_t>(two) & ~counts));
        index = (index + (counts & 1u)) & 15;
    }
    lowpass1_ = one;
    lowpass2_ = two;
    historyIndex_ = index;
}

// A resonator that filters its own input: each step reads the low-passed
// history, so only the samples it consumes touch the input. The states live
// in locals while the loop runs, since the rings could alias them.
template <Resonator::Mode mode>
uint32_t Resonator::runFiltered(const float* input, uint32_t count, Workspace* workspace) noexcept {
    const uint32_t P = period_;
    const uint32_t ring = ringLength_;
    float* const outputRing = rings_.get();
    float* const filteredRing = outputRing + ring;
    float* const inputRing = filteredRing + ring;
    const float f = steps::highpassCoefficient(P);
    const float s = smoothing;
    const float fb = feedback;
    const float stepRate = rate;

    multiplier_ = 1.0f;
    const float k = multiplier_;
    const float g = steps::lowpassCoefficient(k, stepRate);

    // What the last step of the previous block could not take comes first.
    uint32_t owed = static_cast<uint32_t>(carry_);
    uint32_t cursor = std::min(owed, count);
    feed(input, cursor, g);
    owed -= cursor;

    uint32_t position = position_;
    uint32_t l = position >= P ? position - P : position + P;
    uint32_t segmentStart = position;
    uint32_t steps = 0;
    float phase = phase_;
    float highpass = highpass_;
    float lastInput = lastInput_;
    float previousF = outputRing[position == 0 ? ring - 1 : position - 1];
    float inputPower = inputPower_;
    float inputSlopePower = inputSlopePower_;
    float outputPower = outputPower_;
    float outputSlopePower = outputSlopePower_;
    float rawPower = rawPower_;
    float errorPower = errorPower_;

    while (cursor < count) {
        float I;
        if constexpr (mode == Mode::Unit || mode == Mode::Integer) {
            I = history_[(historyIndex_ - 1) & 15];
        } else {
            I = steps::interpolate(history_[(historyIndex_ - 4) & 15], history_[(historyIndex_ - 3) & 15],
                                   history_[(historyIndex_ - 2) & 15], history_[(historyIndex_ - 1) & 15], phase);
        }

        const float previousD = highpass;
        const float D = steps::highpass(f, highpass, I, lastInput);
        lastInput = I;
        highpass = D;

        const float E = outputRing[l];
        const float F = steps::comb(E, D, fb);
        outputRing[position] = F;
        filteredRing[position] = D;
        inputRing[position] = I;

        const float dD = D - previousD;
        const float dF = F - previousF;
        outputPower = steps::average(outputPower, s, F * F);
        inputPower = steps::average(inputPower, s, D * D);
        inputSlopePower = steps::average(inputSlopePower, s, dD * dD);
        outputSlopePower = steps::average(outputSlopePower, s, dF * dF);
        rawPower = steps::average(rawPower, s, I * I);
        errorPower = steps::average(errorPower, s, (I - E) * (I - E));
        outputWindow_.push(position, F);
        previousF = F;

        uint32_t n = 1;
        if constexpr (mode == Mode::Integer) {
            n = static_cast<uint32_t>(stepRate);
        } else if constexpr (mode == Mode::Fractional) {
            const float X = steps::reach(phase, k, stepRate);
            n = static_cast<uint32_t>(X);
            phase = X - static_cast<float>(n);
        }
        const uint32_t taken = std::min(n, count - cursor);
        feed(input + cursor, taken, g);
        cursor += taken;
        owed = n - taken;

        ++steps;
        l = l + 1 == ring ? 0 : l + 1;
        if (++position == ring) {
            runChains(segmentStart, position - segmentStart, workspace);
            position = 0;
            segmentStart = 0;
        }
    }

    position_ = position;
    phase_ = phase;
    highpass_ = highpass;
    lastInput_ = lastInput;
    inputPower_ = inputPower;
    inputSlopePower_ = inputSlopePower;
    outputPower_ = outputPower;
    outputSlopePower_ = outputSlopePower;
    rawPower_ = rawPower;
    errorPower_ = errorPower;
    if (position > segmentStart)
        runChains(segmentStart, position - segmentStart, workspace);
    carry_ = static_cast<int32_t>(owed);
    return steps;
}

// A chain member reads its parent's filtered input and output rings.
// Offsets before the start of the block are the samples that ended the
// previous one.
template <Resonator::Mode mode>
uint32_t Resonator::runChained(const float* input, uint32_t count, const float* reference) noexcept {
    if constexpr (mode == Mode::Unit) {
        UnitLane lane;
        lane.begin(*this);
        const uint32_t start = static_cast<uint32_t>(carry_);
        uint32_t cursor = start;
        for (; cursor < count; ++cursor)
            lane.step(input[cursor], reference[cursor]);
        lane.end(input, count, cursor - count);
        return cursor - start;
    }

    const uint32_t P = period_;
    const uint32_t ring = ringLength_;
    float* const outputRing = rings_.get();
    float* const filteredRing = outputRing + ring;
    float* const inputRing = filteredRing + ring;
    const float f = steps::highpassCoefficient(P);
    const float s = smoothing;
    const float fb = feedback;
    const float stepRate = rate;

    if constexpr (mode != Mode::Tracking)
        multiplier_ = 1.0f;
    float k = multiplier_;

    auto sample = [&](int64_t offset) { return offset >= 0 ? input[offset] : history_[3 + offset]; };

    uint32_t cursor = static_cast<uint32_t>(carry_);
    uint32_t position = position_;
    uint32_t l = position >= P ? position - P : position + P;
    uint32_t steps = 0;
    float phase = phase_;
    float highpass = highpass_;
    float lastInput = lastInput_;
    float outputPower = outputPower_;
    float errorPower = errorPower_;

    while (cursor < count) {
        float I;
        if constexpr (mode == Mode::Unit || mode == Mode::Integer) {
            I = input[cursor];
        } else {
            const int64_t c = cursor;
            I = steps::interpolate(sample(c - 3), sample(c - 2), sample(c - 1), input[c], phase);
        }

        const float previousD = highpass;
        const float D = steps::highpass(f, highpass, I, lastInput);
        lastInput = I;
        highpass = D;

        const float E = outputRing[l];
        const float F = steps::comb(E, D, fb);
        outputRing[position] = F;
        filteredRing[position] = D;
        inputRing[position] = I;

        const float miss = reference[cursor] - F;
        outputPower = steps::average(outputPower, s, F * F);
        errorPower = steps::average(errorPower, s, miss * miss);
        outputWindow_.push(position, F);

        if constexpr (mode == Mode::Tracking) {
            const uint32_t before = l == 0 ? ring - 1 : l - 1;
            const float e = steps::trackingError(D, previousD, filteredRing[l] - filteredRing[before], k, inputPower_,
                                                 inputSlopePower_);
            errorWindow_.push(position, e);
            k = steps::track(k, errorWindow_.mean(), trackGain, static_cast<float>(P), 1.0f / range, range);
        }

        uint32_t n = 1;
        if constexpr (mode == Mode::Integer) {
            n = static_cast<uint32_t>(stepRate);
        } else if constexpr (mode == Mode::Fractional || mode == Mode::Tracking) {
            const float X = steps::reach(phase, k, stepRate);
            n = static_cast<uint32_t>(X);
            phase = X - static_cast<float>(n);
        }
        cursor += n;

        ++steps;
        l = l + 1 == ring ? 0 : l + 1;
        if (++position == ring)
            position = 0;
    }

    position_ = position;
    phase_ = phase;
    multiplier_ = k;
    highpass_ = highpass;
    lastInput_ = lastInput;
    outputPower_ = outputPower;
    errorPower_ = errorPower;
    carry_ = static_cast<int32_t>(cursor - count);

    keepInput(input, count, 1);
    return steps;
}

template uint32_t Resonator::runFiltered<Resonator::Mode::Unit>(const float*, uint32_t, Workspace*) noexcept;
template uint32_t Resonator::runFiltered<Resonator::Mode::Integer>(const float*, uint32_t, Workspace*) noexcept;
template uint32_t Resonator::runFiltered<Resonator::Mode::Fractional>(const float*, uint32_t, Workspace*) noexcept;
template uint32_t Resonator::runChained<Resonator::Mode::Unit>(const float*, uint32_t, const float*) noexcept;
template uint32_t Resonator::runChained<Resonator::Mode::Integer>(const float*, uint32_t, const float*) noexcept;
template uint32_t Resonator::runChained<Resonator::Mode::Fractional>(const float*, uint32_t, const float*) noexcept;
template uint32_t Resonator::runChained<Resonator::Mode::Tracking>(const float*, uint32_t, const float*) noexcept;

// In place, first to last: a sample the history still owes sits `count`
// places on from where it goes, so none is overwritten before it is read.
// Through a buffer, the three stores would go on as one wider copy, which
// the store queue cannot hand on: it waits for them to reach the cache.
void Resonator::keepInput(const float* input, uint32_t count, uint32_t stride) noexcept {
    for (int64_t k = 0; k < 3; ++k) {
        const int64_t offset = int64_t(count) - 3 + k;
        history_[k] = offset >= 0 ? input[offset * stride] : history_[3 + offset];
    }
}

void Resonator::pushOutputs(uint32_t position, const float* outputs, uint32_t count) noexcept {
    for (uint32_t j = 0; j < count; ++j)
        outputWindow_.push(position + j, outputs[j]);
}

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
