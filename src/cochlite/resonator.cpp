#include "cochlite/resonator.h"
#include "cochlite/resonator_steps.h"

#include "brisk/audio/util/realtime_log.h"
#include "brisk/core/errors.h"
#include "brisk/core/numbers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>

#include <immintrin.h>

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

// Chains longer than this are a caller's mistake, not a tuning.
constexpr uint32_t chainLimit = 128;

enum Warning : uint32_t { RateWarning = 1, ReferenceWarning = 2, MissingReferenceWarning = 4 };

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

// The loop state of a resonator that filters its own input and tracks its
// pitch, held here while its steps run rather than in the resonator, whose
// rings could alias it.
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

    void begin(Resonator& resonator, const float* input, uint32_t count) noexcept {
        r = &resonator;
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

    // Only while cursor < count.
    void step(const float* input, uint32_t count) noexcept {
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

    // The chains over the steps from segmentStart up to `end`.
    void runChains(uint32_t end) noexcept {
        if (chained)
            r->runChains(segmentStart, end - segmentStart);
    }

    void end() noexcept {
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
};

namespace {

std::atomic<bool>& vectorUnitsFlag() noexcept {
    static std::atomic<bool> flag{__builtin_cpu_supports("avx2") != 0};
    return flag;
}

bool hasAvx512() noexcept {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
}

std::atomic<bool>& avx512Flag() noexcept {
    static std::atomic<bool> flag{hasAvx512()};
    return flag;
}

} // namespace

void Resonator::useVectorUnits(bool use) noexcept {
    vectorUnitsFlag().store(use && __builtin_cpu_supports("avx2"), std::memory_order_relaxed);
}

bool Resonator::vectorUnits() noexcept {
    return vectorUnitsFlag().load(std::memory_order_relaxed);
}

void Resonator::useAvx512(bool use) noexcept {
    avx512Flag().store(use && hasAvx512(), std::memory_order_relaxed);
}

bool Resonator::avx512() noexcept {
    return avx512Flag().load(std::memory_order_relaxed);
}

bool Resonator::tracksOwnInput() const noexcept {
    return !paused && rate > 0.0f && antiAliased_ && range > 1.0f;
}

uint32_t Resonator::runTracking(Resonator* const* group, uint32_t size, const float* input, uint32_t count) noexcept {
    // The lanes take a step's sample count and the samples left as signed
    // 32-bit integers, and read a ring one step behind where a period of 1
    // has just written.
    bool fits = count <= static_cast<uint32_t>(INT32_MAX);
    for (uint32_t i = 0; i < size; ++i)
        fits = fits && group[i]->rate * group[i]->range < 1e9f && group[i]->period_ > 1;
    if (size > 1 && fits && vectorUnits())
        return runTrackingWide(group, size, input, count);

    // A group of the vector units' size that they turned down takes the
    // plain steps in eights.
    if (size > sideBySide)
        return runTracking(group, sideBySide, input, count) +
               runTracking(group + sideBySide, size - sideBySide, input, count);

    TrackingLane lanes[sideBySide];
    for (uint32_t i = 0; i < size; ++i)
        lanes[i].begin(*group[i], input, count);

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

void Resonator::insertByPace(Resonator** list, uint32_t count, Resonator* resonator) noexcept {
    const float pace = resonator->rate * resonator->multiplier_;
    uint32_t at = count;
    for (; at > 0 && list[at - 1]->rate * list[at - 1]->multiplier_ < pace; --at)
        list[at] = list[at - 1];
    list[at] = resonator;
}

void Resonator::processEach(Resonator* const* resonators, uint32_t count, const float* input,
                            uint32_t samples) noexcept {
    uint32_t tracking = 0;
    for (uint32_t i = 0; i < count; ++i)
        tracking += resonators[i]->tracksOwnInput() ? 1u : 0u;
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
    auto take = [&](Resonator* resonator) {
        group[size++] = resonator;
        if (size == share || size == wideRegisters * sideBySide) {
            runTracking(group, size, input, samples);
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
            resonator->process(input, samples, nullptr);
            continue;
        }
        insertByPace(byPace, sorted++, resonator);
        if (sorted == sortable) {
            for (uint32_t j = 0; j < sorted; ++j)
                take(byPace[j]);
            sorted = 0;
        }
    }
    for (uint32_t i = 0; i < sorted; ++i)
        take(byPace[i]);
    if (size > 0)
        runTracking(group, size, input, samples);
}

// Code between these is compiled for AVX2 whatever the build's target;
// clang does not take GCC's pragma for it.
#if defined(__clang__)
#define BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define END_AVX2 _Pragma("clang attribute pop")
#else
#define BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define END_AVX2 _Pragma("GCC pop_options")
#endif

// The vector units step eight tracking resonators in the lanes of one
// register: the same float operations in the same order as a lane alone,
// so the states end bit for bit as the scalar steps leave them. The lanes
// run in lock step; one that has used its input stands still under a mask.
// The processor must have AVX2, which the baseline x86-64 lacks, so these
// functions are compiled for it alone and chosen at run time.
BEGIN_AVX2

namespace {

typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));
typedef int64_t Q4 __attribute__((vector_size(32)));
// Eight lanes of sums, which only AVX-512's registers hold whole.
typedef int64_t Q8 __attribute__((vector_size(64)));
typedef double D4 __attribute__((vector_size(32)));
// The same, at any alignment.
typedef float F8u __attribute__((vector_size(32), aligned(4), may_alias));
typedef int32_t I8u __attribute__((vector_size(32), aligned(4), may_alias));

constexpr uint32_t lanes = 8;

[[gnu::always_inline]] inline F8 select(I8 mask, F8 yes, F8 no) noexcept {
    return reinterpret_cast<F8>(
        _mm256_blendv_ps(reinterpret_cast<__m256>(no), reinterpret_cast<__m256>(yes), reinterpret_cast<__m256>(mask)));
}

[[gnu::always_inline]] inline F8 gather(float* const* base, const uint32_t* index) noexcept {
    return F8{base[0][index[0]], base[1][index[1]], base[2][index[2]], base[3][index[3]],
              base[4][index[4]], base[5][index[5]], base[6][index[6]], base[7][index[7]]};
}

[[gnu::always_inline]] inline void scatter(float* const* base, const uint32_t* index, F8 values,
                                           uint32_t active) noexcept {
    // Only the last steps of a block leave lanes out.
    if (active == (1u << lanes) - 1u) {
        for (uint32_t i = 0; i < lanes; ++i)
            base[i][index[i]] = values[i];
        return;
    }
    for (uint32_t i = 0; i < lanes; ++i) {
        if (active & (1u << i))
            base[i][index[i]] = values[i];
    }
}

[[gnu::always_inline]] inline F8 catmullRomWide(F8 y0, F8 y1, F8 y2, F8 y3, F8 t) noexcept {
    const F8 c1 = 0.5f * (y2 - y0);
    const F8 c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const F8 c3 = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
    return y1 + t * (c1 + t * (c2 + t * c3));
}

[[gnu::always_inline]] inline F8 fastInvSqrtWide(F8 x) noexcept {
    const I8 i = reinterpret_cast<I8>(x);
    const F8 y = reinterpret_cast<F8>(0x5F375A86u - reinterpret_cast<U8>(i >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

[[gnu::always_inline]] inline Q4 widenLow(I8 v) noexcept {
    return reinterpret_cast<Q4>(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(reinterpret_cast<__m256i>(v))));
}

[[gnu::always_inline]] inline Q4 widenHigh(I8 v) noexcept {
    return reinterpret_cast<Q4>(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(reinterpret_cast<__m256i>(v), 1)));
}

[[gnu::always_inline]] inline Q4 squared(Q4 v) noexcept {
    return reinterpret_cast<Q4>(_mm256_mul_epi32(reinterpret_cast<__m256i>(v), reinterpret_cast<__m256i>(v)));
}

// Row i becomes column i.
[[gnu::always_inline]] inline void transpose(F8* rows) noexcept {
    __m256* const r = reinterpret_cast<__m256*>(rows);
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The lanes from `first` to `last` - 1 of eight, as a mask register's bits.
[[gnu::always_inline]] inline uint32_t laneBits(uint32_t first, uint32_t last) noexcept {
    return ((1u << last) - 1u) & ~((1u << first) - 1u);
}

// The masked moves of loadRound and storePart in AVX-512's encoding.
// AVX2's masked store is slow on some processors, which run it as a long
// sequence of simpler operations; AVX-512's are single instructions, and
// like AVX2's never touch the places their masks leave out. Like pushEight
// below, these go inline only where their callers are inline in a function
// compiled for AVX-512.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))) inline __m256
loadRoundEight(const void* ring, uint32_t at, uint32_t length) noexcept {
    const float* const from = static_cast<const float*>(ring);
    const uint32_t before = length - at;
    const uint32_t first = laneBits(0, std::min(before, lanes));
    const int64_t back = before < lanes ? int64_t(length) : 0;
    const __m256 near = _mm256_maskz_loadu_ps(static_cast<__mmask8>(first), from + at);
    return _mm256_mask_loadu_ps(near, static_cast<__mmask8>(~first), from + (int64_t(at) - back));
}

__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))) inline void
storePartEight(void* ring, int64_t offset, __m256 values, uint32_t first, uint32_t last) noexcept {
    _mm256_mask_storeu_ps(static_cast<float*>(ring) + offset, static_cast<__mmask8>(laneBits(first, last)), values);
}

// The lanes of `yes` under the mask register's `bits` and of `no` elsewhere.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))) inline __m256 blendEight(uint32_t bits, __m256 yes,
                                                                                            __m256 no) noexcept {
    return _mm256_mask_blend_ps(static_cast<__mmask8>(bits), no, yes);
}

// The lanes in which `j` is below `limit`, as a mask register's bits.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))) inline uint32_t lanesBelow(int32_t j,
                                                                                              __m256i limit) noexcept {
    return _mm256_cmpgt_epi32_mask(limit, _mm256_set1_epi32(j));
}

