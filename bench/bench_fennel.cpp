// Fennel rendered offline on one core, as the audio callback pulls it: one
// tick and 1102 frames (a game frame at 44100 Hz) per iteration, pulled in
// chunks of 512. Counters: the real-time factor (seconds of sound per CPU
// second of the pulling thread), nanoseconds per unit-sample (units rendered
// × sounding voices × samples), nanoseconds per operator-sample (counting
// only the oscillators and envelopes, as bench/fennel-yardstick counts
// csound's), and the heap allocations of the pulls after warm-up.
//
// FullGrid: the 8 × 8 grid, 8 voices: 40 oscillators in five rows, phase-
// and frequency-modulated by the row above (the top row by the fifth, one
// block late), the fifth ring-modulated by a row of envelopes, a row of
// low-passes over it, and a bottom row of mixers. TypicalPatch: a 4 × 4 grid
// with 5 voices: two modulator-carrier pairs under envelopes, a low-pass and
// an output mixer.

#include "support/heap_count.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/sides.h"
#include "vapor/synth.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

using vapor::Synth;

namespace {

constexpr int32_t kRate = 44100;
constexpr uint32_t kFrameSamples = 1102;
constexpr uint32_t kChunk = 512;
constexpr uint64_t kWarmUp = 8;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

Synth::UnitState& put(Synth& synth, int32_t x, int32_t y, uint16_t type, float dial0, float dial1, float dial2 = 0) {
    Synth::UnitState& s = synth.unit(x, y).game;
    s.type = type;
    s.dial0 = dial0;
    s.dial1 = dial1;
    s.dial2 = dial2;
    s.changed = 1;
    return s;
}

void source(Synth::UnitState& s, bool am, int32_t x, int32_t y) {
    (am ? s.amX : s.fmX) = static_cast<uint8_t>(x);
    (am ? s.amY : s.fmY) = static_cast<uint8_t>(y);
}

struct Shape {
    int32_t units;
    int32_t operators;
};

Shape fullGrid(Synth& synth) {
    const uint16_t waves[] = {Synth::Sine, Synth::Triangle, Synth::Sawtooth, Synth::Square};
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            Synth::UnitState& s = put(synth, x, y, waves[(x + y) % 4], 1.0f + 0.25f * float((x * 3 + y) % 8), 0.8f);
            s.fmMode = x % 2 == 0 ? Synth::PM : Synth::FM;
            s.fmPower = 0.3f + 0.05f * float(x);
            source(s, false, (x + 1) % 8, y == 0 ? 4 : y - 1);
            if (y == 4) {
                s.amMode = Synth::RM;
                source(s, true, x, 5);
            }
        }
    }
    for (int32_t x = 0; x < 8; ++x) {
        Synth::UnitState& env = put(synth, x, 5, Synth::Env, 0.0f, 8.0f + float(x), 0.6f);
        env.amPower = 3;
        env.fmPower = 2;
        Synth::UnitState& low = put(synth, x, 6, Synth::Low, 3.0f + float(x), 1);
        low.amMode = 10;
        source(low, true, x, 4);
        Synth::UnitState& mix = put(synth, x, 7, Synth::Mix, 1, 0.5f, 0.25f);
        mix.amMode = 10;
        mix.amPower = 1;
        source(mix, true, x, 6);
        mix.fmMode = 10;
        mix.fmPower = 0.5f;
        source(mix, false, x, 4);
    }
    return {64, 48};
}

Shape typicalPatch(Synth& synth) {
    for (int32_t pair = 0; pair < 2; ++pair) {
        const int32_t x = pair * 2;
        put(synth, x, 0, Synth::Sine, 2.0f + float(pair), 1);
        Synth::UnitState& env = put(synth, x + 1, 0, Synth::Env, 0, 10, 0.5f);
        env.amPower = 2;
        env.fmPower = 3;
        Synth::UnitState& carrier = put(synth, x, 1, Synth::Sine, 1, 1);
        carrier.fmMode = Synth::PM;
        carrier.fmPower = 0.6f;
        source(carrier, false, x, 0);
        carrier.amMode = Synth::RM;
        source(carrier, true, x + 1, 0);
    }
    Synth::UnitState& low = put(synth, 0, 2, Synth::Low, 4, 1);
    low.amMode = 10;
    source(low, true, 2, 1);
    Synth::UnitState& mix = put(synth, 0, 3, Synth::Mix, 1, 0.5f);
    mix.amMode = 10;
    mix.amPower = 1;
    source(mix, true, 0, 1);
    mix.fmMode = 10;
    mix.fmPower = 1;
    source(mix, false, 0, 2);
    return {9, 6};
}

void run(benchmark::State& state, int32_t side, int32_t voices, Shape (*build)(Synth&)) {
    Synth synth(1, kRate, side, side, voices);
    const Shape shape = build(synth);
    for (int32_t v = 0; v < voices; ++v)
        synth.key(v, 0.1f, 110.0f * float(v + 1), true);

    std::vector<int32_t> samples(kChunk);
    int32_t* buffers[1] = {samples.data()};
    uint64_t frame = 0;
    uint64_t allocations = 0;
    uint64_t produced = 0;
    double cpu = 0;
    for (auto _ : state) {
        synth.tick(frame++);
        const double begin = threadSeconds();
        const uint64_t before = testing_support::heapAllocations();
        {
            const brisk::AudioSide side_;
            const brisk::NoDenormals noDenormals_;
            for (uint32_t done = 0; done < kFrameSamples;) {
                const uint32_t n = std::min(kChunk, kFrameSamples - done);
                const float start = float(done) / float(kFrameSamples);
                brisk::AudioChunk chunk(nullptr, {1, kRate}, buffers, n,
                                        {frame, start, float(done + n) / float(kFrameSamples), 0});
                synth.pull(chunk);
                done += n;
            }
        }
        if (frame > kWarmUp)
            allocations += testing_support::heapAllocations() - before;
        cpu += threadSeconds() - begin;
        produced += kFrameSamples;
        benchmark::DoNotOptimize(samples[0]);
    }
    const double sound = double(produced) / kRate;
    const double unitSamples = double(produced) * shape.units * voices;
    const double operatorSamples = double(produced) * shape.operators * voices;
    state.counters["realtime_factor"] = sound / cpu;
    state.counters["ns_per_unit_sample"] = cpu * 1e9 / unitSamples;
    state.counters["ns_per_operator_sample"] = cpu * 1e9 / operatorSamples;
    state.counters["allocations_after_warm_up"] = double(allocations);
    state.counters["units"] = shape.units;
    state.counters["operators"] = shape.operators;
    state.counters["voices"] = voices;
}

void FullGrid(benchmark::State& state) {
    run(state, 8, 8, fullGrid);
}
BENCHMARK(FullGrid)->MinTime(2.0);

void TypicalPatch(benchmark::State& state) {
    run(state, 4, 5, typicalPatch);
}
BENCHMARK(TypicalPatch)->MinTime(2.0);

} // namespace
