#include "cochlite/resonator.h"

#include "brisk/audio/util/realtime_log.h"
#include "brisk/core/errors.h"
#include "brisk/core/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cochlite {

namespace {

constexpr std::array<uint32_t, primeCount> makePrimes() {
    std::array<uint32_t, primeCount> table{};
    uint32_t found = 0;
    for (uint32_t n = 2; found < primeCount; ++n) {
        bool composite = false;
        for (uint32_t i = 0; i < found && table[i] * table[i] <= n; ++i)
            composite = composite || n % table[i] == 0;
        if (!composite)
            table[found++] = n;
    }
    return table;
}

constexpr std::array<uint32_t, primeCount> primes = makePrimes();
static_assert(primes[primeCount - 1] == 997);

// The DC blocker's corner sits at a quarter of the resonator's frequency.
const float highpassRC = 1.0f / (brisk::TWO_PI * 0.25f);

// Chains longer than this are a caller's mistake, not a tuning.
constexpr uint32_t chainLimit = 128;

enum Warning : uint32_t { RateWarning = 1, ReferenceWarning = 2, MissingReferenceWarning = 4 };

// Between y1 at t = 0 and y2 at t = 1.
inline float catmullRom(float y0, float y1, float y2, float y3, float t) noexcept {
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
    return y1 + t * (c1 + t * (c2 + t * c3));
}

} // namespace

uint32_t prime(uint32_t index) {
    return primes[index];
}

uint32_t overtonePeriod(uint32_t period, uint32_t index) {
    return (period + primes[index] - 1) / primes[index];
}

uint32_t undertonePeriod(uint32_t period, uint32_t index) {
    return period * (index + 2);
}

Resonator::Resonator(uint32_t period, float rate)
    : rate(rate), feedback(1.0f - std::exp(-0.1f)),
      smoothing(1.0f - std::exp(-1.0f / (10.0f * static_cast<float>(period)))),
      trackGain(1.0f - std::exp(-1.0f / static_cast<float>(period))), period_(period), outputWindow_(period),
      ringLength_(2 * period), rings_(std::make_unique<float[]>(3 * ringLength_)), errorWindow_(period) {
    reset();
}

void Resonator::reset() noexcept {
    std::fill(rings_.get(), rings_.get() + 3 * ringLength_, 0.0f);
    phase_ = 0.0f;
    position_ = 0;
    carry_ = 0;
    std::fill(std::begin(history_), std::end(history_), 0.0f);
    historyIndex_ = 0;
    lowpass1_ = lowpass2_ = highpass_ = lastInput_ = 0.0f;
    inputPower_ = inputSlopePower_ = outputPower_ = outputSlopePower_ = rawPower_ = errorPower_ = 0.0f;
    outputWindow_.reset();
    errorWindow_.reset();
    multiplier_ = 1.0f;
}

void Resonator::warnOnce(uint32_t flag, const char* line) noexcept {
    if (warned_ & flag)
        return;
    warned_ |= flag;
    brisk::realtimeLog().line(line);
}

uint32_t Resonator::process(const float* input, uint32_t count, const float* reference) noexcept {
    if (paused)
        return 0;
    if (rate <= 0.0f) {
        warnOnce(RateWarning, "Resonator rate set to non-positive value!");
        rate = 1.0f;
    }

    Mode mode = Mode::Fractional;
    if (range > 1.0f)
        mode = Mode::Tracking;
    else if (rate == 1.0f)
        mode = Mode::Unit;
    else if (rate == std::trunc(rate))
        mode = Mode::Integer;

    if (antiAliased_) {
        if (reference)
            warnOnce(ReferenceWarning, "Unexpected reference in anti-aliased Resonator...");
        switch (mode) {
        case Mode::Unit:
            return runFiltered<Mode::Unit>(input, count);
        case Mode::Integer:
            return runFiltered<Mode::Integer>(input, count);
        case Mode::Fractional:
            return runFiltered<Mode::Fractional>(input, count);
        case Mode::Tracking:
            return runFiltered<Mode::Tracking>(input, count);
        }
    }

    if (!reference) {
        warnOnce(MissingReferenceWarning, "Resonator AA is off: expecting reference...");
        reference = input;
    }
    switch (mode) {
    case Mode::Unit:
        return runChained<Mode::Unit>(input, count, reference);
    case Mode::Integer:
        return runChained<Mode::Integer>(input, count, reference);
    case Mode::Fractional:
        return runChained<Mode::Fractional>(input, count, reference);
    case Mode::Tracking:
        return runChained<Mode::Tracking>(input, count, reference);
    }
    return 0;
}

void Resonator::feed(const float* samples, uint32_t count, float coefficient) noexcept {
    float one = lowpass1_;
    float two = lowpass2_;
    uint32_t index = historyIndex_;
    for (uint32_t i = 0; i < count; ++i) {
        one += coefficient * (samples[i] - one);
        two += coefficient * (one - two);
        history_[index] = two;
        index = (index + 1) & 15;
    }
    lowpass1_ = one;
    lowpass2_ = two;
    historyIndex_ = index;
}