// Eight places of a ring of at least eight from `at` on, round its end.
// With `masks`, the moves are AVX-512's, as they are in storePart and
// storeRound.
template <bool masks>
[[gnu::always_inline]] inline F8 loadRound(const void* ring, uint32_t at, uint32_t length) noexcept {
    if constexpr (masks)
        return reinterpret_cast<F8>(loadRoundEight(ring, at, length));
    const float* const from = static_cast<const float*>(ring);
    const int32_t before = static_cast<int32_t>(length - at);
    const I8 first = I8{0, 1, 2, 3, 4, 5, 6, 7} < before;
    // Past the end, the places a ring's length before; where nothing
    // wraps, that load reads nothing, at an address inside the ring.
    const int64_t back = before < static_cast<int32_t>(lanes) ? int64_t(length) : 0;
    const __m256 near = _mm256_maskload_ps(from + at, reinterpret_cast<__m256i>(first));
    const __m256 far = _mm256_maskload_ps(from + (int64_t(at) - back), reinterpret_cast<__m256i>(~first));
    return reinterpret_cast<F8>(_mm256_or_ps(near, far));
}

// Values first to last - 1 of eight, value j at `offset` + j.
template <bool masks>
[[gnu::always_inline]] inline void storePart(void* ring, int64_t offset, F8 values, uint32_t first,
                                             uint32_t last) noexcept {
    if constexpr (masks) {
        storePartEight(ring, offset, reinterpret_cast<__m256>(values), first, last);
        return;
    }
    const I8 index = I8{0, 1, 2, 3, 4, 5, 6, 7};
    const I8 taken = (index >= static_cast<int32_t>(first)) & (index < static_cast<int32_t>(last));
    _mm256_maskstore_ps(static_cast<float*>(ring) + offset, reinterpret_cast<__m256i>(taken),
                        reinterpret_cast<__m256>(values));
}

// The first `count` of eight values into a ring from `at` on, round its
// end.
template <bool masks>
[[gnu::always_inline]] inline void storeRound(void* ring, uint32_t at, uint32_t length, uint32_t count,
                                              F8 values) noexcept {
    const uint32_t before = length - at;
    if (count == lanes && before >= lanes) {
        _mm256_storeu_ps(static_cast<float*>(ring) + at, reinterpret_cast<__m256>(values));
        return;
    }
    storePart<masks>(ring, at, values, 0, std::min(before, count));
    if (before < count)
        storePart<masks>(ring, int64_t(at) - int64_t(length), values, before, count);
}

// The intrinsics below leave the lanes that their masks would keep
// undefined, which GCC takes for uninitialized where they go inline; with
// no mask, nothing keeps them.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// RunningWindow::push in eight lanes at once, in AVX-512's registers, where
// the whole of it fits eight 64-bit lanes: the conversion truncates to 64
// bits exactly as the scalar instruction does, and answers the same
// lowest int64 out of its range; a slot keeps the low 32 bits; and the
// products and sums wrap as the scalar ones do. So no lane ever needs the
// scalar steps. The sums are eight int64 at 64 bytes; the lanes under
// `active` take the push. Answers what the slots take.
//
// These take AVX-512's encoding, which the functions that call them lack:
// they cannot be forced inline there, and go inline only once those are
// inline in a function compiled for it.
template <bool full>
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))) inline __m256i
pushEight(int64_t* sum, int64_t* squares, __m256 x, __m256i old, uint32_t active) noexcept {
    const __m512i v = _mm512_cvttpd_epi64(_mm512_mul_pd(_mm512_cvtps_pd(x), _mm512_set1_pd(RunningWindow::fullScale)));
    const __m512i was = _mm512_cvtepi32_epi64(old);
    const __m512i gained = _mm512_sub_epi64(v, was);
    // A slot's value fits 32 bits, and the narrower product takes it.
    const __m512i gainedSquares = _mm512_sub_epi64(_mm512_mullo_epi64(v, v), _mm512_mul_epi32(was, was));
    const __m512i sums = _mm512_load_si512(sum);
    const __m512i squareSums = _mm512_load_si512(squares);
    if constexpr (full) {
        _mm512_store_si512(sum, _mm512_add_epi64(sums, gained));
        _mm512_store_si512(squares, _mm512_add_epi64(squareSums, gainedSquares));
    } else {
        const __mmask8 taken = static_cast<__mmask8>(active);
        _mm512_store_si512(sum, _mm512_mask_add_epi64(sums, taken, sums, gained));
        _mm512_store_si512(squares, _mm512_mask_add_epi64(squareSums, taken, squareSums, gainedSquares));
    }
    return _mm512_cvtepi64_epi32(v);
}

// RunningWindow::mean of eight lanes: the conversion of a sum rounds as
// the scalar one does, at any size.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))) inline __m256
meanEight(const int64_t* sum, const float* inverse) noexcept {
    const __m512d sums = _mm512_cvtepi64_pd(_mm512_load_si512(sum));
    const __m512d inverses = _mm512_cvtps_pd(_mm256_loadu_ps(inverse));
    return _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_div_pd(sums, _mm512_set1_pd(RunningWindow::fullScale)), inverses));
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

// Eight running windows of the lanes, pushed together.
struct Resonator::WideWindow {
    int32_t* slots[lanes];
    float inverse[lanes];
    // Two registers of four lanes each, or with `oneRegister`, all eight
    // in one of AVX-512's.
    alignas(64) Q4 sum[2] = {};
    alignas(64) Q4 squares[2] = {};
    // Set once a sum may have left the range in which the quick
    // conversion to double is exact; AVX-512's conversion needs no such
    // care.
    bool wide = false;

    void begin(uint32_t lane, RunningWindow& window) noexcept {
        slots[lane] = window.ring_.get();
        inverse[lane] = window.inverse_;
        sum[lane / 4][lane % 4] = window.sum_;
        squares[lane / 4][lane % 4] = window.sumSquares_;
        checkRange();
    }

    void checkRange() noexcept {
        const int64_t limit = int64_t(1) << 50;
        for (uint32_t i = 0; i < lanes; ++i)
            wide = wide || sum[i / 4][i % 4] >= limit || sum[i / 4][i % 4] <= -limit;
    }

    void end(uint32_t lane, RunningWindow& window) const noexcept {
        window.sum_ = sum[lane / 4][lane % 4];
        window.sumSquares_ = squares[lane / 4][lane % 4];
    }

    template <bool full, bool oneRegister>
    [[gnu::always_inline]] void push(const uint32_t* slot, F8 x, uint32_t active, I8 activeMask) noexcept {
        const I8 old = I8{slots[0][slot[0]], slots[1][slot[1]], slots[2][slot[2]], slots[3][slot[3]],
                          slots[4][slot[4]], slots[5][slot[5]], slots[6][slot[6]], slots[7][slot[7]]};
        const I8 v = add<full, oneRegister>(old, x, active, activeMask);
        if (active == (1u << lanes) - 1u) {
            for (uint32_t i = 0; i < lanes; ++i)
                slots[i][slot[i]] = v[i];
        } else {
            for (uint32_t i = 0; i < lanes; ++i) {
                if (active & (1u << i))
                    slots[i][slot[i]] = v[i];
            }
        }
    }

    // The sums' part of a push over slots that held `old`: answers what
    // the slots take. With `full`, every lane pushes; with `oneRegister`,
    // the sums take AVX-512's registers.
    template <bool full, bool oneRegister>
    [[gnu::always_inline]] I8 add(I8 old, F8 x, uint32_t active, I8 activeMask) noexcept {
        if constexpr (oneRegister) {
            return reinterpret_cast<I8>(
                pushEight<full>(reinterpret_cast<int64_t*>(sum), reinterpret_cast<int64_t*>(squares),
                                reinterpret_cast<__m256>(x), reinterpret_cast<__m256i>(old), active));
        }
        const __m256 values = reinterpret_cast<__m256>(x);
        const D4 low = reinterpret_cast<D4>(_mm256_cvtps_pd(_mm256_castps256_ps128(values))) * RunningWindow::fullScale;
        const D4 high =
            reinterpret_cast<D4>(_mm256_cvtps_pd(_mm256_extractf128_ps(values, 1))) * RunningWindow::fullScale;
        const I8 v = reinterpret_cast<I8>(_mm256_set_m128i(_mm256_cvttpd_epi32(reinterpret_cast<__m256d>(high)),
                                                           _mm256_cvttpd_epi32(reinterpret_cast<__m256d>(low))));
        // The conversion answers the lowest int32 for anything out of its
        // range: those steps take the scalar arithmetic.
        const I8 outside = v == INT32_MIN;
        if (_mm256_movemask_ps(reinterpret_cast<__m256>(outside)) & active)
            return addEach(old, x, active);

        const Q4 vLow = widenLow(v);
        const Q4 vHigh = widenHigh(v);
        const Q4 oldLow = widenLow(old);
        const Q4 oldHigh = widenHigh(old);
        if constexpr (full) {
            sum[0] += vLow - oldLow;
            sum[1] += vHigh - oldHigh;
            squares[0] += squared(vLow) - squared(oldLow);
            squares[1] += squared(vHigh) - squared(oldHigh);
        } else {
            const Q4 maskLow = widenLow(activeMask);
            const Q4 maskHigh = widenHigh(activeMask);
            sum[0] += (vLow - oldLow) & maskLow;
            sum[1] += (vHigh - oldHigh) & maskHigh;
            squares[0] += (squared(vLow) - squared(oldLow)) & maskLow;
            squares[1] += (squared(vHigh) - squared(oldHigh)) & maskHigh;
        }
        return v;
    }

    // RunningWindow::push, lane by lane.
    I8 addEach(I8 old, F8 x, uint32_t active) noexcept {
        I8 stored = old;
        for (uint32_t i = 0; i < lanes; ++i) {
            if (!(active & (1u << i)))
                continue;
            const int64_t was = old[i];
            const int64_t v = static_cast<int64_t>(static_cast<double>(x[i]) * RunningWindow::fullScale);
            stored[i] = static_cast<int32_t>(v);
            sum[i / 4][i % 4] = RunningWindow::wrappingAdd(sum[i / 4][i % 4], RunningWindow::wrappingSub(v, was));
            squares[i / 4][i % 4] = RunningWindow::wrappingAdd(
                squares[i / 4][i % 4],
                RunningWindow::wrappingSub(RunningWindow::wrappingMul(v, v), RunningWindow::wrappingMul(was, was)));
        }
        wide = true;
        return stored;
    }

