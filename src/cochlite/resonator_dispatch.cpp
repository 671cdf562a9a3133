// The choice of path: the plain steps, or the vector units' in AVX2's or
// AVX-512's encoding, where the processor has them and the caller allows
// them. Every path leaves the same states.

#include "cochlite/resonator.h"
#include "cochlite/resonator_vector.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace cochlite {

namespace {

bool hasAvx2() noexcept {
    return __builtin_cpu_supports("avx2");
}

bool hasAvx512() noexcept {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
}

std::atomic<bool>& vectorUnitsFlag() noexcept {
    static std::atomic<bool> flag{hasAvx2()};
    return flag;
}

std::atomic<bool>& avx512Flag() noexcept {
    static std::atomic<bool> flag{hasAvx512()};
    return flag;
}

const simd::Entries& vectorSteps() noexcept {
    return Resonator::avx512() ? avx512::entries : avx2::entries;
}

} // namespace

void Resonator::useVectorUnits(bool use) noexcept {
    vectorUnitsFlag().store(use && hasAvx2(), std::memory_order_relaxed);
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

Resonator::Workspace::Workspace() {
    uint32_t bytes = 0;
    if (hasAvx2())
        bytes = avx2::entries.roomBytes;
    if (hasAvx512())
        bytes = std::max(bytes, avx512::entries.roomBytes);
    if (bytes > 0)
        room_ = ::operator new (bytes, std::align_val_t{64});
}

Resonator::Workspace::~Workspace() {
    if (room_)
        ::operator delete (room_, std::align_val_t{64});
}

uint32_t Resonator::runTracking(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                Workspace* workspace) noexcept {
    // The lanes take the samples left as signed 32-bit integers, and read a
    // ring one step behind where a period of 1 has just written.
    bool fits = count <= static_cast<uint32_t>(INT32_MAX);
    for (uint32_t i = 0; i < size; ++i)
        fits = fits && group[i]->period_ > 1;
    if (size > 1 && fits && vectorUnits() && workspace && workspace->room_)
        return vectorSteps().runTracking(group, size, input, count, *workspace);

    // A group of the vector units' size that they turned down takes the
    // plain steps in eights.
    if (size > sideBySide)
        return runTracking(group, sideBySide, input, count, workspace) +
               runTracking(group + sideBySide, size - sideBySide, input, count, workspace);
    return runTrackingPlain(group, size, input, count, workspace);
}

void Resonator::runUnitChained(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                               const float* reference, Workspace* workspace) noexcept {
    if (size > 1 && vectorUnits() && workspace && workspace->room_) {
        vectorSteps().runUnitChained(group, size, input, count, reference, *workspace);
        return;
    }
    runUnitChainedPlain(group, size, input, count, reference);
}

} // namespace cochlite
