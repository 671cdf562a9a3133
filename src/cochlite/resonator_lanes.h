#pragma once
// What the vector units' steps are made of: resonators' states in the eight
// lanes of 256-bit registers, and the helpers that every instruction set's
// steps share. The steps (resonator_tracking.h, resonator_chains.h) are
// templates over an instruction set's own primitives, its Isa, which
// resonator_avx2.cpp and resonator_avx512.cpp each give in a namespace of
// their own, and each compiles with its own options: every function of the
// steps is named after its Isa, and the helpers here are always inline, so
// that the linker never meets a copy compiled for one set where another
// calls it. Included only by those two sources.

#include "cochlite/resonator.h"
#include "cochlite/resonator_scalar.h"
#include "cochlite/resonator_steps.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

namespace cochlite {

namespace simd {

typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));
// Four lanes of running sums, which wrap round as RunningWindow's do.
typedef uint64_t U4 __attribute__((vector_size(32)));
typedef double D4 __attribute__((vector_size(32)));
// The same, at any alignment.
typedef float F8u __attribute__((vector_size(32), aligned(4), may_alias));
typedef int32_t I8u __attribute__((vector_size(32), aligned(4), may_alias));

constexpr uint32_t lanes = 8;
constexpr uint32_t allLanes = (1u << lanes) - 1u;
constexpr I8 laneIndex = {0, 1, 2, 3, 4, 5, 6, 7};

[[gnu::always_inline]] inline F8 select(I8 mask, F8 yes, F8 no) noexcept {
    return reinterpret_cast<F8>(
        _mm256_blendv_ps(reinterpret_cast<__m256>(no), reinterpret_cast<__m256>(yes), reinterpret_cast<__m256>(mask)));
}

[[gnu::always_inline]] inline uint32_t bits(I8 mask) noexcept {
    return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
}

[[gnu::always_inline]] inline I8 load(const uint32_t* from) noexcept {
    return reinterpret_cast<I8>(_mm256_load_si256(reinterpret_cast<const __m256i*>(from)));
}

[[gnu::always_inline]] inline void store(uint32_t* to, I8 values) noexcept {
    _mm256_store_si256(reinterpret_cast<__m256i*>(to), reinterpret_cast<__m256i>(values));
}

[[gnu::always_inline]] inline F8 permute(F8 values, I8 from) noexcept {
    return reinterpret_cast<F8>(
        _mm256_permutevar8x32_ps(reinterpret_cast<__m256>(values), reinterpret_cast<__m256i>(from)));
}

// Lane i from base[i][index[i]].
[[gnu::always_inline]] inline F8 gather(float* const* base, const uint32_t* index) noexcept {
    return F8{base[0][index[0]], base[1][index[1]], base[2][index[2]], base[3][index[3]],
              base[4][index[4]], base[5][index[5]], base[6][index[6]], base[7][index[7]]};
}

[[gnu::always_inline]] inline I8 gather(int32_t* const* base, const uint32_t* index) noexcept {
    return I8{base[0][index[0]], base[1][index[1]], base[2][index[2]], base[3][index[3]],
              base[4][index[4]], base[5][index[5]], base[6][index[6]], base[7][index[7]]};
}

