#pragma once
// The vector units' steps as the choice of path calls them: each instruction
// set's source (resonator_avx2.cpp, resonator_avx512.cpp), compiled with
// options of its own, gives its entry points in a table. Call through one
// only where the processor has its instructions.

#include "cochlite/resonator.h"

#include <cstdint>

namespace cochlite {

namespace simd {

struct Entries {
    // Answers the steps taken by all of the group.
    uint32_t (*runTracking)(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                            Resonator::Workspace& workspace) noexcept;
    void (*runUnitChained)(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                           const float* reference, Resonator::Workspace& workspace) noexcept;
    // The room in a workspace that they take, at 64 bytes.
    uint32_t roomBytes;
};

} // namespace simd

namespace avx2 {
extern const simd::Entries entries;
} // namespace avx2

namespace avx512 {
extern const simd::Entries entries;
} // namespace avx512

} // namespace cochlite
