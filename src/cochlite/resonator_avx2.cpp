// The vector units' steps in AVX2's encoding. The baseline x86-64 lacks it:
// this source alone is compiled for it (src/cochlite/CMakeLists.txt), and
// the choice of path calls it only where the processor has it.

#include "cochlite/resonator_tracking.h"
#include "cochlite/resonator_vector.h"

#include <immintrin.h>

#include <cstdint>

namespace cochlite::avx2 {

using namespace simd;

namespace {

[[gnu::always_inline]] inline U4 widenLow(I8 v) noexcept {
    return reinterpret_cast<U4>(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(reinterpret_cast<__m256i>(v))));
}

[[gnu::always_inline]] inline U4 widenHigh(I8 v) noexcept {
    return reinterpret_cast<U4>(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(reinterpret_cast<__m256i>(v), 1)));
}

// The product of the low 32 bits of each lane with themselves, signed.
[[gnu::always_inline]] inline U4 squared(U4 v) noexcept {
    return reinterpret_cast<U4>(_mm256_mul_epi32(reinterpret_cast<__m256i>(v), reinterpret_cast<__m256i>(v)));
}

// A running window's fixed point of each lane, through a double as
// RunningWindow::push converts it, or the lowest int32 in a lane out of the
// range of 32 bits, which the sums here do not take.
[[gnu::always_inline]] inline I8 fixedPoint(F8 x) noexcept {
    const __m256 values = reinterpret_cast<__m256>(x);
    const D4 low = reinterpret_cast<D4>(_mm256_cvtps_pd(_mm256_castps256_ps128(values))) * RunningWindow::fullScale;
    const D4 high = reinterpret_cast<D4>(_mm256_cvtps_pd(_mm256_extractf128_ps(values, 1))) * RunningWindow::fullScale;
    return reinterpret_cast<I8>(_mm256_set_m128i(_mm256_cvttpd_epi32(reinterpret_cast<__m256d>(high)),
                                                 _mm256_cvttpd_epi32(reinterpret_cast<__m256d>(low))));
}

} // namespace

struct Isa {
    // The low-pass passes' masks are lanes of integers, which blend.
    using Mask = I8;
    static Mask below(int32_t j, I8 limit) noexcept { return j < limit; }
    static uint32_t bits(Mask mask) noexcept { return simd::bits(mask); }
    static F8 choose(Mask mask, F8 yes, F8 no) noexcept { return select(mask, yes, no); }

    // Sixteen registers: the chain lanes' passes run at most four side by
    // side.
    static constexpr bool manyRegisters = false;

    // Eight lanes' running window sums, in two registers of four lanes.
    struct WindowSums {
        alignas(32) U4 sum[2] = {};
        alignas(32) U4 squares[2] = {};
        // Set once a sum may have left the range in which the quick
        // conversion to double is exact.
        bool wide = false;

        void begin(uint32_t lane, int64_t sumOfLane, int64_t squaresOfLane) noexcept {
            sum[lane / 4][lane % 4] = static_cast<uint64_t>(sumOfLane);
            squares[lane / 4][lane % 4] = static_cast<uint64_t>(squaresOfLane);
            checkRange();
        }
        int64_t sumOf(uint32_t lane) const noexcept { return static_cast<int64_t>(sum[lane / 4][lane % 4]); }
        int64_t squaresOf(uint32_t lane) const noexcept { return static_cast<int64_t>(squares[lane / 4][lane % 4]); }

        void checkRange() noexcept {
            const int64_t limit = int64_t(1) << 50;
            for (uint32_t i = 0; i < lanes; ++i)
                wide = wide || sumOf(i) >= limit || sumOf(i) <= -limit;
        }

        template <bool full> [[gnu::always_inline]] I8 add(I8 old, F8 x, uint32_t active, I8 activeMask) noexcept {
            const I8 v = fixedPoint(x);
            // Those steps take the scalar arithmetic.
            if (simd::bits(v == INT32_MIN) & active)
                return addEach(old, x, active);

            const U4 vLow = widenLow(v);
            const U4 vHigh = widenHigh(v);
            const U4 oldLow = widenLow(old);
            const U4 oldHigh = widenHigh(old);
            if constexpr (full) {
                sum[0] += vLow - oldLow;
                sum[1] += vHigh - oldHigh;
                squares[0] += squared(vLow) - squared(oldLow);
                squares[1] += squared(vHigh) - squared(oldHigh);
            } else {
                const U4 maskLow = widenLow(activeMask);
                const U4 maskHigh = widenHigh(activeMask);
                sum[0] += (vLow - oldLow) & maskLow;
                sum[1] += (vHigh - oldHigh) & maskHigh;
                squares[0] += (squared(vLow) - squared(oldLow)) & maskLow;
                squares[1] += (squared(vHigh) - squared(oldHigh)) & maskHigh;
            }
            return v;
        }

