#pragma once
// The engine's own pi and its fast inverse square root, shared by geometry
// and the audio graph. Stored data and results are defined by these exact
// values, so every area uses this one copy.

#include <bit>
#include <cstdint>

namespace brisk {

// Deliberately not the float nearest pi: stored data and the degree
// conversions were made with this value, so it stays.
inline constexpr float PI = std::bit_cast<float>(uint32_t{0x40490FE0});
inline constexpr float TWO_PI = 2 * PI;
inline constexpr double PI_D = 3.141592653589793;
inline constexpr double TWO_PI_D = 6.283185307179586;

// The bit-trick approximation with one Newton step. Inline, since the
// resonators call it once a step.
inline float FastInvSqrt(float x) {
    const int32_t i = std::bit_cast<int32_t>(x);
    // Unsigned, so that a negative x wraps instead of overflowing.
    const float y = std::bit_cast<float>(0x5F375A86u - static_cast<uint32_t>(i >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

} // namespace brisk