    // RunningWindow::mean of each lane.
    template <bool oneRegister> [[gnu::always_inline]] F8 mean() const noexcept {
        if constexpr (oneRegister)
            return reinterpret_cast<F8>(meanEight(reinterpret_cast<const int64_t*>(sum), inverse));
        D4 low;
        D4 high;
        if (!wide) {
            // Adding an integer below 2^51 to the bits of 1.5 * 2^52 makes
            // the double 1.5 * 2^52 + the integer, exactly.
            const int64_t magic = 0x4338000000000000;
            const double offset = 6755399441055744.0;
            low = reinterpret_cast<D4>(sum[0] + magic) - offset;
            high = reinterpret_cast<D4>(sum[1] + magic) - offset;
        } else {
            for (uint32_t i = 0; i < 4; ++i) {
                low[i] = static_cast<double>(sum[0][i]);
                high[i] = static_cast<double>(sum[1][i]);
            }
        }
        const D4 inverseLow = reinterpret_cast<D4>(_mm256_cvtps_pd(_mm_loadu_ps(inverse)));
        const D4 inverseHigh = reinterpret_cast<D4>(_mm256_cvtps_pd(_mm_loadu_ps(inverse + 4)));
        low = low / RunningWindow::fullScale * inverseLow;
        high = high / RunningWindow::fullScale * inverseHigh;
        return reinterpret_cast<F8>(_mm256_set_m128(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(high)),
                                                    _mm256_cvtpd_ps(reinterpret_cast<__m256d>(low))));
    }
};

// The tracking lanes' states in the lanes of registers. A group smaller
// than eight fills its spare lanes with copies of the first, which run
// beside it through the same operations on the same values: what they
// write lands where the first's does, with the same values, or nowhere.
// So every lane runs until the block's end, and the steps need no masks.
struct Resonator::TrackingGroup {
    TrackingLane lane[lanes];
    uint32_t size;
    float* outputRing[lanes];
    float* filteredRing[lanes];
    float* inputRing[lanes];
    // Each lane's indices, stepped in the lanes of registers and read one
    // by one where a lane reaches its own rings.
    alignas(32) uint32_t ring[lanes];
    alignas(32) uint32_t P[lanes];
    alignas(32) uint32_t position[lanes];
    alignas(32) uint32_t l[lanes];
    alignas(32) uint32_t slot[lanes];
    alignas(32) uint32_t cursor[lanes];
    alignas(32) uint32_t historyIndex[lanes];
    // The lanes that hold a resonator; only these finish laps.
    I8 present;
    I8 steps;
    I8 owed;
    WideWindow outputWindow;
    WideWindow errorWindow;

    // The chain members that step once per sample wait for a pass over
    // all of the group's chains, which fills the lanes with members of
    // several resonators: each lane's input and output, a row per step.
    static constexpr uint32_t rowCapacity = 128;
    static constexpr uint32_t deferredCapacity = 64;
    alignas(32) float inputRows[rowCapacity][lanes];
    alignas(32) float outputRows[rowCapacity][lanes];
    uint32_t rows = 0;
    // Each lane's rows since the last pass.
    I8 filled = {};
    Resonator* deferred[deferredCapacity];
    uint32_t deferredColumn[deferredCapacity];
    uint32_t deferredCount = 0;
    UnitGroup* chains = nullptr;

    F8 f, s, fb, stepRate, top, bottom, trackGain, period;
    F8 k, g, phase, highpass, lastInput, previousF;
    // The filtered ring one step before l, which the last step read at its
    // own l: no step writes there in between.
    F8 filteredBefore;
    F8 inputPower, inputSlopePower, outputPower, outputSlopePower, rawPower, errorPower;
    // The low-pass and the newest four samples of its history.
    F8 one, two, y0, y1, y2, y3;

    // Eight steps of a lane read eight consecutive places of each ring and
    // window, written a period or more before, and write eight consecutive
    // places: a batch of steps reads and writes them a row of eight per
    // lane, turned across the lanes, instead of one place at a time. Only
    // where every period is at least eight steps.
    bool batches = true;
    // Step j of a batch reads row j and writes row j: the rings at l, the
    // windows' slots, and what the rings and slots take.
    F8 ringOutput[lanes], ringFiltered[lanes];
    I8 outputSlots[lanes], errorSlots[lanes];
    F8 newOutput[lanes], newFiltered[lanes], newInput[lanes];
    I8 newOutputSlots[lanes], newErrorSlots[lanes];
    alignas(32) uint32_t batchPosition[lanes];
    alignas(32) uint32_t batchSlot[lanes];
    I8 batchSteps;
    // The lanes whose position came round to 0 in the batch.
    uint32_t batchWraps = 0;
    // The lanes whose eight places lie before the ends of their rings and
    // windows.
    uint32_t batchWhole = 0;

    void begin(Resonator* const* group, uint32_t count, const float* input, uint32_t samples) noexcept {
        size = count;
        for (uint32_t i = 0; i < size; ++i) {
            lane[i].begin(*group[i], input, samples);
            defer(i);
        }
        for (uint32_t i = 0; i < lanes; ++i) {
            const TrackingLane& from = lane[i < size ? i : 0];
            Resonator& r = *from.r;
            outputRing[i] = from.outputRing;
            filteredRing[i] = from.filteredRing;
            inputRing[i] = from.inputRing;
            ring[i] = from.ring;
            P[i] = from.P;
            position[i] = from.position;
            l[i] = from.l;
            cursor[i] = from.cursor;
            present[i] = i < size ? -1 : 0;
            steps[i] = 0;
            owed[i] = static_cast<int32_t>(from.owed);
            historyIndex[i] = r.historyIndex_;
            outputWindow.begin(i, r.outputWindow_);
            errorWindow.begin(i, r.errorWindow_);

            f[i] = from.f;
            s[i] = from.s;
            fb[i] = from.fb;
            stepRate[i] = from.stepRate;
            top[i] = from.top;
            bottom[i] = from.bottom;
            trackGain[i] = r.trackGain;
            period[i] = static_cast<float>(from.P);
            k[i] = from.k;
            g[i] = from.g;
            phase[i] = from.phase;
            highpass[i] = from.highpass;
            lastInput[i] = from.lastInput;
            previousF[i] = from.previousF;
            inputPower[i] = from.inputPower;
            inputSlopePower[i] = from.inputSlopePower;
            outputPower[i] = from.outputPower;
            outputSlopePower[i] = from.outputSlopePower;
            rawPower[i] = from.rawPower;
            errorPower[i] = from.errorPower;
            filteredBefore[i] = from.filteredRing[from.l == 0 ? from.ring - 1 : from.l - 1];
            one[i] = r.lowpass1_;
            two[i] = r.lowpass2_;
            const uint32_t h = r.historyIndex_;
            y0[i] = r.history_[(h - 4) & 15];
            y1[i] = r.history_[(h - 3) & 15];
            y2[i] = r.history_[(h - 2) & 15];
            y3[i] = r.history_[(h - 1) & 15];
            batches = batches && from.P >= lanes;
        }
        beginChains();
    }

    // The batches' loads and stores go into the steps' loop, and so take
    // the encoding it is compiled for; with `oneRegister`, AVX-512's, whose
    // masked moves they take round the rings' ends.
    template <bool oneRegister> [[gnu::always_inline]] void loadBatch() noexcept {
        batchSteps = steps;
        batchWraps = 0;
        const I8 positionV = load(position);
        const I8 periodV = load(P);
        const I8 slotV = positionV - (periodV & ~(periodV > positionV));
        store(batchPosition, positionV);
        store(batchSlot, slotV);
        // Where a lane's slot is far enough from the end of its window, its
        // rings' places are far enough from theirs too.
        batchWhole = bits(~(slotV > periodV - static_cast<int32_t>(lanes)));
        for (uint32_t i = 0; i < lanes; ++i) {
            const uint32_t at = batchSlot[i];
            if (batchWhole & (1u << i)) {
                ringOutput[i] = *reinterpret_cast<const F8u*>(outputRing[i] + l[i]);
                ringFiltered[i] = *reinterpret_cast<const F8u*>(filteredRing[i] + l[i]);
                outputSlots[i] = *reinterpret_cast<const I8u*>(outputWindow.slots[i] + at);
                errorSlots[i] = *reinterpret_cast<const I8u*>(errorWindow.slots[i] + at);
                continue;
            }
            ringOutput[i] = loadRound<oneRegister>(outputRing[i], l[i], ring[i]);
            ringFiltered[i] = loadRound<oneRegister>(filteredRing[i], l[i], ring[i]);
            outputSlots[i] = reinterpret_cast<I8>(loadRound<oneRegister>(outputWindow.slots[i], at, P[i]));
            errorSlots[i] = reinterpret_cast<I8>(loadRound<oneRegister>(errorWindow.slots[i], at, P[i]));
        }
        transpose(ringOutput);
        transpose(ringFiltered);
        transpose(reinterpret_cast<F8*>(outputSlots));
        transpose(reinterpret_cast<F8*>(errorSlots));
    }