// Lane i to base[i][index[i]], for the lanes under `active`.
template <class Base, class Values>
[[gnu::always_inline]] inline void scatter(Base* const* base, const uint32_t* index, Values values,
                                           uint32_t active) noexcept {
    // Only the last steps of a block leave lanes out.
    if (active == allLanes) {
        for (uint32_t i = 0; i < lanes; ++i)
            base[i][index[i]] = values[i];
        return;
    }
    for (uint32_t i = 0; i < lanes; ++i) {
        if (active & (1u << i))
            base[i][index[i]] = values[i];
    }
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

// Eight rows of eight in registers: row i becomes column i.
[[gnu::always_inline]] inline void transpose(__m256& r0, __m256& r1, __m256& r2, __m256& r3, __m256& r4, __m256& r5,
                                             __m256& r6, __m256& r7) noexcept {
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
    r0 = _mm256_permute2f128_ps(u0, u4, 0x20);
    r1 = _mm256_permute2f128_ps(u1, u5, 0x20);
    r2 = _mm256_permute2f128_ps(u2, u6, 0x20);
    r3 = _mm256_permute2f128_ps(u3, u7, 0x20);
    r4 = _mm256_permute2f128_ps(u0, u4, 0x31);
    r5 = _mm256_permute2f128_ps(u1, u5, 0x31);
    r6 = _mm256_permute2f128_ps(u2, u6, 0x31);
    r7 = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The same over an array of eight rows.
[[gnu::always_inline]] inline void transpose(F8* rows) noexcept {
    __m256* const r = reinterpret_cast<__m256*>(rows);
    transpose(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
}

// The same from rows `rowStride` floats apart into columns `columnStride`
// apart, all at 32 bytes.
[[gnu::always_inline]] inline void transpose(const float* rows, uint32_t rowStride, float* columns,
                                             uint32_t columnStride) noexcept {
    __m256 r0 = _mm256_load_ps(rows);
    __m256 r1 = _mm256_load_ps(rows + rowStride);
    __m256 r2 = _mm256_load_ps(rows + 2 * rowStride);
    __m256 r3 = _mm256_load_ps(rows + 3 * rowStride);
    __m256 r4 = _mm256_load_ps(rows + 4 * rowStride);
    __m256 r5 = _mm256_load_ps(rows + 5 * rowStride);
    __m256 r6 = _mm256_load_ps(rows + 6 * rowStride);
    __m256 r7 = _mm256_load_ps(rows + 7 * rowStride);
    transpose(r0, r1, r2, r3, r4, r5, r6, r7);
    _mm256_store_ps(columns, r0);
    _mm256_store_ps(columns + columnStride, r1);
    _mm256_store_ps(columns + 2 * columnStride, r2);
    _mm256_store_ps(columns + 3 * columnStride, r3);
    _mm256_store_ps(columns + 4 * columnStride, r4);
    _mm256_store_ps(columns + 5 * columnStride, r5);
    _mm256_store_ps(columns + 6 * columnStride, r6);
    _mm256_store_ps(columns + 7 * columnStride, r7);
}

// The fewest of eight.
[[gnu::always_inline]] inline int32_t least(I8 values) noexcept {
    __m256i v = reinterpret_cast<__m256i>(values);
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
    return reinterpret_cast<I8>(v)[0];
}

// Eight places of a ring of at least eight from `at` on, round its end:
// there, the eight are its last eight and its first eight, which a
// rotation of the lanes lines up, so that nothing outside the ring is read.
// (AVX2's masked moves would reach round in two, but its masked store runs
// as a long sequence of simpler operations on some processors.)
[[gnu::always_inline]] inline F8 loadRound(const float* ring, uint32_t length, uint32_t at) noexcept {
    if (at + lanes <= length)
        return *reinterpret_cast<const F8u*>(ring + at);
    const int32_t before = static_cast<int32_t>(length - at);
    const F8 head = *reinterpret_cast<const F8u*>(ring);
    const F8 tail = *reinterpret_cast<const F8u*>(ring + length - lanes);
    const I8 fromTail = laneIndex >= static_cast<int32_t>(lanes) - before;
    return permute(select(fromTail, tail, head), (laneIndex - before) & 7);
}

// Values `first` to `last` - 1 of eight into a ring of at least eight,
// value j at `at` + j, round its end; the places of the others keep what
// they held. The head is written before the tail is read: where they
// overlap, in rings under sixteen, no write is lost.
[[gnu::always_inline]] inline void storeRound(float* ring, uint32_t length, uint32_t at, F8 values, uint32_t first,
                                              uint32_t last) noexcept {
    if (at + lanes <= length) {
        F8u* const place = reinterpret_cast<F8u*>(ring + at);
        if (first == 0 && last == lanes) {
            *place = values;
            return;
        }
        const I8 valid = (laneIndex >= static_cast<int32_t>(first)) & (laneIndex < static_cast<int32_t>(last));
        *place = select(valid, values, *place);
        return;
    }
    const I8 valid = (laneIndex >= static_cast<int32_t>(first)) & (laneIndex < static_cast<int32_t>(last));
    const int32_t before = static_cast<int32_t>(length - at);
    const I8 to = (laneIndex + before) & 7;
    const F8 rotated = permute(values, to);
    const I8 rotatedValid = reinterpret_cast<I8>(permute(reinterpret_cast<F8>(valid), to));
    const I8 inTail = laneIndex >= static_cast<int32_t>(lanes) - before;
    F8u* const head = reinterpret_cast<F8u*>(ring);
    *head = select(rotatedValid & ~inTail, rotated, *head);
    F8u* const tail = reinterpret_cast<F8u*>(ring + length - lanes);
    *tail = select(rotatedValid & inTail, rotated, *tail);
}

// The vector units' steps over the instruction set Isa, which gives:
// - Mask, below(j, limit) (the lanes in which j < limit), bits(mask) and
//   choose(mask, yes, no), for the low-pass passes;
// - WindowSums, the sums of eight lanes' running windows, and CombSums, the
//   sums of one window that takes eight steps at a time;
// - manyRegisters: whether the chain lanes' passes may run up to eight
//   registers side by side.
template <class Isa> struct VectorSteps {
    struct WideWindow;
    struct TrackingGroup;
    struct UnitGroup;
    struct Scratch;
    // What the steps hold, in a workspace.
    struct Room;

    // Answers the steps taken by all of the group.
    static uint32_t runTracking(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                Resonator::Workspace& workspace) noexcept;
    static void runUnitChained(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                               const float* reference, Resonator::Workspace& workspace) noexcept;
    static Room& roomOf(Resonator::Workspace& workspace) noexcept { return *static_cast<Room*>(workspace.room_); }
};

} // namespace simd

template <> struct steps::Bits<simd::F8> {
    using Signed = simd::I8;
    using Unsigned = simd::U8;
};

} // namespace cochlite
