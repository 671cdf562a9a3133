#pragma once
// The tracking lanes: resonators that filter their own input and track
// their pitch, eight to a register and up to three registers side by side,
// and the running windows of their lanes. Each lane runs the same float
// operations in the same order as the plain steps of its resonator alone.
// Included only by the instruction sets' sources.

#include "cochlite/resonator_chains.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>

namespace cochlite::simd {

// Eight running windows of the lanes, pushed together: RunningWindow::push
// and RunningWindow::mean in each lane.
template <class Isa> struct VectorSteps<Isa>::WideWindow {
    int32_t* slots[lanes];
    float inverse[lanes];
    typename Isa::WindowSums sums;

    void begin(uint32_t lane, RunningWindow& window) noexcept {
        slots[lane] = window.ring_.get();
        inverse[lane] = window.inverse_;
        sums.begin(lane, window.sum_, window.sumSquares_);
    }

    void end(uint32_t lane, RunningWindow& window) const noexcept {
        window.sum_ = sums.sumOf(lane);
        window.sumSquares_ = sums.squaresOf(lane);
    }

    // With `full`, every lane pushes; otherwise those under `active`, whose
    // lanes `activeMask` holds.
    template <bool full>
    [[gnu::always_inline]] void push(const uint32_t* slot, F8 x, uint32_t active, I8 activeMask) noexcept {
        const I8 v = add<full>(gather(slots, slot), x, active, activeMask);
        scatter(slots, slot, v, active);
    }

    // The sums' part of a push over slots that held `old`: answers what
    // the slots take.
    template <bool full> [[gnu::always_inline]] I8 add(I8 old, F8 x, uint32_t active, I8 activeMask) noexcept {
        return sums.template add<full>(old, x, active, activeMask);
    }

    [[gnu::always_inline]] F8 mean() const noexcept { return sums.mean(inverse); }
};

// The tracking lanes' states in the lanes of registers. A group smaller
// than eight fills its spare lanes with copies of the first, which run
// beside it through the same operations on the same values: what they
// write lands where the first's does, with the same values, or nowhere.
// The lanes that have taken the block stand still under masks until the
// slowest of their group has; the steps of a group whose lanes all run
// take no masks.
template <class Isa> struct VectorSteps<Isa>::TrackingGroup {
    using FilteredLane = Resonator::FilteredLane;

    FilteredLane lane[lanes];
    uint32_t size;
    float* outputRing[lanes];
    float* filteredRing[lanes];
    float* inputRing[lanes];
    // Each lane's indices, stepped in the lanes of registers and read one
    // by one where a lane reaches its own rings.
    alignas(32) uint32_t ring[lanes];
    alignas(32) uint32_t P[lanes];
    alignas(32) uint32_t position[lanes];
    alignas(32) uint32_t l[lanes];
    alignas(32) uint32_t slot[lanes];
    alignas(32) uint32_t cursor[lanes];
    alignas(32) uint32_t historyIndex[lanes];
    // The lanes that hold a resonator; only these finish laps.
    I8 present;
    I8 steps;
    I8 owed;
    WideWindow outputWindow;
    WideWindow errorWindow;

    // The chain members that step once per sample wait for a pass over
    // all of the group's chains, which fills the lanes with members of
    // several resonators: each lane's input and output, a row per step.
    static constexpr uint32_t rowCapacity = 128;
    static constexpr uint32_t deferredCapacity = 64;
    alignas(32) float inputRows[rowCapacity][lanes];
    alignas(32) float outputRows[rowCapacity][lanes];
    uint32_t rows = 0;
    // Each lane's rows since the last pass.
    I8 filled = {};
    Resonator* deferred[deferredCapacity];
    uint32_t deferredColumn[deferredCapacity];
    uint32_t deferredCount = 0;
    UnitGroup* chains = nullptr;

    F8 f, s, fb, stepRate, top, bottom, trackGain, period;
    F8 k, g, phase, highpass, lastInput, previousF;
    // The filtered ring one step before l, which the last step read at its
    // own l: no step writes there in between.
    F8 filteredBefore;
    F8 inputPower, inputSlopePower, outputPower, outputSlopePower, rawPower, errorPower;
    // The low-pass and the newest four samples of its history.
    F8 one, two, y0, y1, y2, y3;

    // Eight steps of a lane read eight consecutive places of each ring and
    // window, written a period or more before, and write eight consecutive
    // places: a batch of steps reads and writes them a row of eight per
    // lane, turned across the lanes, instead of one place at a time. Only
    // where every period is at least eight steps.
    bool batches = true;
    // Step j of a batch reads row j and writes row j: the rings at l, the
    // windows' slots, and what the rings and slots take.
    F8 ringOutput[lanes], ringFiltered[lanes];
    I8 outputSlots[lanes], errorSlots[lanes];
    F8 newOutput[lanes], newFiltered[lanes], newInput[lanes];
    I8 newOutputSlots[lanes], newErrorSlots[lanes];
    alignas(32) uint32_t batchPosition[lanes];
    alignas(32) uint32_t batchSlot[lanes];
    I8 batchSteps;
    // The lanes whose position came round to 0 in the batch.
    uint32_t batchWraps = 0;
    // The lanes whose eight places lie before the ends of their rings and
    // windows.
    uint32_t batchWhole = 0;

    void begin(Resonator* const* group, uint32_t count, const float* input, uint32_t samples,
               Resonator::Workspace& workspace) noexcept {
        size = count;
        for (uint32_t i = 0; i < size; ++i) {
            lane[i].begin(*group[i], true, input, samples, &workspace);
            defer(i);
        }
        for (uint32_t i = 0; i < lanes; ++i) {
            const FilteredLane& from = lane[i < size ? i : 0];
            Resonator& r = *from.r;
            outputRing[i] = from.outputRing;
            filteredRing[i] = from.filteredRing;
            inputRing[i] = from.inputRing;
            ring[i] = from.ring;
            P[i] = from.P;
            position[i] = from.position;
            l[i] = from.l;
            cursor[i] = from.cursor;
            present[i] = i < size ? -1 : 0;
            steps[i] = 0;
            owed[i] = static_cast<int32_t>(from.owed);
            historyIndex[i] = r.historyIndex_;
            outputWindow.begin(i, r.outputWindow_);
            errorWindow.begin(i, r.errorWindow_);

            f[i] = from.f;
            s[i] = from.s;
            fb[i] = from.fb;
            stepRate[i] = from.stepRate;
            top[i] = from.top;
            bottom[i] = from.bottom;
            trackGain[i] = r.trackGain;
            period[i] = static_cast<float>(from.P);
            k[i] = from.k;
            g[i] = from.g;
            phase[i] = from.phase;
            highpass[i] = from.highpass;
            lastInput[i] = from.lastInput;
            previousF[i] = from.previousF;
            inputPower[i] = from.inputPower;
            inputSlopePower[i] = from.inputSlopePower;
            outputPower[i] = from.outputPower;
            outputSlopePower[i] = from.outputSlopePower;
            rawPower[i] = from.rawPower;
            errorPower[i] = from.errorPower;
            filteredBefore[i] = from.filteredRing[from.l == 0 ? from.ring - 1 : from.l - 1];
            one[i] = r.lowpass1_;
            two[i] = r.lowpass2_;
            const uint32_t h = r.historyIndex_;
            y0[i] = r.history_[(h - 4) & 15];
            y1[i] = r.history_[(h - 3) & 15];
            y2[i] = r.history_[(h - 2) & 15];
            y3[i] = r.history_[(h - 1) & 15];
            batches = batches && from.P >= lanes;
        }
        if (deferredCount > 0)
            chains->begin(deferred, deferredCount, lanes, deferredColumn);
    }

    [[gnu::always_inline]] void loadBatch() noexcept {
        batchSteps = steps;
        batchWraps = 0;
        const I8 positionV = load(position);
        const I8 periodV = load(P);
        const I8 slotV = positionV - (periodV & ~(periodV > positionV));
        store(batchPosition, positionV);
        store(batchSlot, slotV);
        // Where a lane's slot is far enough from the end of its window, its
        // rings' places are far enough from theirs too.
        batchWhole = bits(~(slotV > periodV - static_cast<int32_t>(lanes)));
        for (uint32_t i = 0; i < lanes; ++i) {
            const uint32_t at = batchSlot[i];
            if (batchWhole & (1u << i)) {
                ringOutput[i] = *reinterpret_cast<const F8u*>(outputRing[i] + l[i]);
                ringFiltered[i] = *reinterpret_cast<const F8u*>(filteredRing[i] + l[i]);
                outputSlots[i] = *reinterpret_cast<const I8u*>(outputWindow.slots[i] + at);
                errorSlots[i] = *reinterpret_cast<const I8u*>(errorWindow.slots[i] + at);
                continue;
            }
            ringOutput[i] = loadRound(outputRing[i], ring[i], l[i]);
            ringFiltered[i] = loadRound(filteredRing[i], ring[i], l[i]);
            outputSlots[i] = reinterpret_cast<I8>(loadRound(slotsOf(outputWindow, i), P[i], at));
            errorSlots[i] = reinterpret_cast<I8>(loadRound(slotsOf(errorWindow, i), P[i], at));
        }
        transpose(ringOutput);
        transpose(ringFiltered);
        transpose(reinterpret_cast<F8*>(outputSlots));
        transpose(reinterpret_cast<F8*>(errorSlots));
    }

    // Each lane's steps of the batch, and then the chains of the lanes that
    // finished their rings in it, which read them.
    [[gnu::always_inline]] void storeBatch() noexcept {
        transpose(newOutput);
        transpose(newFiltered);
        transpose(newInput);
        transpose(reinterpret_cast<F8*>(newOutputSlots));
        transpose(reinterpret_cast<F8*>(newErrorSlots));
        const I8 taken = steps - batchSteps;
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t count = static_cast<uint32_t>(taken[i]);
            if (count == lanes && (batchWhole & (1u << i))) {
                const uint32_t at = batchPosition[i];
                *reinterpret_cast<F8u*>(outputRing[i] + at) = newOutput[i];
                *reinterpret_cast<F8u*>(filteredRing[i] + at) = newFiltered[i];
                *reinterpret_cast<F8u*>(inputRing[i] + at) = newInput[i];
                *reinterpret_cast<I8u*>(outputWindow.slots[i] + batchSlot[i]) = newOutputSlots[i];
                *reinterpret_cast<I8u*>(errorWindow.slots[i] + batchSlot[i]) = newErrorSlots[i];
                // The last step may end a lap.
                if (batchWraps & (1u << i))
                    endLap(i);
                continue;
            }
            if (count == 0)
                continue;
            storeRound(slotsOf(outputWindow, i), P[i], batchSlot[i], reinterpret_cast<F8>(newOutputSlots[i]), 0, count);
            storeRound(slotsOf(errorWindow, i), P[i], batchSlot[i], reinterpret_cast<F8>(newErrorSlots[i]), 0, count);
            if (!(batchWraps & (1u << i))) {
                storeRings(i, 0, count);
                continue;
            }
            // The chains read a whole lap, which the steps after it begin
            // to overwrite.
            const uint32_t lap = ring[i] - batchPosition[i];
            storeRings(i, 0, lap);
            endLap(i);
            storeRings(i, lap, count);
        }
    }