    // Each lane's steps of the batch, and then the chains of the lanes that
    // finished their rings in it, which read them.
    template <bool oneRegister> [[gnu::always_inline]] void storeBatch() noexcept {
        transpose(newOutput);
        transpose(newFiltered);
        transpose(newInput);
        transpose(reinterpret_cast<F8*>(newOutputSlots));
        transpose(reinterpret_cast<F8*>(newErrorSlots));
        const I8 taken = steps - batchSteps;
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t count = static_cast<uint32_t>(taken[i]);
            if (count == lanes && (batchWhole & (1u << i))) {
                const uint32_t at = batchPosition[i];
                *reinterpret_cast<F8u*>(outputRing[i] + at) = newOutput[i];
                *reinterpret_cast<F8u*>(filteredRing[i] + at) = newFiltered[i];
                *reinterpret_cast<F8u*>(inputRing[i] + at) = newInput[i];
                *reinterpret_cast<I8u*>(outputWindow.slots[i] + batchSlot[i]) = newOutputSlots[i];
                *reinterpret_cast<I8u*>(errorWindow.slots[i] + batchSlot[i]) = newErrorSlots[i];
                // The last step may end a lap.
                if (batchWraps & (1u << i)) {
                    TrackingLane& alone = lane[i];
                    alone.runChains(alone.ring);
                    alone.segmentStart = 0;
                }
                continue;
            }
            if (count == 0)
                continue;
            storeRound<oneRegister>(outputWindow.slots[i], batchSlot[i], P[i], count,
                                    reinterpret_cast<F8>(newOutputSlots[i]));
            storeRound<oneRegister>(errorWindow.slots[i], batchSlot[i], P[i], count,
                                    reinterpret_cast<F8>(newErrorSlots[i]));
            if (!(batchWraps & (1u << i))) {
                storeRound<oneRegister>(outputRing[i], batchPosition[i], ring[i], count, newOutput[i]);
                storeRound<oneRegister>(filteredRing[i], batchPosition[i], ring[i], count, newFiltered[i]);
                storeRound<oneRegister>(inputRing[i], batchPosition[i], ring[i], count, newInput[i]);
                continue;
            }

            // The chains read a whole lap, which the steps after it begin
            // to overwrite.
            const uint32_t lap = ring[i] - batchPosition[i];
            for (uint32_t part = 0; part < 2; ++part) {
                const int64_t at = int64_t(batchPosition[i]) - (part == 0 ? 0 : int64_t(ring[i]));
                const uint32_t first = part == 0 ? 0 : lap;
                const uint32_t last = part == 0 ? lap : count;
                storePart<oneRegister>(outputRing[i], at, newOutput[i], first, last);
                storePart<oneRegister>(filteredRing[i], at, newFiltered[i], first, last);
                storePart<oneRegister>(inputRing[i], at, newInput[i], first, last);
                if (part == 0) {
                    TrackingLane& alone = lane[i];
                    alone.runChains(alone.ring);
                    alone.segmentStart = 0;
                }
            }
        }
    }

    void checkRange() noexcept {
        outputWindow.checkRange();
        errorWindow.checkRange();
    }

    // A resonator whose members do not all fit keeps stepping them at its
    // own pace. Its members are taken in one walk of its chains: each is an
    // object of its own, reached only through the one before, so a walk
    // waits on each in turn, and a second walk to count them first cost as
    // much again.
    void defer(uint32_t column) noexcept {
        const Resonator& r = *lane[column].r;
        uint32_t count = deferredCount;
        bool others = false;
        for (Resonator* chain : {r.undertones_.get(), r.overtones_.get()}) {
            for (Resonator* member = chain; member; member = member->next_.get()) {
                if (!member->stepsByUnits()) {
                    others = true;
                    continue;
                }
                // Those taken so far stay unmarked, and the count where it
                // was.
                if (count == deferredCapacity)
                    return;
                deferred[count] = member;
                deferredColumn[count] = column;
                ++count;
            }
        }
        // With every member in the group's pass, the resonator's own pass at
        // the end of each lap would only walk its chains to find nothing.
        lane[column].chained = others;
        for (uint32_t i = deferredCount; i < count; ++i)
            deferred[i]->deferred_ = true;
        deferredCount = count;
    }

    // Steps all of a call's tracking resonators through the block, in as
    // many groups as they fill; with `oneRegister`, the windows' sums take
    // AVX-512's registers. Declared here, where its options are AVX2's: a
    // template takes them from its first declaration, not from its
    // definition.
    template <bool oneRegister>
    [[gnu::always_inline]] static uint32_t runBlock(Resonator* const* group, uint32_t size, const float* input,
                                                    uint32_t count) noexcept;

    // The deferred members' states, from the group's begin to its end.
    void beginChains() noexcept;
    void flushChains() noexcept;
    void endChains() noexcept;

    [[gnu::always_inline]] static I8 load(const uint32_t* from) noexcept {
        return reinterpret_cast<I8>(_mm256_load_si256(reinterpret_cast<const __m256i*>(from)));
    }
    [[gnu::always_inline]] static void store(uint32_t* to, I8 values) noexcept {
        _mm256_store_si256(reinterpret_cast<__m256i*>(to), reinterpret_cast<__m256i>(values));
    }

    // The lanes still running: a block's length and a cursor both stay
    // far below 2^31.
    [[gnu::always_inline]] I8 runningMask(uint32_t samples) const noexcept {
        return load(cursor) < static_cast<int32_t>(samples);
    }
    [[gnu::always_inline]] static uint32_t bits(I8 mask) noexcept {
        return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
    }

    // The value a lane takes under its mask; where every lane runs, no
    // blend is needed to keep any.
    template <bool full> [[gnu::always_inline]] static F8 keep(I8 mask, F8 yes, F8 no) noexcept {
        return full ? yes : select(mask, yes, no);
    }

    // The value a lane takes under its mask, whose bits are `bits`. With
    // `oneRegister`, a mask register takes the blend, and the compiler
    // folds it into the operation before it where it can.
    template <bool oneRegister>
    [[gnu::always_inline]] static F8 choose(I8 mask, uint32_t bits, F8 yes, F8 no) noexcept {
        if constexpr (oneRegister)
            return reinterpret_cast<F8>(blendEight(bits, reinterpret_cast<__m256>(yes), reinterpret_cast<__m256>(no)));
        return select(mask, yes, no);
    }

    // A step of the running lanes of N groups, all eight of each if `full`;
    // within a batch, its step j. Each statement runs for every group in
    // turn: a group's step waits on its own last one all along, and the
    // other groups' operations, close by in the stream, fill those waits
    // where a whole step of one group would not fit the processor's window.
    // Every group given has a running lane. With `oneRegister`, the
    // windows' sums take AVX-512's registers.
    template <uint32_t N, bool batched, bool full, bool oneRegister>
    [[gnu::always_inline]] static void step(TrackingGroup* const* groups, const I8* activeMask, const float* input,
                                            uint32_t samples, uint32_t j) noexcept {
        uint32_t active[N];
        F8 I[N], D[N], previousD[N], E[N], F[N], e[N];
        I8 positionV[N], n[N], taken[N];
#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            active[m] = bits(activeMask[m]);
            I[m] = catmullRomWide(a.y0, a.y1, a.y2, a.y3, a.phase);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            previousD[m] = a.highpass;
            D[m] = a.f * (a.highpass + I[m] - a.lastInput);
            a.lastInput = keep<full>(activeMask[m], I[m], a.lastInput);
            a.highpass = keep<full>(activeMask[m], D[m], a.highpass);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            E[m] = batched ? a.ringOutput[j] : gather(a.outputRing, a.l);
            F[m] = E[m] + (D[m] - E[m]) * a.fb;
            if constexpr (batched) {
                a.newOutput[j] = F[m];
                a.newFiltered[j] = D[m];
                a.newInput[j] = I[m];
            } else {
                scatter(a.outputRing, a.position, F[m], active[m]);
                scatter(a.filteredRing, a.position, D[m], active[m]);
                scatter(a.inputRing, a.position, I[m], active[m]);
            }
            *reinterpret_cast<F8*>(a.inputRows[a.rows]) = I[m];
            *reinterpret_cast<F8*>(a.outputRows[a.rows]) = F[m];
            a.filled -= activeMask[m];
            ++a.rows;
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            const I8 mask = activeMask[m];
            const F8 s = a.s;
            const F8 dD = D[m] - previousD[m];
            const F8 dF = F[m] - a.previousF;
            a.outputPower = keep<full>(mask, a.outputPower + s * (F[m] * F[m] - a.outputPower), a.outputPower);
            a.inputPower = keep<full>(mask, a.inputPower + s * (D[m] * D[m] - a.inputPower), a.inputPower);
            a.inputSlopePower =
                keep<full>(mask, a.inputSlopePower + s * (dD * dD - a.inputSlopePower), a.inputSlopePower);
            a.outputSlopePower =
                keep<full>(mask, a.outputSlopePower + s * (dF * dF - a.outputSlopePower), a.outputSlopePower);
            a.rawPower = keep<full>(mask, a.rawPower + s * (I[m] * I[m] - a.rawPower), a.rawPower);
            a.errorPower =
                keep<full>(mask, a.errorPower + s * ((I[m] - E[m]) * (I[m] - E[m]) - a.errorPower), a.errorPower);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            positionV[m] = load(a.position);
            if constexpr (batched) {
                a.newOutputSlots[j] =
                    a.outputWindow.template add<full, oneRegister>(a.outputSlots[j], F[m], active[m], activeMask[m]);
            } else {
                const I8 periodV = load(a.P);
                store(a.slot, positionV[m] - (periodV & ~(periodV > positionV[m])));
                a.outputWindow.template push<full, oneRegister>(a.slot, F[m], active[m], activeMask[m]);
            }
            a.previousF = keep<full>(activeMask[m], F[m], a.previousF);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            const F8 q = fastInvSqrtWide(a.inputSlopePower * a.inputPower + 1e-20f);
            const F8 filteredAtL = batched ? a.ringFiltered[j] : gather(a.filteredRing, a.l);
            e[m] = 0.5f * (D[m] + previousD[m]) * (filteredAtL - a.filteredBefore) * a.k * q;
            a.filteredBefore = keep<full>(activeMask[m], filteredAtL, a.filteredBefore);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            if constexpr (batched)
                a.newErrorSlots[j] =
                    a.errorWindow.template add<full, oneRegister>(a.errorSlots[j], e[m], active[m], activeMask[m]);
            else
                a.errorWindow.template push<full, oneRegister>(a.slot, e[m], active[m], activeMask[m]);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            const I8 mask = activeMask[m];
            F8 next = a.k - a.errorWindow.template mean<oneRegister>() * a.trackGain / a.period;
            next =
                reinterpret_cast<F8>(_mm256_max_ps(reinterpret_cast<__m256>(a.bottom), reinterpret_cast<__m256>(next)));
            next = reinterpret_cast<F8>(_mm256_min_ps(reinterpret_cast<__m256>(a.top), reinterpret_cast<__m256>(next)));
            a.k = keep<full>(mask, next, a.k);

            const F8 X = a.phase + a.k * a.stepRate;
            n[m] = reinterpret_cast<I8>(_mm256_cvttps_epi32(reinterpret_cast<__m256>(X)));
            a.phase = keep<full>(mask, X - __builtin_convertvector(n[m], F8), a.phase);
            a.g = keep<full>(mask, 1.0f / (1.0f + a.k * a.stepRate / brisk::TWO_PI), a.g);

            // A step's count is below 2^31, and so are the samples left.
            const I8 left = static_cast<int32_t>(samples) - load(a.cursor);
            taken[m] = reinterpret_cast<I8>(
                           _mm256_min_epi32(reinterpret_cast<__m256i>(n[m]), reinterpret_cast<__m256i>(left))) &
                       mask;
        }
        feed<N, oneRegister>(groups, input, samples, taken);

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            const I8 mask = activeMask[m];
            store(a.cursor, load(a.cursor) + taken[m]);
            a.owed = full ? n[m] - taken[m] : (mask & (n[m] - taken[m])) | (~mask & a.owed);
            a.steps -= mask;
            const I8 ringV = load(a.ring);
            const I8 nextL = load(a.l) - mask;
            store(a.l, nextL & ~(nextL == ringV));
            const I8 nextPosition = positionV[m] - mask;
            const I8 wrapped = nextPosition == ringV;
            store(a.position, nextPosition & ~wrapped);
            if constexpr (batched) {
                a.batchWraps |= bits(wrapped);
            } else {
                for (uint32_t wraps = bits(wrapped & a.present); wraps != 0; wraps &= wraps - 1) {
                    TrackingLane& alone = a.lane[std::countr_zero(wraps)];
                    alone.runChains(alone.ring);
                    alone.segmentStart = 0;
                }
            }
        }
    }

    // Step j of a batch of N groups that each have a running lane, all
    // eight lanes of each if `full`.
    template <uint32_t N, bool oneRegister>
    [[gnu::always_inline]] static void stepBatch(TrackingGroup* const* groups, const I8* activeMask, bool full,
                                                 const float* input, uint32_t samples, uint32_t j) noexcept {
        if (full)
            step<N, true, true, oneRegister>(groups, activeMask, input, samples, j);
        else
            step<N, true, false, oneRegister>(groups, activeMask, input, samples, j);
    }

    // Each lane's low-pass over the samples its step takes, in N groups.
    // Nearly every step takes a sample in some lane: the first pass runs
    // whatever the step takes, and where no lane takes one, it changes
    // nothing. A running lane's cursor is inside the block. The passes go
    // on while a lane still takes a sample, which the pass's own masks
    // answer without first finding the most any lane takes. With
    // `oneRegister`, those masks are AVX-512's mask registers, which the
    // two low-passes' blends fold into their last operations.
    template <uint32_t N, bool oneRegister>
    [[gnu::always_inline]] static void feed(TrackingGroup* const* groups, const float* input, uint32_t samples,
                                            const I8* taken) noexcept {
        uint32_t j = 0;
        uint32_t going;
        do {
            going = 0;
#pragma GCC unroll 4
            for (uint32_t m = 0; m < N; ++m) {
                TrackingGroup& a = *groups[m];
                F8 x;
                for (uint32_t i = 0; i < lanes; ++i)
                    x[i] = input[std::min(a.cursor[i] + j, samples - 1)];
                const I8 counts = static_cast<int32_t>(j) < taken[m];
                const uint32_t countBits =
                    oneRegister ? lanesBelow(static_cast<int32_t>(j), reinterpret_cast<__m256i>(taken[m])) : 0u;
                const F8 nextOne = a.one + a.g * (x - a.one);
                const F8 nextTwo = a.two + a.g * (nextOne - a.two);
                a.one = choose<oneRegister>(counts, countBits, nextOne, a.one);
                a.two = choose<oneRegister>(counts, countBits, nextTwo, a.two);
                a.y0 = choose<oneRegister>(counts, countBits, a.y1, a.y0);
                a.y1 = choose<oneRegister>(counts, countBits, a.y2, a.y1);
                a.y2 = choose<oneRegister>(counts, countBits, a.y3, a.y2);
                a.y3 = choose<oneRegister>(counts, countBits, nextTwo, a.y3);
                going |= oneRegister ? lanesBelow(static_cast<int32_t>(j + 1), reinterpret_cast<__m256i>(taken[m]))
                                     : bits(static_cast<int32_t>(j + 1) < taken[m]);
            }
            ++j;
        } while (going != 0);
#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m)
            store(groups[m]->historyIndex, load(groups[m]->historyIndex) + taken[m]);
    }

    uint32_t end() noexcept {
        flushChains();
        endChains();
        uint32_t taken = 0;
        for (uint32_t i = 0; i < size; ++i) {
            TrackingLane& alone = lane[i];
            Resonator& r = *alone.r;
            alone.steps = static_cast<uint32_t>(steps[i]);
            alone.owed = static_cast<uint32_t>(owed[i]);
            alone.position = position[i];
            alone.k = k[i];
            alone.phase = phase[i];
            alone.highpass = highpass[i];
            alone.lastInput = lastInput[i];
            alone.inputPower = inputPower[i];
            alone.inputSlopePower = inputSlopePower[i];
            alone.outputPower = outputPower[i];
            alone.outputSlopePower = outputSlopePower[i];
            alone.rawPower = rawPower[i];
            alone.errorPower = errorPower[i];
            outputWindow.end(i, r.outputWindow_);
            errorWindow.end(i, r.errorWindow_);
            r.lowpass1_ = one[i];
            r.lowpass2_ = two[i];
            const uint32_t h = historyIndex[i] & 15;
            r.history_[(h - 4) & 15] = y0[i];
            r.history_[(h - 3) & 15] = y1[i];
            r.history_[(h - 2) & 15] = y2[i];
            r.history_[(h - 1) & 15] = y3[i];
            r.historyIndex_ = h;
            alone.end();
            taken += alone.steps;
        }
        for (uint32_t i = 0; i < deferredCount; ++i)
            deferred[i]->deferred_ = false;
        return taken;
    }
};

