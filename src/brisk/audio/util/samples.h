#pragma once
// Float results go back to samples by truncation toward zero. The conversion
// saturates to the int32 range and takes NaN to 0, since an out-of-range
// float-to-int conversion is undefined.

#include <cstdint>

namespace brisk {

inline int32_t toSample(float x) noexcept {
    if (!(x > -2147483648.0f))
        return x != x ? 0 : INT32_MIN;
    if (x >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(x);
}

} // namespace brisk