    // Steps `first` to `last` - 1 of the batch into lane i's rings.
    [[gnu::always_inline]] void storeRings(uint32_t i, uint32_t first, uint32_t last) noexcept {
        if (first == last)
            return;
        storeRound(outputRing[i], ring[i], batchPosition[i], newOutput[i], first, last);
        storeRound(filteredRing[i], ring[i], batchPosition[i], newFiltered[i], first, last);
        storeRound(inputRing[i], ring[i], batchPosition[i], newInput[i], first, last);
    }

    // Lane i came round to the start of its rings: its chains take the lap.
    void endLap(uint32_t i) noexcept {
        FilteredLane& alone = lane[i];
        alone.runChains(alone.ring);
        alone.segmentStart = 0;
    }

    static float* slotsOf(const WideWindow& window, uint32_t i) noexcept {
        return reinterpret_cast<float*>(window.slots[i]);
    }

    void checkRange() noexcept {
        outputWindow.sums.checkRange();
        errorWindow.sums.checkRange();
    }

    // A resonator whose members do not all fit keeps stepping them at its
    // own pace. Its members are taken in one walk of its chains: each is an
    // object of its own, reached only through the one before, so a walk
    // waits on each in turn, and a second walk to count them first cost as
    // much again.
    void defer(uint32_t column) noexcept {
        const Resonator& r = *lane[column].r;
        uint32_t count = deferredCount;
        bool others = false;
        for (Resonator* chain : {r.undertones_.get(), r.overtones_.get()}) {
            for (Resonator* member = chain; member; member = member->next_.get()) {
                member->settleParameters();
                if (!member->stepsByUnits()) {
                    others = true;
                    continue;
                }
                // Those taken so far stay unmarked, and the count where it
                // was.
                if (count == deferredCapacity)
                    return;
                deferred[count] = member;
                deferredColumn[count] = column;
                ++count;
            }
        }
        // With every member in the group's pass, the resonator's own pass at
        // the end of each lap would only walk its chains to find nothing.
        lane[column].chained = others;
        for (uint32_t i = deferredCount; i < count; ++i)
            deferred[i]->deferred_ = true;
        deferredCount = count;
    }

