#pragma once
// The formulas of a resonator's step, each written once. The plain steps
// take them in float, one resonator at a time; the vector units' steps take
// them in eight lanes of floats, one resonator a lane. Both run the same
// operations in the same order, so that their states end alike to the last
// bit, which holds only while every product and sum keeps its own rounding:
// the build compiles these sources with -ffp-contract=off and checks that
// nothing fused a multiply and an add (src/cochlite/CMakeLists.txt).
//
// Always inline: each instruction set's source compiles its own copy into
// its steps, and leaves none for the linker to share with the others.

#include "brisk/core/numbers.h"

#include <cstdint>

namespace cochlite::steps {

// The integers as wide as a float, or as a vector's lanes of floats.
template <class T> struct Bits;
template <> struct Bits<float> {
    using Signed = int32_t;
    using Unsigned = uint32_t;
};

// The DC blocker's corner sits at a quarter of the resonator's frequency.
inline constexpr float highpassRC = 1.0f / (brisk::TWO_PI * 0.25f);

// The DC blocker's coefficient in a resonator of `period` steps.
[[gnu::always_inline]] inline float highpassCoefficient(uint32_t period) noexcept {
    return highpassRC / (highpassRC + 1.0f / static_cast<float>(period));
}

// Catmull-Rom between y1 at t = 0 and y2 at t = 1.
template <class T> [[gnu::always_inline]] inline T interpolate(T y0, T y1, T y2, T y3, T t) noexcept {
    const T c1 = 0.5f * (y2 - y0);
    const T c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const T c3 = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
    return y1 + t * (c1 + t * (c2 + t * c3));
}

// The DC blocker's output for the input x, its last input being `last` and
// its last output `state`.
template <class T> [[gnu::always_inline]] inline T highpass(T f, T state, T x, T last) noexcept {
    return f * (state + x - last);
}

// The comb's output: an exponential average of the filtered input D and the
// output E one period earlier. The vector units give eight steps of one
// resonator one feedback.
template <class T, class C> [[gnu::always_inline]] inline T comb(T E, T D, C feedback) noexcept {
    return E + (D - E) * feedback;
}

// A step of an exponential average: the low-pass stages, and the energy
// followers, which average squares.
template <class T> [[gnu::always_inline]] inline T average(T state, T coefficient, T x) noexcept {
    return state + coefficient * (x - state);
}

// 1/sqrt(x): brisk::FastInvSqrt's bit trick and Newton step.
template <class T> [[gnu::always_inline]] inline T reciprocalRoot(T x) noexcept {
    using Signed = typename Bits<T>::Signed;
    using Unsigned = typename Bits<T>::Unsigned;
    const Signed i = __builtin_bit_cast(Signed, x);
    // Unsigned, so that a negative x wraps instead of overflowing.
    const T y = __builtin_bit_cast(T, 0x5F375A86u - __builtin_bit_cast(Unsigned, i >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

// The tracking error of a step with the filtered input D after previousD:
// the correlation of the input with the slope of the filtered input one
// period earlier, `slopeBefore`, normalised by the input's power and slope
// power. Its sign says whether the period is too short or too long.
template <class T>
[[gnu::always_inline]] inline T trackingError(T D, T previousD, T slopeBefore, T k, T inputPower,
                                              T inputSlopePower) noexcept {
    const T q = reciprocalRoot(inputSlopePower * inputPower + 1e-20f);
    return 0.5f * (D + previousD) * slopeBefore * k * q;
}

// The tracking multiplier k after a step, moved against the mean of the
// tracking errors and held between `bottom` and `top`.
template <class T> [[gnu::always_inline]] inline T track(T k, T meanError, T gain, T period, T bottom, T top) noexcept {
    T next = k - meanError * gain / period;
    next = next < bottom ? bottom : next;
    return top < next ? top : next;
}

// Where a step of k times `rate` samples from `phase` ends: its whole
// samples are consumed, and what is left is the next step's phase.
template <class T> [[gnu::always_inline]] inline T reach(T phase, T k, T rate) noexcept {
    return phase + k * rate;
}

// The anti-aliasing low-pass for steps of k times `rate` samples: two
// one-pole stages with their corner at one cycle per step.
template <class T> [[gnu::always_inline]] inline T lowpassCoefficient(T k, T rate) noexcept {
    return 1.0f / (1.0f + k * rate / brisk::TWO_PI);
}

} // namespace cochlite::steps