END_AVX2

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

    // The three input samples before the next block, which an
    // interpolating member would read.
    void end(const float* input, uint32_t count, uint32_t owed) noexcept {
        r->position_ = position;
        r->highpass_ = highpass;
        r->lastInput_ = lastInput;
        r->outputPower_ = outputPower;
        r->errorPower_ = errorPower;
        r->carry_ = static_cast<int32_t>(owed);

        float* const history = r->history_;
        auto sample = [&](int64_t offset) { return offset >= 0 ? input[offset] : history[3 + offset]; };
        const int64_t last = count;
        const float kept[3] = {sample(last - 3), sample(last - 2), sample(last - 1)};
        std::copy(kept, kept + 3, history);
    }
};

BEGIN_AVX2

namespace {

const I8 laneIndex = {0, 1, 2, 3, 4, 5, 6, 7};

[[gnu::always_inline]] inline F8 permute(F8 values, I8 from) noexcept {
    return reinterpret_cast<F8>(
        _mm256_permutevar8x32_ps(reinterpret_cast<__m256>(values), reinterpret_cast<__m256i>(from)));
}

// The first `count` of eight values, 1 to 8; the lanes after them repeat
// the last, and nothing past them is read.
[[gnu::always_inline]] inline F8 loadUpTo(const float* from, uint32_t count) noexcept {
    if (count == lanes)
        return *reinterpret_cast<const F8u*>(from);
    const uint32_t last = count - 1;
    return F8{from[0],
              from[std::min(1u, last)],
              from[std::min(2u, last)],
              from[std::min(3u, last)],
              from[std::min(4u, last)],
              from[std::min(5u, last)],
              from[std::min(6u, last)],
              from[std::min(7u, last)]};
}

// Eight rows of eight into eight columns, all at 32 bytes.
[[gnu::always_inline]] inline void transpose8(const float* rows, uint32_t rowStride, float* columns,
                                              uint32_t columnStride) noexcept {
    const __m256 r0 = _mm256_load_ps(rows);
    const __m256 r1 = _mm256_load_ps(rows + rowStride);
    const __m256 r2 = _mm256_load_ps(rows + 2 * rowStride);
    const __m256 r3 = _mm256_load_ps(rows + 3 * rowStride);
    const __m256 r4 = _mm256_load_ps(rows + 4 * rowStride);
    const __m256 r5 = _mm256_load_ps(rows + 5 * rowStride);
    const __m256 r6 = _mm256_load_ps(rows + 6 * rowStride);
    const __m256 r7 = _mm256_load_ps(rows + 7 * rowStride);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 t4 = _mm256_unpacklo_ps(r4, r5);
    const __m256 t5 = _mm256_unpackhi_ps(r4, r5);
    const __m256 t6 = _mm256_unpacklo_ps(r6, r7);
    const __m256 t7 = _mm256_unpackhi_ps(r6, r7);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    _mm256_store_ps(columns, _mm256_permute2f128_ps(u0, u4, 0x20));
    _mm256_store_ps(columns + columnStride, _mm256_permute2f128_ps(u1, u5, 0x20));
    _mm256_store_ps(columns + 2 * columnStride, _mm256_permute2f128_ps(u2, u6, 0x20));
    _mm256_store_ps(columns + 3 * columnStride, _mm256_permute2f128_ps(u3, u7, 0x20));
    _mm256_store_ps(columns + 4 * columnStride, _mm256_permute2f128_ps(u0, u4, 0x31));
    _mm256_store_ps(columns + 5 * columnStride, _mm256_permute2f128_ps(u1, u5, 0x31));
    _mm256_store_ps(columns + 6 * columnStride, _mm256_permute2f128_ps(u2, u6, 0x31));
    _mm256_store_ps(columns + 7 * columnStride, _mm256_permute2f128_ps(u3, u7, 0x31));
}

// Eight values of a ring of at least eight from index b on, round its end
// where they reach it: its first and last eight, rotated into place, so
// that nothing outside the ring is read.
[[gnu::always_inline]] inline F8 ringLoad(const float* ring, uint32_t length, uint32_t b) noexcept {
    if (b + lanes <= length)
        return *reinterpret_cast<const F8u*>(ring + b);
    const int32_t before = static_cast<int32_t>(length - b);
    const F8 head = *reinterpret_cast<const F8u*>(ring);
    const F8 tail = *reinterpret_cast<const F8u*>(ring + length - lanes);
    const I8 fromTail = laneIndex >= static_cast<int32_t>(lanes) - before;
    return permute(select(fromTail, tail, head), (laneIndex - before) & 7);
}

// Writes the lanes under `valid` to a ring of at least eight from index b
// on, round its end, and leaves the rest of the ring as it was. The head
// is written before the tail is read: where they overlap, in rings under
// sixteen, no write is lost.
[[gnu::always_inline]] inline void ringStore(float* ring, uint32_t length, uint32_t b, F8 values, I8 valid) noexcept {
    if (b + lanes <= length) {
        F8u* const at = reinterpret_cast<F8u*>(ring + b);
        *at = select(valid, values, *at);
        return;
    }
    const int32_t before = static_cast<int32_t>(length - b);
    const I8 to = (laneIndex + before) & 7;
    const F8 rotated = permute(values, to);
    const I8 rotatedValid = reinterpret_cast<I8>(permute(reinterpret_cast<F8>(valid), to));
    const I8 inTail = laneIndex >= static_cast<int32_t>(lanes) - before;
    F8u* const head = reinterpret_cast<F8u*>(ring);
    *head = select(rotatedValid & ~inTail, rotated, *head);
    F8u* const tail = reinterpret_cast<F8u*>(ring + length - lanes);
    *tail = select(rotatedValid & inTail, rotated, *tail);
}

// The fixed point of a running window's samples, or INT32_MIN in a lane
// out of its range.
[[gnu::always_inline]] inline I8 fixedPoint(F8 x) noexcept {
    const __m256 values = reinterpret_cast<__m256>(x);
    const D4 low = reinterpret_cast<D4>(_mm256_cvtps_pd(_mm256_castps256_ps128(values))) * RunningWindow::fullScale;
    const D4 high = reinterpret_cast<D4>(_mm256_cvtps_pd(_mm256_extractf128_ps(values, 1))) * RunningWindow::fullScale;
    return reinterpret_cast<I8>(_mm256_set_m128i(_mm256_cvttpd_epi32(reinterpret_cast<__m256d>(high)),
                                                 _mm256_cvttpd_epi32(reinterpret_cast<__m256d>(low))));
}

} // namespace

