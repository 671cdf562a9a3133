/*
 * Holds the resonator's bookkeeping and path choice: the prime table, the checks that hold each
 * written parameter to what can run, the choice among the filtered, chained and tracking step
 * paths, the grouping of tracking resonators for processEach, and the building and tuning of the
 * overtone and undertone chains. Each call settles the parameters first, then picks a Mode from
 * range and rate, then a run function. runChains steps chain members over a segment of the
 * parent's input ring, with the parent's output ring as their reference.
 */
#include "cochlite/resonator.h"

#include "brisk/audio/util/realtime_log.h"
#include "brisk/core/errors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace cochlite {

namespace {

// Trial division by the primes found so far, up to the square root: for n = 9, 2 does not divide
// it, and 3, with 3 * 3 <= 9, does.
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

// Chains longer than this are a caller's mistake, not a tuning.
constexpr uint32_t chainLimit = 128;

// One bit per warning, kept in warned_, so each kind is logged at most once per resonator.
enum Warning : uint32_t {
    RateWarning = 1,
    ReferenceWarning = 2,
    MissingReferenceWarning = 4,
    RateBoundsWarning = 8,
    RangeWarning = 16,
    TrackGainWarning = 32,
    FeedbackWarning = 64,
    SmoothingWarning = 128,
};

// A step takes at least a quarter of a sample, whatever its multiplier: a
// resonator that is its chains' parent takes at most about four steps a
// sample, and each member at most four of its own a step of its parent.
constexpr float leastStep = 0.25f;
// A step takes at most as many samples as one of the rack's pieces, so that
// whatever it owes is paid within the next.
constexpr float mostStep = 4096.0f;
// Tracking follows a pitch an octave either way at the most.
constexpr float widestRange = 2.0f;

// The parameters are read by their bits, which the audio thread's
// denormals-are-zero mode leaves alone, so that a subnormal value is seen
// and settled the same way in either mode.
bool subnormal(float x) noexcept {
    // A zero exponent with a nonzero mantissa; both zeros have a zero mantissa and do not count.
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0;
}

// At or below 0, -0 and negative subnormals included.
bool nonPositive(float x) noexcept {
    // +0 has all bits zero, while -0 and every negative value have the sign bit; a NaN is excluded
    // even when its sign bit is set.
    return !std::isnan(x) && (std::signbit(x) || std::bit_cast<uint32_t>(x) == 0);
}

// The value a parameter runs with: `last` where `value` is not a number,
// else `value` held between `low` and `high`, a subnormal being 0.
float settled(float value, float last, float low, float high) noexcept {
    // A subnormal becomes 0 before it is clamped, so a subnormal range becomes 0 and then the low
    // bound of 1.
    float x = std::isnan(value) ? last : value;
    x = subnormal(x) ? 0.0f : x;
    x = x < low ? low : x;
    return x > high ? high : x;
}

} // namespace

uint32_t prime(uint32_t index) {
    return primes[index];
}

uint32_t overtonePeriod(uint32_t period, uint32_t index) {
    // Ceiling division: P = 100 at index 1 (prime 3) gives 102 / 3 = 34.
    return (period + primes[index] - 1) / primes[index];
}

uint32_t undertonePeriod(uint32_t period, uint32_t index) {
    // P = 100 gives 200 at index 0 and 300 at index 1.
    return period * (index + 2);
}