    // The deferred members' steps since the last pass.
    void flushChains() noexcept {
        if (deferredCount > 0) {
            // Every row has a step of some lane.
            chains->template run<lanes>(&inputRows[0][0], &outputRows[0][0], filled, rows);
            chains->keepInput(&inputRows[0][0]);
        }
        rows = 0;
        filled = I8{};
    }

    // The lanes still running: a block's length and a cursor both stay
    // far below 2^31.
    [[gnu::always_inline]] I8 runningMask(uint32_t samples) const noexcept {
        return load(cursor) < static_cast<int32_t>(samples);
    }

    // The value a lane takes under its mask; where every lane runs, no
    // blend is needed to keep any.
    template <bool full> [[gnu::always_inline]] static F8 keep(I8 mask, F8 yes, F8 no) noexcept {
        return full ? yes : select(mask, yes, no);
    }

    // A step of the running lanes of N groups, all eight of each if `full`;
    // within a batch, its step j. Each statement runs for every group in
    // turn: a group's step waits on its own last one all along, and the
    // other groups' operations, close by in the stream, fill those waits
    // where a whole step of one group would not fit the processor's window.
    // Every group given has a running lane.
    template <uint32_t N, bool batched, bool full>
    [[gnu::always_inline]] static void step(TrackingGroup* const* groups, const I8* activeMask, const float* input,
                                            uint32_t samples, uint32_t j) noexcept {
        uint32_t active[N];
        F8 I[N], D[N], previousD[N], E[N], F[N], e[N];
        I8 positionV[N], n[N], taken[N];
#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            active[m] = bits(activeMask[m]);
            I[m] = steps::interpolate(a.y0, a.y1, a.y2, a.y3, a.phase);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            previousD[m] = a.highpass;
            D[m] = steps::highpass(a.f, a.highpass, I[m], a.lastInput);
            a.lastInput = keep<full>(activeMask[m], I[m], a.lastInput);
            a.highpass = keep<full>(activeMask[m], D[m], a.highpass);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            E[m] = batched ? a.ringOutput[j] : gather(a.outputRing, a.l);
            F[m] = steps::comb(E[m], D[m], a.fb);
            if constexpr (batched) {
                a.newOutput[j] = F[m];
                a.newFiltered[j] = D[m];
                a.newInput[j] = I[m];
            } else {
                scatter(a.outputRing, a.position, F[m], active[m]);
                scatter(a.filteredRing, a.position, D[m], active[m]);
                scatter(a.inputRing, a.position, I[m], active[m]);
            }
            *reinterpret_cast<F8*>(a.inputRows[a.rows]) = I[m];
            *reinterpret_cast<F8*>(a.outputRows[a.rows]) = F[m];
            a.filled -= activeMask[m];
            ++a.rows;
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            const I8 mask = activeMask[m];
            const F8 s = a.s;
            const F8 dD = D[m] - previousD[m];
            const F8 dF = F[m] - a.previousF;
            a.outputPower = keep<full>(mask, steps::average(a.outputPower, s, F[m] * F[m]), a.outputPower);
            a.inputPower = keep<full>(mask, steps::average(a.inputPower, s, D[m] * D[m]), a.inputPower);
            a.inputSlopePower = keep<full>(mask, steps::average(a.inputSlopePower, s, dD * dD), a.inputSlopePower);
            a.outputSlopePower = keep<full>(mask, steps::average(a.outputSlopePower, s, dF * dF), a.outputSlopePower);
            a.rawPower = keep<full>(mask, steps::average(a.rawPower, s, I[m] * I[m]), a.rawPower);
            a.errorPower =
                keep<full>(mask, steps::average(a.errorPower, s, (I[m] - E[m]) * (I[m] - E[m])), a.errorPower);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            positionV[m] = load(a.position);
            if constexpr (batched) {
                a.newOutputSlots[j] =
                    a.outputWindow.template add<full>(a.outputSlots[j], F[m], active[m], activeMask[m]);
            } else {
                const I8 periodV = load(a.P);
                store(a.slot, positionV[m] - (periodV & ~(periodV > positionV[m])));
                a.outputWindow.template push<full>(a.slot, F[m], active[m], activeMask[m]);
            }
            a.previousF = keep<full>(activeMask[m], F[m], a.previousF);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            const F8 filteredAtL = batched ? a.ringFiltered[j] : gather(a.filteredRing, a.l);
            e[m] = steps::trackingError(D[m], previousD[m], filteredAtL - a.filteredBefore, a.k, a.inputPower,
                                        a.inputSlopePower);
            a.filteredBefore = keep<full>(activeMask[m], filteredAtL, a.filteredBefore);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            if constexpr (batched)
                a.newErrorSlots[j] = a.errorWindow.template add<full>(a.errorSlots[j], e[m], active[m], activeMask[m]);
            else
                a.errorWindow.template push<full>(a.slot, e[m], active[m], activeMask[m]);
        }

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            const I8 mask = activeMask[m];
            const F8 next = steps::track(a.k, a.errorWindow.mean(), a.trackGain, a.period, a.bottom, a.top);
            a.k = keep<full>(mask, next, a.k);

