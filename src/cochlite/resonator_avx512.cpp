// The vector units' steps in AVX-512's encoding, on the same 256-bit
// registers as AVX2's: the compiler gets sixteen more registers for the
// groups' states, and masks in place of blends. Only the running windows'
// sums take its 512-bit registers, where a push of eight lanes is one pass
// of single instructions with no lane left to the scalar steps. This source
// alone is compiled for it (src/cochlite/CMakeLists.txt), and the choice of
// path calls it only where the processor has it.

#include "cochlite/resonator_tracking.h"
#include "cochlite/resonator_vector.h"

#include <immintrin.h>

#include <cstdint>

namespace cochlite::avx512 {

using namespace simd;

namespace {

// Eight lanes of sums, which only AVX-512's registers hold whole.
typedef int64_t Q8 __attribute__((vector_size(64)));

// The intrinsics below leave the lanes that their masks would keep
// undefined, which GCC takes for uninitialized where they go inline; with
// no mask, nothing keeps them.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// RunningWindow::push in eight lanes at once, where the whole of it fits
// eight 64-bit lanes: the conversion truncates to 64 bits exactly as the
// scalar instruction does, and answers the same lowest int64 out of its
// range; a slot keeps the low 32 bits; and the products and sums wrap as
// the scalar ones do. So no lane ever needs the scalar steps. The sums are
// eight int64 at 64 bytes; the lanes under `active` take the push. Answers
// what the slots take.
template <bool full>
[[gnu::always_inline]] inline __m256i pushEight(int64_t* sum, int64_t* squares, __m256 x, __m256i old,
                                                uint32_t active) noexcept {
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
[[gnu::always_inline]] inline __m256 meanEight(const int64_t* sum, const float* inverse) noexcept {
    const __m512d sums = _mm512_cvtepi64_pd(_mm512_load_si512(sum));
    const __m512d inverses = _mm512_cvtps_pd(_mm256_loadu_ps(inverse));
    return _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_div_pd(sums, _mm512_set1_pd(RunningWindow::fullScale)), inverses));
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

struct Isa {
    // The low-pass passes' masks are a mask register's bits, whose blends
    // fold into the operations before them.
    using Mask = uint32_t;
    static Mask below(int32_t j, I8 limit) noexcept {
        return _mm256_cmpgt_epi32_mask(reinterpret_cast<__m256i>(limit), _mm256_set1_epi32(j));
    }
    static uint32_t bits(Mask mask) noexcept { return mask; }
    static F8 choose(Mask mask, F8 yes, F8 no) noexcept {
        return reinterpret_cast<F8>(_mm256_mask_blend_ps(static_cast<__mmask8>(mask), reinterpret_cast<__m256>(no),
                                                         reinterpret_cast<__m256>(yes)));
    }

    // Thirty-two registers: the chain lanes' passes run all of a group's
    // registers side by side.
    static constexpr bool manyRegisters = true;

    // Eight lanes' running window sums, in one register.
    struct WindowSums {
        alignas(64) int64_t sum[lanes] = {};
        alignas(64) int64_t squares[lanes] = {};

        void begin(uint32_t lane, int64_t sumOfLane, int64_t squaresOfLane) noexcept {
            sum[lane] = sumOfLane;
            squares[lane] = squaresOfLane;
        }
        int64_t sumOf(uint32_t lane) const noexcept { return sum[lane]; }
        int64_t squaresOf(uint32_t lane) const noexcept { return squares[lane]; }
        // Every sum converts exactly, at any size.
        void checkRange() noexcept {}

        template <bool full> [[gnu::always_inline]] I8 add(I8 old, F8 x, uint32_t active, I8) noexcept {
            return reinterpret_cast<I8>(
                pushEight<full>(sum, squares, reinterpret_cast<__m256>(x), reinterpret_cast<__m256i>(old), active));
        }

        [[gnu::always_inline]] F8 mean(const float* inverse) const noexcept {
            return reinterpret_cast<F8>(meanEight(sum, inverse));
        }
    };

    // The sums one output window gains from eight steps at a time, in eight
    // lanes.
    struct CombSums {
        Q8 sum;
        Q8 squares;

        CombSums(const U4* sums, const U4* squareSums) noexcept
            : sum(*reinterpret_cast<const Q8*>(sums)), squares(*reinterpret_cast<const Q8*>(squareSums)) {}
        void end(U4* sums, U4* squareSums) const noexcept {
            *reinterpret_cast<Q8*>(sums) = sum;
            *reinterpret_cast<Q8*>(squareSums) = squares;
        }

        int64_t* sums() noexcept { return reinterpret_cast<int64_t*>(&sum); }
        int64_t* squareSums() noexcept { return reinterpret_cast<int64_t*>(&squares); }

        // Eight outputs into the slots from `place` on.
        [[gnu::always_inline]] bool push(float* place, F8 F) noexcept {
            I8u* const slots = reinterpret_cast<I8u*>(place);
            *slots = reinterpret_cast<I8>(pushEight<true>(sums(), squareSums(), reinterpret_cast<__m256>(F),
                                                          reinterpret_cast<__m256i>(I8(*slots)), ~0u));
            return true;
        }

        // The first `taken` of eight outputs into a window of P slots from
        // `slot` on, round its end.
        [[gnu::always_inline]] bool pushRound(float* window, uint32_t P, uint32_t slot, F8 F, uint32_t taken) noexcept {
            const I8 old = reinterpret_cast<I8>(loadRound(window, P, slot));
            const I8 v = reinterpret_cast<I8>(pushEight<false>(sums(), squareSums(), reinterpret_cast<__m256>(F),
                                                               reinterpret_cast<__m256i>(old), (1u << taken) - 1u));
            storeRound(window, P, slot, reinterpret_cast<F8>(v), 0, taken);
            return true;
        }
    };
};

// Constant, so that no code of this source runs before the choice of path
// calls it.
constinit const simd::Entries entries = {&VectorSteps<Isa>::runTracking, &VectorSteps<Isa>::runUnitChained,
                                         sizeof(VectorSteps<Isa>::Room)};

} // namespace cochlite::avx512