// Feedback starts at 1 - e^-0.1, smoothing with a time constant of 10P steps and trackGain with
// one of P steps. lastRun_ takes rate 1 rather than `rate`, so any other first rate is settled on
// the first call, and a NaN falls back to 1.
Resonator::Resonator(uint32_t period, float rate)
    : rate(rate), feedback(1.0f - std::exp(-0.1f)),
      smoothing(1.0f - std::exp(-1.0f / (10.0f * static_cast<float>(period)))),
      trackGain(1.0f - std::exp(-1.0f / static_cast<float>(period))), lastRun_{1.0f, range, trackGain, feedback,
                                                                               smoothing},
      period_(period), outputWindow_(period), ringLength_(2 * period),
      rings_(std::make_unique<float[]>(3 * ringLength_)), errorWindow_(period) {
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

void Resonator::settleChanged() noexcept {
    // Writes the result to both the parameter and lastRun_, so that settleParameters finds them
    // equal and skips this until the next write.
    auto settle = [this](float& value, float& last, float low, float high, uint32_t flag, const char* line) {
        const float x = settled(value, last, low, high);
        if (!same(x, value))
            warnOnce(flag, line);
        value = last = x;
    };
    // range is settled first because the rate's bounds depend on it: a range of 2 allows rates
    // from 0.5 to 2048.
    settle(range, lastRun_.range, 1.0f, widestRange, RangeWarning,
           "Resonator range set to a value it cannot run with!");
    // A NaN is not caught here and falls back to the last rate in settle; -3 or 0 becomes 1 with
    // RateWarning, and 0.1 with range 1 becomes 0.25 with RateBoundsWarning.
    if (nonPositive(rate)) {
        warnOnce(RateWarning, "Resonator rate set to non-positive value!");
        rate = 1.0f;
    }
    settle(rate, lastRun_.rate, leastStep * range, mostStep / range, RateBoundsWarning,
           "Resonator rate set to a value it cannot run with!");
    settle(trackGain, lastRun_.trackGain, 0.0f, 1.0f, TrackGainWarning,
           "Resonator trackGain set to a value it cannot run with!");
    settle(feedback, lastRun_.feedback, 0.0f, 1.0f, FeedbackWarning,
           "Resonator feedback set to a value it cannot run with!");
    settle(smoothing, lastRun_.smoothing, 0.0f, 1.0f, SmoothingWarning,
           "Resonator smoothing set to a value it cannot run with!");
}

bool Resonator::tracksOwnInput() const noexcept {
    return !paused && rate > 0.0f && antiAliased_ && range > 1.0f;
}

void Resonator::insertByPace(Resonator** list, uint32_t count, Resonator* resonator) noexcept {
    // Shifts slower entries up and stops at the first whose pace is at least as fast, so equal
    // paces keep their order of arrival: paces 4, 2 plus a new 2 give 4, 2, 2.
    const float pace = resonator->rate * resonator->multiplier_;
    uint32_t at = count;
    for (; at > 0 && list[at - 1]->rate * list[at - 1]->multiplier_ < pace; --at)
        list[at] = list[at - 1];
    list[at] = resonator;
}

uint32_t Resonator::processEach(Resonator* const* resonators, uint32_t count, const float* input, uint32_t samples,
                                Workspace& workspace) noexcept {
    uint32_t tracking = 0;
    for (uint32_t i = 0; i < count; ++i) {
        resonators[i]->settleParameters();
        tracking += resonators[i]->tracksOwnInput() ? 1u : 0u;
    }
    // The tracking resonators are shared out evenly over the calls, so that
    // none is left to run alone: the vector units take two registers'
    // lanes a call, some calls a few more, never more than they hold.
    const uint32_t most = vectorUnits() ? wideRegisters * sideBySide : sideBySide;
    uint32_t calls = (tracking + most - 1) / most;
    if (vectorUnits())
        calls = std::max(calls, tracking / (2 * sideBySide));
    calls = std::max(calls, 1u);
    uint32_t share = (tracking + calls - 1) / calls;
    Resonator* group[wideRegisters * sideBySide];
    uint32_t size = 0;
    uint32_t steps = 0;
    // A group runs when it reaches the share or the 24 slots; the share is then worked out again
    // for the rest. With 50, groups of 17, 17 and then 16 follow.
    auto take = [&](Resonator* resonator) {
        group[size++] = resonator;
        if (size == share || size == wideRegisters * sideBySide) {
            steps += runTracking(group, size, input, samples, &workspace);
            tracking -= std::min(tracking, size);
            size = 0;
            calls = std::max(calls - 1, 1u);
            share = (tracking + calls - 1) / calls;
        }
    };
    // The lanes of a group step until the slowest has taken the block: the
    // calls take the tracking resonators in order of pace, so that each
    // takes lanes of like pace. A bank of more than this sorts them a batch
    // at a time.
    constexpr uint32_t sortable = 128;
    Resonator* byPace[sortable];
    uint32_t sorted = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Resonator* const resonator = resonators[i];
        if (!resonator->tracksOwnInput()) {
            steps += resonator->process(input, samples, nullptr, &workspace);
            continue;
        }
        insertByPace(byPace, sorted++, resonator);
        // A full batch of 128 is handed out in pace order; pace is sorted only within a batch.
        if (sorted == sortable) {
            for (uint32_t j = 0; j < sorted; ++j)
                take(byPace[j]);
            sorted = 0;
        }
    }
    for (uint32_t i = 0; i < sorted; ++i)
        take(byPace[i]);
    if (size > 0)
        steps += runTracking(group, size, input, samples, &workspace);
    return steps;
}