// Chain members that take one input sample per step, in three passes over
// pieces of the block. The high-pass and the power followers each wait on
// their own last step, so they run with the members in the lanes of the
// vector units; the comb and the rings, whose steps wait on nothing closer
// than a period, run eight steps of one member at a time. Each value still
// comes from the same float operations in the same order as one step alone.
//
// Step t of lane m reads its input and reference at t * stride + column[m]:
// the members of one resonator read its rings, those of several read the
// rows in which a tracking group kept its lanes' steps. The states stay
// here from begin to end, through any number of runs: a tracking group's
// members run each time its rows fill, and go back to their resonators
// when its block ends.
struct Resonator::UnitGroup {
    // Long enough that each member's comb takes its state in and out
    // seldom, and short enough that a piece's rows stay in the first-level
    // cache.
    static constexpr uint32_t piece = 64;
    // Registers of lanes: the members of a whole tracking group at once,
    // whose steps fill each other's waits.
    static constexpr uint32_t registers = 8;
    static constexpr uint32_t width = registers * lanes;

    // A piece's rows and columns, which groups that do not run at the same
    // time share.
    struct Scratch {
        // The filtered input, a row of lanes per step, which the comb
        // overwrites register by register with the output.
        alignas(32) float rows[piece][width];
        // One register's members' filtered input and then output, a row
        // per member.
        alignas(32) float columns[lanes][piece];
        // A tracking group's lanes' input, a row per lane, which all the
        // members of a lane read.
        alignas(32) float inputColumns[lanes][piece];
    };

    // Set before begin.
    Scratch* scratch;
    uint32_t size;
    uint32_t used;
    uint32_t stride;
    I8 column[registers];
    // The steps each lane takes in the run, and the fewest of a register's.
    I8 valid[registers];
    int32_t fewest[registers];
    F8 f[registers], s[registers], highpass[registers], lastInput[registers];
    F8 outputPower[registers], errorPower[registers];
    // Each member's comb: its rings, its output window, and the steps
    // before its position comes to P or to the end of its ring, where the
    // window's slot and the rings' places come round.
    struct Comb {
        Resonator* r;
        float* rings;
        int32_t* slots;
        uint32_t position;
        uint32_t l;
        uint32_t P;
        uint32_t ring;
        uint32_t room;
        float fb;
        // What the output window's sums have gained, added to them at the
        // end: in four lanes, or with AVX-512's registers, in eight.
        alignas(64) Q4 sum[2];
        alignas(64) Q4 squares[2];
    };
    Comb comb[width];

    void begin(Resonator* const* group, uint32_t count, uint32_t rowStride, const uint32_t* columns) noexcept {
        size = count;
        used = (count + lanes - 1) / lanes;
        stride = rowStride;
        for (uint32_t i = 0; i < size; ++i) {
            Resonator& r = *group[i];
            Comb& one = comb[i];
            const uint32_t P = r.period_;
            one.r = &r;
            one.rings = r.rings_.get();
            one.slots = r.outputWindow_.ring_.get();
            one.P = P;
            one.ring = r.ringLength_;
            one.position = r.position_;
            one.l = r.position_ >= P ? r.position_ - P : r.position_ + P;
            one.room = r.position_ < P ? P - r.position_ : r.ringLength_ - r.position_;
            one.fb = r.feedback;
            one.sum[0] = one.sum[1] = Q4{};
            one.squares[0] = one.squares[1] = Q4{};
            r.multiplier_ = 1.0f;
        }
        for (uint32_t i = 0; i < used * lanes; ++i) {
            const Resonator& from = *group[i < size ? i : 0];
            const uint32_t v = i / lanes;
            const uint32_t x = i % lanes;
            column[v][x] = static_cast<int32_t>(i < size ? columns[i] : 0u);
            f[v][x] = steps::highpassCoefficient(from.period_);
            s[v][x] = from.smoothing;
            highpass[v][x] = from.highpass_;
            lastInput[v][x] = from.lastInput_;
            outputPower[v][x] = from.outputPower_;
            errorPower[v][x] = from.errorPower_;
        }
    }

    // Each lane's value in a step's row: a tracking group's rows hold a
    // column per lane, a resonator's ring the one value all its members
    // read.
    template <uint32_t rowStride> [[gnu::always_inline]] static F8 fetch(const float* row, I8 columns) noexcept {
        if constexpr (rowStride == lanes)
            return permute(*reinterpret_cast<const F8*>(row), columns);
        return F8{} + row[0];
    }

    // Each lane takes the steps `steps` gives it: a tracking group's count
    // of rows in the lane of its column, or the one count of a resonator's
    // members; `longest` is the most of them.
    template <uint32_t rowStride>
    void run(const float* input, const float* reference, I8 steps, uint32_t longest) noexcept {
        if (avx512())
            runAvx512<rowStride>(input, reference, steps, longest);
        else
            runSteps<rowStride, false>(input, reference, steps, longest);
    }

    // The same steps, compiled with AVX-512's encoding on the same 256-bit
    // registers, as the tracking steps are: with thirty-two of them, the
    // high-pass and the followers run all of a group's registers side by
    // side.
    template <uint32_t rowStride>
    __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"), noinline)) void
    runAvx512(const float* input, const float* reference, I8 steps, uint32_t longest) noexcept {
        runSteps<rowStride, true>(input, reference, steps, longest);
    }

    template <uint32_t rowStride, bool wide>
    [[gnu::always_inline]] void runSteps(const float* input, const float* reference, I8 steps,
                                         uint32_t longest) noexcept {
        for (uint32_t v = 0; v < used; ++v) {
            const I8 present = laneIndex + static_cast<int32_t>(v * lanes) < static_cast<int32_t>(size);
            const I8 counts =
                rowStride == lanes ? reinterpret_cast<I8>(permute(reinterpret_cast<F8>(steps), column[v])) : steps;
            // Spare lanes run every step, so that they never hold masks on
            // the others; nothing reads what they leave.
            valid[v] = (counts & present) | ((I8{} + INT32_MAX) & ~present);
            I8 least = valid[v];
            least = reinterpret_cast<I8>(_mm256_min_epi32(
                reinterpret_cast<__m256i>(least),
                _mm256_permute2x128_si256(reinterpret_cast<__m256i>(least), reinterpret_cast<__m256i>(least), 1)));
            least = reinterpret_cast<I8>(_mm256_min_epi32(
                reinterpret_cast<__m256i>(least), _mm256_shuffle_epi32(reinterpret_cast<__m256i>(least), 0x4E)));
            least = reinterpret_cast<I8>(_mm256_min_epi32(
                reinterpret_cast<__m256i>(least), _mm256_shuffle_epi32(reinterpret_cast<__m256i>(least), 0xB1)));
            fewest[v] = least[0];
        }
        Scratch& at = *scratch;
        for (uint32_t start = 0; start < longest; start += piece) {
            const uint32_t length = std::min(longest - start, piece);
            for (uint32_t v = 0; v < used;) {
                const uint32_t n = wide ? togetherWide(used - v) : together(used - v);
                if (wide && n == 8)
                    highpassRegisters<rowStride, 8>(input, start, length, v);
                else if (wide && n == 6)
                    highpassRegisters<rowStride, 6>(input, start, length, v);
                else if (wide && n == 5)
                    highpassRegisters<rowStride, 5>(input, start, length, v);
                else if (n == 4)
                    highpassRegisters<rowStride, 4>(input, start, length, v);
                else if (n == 3)
                    highpassRegisters<rowStride, 3>(input, start, length, v);
                else if (n == 2)
                    highpassRegisters<rowStride, 2>(input, start, length, v);
                else
                    highpassRegisters<rowStride, 1>(input, start, length, v);
                v += n;
            }
            // The rows past the piece's length that the last transpose
            // reads still lie in the tracking group's rows.
            if constexpr (rowStride == lanes) {
                for (uint32_t t = 0; t < length; t += lanes)
                    transpose8(input + (start + t) * lanes, lanes, &at.inputColumns[0][t], piece);
            }
            for (uint32_t v = 0; v < used; ++v) {
                for (uint32_t t = 0; t < length; t += lanes)
                    transpose8(&at.rows[t][v * lanes], width, &at.columns[0][t], piece);
                const uint32_t members = std::min(lanes, size - v * lanes);
                for (uint32_t x = 0; x < members; ++x) {
                    const int32_t left = valid[v][x] - static_cast<int32_t>(start);
                    if (left <= 0)
                        continue;
                    const float* const from = rowStride == lanes ? at.inputColumns[column[v][x]] : input + start;
                    runComb<rowStride, wide>(comb[v * lanes + x], std::min(piece, static_cast<uint32_t>(left)), from,
                                             at.columns[x]);
                }
                for (uint32_t t = 0; t < length; t += lanes)
                    transpose8(&at.columns[0][t], piece, &at.rows[t][v * lanes], width);
            }
            for (uint32_t v = 0; v < used;) {
                const uint32_t n = wide ? togetherWide(used - v) : together(used - v);
                if (wide && n == 8)
                    followerRegisters<rowStride, 8>(reference, start, length, v);
                else if (wide && n == 6)
                    followerRegisters<rowStride, 6>(reference, start, length, v);
                else if (wide && n == 5)
                    followerRegisters<rowStride, 5>(reference, start, length, v);
                else if (n == 4)
                    followerRegisters<rowStride, 4>(reference, start, length, v);
                else if (n == 3)
                    followerRegisters<rowStride, 3>(reference, start, length, v);
                else if (n == 2)
                    followerRegisters<rowStride, 2>(reference, start, length, v);
                else
                    followerRegisters<rowStride, 1>(reference, start, length, v);
                v += n;
            }
        }
    }

