#pragma once
// The vector units' steps as the choice of path calls them: the entry points
// of each instruction set's source, resonator_avx2.cpp and
// resonator_avx512.cpp, which are compiled with options of their own. Call
// one only where the processor has its instructions.

#include "cochlite/resonator.h"

#include <cstdint>

namespace cochlite {

namespace avx2 {
// Answers the steps taken by all of the group.
uint32_t runTracking(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                     Resonator::Workspace& workspace) noexcept;
void runUnitChained(Resonator* const* group, uint32_t size, const float* input, uint32_t count, const float* reference,
                    Resonator::Workspace& workspace) noexcept;
// The room in a workspace that these take, at 64 bytes.
extern const uint32_t roomBytes;
} // namespace avx2

namespace avx512 {
uint32_t runTracking(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                     Resonator::Workspace& workspace) noexcept;
void runUnitChained(Resonator* const* group, uint32_t size, const float* input, uint32_t count, const float* reference,
                    Resonator::Workspace& workspace) noexcept;
extern const uint32_t roomBytes;
} // namespace avx512

} // namespace cochlite