// A resonator that filters its own input: each step reads the low-passed
// history, so only the samples it consumes touch the input. The states live
// in locals while the loop runs, since the rings could alias them.
template <Resonator::Mode mode> uint32_t Resonator::runFiltered(const float* input, uint32_t count) noexcept {
    const uint32_t P = period_;
    const uint32_t ring = ringLength_;
    float* const outputRing = rings_.get();
    float* const filteredRing = outputRing + ring;
    float* const inputRing = filteredRing + ring;
    const float f = highpassRC / (highpassRC + 1.0f / static_cast<float>(P));
    const float s = smoothing;
    const float fb = feedback;
    const float stepRate = rate;
    const float top = range;
    const float bottom = 1.0f / range;

    if constexpr (mode != Mode::Tracking)
        multiplier_ = 1.0f;
    float k = multiplier_;
    float g = 1.0f / (1.0f + k * stepRate / brisk::TWO_PI);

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
            I = catmullRom(history_[(historyIndex_ - 4) & 15], history_[(historyIndex_ - 3) & 15],
                           history_[(historyIndex_ - 2) & 15], history_[(historyIndex_ - 1) & 15], phase);
        }

        const float previousD = highpass;
        const float D = f * (highpass + I - lastInput);
        lastInput = I;
        highpass = D;

        const float E = outputRing[l];
        const float F = E + (D - E) * fb;
        outputRing[position] = F;
        filteredRing[position] = D;
        inputRing[position] = I;

        const float dD = D - previousD;
        const float dF = F - previousF;
        outputPower += s * (F * F - outputPower);
        inputPower += s * (D * D - inputPower);
        inputSlopePower += s * (dD * dD - inputSlopePower);
        outputSlopePower += s * (dF * dF - outputSlopePower);
        rawPower += s * (I * I - rawPower);
        errorPower += s * ((I - E) * (I - E) - errorPower);
        outputWindow_.push(position, F);
        previousF = F;

        if constexpr (mode == Mode::Tracking) {
            // The correlation of the input with the slope of the input one
            // period earlier, normalised: its sign says whether the period
            // is too short or too long.
            const uint32_t before = l == 0 ? ring - 1 : l - 1;
            const float q = brisk::FastInvSqrt(inputSlopePower * inputPower + 1e-20f);
            const float e = 0.5f * (D + previousD) * (filteredRing[l] - filteredRing[before]) * k * q;
            errorWindow_.push(position, e);
            k = k - errorWindow_.mean() * trackGain / static_cast<float>(P);
            k = std::max(k, bottom);
            k = std::min(k, top);
        }

        uint32_t n = 1;
        if constexpr (mode == Mode::Integer) {
            n = static_cast<uint32_t>(stepRate);
        } else if constexpr (mode == Mode::Fractional || mode == Mode::Tracking) {
            const float X = phase + k * stepRate;
            n = static_cast<uint32_t>(X);
            phase = X - static_cast<float>(n);
            if constexpr (mode == Mode::Tracking)
                g = 1.0f / (1.0f + k * stepRate / brisk::TWO_PI);
        }
        const uint32_t taken = std::min(n, count - cursor);
        feed(input + cursor, taken, g);
        cursor += taken;
        owed = n - taken;

        ++steps;
        l = l + 1 == ring ? 0 : l + 1;
        if (++position == ring) {
            runChains(segmentStart, position - segmentStart);
            position = 0;
            segmentStart = 0;
        }
    }

    position_ = position;
    phase_ = phase;
    multiplier_ = k;
    highpass_ = highpass;
    lastInput_ = lastInput;
    inputPower_ = inputPower;
    inputSlopePower_ = inputSlopePower;
    outputPower_ = outputPower;
    outputSlopePower_ = outputSlopePower;
    rawPower_ = rawPower;
    errorPower_ = errorPower;
    if (position > segmentStart)
        runChains(segmentStart, position - segmentStart);
    carry_ = static_cast<int32_t>(owed);
    return steps;
}

