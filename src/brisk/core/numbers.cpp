#include "brisk/core/numbers.h"

namespace brisk {

float FastInvSqrt(float x) {
    const int32_t i = std::bit_cast<int32_t>(x);
    // Unsigned, so that a negative x wraps instead of overflowing.
    const float y = std::bit_cast<float>(0x5F375A86u - static_cast<uint32_t>(i >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

} // namespace brisk
