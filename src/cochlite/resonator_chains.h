#pragma once
// The chain lanes: chain members that take one input sample per step, in
// three passes over pieces of the block. The high-pass and the power
// followers each wait on their own last step, so they run with the members
// in the lanes of the vector units; the comb and the rings, whose steps wait
// on nothing closer than a period, run eight steps of one member at a time.
// Each value still comes from the same float operations in the same order as
// one step alone. Included only by the instruction sets' sources.

#include "cochlite/resonator_lanes.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace cochlite::simd {

// Step t of lane m reads its input and reference at t * stride + column[m]:
// the members of one resonator read its rings, those of several read the
// rows in which a tracking group kept its lanes' steps. The states stay
// here from begin to end, through any number of runs: a tracking group's
// members run each time its rows fill, and go back to their resonators
// when its block ends.
template <class Isa> struct VectorSteps<Isa>::UnitGroup {
    // Long enough that each member's comb takes its state in and out
    // seldom, and short enough that a piece's rows stay in the first-level
    // cache.
    static constexpr uint32_t piece = 64;
    // Registers of lanes: the members of a whole tracking group at once,
    // whose steps fill each other's waits.
    static constexpr uint32_t registers = 8;
    static constexpr uint32_t width = registers * lanes;

    // Set before begin.
    Scratch* scratch;
    uint32_t size;
    uint32_t used;
    uint32_t stride;
    I8 column[registers];
    // The steps each lane takes in the run, and the fewest of a register's.
    I8 valid[registers];
    int32_t fewest[registers];
    F8 f[registers], s[registers], highpass[registers], lastInput[registers];
    F8 outputPower[registers], errorPower[registers];
    // Each member's comb: its rings, its output window, and the steps
    // before its position comes to P or to the end of its ring, where the
    // window's slot and the rings' places come round.
    struct Comb {
        Resonator* r;
        float* rings;
        int32_t* slots;
        uint32_t position;
        uint32_t l;
        uint32_t P;
        uint32_t ring;
        uint32_t room;
        float fb;
        // What the output window's sums have gained in eight lanes, added to
        // them at the end.
        alignas(64) U4 sum[2];
        alignas(64) U4 squares[2];
    };
    Comb comb[width];

    void begin(Resonator* const* group, uint32_t count, uint32_t rowStride, const uint32_t* columns) noexcept {
        size = count;
        used = (count + lanes - 1) / lanes;
        stride = rowStride;
        for (uint32_t i = 0; i < size; ++i) {
            Resonator& r = *group[i];
            Comb& one = comb[i];
            const uint32_t P = r.period_;
            one.r = &r;
            one.rings = r.rings_.get();
            one.slots = r.outputWindow_.ring_.get();
            one.P = P;
            one.ring = r.ringLength_;
            one.position = r.position_;
            one.l = r.position_ >= P ? r.position_ - P : r.position_ + P;
            one.room = r.position_ < P ? P - r.position_ : r.ringLength_ - r.position_;
            one.fb = r.feedback;
            one.sum[0] = one.sum[1] = U4{};
            one.squares[0] = one.squares[1] = U4{};
            r.multiplier_ = 1.0f;
        }
        for (uint32_t i = 0; i < used * lanes; ++i) {
            const Resonator& from = *group[i < size ? i : 0];
            const uint32_t v = i / lanes;
            const uint32_t x = i % lanes;
            column[v][x] = static_cast<int32_t>(i < size ? columns[i] : 0u);
            f[v][x] = steps::highpassCoefficient(from.period_);
            s[v][x] = from.smoothing;
            highpass[v][x] = from.highpass_;
            lastInput[v][x] = from.lastInput_;
            outputPower[v][x] = from.outputPower_;
            errorPower[v][x] = from.errorPower_;
        }
    }

    // Each lane's value in a step's row: a tracking group's rows hold a
    // column per lane, a resonator's ring the one value all its members
    // read.
    template <uint32_t rowStride> [[gnu::always_inline]] static F8 fetch(const float* row, I8 columns) noexcept {
        if constexpr (rowStride == lanes)
            return permute(*reinterpret_cast<const F8*>(row), columns);
        return F8{} + row[0];
    }

    // Each lane takes the steps `steps` gives it: a tracking group's count
    // of rows in the lane of its column, or the one count of a resonator's
    // members; `longest` is the most of them.
    template <uint32_t rowStride>
    void run(const float* input, const float* reference, I8 steps, uint32_t longest) noexcept {
        for (uint32_t v = 0; v < used; ++v) {
            const I8 present = laneIndex + static_cast<int32_t>(v * lanes) < static_cast<int32_t>(size);
            const I8 counts =
                rowStride == lanes ? reinterpret_cast<I8>(permute(reinterpret_cast<F8>(steps), column[v])) : steps;
            // Spare lanes run every step, so that they never hold masks on
            // the others; nothing reads what they leave.
            valid[v] = (counts & present) | ((I8{} + INT32_MAX) & ~present);
            fewest[v] = least(valid[v]);
        }
        Scratch& at = *scratch;
        for (uint32_t start = 0; start < longest; start += piece) {
            const uint32_t length = std::min(longest - start, piece);
            acrossRegisters([&](auto N, uint32_t v) { highpassRegisters<rowStride, N>(input, start, length, v); });
            // The rows past the piece's length that the last transpose
            // reads still lie in the tracking group's rows.
            if constexpr (rowStride == lanes) {
                for (uint32_t t = 0; t < length; t += lanes)
                    transpose(input + (start + t) * lanes, lanes, &at.inputColumns[0][t], piece);
            }
            for (uint32_t v = 0; v < used; ++v) {
                for (uint32_t t = 0; t < length; t += lanes)
                    transpose(&at.rows[t][v * lanes], width, &at.columns[0][t], piece);
                const uint32_t members = std::min(lanes, size - v * lanes);
                for (uint32_t x = 0; x < members; ++x) {
                    const int32_t left = valid[v][x] - static_cast<int32_t>(start);
                    if (left <= 0)
                        continue;
                    const float* const from = rowStride == lanes ? at.inputColumns[column[v][x]] : input + start;
                    runComb<rowStride>(comb[v * lanes + x], std::min(piece, static_cast<uint32_t>(left)), from,
                                       at.columns[x]);
                }
                for (uint32_t t = 0; t < length; t += lanes)
                    transpose(&at.columns[0][t], piece, &at.rows[t][v * lanes], width);
            }
            acrossRegisters([&](auto N, uint32_t v) { followerRegisters<rowStride, N>(reference, start, length, v); });
        }
    }

    // Registers run side by side in the high-pass and the followers: each
    // step waits on the one before, and the others' steps fill that wait.
    // Up to four, and the rest in threes rather than leaving one alone.
    // AVX-512's encoding has the registers to hold them all at once; seven
    // run as four and three, which spares another copy of the loops. `pass`
    // takes the count of registers, as a constant, and the first of them.
    template <class Pass> [[gnu::always_inline]] void acrossRegisters(Pass pass) noexcept {
        for (uint32_t v = 0; v < used;) {
            const uint32_t left = used - v;
            uint32_t n = left == 4 || left >= 7 ? 4u : left >= 5 ? 3u : left;
            if constexpr (Isa::manyRegisters)
                n = left == 7 ? 4u : left;
            if (Isa::manyRegisters && n == 8)
                pass(std::integral_constant<uint32_t, 8>{}, v);
            else if (Isa::manyRegisters && n == 6)
                pass(std::integral_constant<uint32_t, 6>{}, v);
            else if (Isa::manyRegisters && n == 5)
                pass(std::integral_constant<uint32_t, 5>{}, v);
            else if (n == 4)
                pass(std::integral_constant<uint32_t, 4>{}, v);
            else if (n == 3)
                pass(std::integral_constant<uint32_t, 3>{}, v);
            else if (n == 2)
                pass(std::integral_constant<uint32_t, 2>{}, v);
            else
                pass(std::integral_constant<uint32_t, 1>{}, v);
            v += n;
        }
    }

    // The steps that all of registers v to v + N - 1 take, from `start`, up
    // to `count`: those need no masks.
    template <uint32_t N>
    [[gnu::always_inline]] uint32_t unmasked(uint32_t start, uint32_t count, uint32_t v) const noexcept {
        int32_t fewestOfAll = fewest[v];
#pragma GCC unroll 8
        for (uint32_t n = 1; n < N; ++n)
            fewestOfAll = std::min(fewestOfAll, fewest[v + n]);
        return fewestOfAll <= static_cast<int32_t>(start) ? 0u
                                                          : std::min(count, static_cast<uint32_t>(fewestOfAll) - start);
    }

    template <uint32_t rowStride, uint32_t N>
    [[gnu::always_inline]] void highpassRegisters(const float* input, uint32_t start, uint32_t count,
                                                  uint32_t v) noexcept {
        float(*const rows)[width] = scratch->rows;
        F8 state[N];
        F8 last[N];
#pragma GCC unroll 8
        for (uint32_t n = 0; n < N; ++n) {
            state[n] = highpass[v + n];
            last[n] = lastInput[v + n];
        }
        const uint32_t plain = unmasked<N>(start, count, v);
        uint32_t t = 0;
        for (; t < plain; ++t) {
            const float* const row = input + (start + t) * rowStride;
#pragma GCC unroll 8
            for (uint32_t n = 0; n < N; ++n) {
                const F8 x = fetch<rowStride>(row, column[v + n]);
                const F8 next = steps::highpass(f[v + n], state[n], x, last[n]);
                last[n] = x;
                state[n] = next;
                *reinterpret_cast<F8*>(rows[t] + (v + n) * lanes) = next;
            }
        }
        for (; t < count; ++t) {
            const float* const row = input + (start + t) * rowStride;
            const I8 now = I8{} + static_cast<int32_t>(start + t);
#pragma GCC unroll 8
            for (uint32_t n = 0; n < N; ++n) {
                const I8 runs = now < valid[v + n];
                const F8 x = fetch<rowStride>(row, column[v + n]);
                const F8 next = steps::highpass(f[v + n], state[n], x, last[n]);
                last[n] = select(runs, x, last[n]);
                state[n] = select(runs, next, state[n]);
                *reinterpret_cast<F8*>(rows[t] + (v + n) * lanes) = next;
            }
        }
#pragma GCC unroll 8
        for (uint32_t n = 0; n < N; ++n) {
            highpass[v + n] = state[n];
            lastInput[v + n] = last[n];
        }
    }

    template <uint32_t rowStride, uint32_t N>
    [[gnu::always_inline]] void followerRegisters(const float* reference, uint32_t start, uint32_t count,
                                                  uint32_t v) noexcept {
        const float(*const rows)[width] = scratch->rows;
        F8 output[N];
        F8 error[N];
#pragma GCC unroll 8
        for (uint32_t n = 0; n < N; ++n) {
            output[n] = outputPower[v + n];
            error[n] = errorPower[v + n];
        }
        const uint32_t plain = unmasked<N>(start, count, v);
        uint32_t t = 0;
        for (; t < plain; ++t) {
            const float* const row = reference + (start + t) * rowStride;
#pragma GCC unroll 8
            for (uint32_t n = 0; n < N; ++n) {
                const F8 F = *reinterpret_cast<const F8*>(rows[t] + (v + n) * lanes);
                const F8 miss = fetch<rowStride>(row, column[v + n]) - F;
                output[n] = steps::average(output[n], s[v + n], F * F);
                error[n] = steps::average(error[n], s[v + n], miss * miss);
            }
        }
        for (; t < count; ++t) {
            const float* const row = reference + (start + t) * rowStride;
            const I8 now = I8{} + static_cast<int32_t>(start + t);
#pragma GCC unroll 8
            for (uint32_t n = 0; n < N; ++n) {
                const I8 runs = now < valid[v + n];
                const F8 F = *reinterpret_cast<const F8*>(rows[t] + (v + n) * lanes);
                const F8 miss = fetch<rowStride>(row, column[v + n]) - F;
                output[n] = select(runs, steps::average(output[n], s[v + n], F * F), output[n]);
                error[n] = select(runs, steps::average(error[n], s[v + n], miss * miss), error[n]);
            }
        }
#pragma GCC unroll 8
        for (uint32_t n = 0; n < N; ++n) {
            outputPower[v + n] = output[n];
            errorPower[v + n] = error[n];
        }
    }

    // Up to a piece's steps of one member's comb, rings and output window,
    // on its filtered input in `column`, which its output replaces, and its
    // input from `from`. Eight steps that stay before the point where its
    // window's slot or its rings' places come round take plain loads and
    // stores; the rest reach round the rings' ends and keep only the steps
    // taken, and a period under eight steps, whose steps read what the same
    // eight write, takes them one by one.
    template <uint32_t rowStride>
    [[gnu::always_inline]] static void runComb(Comb& one, uint32_t count, const float* from, float* column) noexcept {
        if (one.P < lanes) {
            one.r->combEach(one.position, one.l, from, column, count);
            return;
        }

        float* const outputRing = one.rings;
        const uint32_t length = one.ring;
        float* const filteredRing = outputRing + length;
        float* const inputRing = filteredRing + length;
        const uint32_t P = one.P;
        const float fb = one.fb;
        float* const window = reinterpret_cast<float*>(one.slots);
        uint32_t position = one.position;
        uint32_t l = one.l;
        uint32_t room = one.room;
        typename Isa::CombSums sums(one.sum, one.squares);

        for (uint32_t t = 0; t < count;) {
            const uint32_t taken = std::min(lanes, count - t);
            const F8 D = *reinterpret_cast<const F8*>(column + t);
            const F8 I = rowStride == lanes ? *reinterpret_cast<const F8*>(from + t) : loadUpTo(from + t, taken);
            const uint32_t slot = position >= P ? position - P : position;
            if (taken == lanes && room >= lanes) {
                const F8 E = *reinterpret_cast<const F8u*>(outputRing + l);
                const F8 F = steps::comb(E, D, fb);
                *reinterpret_cast<F8u*>(outputRing + position) = F;
                *reinterpret_cast<F8u*>(filteredRing + position) = D;
                *reinterpret_cast<F8u*>(inputRing + position) = I;
                *reinterpret_cast<F8*>(column + t) = F;
                if (!sums.push(window + slot, F))
                    one.r->pushOutputs(position, column + t, lanes);

                room -= lanes;
                position += lanes;
                l += lanes;
                if (room == 0) {
                    position = position == length ? 0 : position;
                    l = l == length ? 0 : l;
                    room = P;
                }
                t += lanes;
                continue;
            }

            const F8 E = loadRound(outputRing, length, l);
            const F8 F = steps::comb(E, D, fb);
            storeRound(outputRing, length, position, F, 0, taken);
            storeRound(filteredRing, length, position, D, 0, taken);
            storeRound(inputRing, length, position, I, 0, taken);
            *reinterpret_cast<F8*>(column + t) = F;
            if (!sums.pushRound(window, P, slot, F, taken))
                one.r->pushOutputs(position, column + t, taken);

            position = position + taken >= length ? position + taken - length : position + taken;
            l = l + taken >= length ? l + taken - length : l + taken;
            room = position < P ? P - position : length - position;
            t += taken;
        }

        one.position = position;
        one.l = l;
        one.room = room;
        sums.end(one.sum, one.squares);
    }

    // The three input samples before the next block, which an
    // interpolating member would read, from the run's input.
    void keepInput(const float* input) noexcept {
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t v = i / lanes;
            const uint32_t x = i % lanes;
            comb[i].r->keepInput(input + static_cast<uint32_t>(column[v][x]), static_cast<uint32_t>(valid[v][x]),
                                 stride);
        }
    }

    void end() noexcept {
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t v = i / lanes;
            const uint32_t x = i % lanes;
            Resonator& r = *comb[i].r;
            r.position_ = comb[i].position;
            r.highpass_ = highpass[v][x];
            r.lastInput_ = lastInput[v][x];
            r.outputPower_ = outputPower[v][x];
            r.errorPower_ = errorPower[v][x];
            r.carry_ = 0;
            // Sums that wrap round add up to the same in any order.
            const U4 sum = comb[i].sum[0] + comb[i].sum[1];
            const U4 squares = comb[i].squares[0] + comb[i].squares[1];
            r.outputWindow_.sum_ =
                static_cast<int64_t>(static_cast<uint64_t>(r.outputWindow_.sum_) + sum[0] + sum[1] + sum[2] + sum[3]);
            r.outputWindow_.sumSquares_ = static_cast<int64_t>(static_cast<uint64_t>(r.outputWindow_.sumSquares_) +
                                                               squares[0] + squares[1] + squares[2] + squares[3]);
        }
    }
};

// A piece's rows and columns, which chain lanes that do not run at the same
// time share.
template <class Isa> struct VectorSteps<Isa>::Scratch {
    // The filtered input, a row of lanes per step, which the comb overwrites
    // register by register with the output.
    alignas(32) float rows[UnitGroup::piece][UnitGroup::width];
    // One register's members' filtered input and then output, a row per
    // member.
    alignas(32) float columns[lanes][UnitGroup::piece];
    // A tracking group's lanes' input, a row per lane, which all the members
    // of a lane read.
    alignas(32) float inputColumns[lanes][UnitGroup::piece];
};

} // namespace cochlite::simd
