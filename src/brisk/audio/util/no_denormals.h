#pragma once
// Real-time float work runs with flush-to-zero and denormals-are-zero: a
// decaying state that reaches a subnormal value would otherwise cost
// microcode time on every step, for as long as the state keeps decaying.
// Results are defined in this mode.

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

namespace brisk {

// Any thread, audio side included: sets both modes on the calling thread
// while it lives and puts the caller's whole MXCSR back when it goes out of
// scope. Never allocates, locks or waits; scopes nest.
class NoDenormals {
public:
    static constexpr uint32_t modes = _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON;

    NoDenormals() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | modes); }
    ~NoDenormals() { _mm_setcsr(saved_); }
    NoDenormals(const NoDenormals&) = delete;
    NoDenormals& operator=(const NoDenormals&) = delete;

    // Whether the calling thread runs with both modes set.
    static bool active() noexcept { return (_mm_getcsr() & modes) == modes; }

private:
    uint32_t saved_;
};

} // namespace brisk