// A chain member reads its parent's filtered input and output rings.
// Offsets before the start of the block are the samples that ended the
// previous one.
template <Resonator::Mode mode>
uint32_t Resonator::runChained(const float* input, uint32_t count, const float* reference) noexcept {
    const uint32_t P = period_;
    const uint32_t ring = ringLength_;
    float* const outputRing = rings_.get();
    float* const filteredRing = outputRing + ring;
    float* const inputRing = filteredRing + ring;
    const float f = highpassRC / (highpassRC + 1.0f / static_cast<float>(P));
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
            I = catmullRom(sample(c - 3), sample(c - 2), sample(c - 1), input[c], phase);
        }

        const float previousD = highpass;
        const float D = f * (highpass + I - lastInput);
        lastInput = I;
        highpass = D;

        const float E = outputRing[l];
        const float F = E + (D - E) * fb;
        outputRing[position] = F;
        filteredRing[position] = D;
        inputRing[position] = I;

        const float miss = reference[cursor] - F;
        outputPower += s * (F * F - outputPower);
        errorPower += s * (miss * miss - errorPower);
        outputWindow_.push(position, F);

        if constexpr (mode == Mode::Tracking) {
            const uint32_t before = l == 0 ? ring - 1 : l - 1;
            const float q = brisk::FastInvSqrt(inputSlopePower_ * inputPower_ + 1e-20f);
            const float e = 0.5f * (D + previousD) * (filteredRing[l] - filteredRing[before]) * k * q;
            errorWindow_.push(position, e);
            k = k - errorWindow_.mean() * trackGain / static_cast<float>(P);
            k = std::max(k, 1.0f / range);
            k = std::min(k, range);
        }

        uint32_t n = 1;
        if constexpr (mode == Mode::Integer) {
            n = static_cast<uint32_t>(stepRate);
        } else if constexpr (mode == Mode::Fractional || mode == Mode::Tracking) {
            const float X = phase + k * stepRate;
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

    const int64_t end = count;
    const float last[3] = {sample(end - 3), sample(end - 2), sample(end - 1)};
    std::copy(last, last + 3, history_);
    return steps;
}

void Resonator::runChains(uint32_t segmentStart, uint32_t steps) noexcept {
    const float* const input = inputRing() + segmentStart;
    const float* const reference = outputRing() + segmentStart;
    for (Resonator* member = undertones_.get(); member; member = member->next_.get())
        member->process(input, steps, reference);
    for (Resonator* member = overtones_.get(); member; member = member->next_.get())
        member->process(input, steps, reference);
}

void Resonator::setupIntervals(float low, float high) {
    uint32_t undertones = 0;
    const float widest = 1.0f / low;
    for (uint32_t k = 2; static_cast<float>(k) < widest && undertones < chainLimit; ++k)
        ++undertones;
    uint32_t overtones = 0;
    if (high > 2.0f) {
        for (uint32_t i = 0; i < primeCount && static_cast<float>(primes[i]) < high && overtones < chainLimit; ++i)
            ++overtones;
    }
    if (undertones >= chainLimit || overtones >= chainLimit)
        BRISK_FATAL("Oversized range given to Resonator::setupIntervals");

    const uint32_t P = period_;
    overtones_ = nullptr;
    brisk::Ref<Resonator>* tail = &overtones_;
    for (uint32_t i = 0; i < overtones; ++i) {
        const uint32_t d = overtonePeriod(P, i);
        if (d < 3)
            break;
        brisk::Ref<Resonator> member = new Resonator(d, static_cast<float>(P) / static_cast<float>(d * primes[i]));
        member->antiAliased_ = false;
        *tail = member;
        tail = &member->next_;
    }

    undertones_ = nullptr;
    tail = &undertones_;
    for (uint32_t i = 0; i < undertones; ++i) {
        brisk::Ref<Resonator> member = new Resonator(undertonePeriod(P, i), 1.0f);
        member->antiAliased_ = false;
        *tail = member;
        tail = &member->next_;
    }

    updateChains();
}

void Resonator::updateChains() noexcept {
    const float tau1 = -1.0f / std::log(1.0f - feedback);
    const float tau2 = -1.0f / std::log(1.0f - smoothing);
    const float P = static_cast<float>(period_);

    uint32_t i = 0;
    for (Resonator* member = overtones_.get(); member; member = member->next_.get(), ++i) {
        const float p = static_cast<float>(primes[i]);
        const float d = static_cast<float>(member->period_);
        member->feedback = 1.0f - std::exp(-1.0f / (p * tau1));
        member->smoothing = 1.0f - std::exp(-P / (p * d * tau2));
    }
    uint32_t k = 2;
    for (Resonator* member = undertones_.get(); member; member = member->next_.get(), ++k) {
        member->feedback = 1.0f - std::exp(-static_cast<float>(k) / tau1);
        member->smoothing = 1.0f - std::exp(-1.0f / tau2);
    }
}

uint32_t Resonator::overtoneCount() const noexcept {
    uint32_t n = 0;
    for (const Resonator* member = overtones_.get(); member; member = member->next_.get())
        ++n;
    return n;
}

uint32_t Resonator::undertoneCount() const noexcept {
    uint32_t n = 0;
    for (const Resonator* member = undertones_.get(); member; member = member->next_.get())
        ++n;
    return n;
}

brisk::Ref<Resonator> Resonator::overtone(uint32_t n) const noexcept {
    Resonator* member = overtones_.get();
    for (; member && n > 0; --n)
        member = member->next_.get();
    return member;
}

brisk::Ref<Resonator> Resonator::undertone(uint32_t n) const noexcept {
    Resonator* member = undertones_.get();
    for (; member && n > 0; --n)
        member = member->next_.get();
    return member;
}

void Resonator::copyPeriod(float* destination) const noexcept {
    const uint32_t P = period_;
    const float* const outputRing = rings_.get();
    for (uint32_t i = 0; i < P; ++i)
        destination[(position_ + 1 + i) % P] = outputRing[(position_ + 1 + i) % ringLength_];
}

} // namespace cochlite