    // Registers run side by side in the high-pass and the followers: each
    // step waits on the one before, and the others' steps fill that wait.
    // Up to four, and the rest in threes rather than leaving one alone.
    static uint32_t together(uint32_t left) noexcept { return left == 4 || left >= 7 ? 4u : left >= 5 ? 3u : left; }
    // The AVX-512 encoding's registers hold them all at once; seven run as
    // four and three, which spares another copy of the loops.
    static uint32_t togetherWide(uint32_t left) noexcept { return left == 7 ? 4u : left; }

    // The steps that all of registers v to v + N - 1 take, from `start`, up
    // to `count`: those need no masks.
    template <uint32_t N>
    [[gnu::always_inline]] uint32_t unmasked(uint32_t start, uint32_t count, uint32_t v) const noexcept {
        int32_t least = fewest[v];
#pragma GCC unroll 8
        for (uint32_t n = 1; n < N; ++n)
            least = std::min(least, fewest[v + n]);
        return least <= static_cast<int32_t>(start) ? 0u : std::min(count, static_cast<uint32_t>(least) - start);
    }

    template <uint32_t rowStride, uint32_t N>
    [[gnu::always_inline]] void highpassRegisters(const float* input, uint32_t start, uint32_t count,
                                                  uint32_t v) noexcept {
        float(*const rows)[width] = scratch->rows;
        F8 state[N];
        F8 last[N];
#pragma GCC unroll 8
        for (uint32_t n = 0; n < N; ++n) {
            state[n] = highpass[v + n];
            last[n] = lastInput[v + n];
        }
        const uint32_t plain = unmasked<N>(start, count, v);
        uint32_t t = 0;
        for (; t < plain; ++t) {
            const float* const row = input + (start + t) * rowStride;
#pragma GCC unroll 8
            for (uint32_t n = 0; n < N; ++n) {
                const F8 x = fetch<rowStride>(row, column[v + n]);
                const F8 next = f[v + n] * (state[n] + x - last[n]);
                last[n] = x;
                state[n] = next;
                *reinterpret_cast<F8*>(rows[t] + (v + n) * lanes) = next;
            }
        }
        for (; t < count; ++t) {
            const float* const row = input + (start + t) * rowStride;
            const I8 now = I8{} + static_cast<int32_t>(start + t);
#pragma GCC unroll 8
            for (uint32_t n = 0; n < N; ++n) {
                const I8 runs = now < valid[v + n];
                const F8 x = fetch<rowStride>(row, column[v + n]);
                const F8 next = f[v + n] * (state[n] + x - last[n]);
                last[n] = select(runs, x, last[n]);
                state[n] = select(runs, next, state[n]);
                *reinterpret_cast<F8*>(rows[t] + (v + n) * lanes) = next;
            }
        }
#pragma GCC unroll 8
        for (uint32_t n = 0; n < N; ++n) {
            highpass[v + n] = state[n];
            lastInput[v + n] = last[n];
        }
    }

    template <uint32_t rowStride, uint32_t N>
    [[gnu::always_inline]] void followerRegisters(const float* reference, uint32_t start, uint32_t count,
                                                  uint32_t v) noexcept {
        const float(*const rows)[width] = scratch->rows;
        F8 output[N];
        F8 error[N];
#pragma GCC unroll 8
        for (uint32_t n = 0; n < N; ++n) {
            output[n] = outputPower[v + n];
            error[n] = errorPower[v + n];
        }
        const uint32_t plain = unmasked<N>(start, count, v);
        uint32_t t = 0;
        for (; t < plain; ++t) {
            const float* const row = reference + (start + t) * rowStride;
#pragma GCC unroll 8
            for (uint32_t n = 0; n < N; ++n) {
                const F8 F = *reinterpret_cast<const F8*>(rows[t] + (v + n) * lanes);
                const F8 miss = fetch<rowStride>(row, column[v + n]) - F;
                output[n] = output[n] + s[v + n] * (F * F - output[n]);
                error[n] = error[n] + s[v + n] * (miss * miss - error[n]);
            }
        }
        for (; t < count; ++t) {
            const float* const row = reference + (start + t) * rowStride;
            const I8 now = I8{} + static_cast<int32_t>(start + t);
#pragma GCC unroll 8
            for (uint32_t n = 0; n < N; ++n) {
                const I8 runs = now < valid[v + n];
                const F8 F = *reinterpret_cast<const F8*>(rows[t] + (v + n) * lanes);
                const F8 miss = fetch<rowStride>(row, column[v + n]) - F;
                output[n] = select(runs, output[n] + s[v + n] * (F * F - output[n]), output[n]);
                error[n] = select(runs, error[n] + s[v + n] * (miss * miss - error[n]), error[n]);
            }
        }
#pragma GCC unroll 8
        for (uint32_t n = 0; n < N; ++n) {
            outputPower[v + n] = output[n];
            errorPower[v + n] = error[n];
        }
    }

    // Up to a piece's steps of one member's comb, rings and output window,
    // on its filtered input in `column`, which its output replaces, and its
    // input from `from`. Eight steps that stay before the point where its
    // window's slot or its rings' places come round take plain loads and
    // stores; the rest reach round the rings' ends and keep only the steps
    // taken, and a period under eight steps, whose steps read what the same
    // eight write, takes them one by one.
    // With `oneRegister`, the window's sums take AVX-512's registers.
    template <uint32_t rowStride, bool oneRegister>
    [[gnu::always_inline]] static void runComb(Comb& one, uint32_t count, const float* from, float* column) noexcept {
        float* const outputRing = one.rings;
        const uint32_t length = one.ring;
        float* const filteredRing = outputRing + length;
        float* const inputRing = filteredRing + length;
        const uint32_t P = one.P;
        const float fb = one.fb;
        int32_t* const slots = one.slots;
        uint32_t position = one.position;
        uint32_t l = one.l;
        uint32_t room = one.room;
        Q4 sum = one.sum[0];
        Q4 squares = one.squares[0];
        Q8 sumEight = *reinterpret_cast<const Q8*>(one.sum);
        Q8 squaresEight = *reinterpret_cast<const Q8*>(one.squares);
        int64_t* const sums = reinterpret_cast<int64_t*>(&sumEight);
        int64_t* const squareSums = reinterpret_cast<int64_t*>(&squaresEight);

        if (P < lanes) {
            RunningWindow& window = one.r->outputWindow_;
            for (uint32_t t = 0; t < count; ++t) {
                const float D = column[t];
                const float E = outputRing[l];
                const float F = E + (D - E) * fb;
                outputRing[position] = F;
                filteredRing[position] = D;
                inputRing[position] = from[t];
                column[t] = F;
                window.push(position, F);
                l = l + 1 == length ? 0 : l + 1;
                position = position + 1 == length ? 0 : position + 1;
            }
            one.position = position;
            one.l = l;
            return;
        }

        for (uint32_t t = 0; t < count;) {
            const uint32_t taken = std::min(lanes, count - t);
            const F8 D = *reinterpret_cast<const F8*>(column + t);
            const F8 I = rowStride == lanes ? *reinterpret_cast<const F8*>(from + t) : loadUpTo(from + t, taken);
            const uint32_t slot = position >= P ? position - P : position;
            if (taken == lanes && room >= lanes) {
                const F8 E = *reinterpret_cast<const F8u*>(outputRing + l);
                const F8 F = E + (D - E) * fb;
                *reinterpret_cast<F8u*>(outputRing + position) = F;
                *reinterpret_cast<F8u*>(filteredRing + position) = D;
                *reinterpret_cast<F8u*>(inputRing + position) = I;
                *reinterpret_cast<F8*>(column + t) = F;

                if constexpr (oneRegister) {
                    I8u* const place = reinterpret_cast<I8u*>(slots + slot);
                    *place = reinterpret_cast<I8>(pushEight<true>(sums, squareSums, reinterpret_cast<__m256>(F),
                                                                  reinterpret_cast<__m256i>(I8(*place)), ~0u));
                } else {
                    const I8 v = fixedPoint(F);
                    if (_mm256_movemask_ps(reinterpret_cast<__m256>(v == INT32_MIN)) == 0) {
                        I8u* const place = reinterpret_cast<I8u*>(slots + slot);
                        const I8 old = *place;
                        *place = v;
                        sum += widenLow(v) - widenLow(old) + widenHigh(v) - widenHigh(old);
                        squares += squared(widenLow(v)) - squared(widenLow(old)) + squared(widenHigh(v)) -
                                   squared(widenHigh(old));
                    } else {
                        for (uint32_t j = 0; j < lanes; ++j)
                            one.r->outputWindow_.push(position + j, column[t + j]);
                    }
                }
                room -= lanes;
                position += lanes;
                l += lanes;
                if (room == 0) {
                    position = position == length ? 0 : position;
                    l = l == length ? 0 : l;
                    room = P;
                }
                t += lanes;
                continue;
            }

            const I8 counts = laneIndex < static_cast<int32_t>(taken);
            const F8 E = ringLoad(outputRing, length, l);
            const F8 F = E + (D - E) * fb;
            ringStore(outputRing, length, position, F, counts);
            ringStore(filteredRing, length, position, D, counts);
            ringStore(inputRing, length, position, I, counts);
            *reinterpret_cast<F8*>(column + t) = F;

            if constexpr (oneRegister) {
                float* const window = reinterpret_cast<float*>(slots);
                const I8 old = reinterpret_cast<I8>(ringLoad(window, P, slot));
                const I8 v = reinterpret_cast<I8>(pushEight<false>(sums, squareSums, reinterpret_cast<__m256>(F),
                                                                   reinterpret_cast<__m256i>(old), (1u << taken) - 1u));
                ringStore(window, P, slot, reinterpret_cast<F8>(v), counts);
            } else {
                const I8 v = fixedPoint(F);
                if (_mm256_movemask_ps(reinterpret_cast<__m256>((v == INT32_MIN) & counts)) == 0) {
                    float* const window = reinterpret_cast<float*>(slots);
                    const I8 old = reinterpret_cast<I8>(ringLoad(window, P, slot));
                    ringStore(window, P, slot, reinterpret_cast<F8>(v), counts);
                    const Q4 low = widenLow(counts);
                    const Q4 high = widenHigh(counts);
                    sum += ((widenLow(v) - widenLow(old)) & low) + ((widenHigh(v) - widenHigh(old)) & high);
                    squares += ((squared(widenLow(v)) - squared(widenLow(old))) & low) +
                               ((squared(widenHigh(v)) - squared(widenHigh(old))) & high);
                } else {
                    for (uint32_t j = 0; j < taken; ++j)
                        one.r->outputWindow_.push(position + j, column[t + j]);
                }
            }
            position = position + taken >= length ? position + taken - length : position + taken;
            l = l + taken >= length ? l + taken - length : l + taken;
            room = position < P ? P - position : length - position;
            t += taken;
        }

        one.position = position;
        one.l = l;
        one.room = room;
        if constexpr (oneRegister) {
            *reinterpret_cast<Q8*>(one.sum) = sumEight;
            *reinterpret_cast<Q8*>(one.squares) = squaresEight;
        } else {
            one.sum[0] = sum;
            one.squares[0] = squares;
        }
    }