            const F8 X = steps::reach(a.phase, a.k, a.stepRate);
            n[m] = reinterpret_cast<I8>(_mm256_cvttps_epi32(reinterpret_cast<__m256>(X)));
            a.phase = keep<full>(mask, X - __builtin_convertvector(n[m], F8), a.phase);
            a.g = keep<full>(mask, steps::lowpassCoefficient(a.k, a.stepRate), a.g);

            // A step's count is below 2^31, and so are the samples left.
            const I8 left = static_cast<int32_t>(samples) - load(a.cursor);
            taken[m] = reinterpret_cast<I8>(
                           _mm256_min_epi32(reinterpret_cast<__m256i>(n[m]), reinterpret_cast<__m256i>(left))) &
                       mask;
        }
        feed<N>(groups, input, samples, taken);

#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m) {
            TrackingGroup& a = *groups[m];
            const I8 mask = activeMask[m];
            store(a.cursor, load(a.cursor) + taken[m]);
            a.owed = full ? n[m] - taken[m] : (mask & (n[m] - taken[m])) | (~mask & a.owed);
            a.steps -= mask;
            const I8 ringV = load(a.ring);
            const I8 nextL = load(a.l) - mask;
            store(a.l, nextL & ~(nextL == ringV));
            const I8 nextPosition = positionV[m] - mask;
            const I8 wrapped = nextPosition == ringV;
            store(a.position, nextPosition & ~wrapped);
            if constexpr (batched) {
                a.batchWraps |= bits(wrapped);
            } else {
                for (uint32_t wraps = bits(wrapped & a.present); wraps != 0; wraps &= wraps - 1)
                    a.endLap(static_cast<uint32_t>(std::countr_zero(wraps)));
            }
        }
    }

    // Step j of a batch of N groups that each have a running lane, all
    // eight lanes of each if `full`.
    template <uint32_t N>
    [[gnu::always_inline]] static void stepBatch(TrackingGroup* const* groups, const I8* activeMask, bool full,
                                                 const float* input, uint32_t samples, uint32_t j) noexcept {
        if (full)
            step<N, true, true>(groups, activeMask, input, samples, j);
        else
            step<N, true, false>(groups, activeMask, input, samples, j);
    }

    // Each lane's low-pass over the samples its step takes, in N groups.
    // Nearly every step takes a sample in some lane: the first pass runs
    // whatever the step takes, and where no lane takes one, it changes
    // nothing. A running lane's cursor is inside the block. The passes go
    // on while a lane still takes a sample, which the pass's own masks
    // answer without first finding the most any lane takes.
    template <uint32_t N>
    [[gnu::always_inline]] static void feed(TrackingGroup* const* groups, const float* input, uint32_t samples,
                                            const I8* taken) noexcept {
        uint32_t j = 0;
        uint32_t going;
        do {
            going = 0;
#pragma GCC unroll 4
            for (uint32_t m = 0; m < N; ++m) {
                TrackingGroup& a = *groups[m];
                F8 x;
                for (uint32_t i = 0; i < lanes; ++i)
                    x[i] = input[std::min(a.cursor[i] + j, samples - 1)];
                const typename Isa::Mask counts = Isa::below(static_cast<int32_t>(j), taken[m]);
                const F8 nextOne = steps::average(a.one, a.g, x);
                const F8 nextTwo = steps::average(a.two, a.g, nextOne);
                a.one = Isa::choose(counts, nextOne, a.one);
                a.two = Isa::choose(counts, nextTwo, a.two);
                a.y0 = Isa::choose(counts, a.y1, a.y0);
                a.y1 = Isa::choose(counts, a.y2, a.y1);
                a.y2 = Isa::choose(counts, a.y3, a.y2);
                a.y3 = Isa::choose(counts, nextTwo, a.y3);
                going |= Isa::bits(Isa::below(static_cast<int32_t>(j + 1), taken[m]));
            }
            ++j;
        } while (going != 0);
#pragma GCC unroll 4
        for (uint32_t m = 0; m < N; ++m)
            store(groups[m]->historyIndex, load(groups[m]->historyIndex) + taken[m]);
    }

    uint32_t end() noexcept {
        flushChains();
        if (deferredCount > 0)
            chains->end();
        uint32_t taken = 0;
        for (uint32_t i = 0; i < size; ++i) {
            FilteredLane& alone = lane[i];
            Resonator& r = *alone.r;
            alone.steps = static_cast<uint32_t>(steps[i]);
            alone.owed = static_cast<uint32_t>(owed[i]);
            alone.position = position[i];
            alone.k = k[i];
            alone.phase = phase[i];
            alone.highpass = highpass[i];
            alone.lastInput = lastInput[i];
            alone.inputPower = inputPower[i];
            alone.inputSlopePower = inputSlopePower[i];
            alone.outputPower = outputPower[i];
            alone.outputSlopePower = outputSlopePower[i];
            alone.rawPower = rawPower[i];
            alone.errorPower = errorPower[i];
            outputWindow.end(i, r.outputWindow_);
            errorWindow.end(i, r.errorWindow_);
            r.lowpass1_ = one[i];
            r.lowpass2_ = two[i];
            const uint32_t h = historyIndex[i] & 15;
            r.history_[(h - 4) & 15] = y0[i];
            r.history_[(h - 3) & 15] = y1[i];
            r.history_[(h - 2) & 15] = y2[i];
            r.history_[(h - 1) & 15] = y3[i];
            r.historyIndex_ = h;
            alone.end();
            taken += alone.steps;
        }
        for (uint32_t i = 0; i < deferredCount; ++i)
            deferred[i]->deferred_ = false;
        return taken;
    }
};