bool Resonator::stepsByUnits() const noexcept {
    // Only unpaused, unfiltered members at rate 1 that owe no samples are grouped for
    // runUnitChained; any other member runs through process on its own.
    return !paused && !antiAliased_ && rate == 1.0f && range <= 1.0f && carry_ == 0;
}

uint32_t Resonator::process(const float* input, uint32_t count, const float* reference, Workspace* workspace) noexcept {
    if (paused)
        return 0;
    settleParameters();

    // A range above 1 tracks whatever the rate; otherwise rate 1 is Unit, 3 is Integer and 2.5 is
    // Fractional.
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
            return runFiltered<Mode::Unit>(input, count, workspace);
        case Mode::Integer:
            return runFiltered<Mode::Integer>(input, count, workspace);
        case Mode::Fractional:
            return runFiltered<Mode::Fractional>(input, count, workspace);
        // A lone tracking resonator runs as a group of one.
        case Mode::Tracking: {
            Resonator* const self = this;
            return runTracking(&self, 1, input, count, workspace);
        }
        }
    }

    // A chain member without a reference uses its own input as the reference.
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

void Resonator::runChains(uint32_t segmentStart, uint32_t steps, Workspace* workspace) noexcept {
    const float* const input = inputRing() + segmentStart;
    const float* const reference = outputRing() + segmentStart;
    Resonator* group[sideBySide];
    uint32_t size = 0;
    // The undertones are walked before the overtones, in chain order; a deferred member is left to
    // its tracking group's pass.
    for (Resonator* chain : {undertones_.get(), overtones_.get()}) {
        for (Resonator* member = chain; member; member = member->next_.get()) {
            if (member->deferred_)
                continue;
            member->settleParameters();
            if (!member->stepsByUnits()) {
                member->process(input, steps, reference);
                continue;
            }
            group[size++] = member;
            if (size == sideBySide) {
                runUnitChained(group, size, input, steps, reference, workspace);
                size = 0;
            }
        }
    }
    if (size > 0)
        runUnitChained(group, size, input, steps, reference, workspace);
}

void Resonator::setupIntervals(float low, float high) {
    uint32_t undertones = 0;
    // low 0.2 gives widest 5 and undertones at k = 2, 3 and 4; high 10 gives overtones at the
    // primes 2, 3, 5 and 7. A high at or below 2 gives none. A low of 0 makes widest infinite, so
    // the count reaches 128, which is fatal.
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
        // A member period below 3 ends the chain: with P = 10, prime 5 gives 2, leaving only the
        // members at 2 and 3, of periods 5 and 4.
        if (d < 3)
            break;
        // d steps at rate P / (d p) span P / p samples of what the member is fed, a p-th of the
        // parent's period: P = 100, p = 3 give d = 34, a rate of 100/102, and 33.3 samples.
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
    settleParameters();
    // Inverts c = 1 - exp(-1/tau) to get the time constants of the parent's coefficients.
    const float tau1 = -1.0f / std::log(1.0f - feedback);
    const float tau2 = -1.0f / std::log(1.0f - smoothing);
    const float P = static_cast<float>(period_);

    uint32_t i = 0;
    for (Resonator* member = overtones_.get(); member; member = member->next_.get(), ++i) {
        const float p = static_cast<float>(primes[i]);
        const float d = static_cast<float>(member->period_);
        // An overtone's period is a p-th of the parent's, so its feedback's time constant is p
        // times as many periods. A step of the member spans P / (p d) parent steps, which keeps
        // smoothing at the parent's tau2.
        member->feedback = 1.0f - std::exp(-1.0f / (p * tau1));
        member->smoothing = 1.0f - std::exp(-P / (p * d * tau2));
    }
    uint32_t k = 2;
    for (Resonator* member = undertones_.get(); member; member = member->next_.get(), ++k) {
        // The k-th undertone's period is k parent periods, so its feedback exponent is k / tau1.
        // Its steps are at rate 1, so smoothing keeps the parent's per-step exponent.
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
    // The read starts just past position_. Because ringLength_ is 2P, a ring index modulo P does
    // not change as the ring wraps: with P = 4 and position_ = 5, ring slots 6, 7, 0 and 1 go to
    // 2, 3, 0 and 1.
    for (uint32_t i = 0; i < P; ++i)
        destination[(position_ + 1 + i) % P] = outputRing[(position_ + 1 + i) % ringLength_];
}

} // namespace cochlite