        // RunningWindow::push, lane by lane.
        I8 addEach(I8 old, F8 x, uint32_t active) noexcept {
            I8 stored = old;
            for (uint32_t i = 0; i < lanes; ++i) {
                if (!(active & (1u << i)))
                    continue;
                const uint64_t was = static_cast<uint64_t>(static_cast<int64_t>(old[i]));
                const int64_t v = static_cast<int64_t>(static_cast<double>(x[i]) * RunningWindow::fullScale);
                stored[i] = static_cast<int32_t>(v);
                const uint64_t now = static_cast<uint64_t>(v);
                sum[i / 4][i % 4] += now - was;
                squares[i / 4][i % 4] += now * now - was * was;
            }
            wide = true;
            return stored;
        }

        [[gnu::always_inline]] F8 mean(const float* inverse) const noexcept {
            D4 low;
            D4 high;
            if (!wide) {
                // Adding an integer below 2^51 to the bits of 1.5 * 2^52
                // makes the double 1.5 * 2^52 + the integer, exactly.
                const uint64_t magic = 0x4338000000000000;
                const double offset = 6755399441055744.0;
                low = reinterpret_cast<D4>(sum[0] + magic) - offset;
                high = reinterpret_cast<D4>(sum[1] + magic) - offset;
            } else {
                for (uint32_t i = 0; i < 4; ++i) {
                    low[i] = static_cast<double>(sumOf(i));
                    high[i] = static_cast<double>(sumOf(4 + i));
                }
            }
            const D4 inverseLow = reinterpret_cast<D4>(_mm256_cvtps_pd(_mm_loadu_ps(inverse)));
            const D4 inverseHigh = reinterpret_cast<D4>(_mm256_cvtps_pd(_mm_loadu_ps(inverse + 4)));
            low = low / RunningWindow::fullScale * inverseLow;
            high = high / RunningWindow::fullScale * inverseHigh;
            return reinterpret_cast<F8>(_mm256_set_m128(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(high)),
                                                        _mm256_cvtpd_ps(reinterpret_cast<__m256d>(low))));
        }
    };

    // The sums one output window gains from eight steps at a time, in four
    // lanes.
    struct CombSums {
        U4 sum;
        U4 squares;

        CombSums(const U4* sums, const U4* squareSums) noexcept : sum(sums[0]), squares(squareSums[0]) {}
        void end(U4* sums, U4* squareSums) const noexcept {
            sums[0] = sum;
            squareSums[0] = squares;
        }

        // Eight outputs into the slots from `place` on: false, with nothing
        // taken, where one is out of the range of 32 bits.
        [[gnu::always_inline]] bool push(float* place, F8 F) noexcept {
            const I8 v = fixedPoint(F);
            if (simd::bits(v == INT32_MIN) != 0)
                return false;
            I8u* const slots = reinterpret_cast<I8u*>(place);
            const I8 old = *slots;
            *slots = v;
            sum += widenLow(v) - widenLow(old) + widenHigh(v) - widenHigh(old);
            squares += squared(widenLow(v)) - squared(widenLow(old)) + squared(widenHigh(v)) - squared(widenHigh(old));
            return true;
        }

        // The first `taken` of eight outputs into a window of P slots from
        // `slot` on, round its end.
        [[gnu::always_inline]] bool pushRound(float* window, uint32_t P, uint32_t slot, F8 F, uint32_t taken) noexcept {
            const I8 counts = laneIndex < static_cast<int32_t>(taken);
            const I8 v = fixedPoint(F);
            if (simd::bits((v == INT32_MIN) & counts) != 0)
                return false;
            const I8 old = reinterpret_cast<I8>(loadRound(window, P, slot));
            storeRound(window, P, slot, reinterpret_cast<F8>(v), 0, taken);
            const U4 low = widenLow(counts);
            const U4 high = widenHigh(counts);
            sum += ((widenLow(v) - widenLow(old)) & low) + ((widenHigh(v) - widenHigh(old)) & high);
            squares += ((squared(widenLow(v)) - squared(widenLow(old))) & low) +
                       ((squared(widenHigh(v)) - squared(widenHigh(old))) & high);
            return true;
        }
    };
};

// Constant, so that no code of this source runs before the choice of path
// calls it.
constinit const simd::Entries entries = {&VectorSteps<Isa>::runTracking, &VectorSteps<Isa>::runUnitChained,
                                         sizeof(VectorSteps<Isa>::Room)};

} // namespace cochlite::avx2