template <class Isa> struct VectorSteps<Isa>::Room {
    // Two registers' worth, or three where the resonators do not share out
    // into twos: each step waits on the one before, and the other groups'
    // steps fill that wait.
    TrackingGroup groups[Resonator::wideRegisters];
    // The groups' deferred chain members, which run one group at a time.
    UnitGroup chains[Resonator::wideRegisters];
    // The chain members of one resonator's own pass, which may run while
    // the groups hold theirs.
    UnitGroup alone;
    Scratch scratch;
};

template <class Isa>
uint32_t VectorSteps<Isa>::runTracking(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                       Resonator::Workspace& workspace) noexcept {
    constexpr uint32_t most = Resonator::wideRegisters;
    Room& room = roomOf(workspace);
    // The lanes are shared out evenly, so that no group runs nearly empty.
    TrackingGroup* const groups = room.groups;
    for (uint32_t i = 0; i < most; ++i) {
        new (&groups[i]) TrackingGroup;
        room.chains[i].scratch = &room.scratch;
        groups[i].chains = &room.chains[i];
    }
    // A group steps until its slowest lane has taken the block, and the
    // lanes that finish first stand idle under masks until then: lanes of
    // like pace share a group, the fastest first. Each lane's steps are its
    // own, whichever group it runs in.
    Resonator* byPace[most * lanes];
    for (uint32_t i = 0; i < size; ++i)
        Resonator::insertByPace(byPace, i, group[i]);
    const uint32_t used = std::min((size + lanes - 1) / lanes, most);
    uint32_t begun = 0;
    for (uint32_t i = 0; i < used; ++i) {
        const uint32_t share = (size - begun + (used - i) - 1) / (used - i);
        groups[i].begin(byPace + begun, share, input, count, workspace);
        begun += share;
    }
    TrackingGroup* all[most];
    for (uint32_t i = 0; i < most; ++i)
        all[i] = &groups[i];
    uint32_t sinceCheck = 0;
    for (;;) {
        bool batch = true;
        for (uint32_t i = 0; i < used; ++i)
            batch = batch && groups[i].batches && groups[i].rows + lanes <= TrackingGroup::rowCapacity;
        const uint32_t length = batch ? lanes : 1u;
        if (batch) {
            for (uint32_t i = 0; i < used; ++i)
                groups[i].loadBatch();
        }
        uint32_t j = 0;
        for (; j < length; ++j) {
            I8 active[most];
            uint32_t running = 0;
            for (uint32_t i = 0; i < used; ++i) {
                active[i] = groups[i].runningMask(count);
                running |= bits(active[i]);
            }
            if (running == 0)
                break;
            // The groups of a batch step together while each has a running
            // lane, which is all but the last few steps of a block.
            uint32_t stepping = 0;
            uint32_t full = 0;
            for (uint32_t i = 0; i < used; ++i) {
                stepping += bits(active[i]) != 0 ? 1u : 0u;
                full += bits(active[i]) == allLanes ? 1u : 0u;
            }
            if (batch && stepping == used && used > 1) {
                if (used == 2)
                    TrackingGroup::template stepBatch<2>(all, active, full == used, input, count, j);
                else
                    TrackingGroup::template stepBatch<3>(all, active, full == used, input, count, j);
                continue;
            }
            for (uint32_t i = 0; i < used; ++i) {
                const uint32_t runningLanes = bits(active[i]);
                if (runningLanes == 0)
                    continue;
                if (batch)
                    TrackingGroup::template stepBatch<1>(all + i, active + i, runningLanes == allLanes, input, count,
                                                         j);
                else if (runningLanes == allLanes)
                    TrackingGroup::template step<1, false, true>(all + i, active + i, input, count, 0);
                else
                    TrackingGroup::template step<1, false, false>(all + i, active + i, input, count, 0);
            }
        }
        for (uint32_t i = 0; i < used; ++i) {
            if (batch)
                groups[i].storeBatch();
            if (groups[i].rows == TrackingGroup::rowCapacity)
                groups[i].flushChains();
        }
        if (j < length)
            break;
        // A step moves a sum by less than 2^32: checked this often, none
        // leaves the exact range unnoticed.
        sinceCheck += length;
        if (sinceCheck >= 65536) {
            for (uint32_t i = 0; i < used; ++i)
                groups[i].checkRange();
            sinceCheck = 0;
        }
    }
    uint32_t taken = 0;
    for (uint32_t i = 0; i < used; ++i)
        taken += groups[i].end();
    return taken;
}

template <class Isa>
void VectorSteps<Isa>::runUnitChained(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                      const float* reference, Resonator::Workspace& workspace) noexcept {
    Room& room = roomOf(workspace);
    const uint32_t columns[lanes] = {};
    UnitGroup& members = room.alone;
    members.scratch = &room.scratch;
    members.begin(group, size, 1, columns);
    members.template run<1>(input, reference, I8{} + static_cast<int32_t>(count), count);
    members.keepInput(input);
    members.end();
}

} // namespace cochlite::simd