    // The three input samples before the next block, which an
    // interpolating member would read, as UnitLane::end keeps them, from
    // the run's input.
    void keepHistory(const float* input) noexcept {
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t v = i / lanes;
            const uint32_t x = i % lanes;
            Resonator& r = *comb[i].r;
            const int64_t steps = valid[v][x];
            // In place, first to last: a sample the history still owes
            // sits `steps` places on from where it goes, so none is
            // overwritten before it is read. Through a buffer, the three
            // stores would go on as one wider copy, which the store queue
            // cannot hand on: it waits for them to reach the cache.
            float* const history = r.history_;
            for (int64_t k = 0; k < 3; ++k) {
                const int64_t offset = steps - 3 + k;
                history[k] =
                    offset >= 0 ? input[offset * stride + static_cast<uint32_t>(column[v][x])] : history[3 + offset];
            }
        }
    }

    void end() noexcept {
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t v = i / lanes;
            const uint32_t x = i % lanes;
            Resonator& r = *comb[i].r;
            r.position_ = comb[i].position;
            r.highpass_ = highpass[v][x];
            r.lastInput_ = lastInput[v][x];
            r.outputPower_ = outputPower[v][x];
            r.errorPower_ = errorPower[v][x];
            r.carry_ = 0;
            RunningWindow& window = r.outputWindow_;
            for (uint32_t k = 0; k < lanes; ++k) {
                window.sum_ = RunningWindow::wrappingAdd(window.sum_, comb[i].sum[k / 4][k % 4]);
                window.sumSquares_ = RunningWindow::wrappingAdd(window.sumSquares_, comb[i].squares[k / 4][k % 4]);
            }
        }
    }
};

void Resonator::TrackingGroup::flushChains() noexcept {
    if (deferredCount > 0) {
        // Every row has a step of some lane.
        chains->run<lanes>(&inputRows[0][0], &outputRows[0][0], filled, rows);
        chains->keepHistory(&inputRows[0][0]);
    }
    rows = 0;
    filled = I8{};
}

void Resonator::TrackingGroup::beginChains() noexcept {
    if (deferredCount > 0)
        chains->begin(deferred, deferredCount, lanes, deferredColumn);
}

void Resonator::TrackingGroup::endChains() noexcept {
    if (deferredCount > 0)
        chains->end();
}

void Resonator::runUnitChainedWide(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                   const float* reference) noexcept {
    const uint32_t columns[lanes] = {};
    UnitGroup::Scratch scratch;
    UnitGroup wide;
    wide.scratch = &scratch;
    wide.begin(group, size, 1, columns);
    wide.run<1>(input, reference, I8{} + static_cast<int32_t>(count), count);
    wide.keepHistory(input);
    wide.end();
}

uint32_t Resonator::runTrackingWide(Resonator* const* group, uint32_t size, const float* input,
                                    uint32_t count) noexcept {
    if (avx512())
        return runTrackingAvx512(group, size, input, count);
    return TrackingGroup::runBlock<false>(group, size, input, count);
}

// The same steps, compiled with AVX-512's encoding on the same 256-bit
// registers: the compiler gets sixteen more registers for the groups'
// states, and masks in place of blends. Only the running windows' sums
// take its 512-bit registers, where a push of eight lanes is one pass of
// single instructions with no lane left to the scalar steps. The
// processor must have it, so it is chosen at run time like the rest.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))) uint32_t
Resonator::runTrackingAvx512(Resonator* const* group, uint32_t size, const float* input, uint32_t count) noexcept {
    return TrackingGroup::runBlock<true>(group, size, input, count);
}

template <bool oneRegister>
[[gnu::always_inline]] inline uint32_t Resonator::TrackingGroup::runBlock(Resonator* const* group, uint32_t size,
                                                                          const float* input, uint32_t count) noexcept {
    // Two registers' worth, or three where the resonators do not share out
    // into twos: each step waits on the one before, and the other groups'
    // steps fill that wait. The lanes are shared out evenly, so that no
    // group runs nearly empty.
    TrackingGroup groups[wideRegisters];
    // The groups' deferred chain members, which run one group at a time.
    UnitGroup chains[wideRegisters];
    UnitGroup::Scratch scratch;
    for (uint32_t i = 0; i < wideRegisters; ++i) {
        chains[i].scratch = &scratch;
        groups[i].chains = &chains[i];
    }
    // A group steps until its slowest lane has taken the block, and the
    // lanes that finish first stand idle under masks until then: lanes of
    // like pace share a group, the fastest first. Each lane's steps are its
    // own, whichever group it runs in.
    Resonator* byPace[wideRegisters * lanes];
    for (uint32_t i = 0; i < size; ++i)
        insertByPace(byPace, i, group[i]);
    const uint32_t used = std::min((size + lanes - 1) / lanes, wideRegisters);
    uint32_t begun = 0;
    for (uint32_t i = 0; i < used; ++i) {
        const uint32_t share = (size - begun + (used - i) - 1) / (used - i);
        groups[i].begin(byPace + begun, share, input, count);
        begun += share;
    }
    TrackingGroup* all[wideRegisters];
    for (uint32_t i = 0; i < wideRegisters; ++i)
        all[i] = &groups[i];
    uint32_t sinceCheck = 0;
    for (;;) {
        bool batch = true;
        for (uint32_t i = 0; i < used; ++i)
            batch = batch && groups[i].batches && groups[i].rows + lanes <= TrackingGroup::rowCapacity;
        const uint32_t length = batch ? lanes : 1u;
        if (batch) {
            for (uint32_t i = 0; i < used; ++i)
                groups[i].loadBatch<oneRegister>();
        }
        uint32_t j = 0;
        for (; j < length; ++j) {
            I8 active[wideRegisters];
            uint32_t running = 0;
            for (uint32_t i = 0; i < used; ++i) {
                active[i] = groups[i].runningMask(count);
                running |= TrackingGroup::bits(active[i]);
            }
            if (running == 0)
                break;
            // The groups of a batch step together while each has a running
            // lane, which is all but the last few steps of a block.
            uint32_t stepping = 0;
            uint32_t full = 0;
            for (uint32_t i = 0; i < used; ++i) {
                stepping += TrackingGroup::bits(active[i]) != 0 ? 1u : 0u;
                full += TrackingGroup::bits(active[i]) == (1u << lanes) - 1u ? 1u : 0u;
            }
            if (batch && stepping == used && used > 1) {
                if (used == 2)
                    TrackingGroup::stepBatch<2, oneRegister>(all, active, full == used, input, count, j);
                else
                    TrackingGroup::stepBatch<3, oneRegister>(all, active, full == used, input, count, j);
                continue;
            }
            for (uint32_t i = 0; i < used; ++i) {
                const uint32_t bits = TrackingGroup::bits(active[i]);
                if (bits == 0)
                    continue;
                if (batch)
                    TrackingGroup::stepBatch<1, oneRegister>(all + i, active + i, bits == (1u << lanes) - 1u, input,
                                                             count, j);
                else if (bits == (1u << lanes) - 1u)
                    TrackingGroup::step<1, false, true, oneRegister>(all + i, active + i, input, count, 0);
                else
                    TrackingGroup::step<1, false, false, oneRegister>(all + i, active + i, input, count, 0);
            }
        }
        for (uint32_t i = 0; i < used; ++i) {
            if (batch)
                groups[i].storeBatch<oneRegister>();
            if (groups[i].rows == TrackingGroup::rowCapacity)
                groups[i].flushChains();
        }
        if (j < length)
            break;
        // A step moves a sum by less than 2^32: checked this often, none
        // leaves the exact range unnoticed.
        sinceCheck += length;
        if (sinceCheck >= 65536) {
            for (uint32_t i = 0; i < used; ++i)
                groups[i].checkRange();
            sinceCheck = 0;
        }
    }
    uint32_t taken = 0;
    for (uint32_t i = 0; i < used; ++i)
        taken += groups[i].end();
    return taken;
}

END_AVX2
#undef BEGIN_AVX2
#undef END_AVX2

bool Resonator::stepsByUnits() const noexcept {
    return !paused && !antiAliased_ && rate == 1.0f && range <= 1.0f && carry_ == 0;
}

void Resonator::runUnitChained(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                               const float* reference) noexcept {
    if (size > 1 && vectorUnits()) {
        runUnitChainedWide(group, size, input, count, reference);
        return;
    }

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
        case Mode::Tracking: {
            Resonator* const self = this;
            return runTracking(&self, 1, input, count);
        }
        }
    }

    if (!reference) {
        warnOnce(MissingReferenceWarning, "Resonator AA is off: expecting reference...");
        reference = input;
    }
    switch (mode) {
    case Mode::Unit: {
        UnitLane lane;
        lane.begin(*this);
        const uint32_t start = static_cast<uint32_t>(carry_);
        uint32_t cursor = start;
        for (; cursor < count; ++cursor)
            lane.step(input[cursor], reference[cursor]);
        lane.end(input, count, cursor - count);
        return cursor - start;
    }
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
template <Resonator::Mode mode> uint32_t Resonator::runFiltered(const float* input, uint32_t count) noexcept {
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
            runChains(segmentStart, position - segmentStart);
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

    const int64_t end = count;
    const float last[3] = {sample(end - 3), sample(end - 2), sample(end - 1)};
    std::copy(last, last + 3, history_);
    return steps;
}

void Resonator::runChains(uint32_t segmentStart, uint32_t steps) noexcept {
    const float* const input = inputRing() + segmentStart;
    const float* const reference = outputRing() + segmentStart;
    Resonator* group[sideBySide];
    uint32_t size = 0;
    for (Resonator* chain : {undertones_.get(), overtones_.get()}) {
        for (Resonator* member = chain; member; member = member->next_.get()) {
            if (member->deferred_)
                continue;
            if (!member->stepsByUnits()) {
                member->process(input, steps, reference);
                continue;
            }
            group[size++] = member;
            if (size == sideBySide) {
                runUnitChained(group, size, input, steps, reference);
                size = 0;
            }
        }
    }
    if (size > 0)
        runUnitChained(group, size, input, steps, reference);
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
