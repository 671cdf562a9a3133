// The audio hand-off and the per-chunk cost of the effects, generators and
// utility nodes that graphs are made of, as a device callback runs them:
// 512-frame stereo chunks at 48 kHz borrowed from a ScratchStack, with the
// heap allocations of the pulls once warmed up; and the master mix as the
// device pulls it.

#include "support/heap_count.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/clip.h"
#include "brisk/audio/device.h"
#include "brisk/audio/effect/amp.h"
#include "brisk/audio/effect/filter.h"
#include "brisk/audio/effect/limiter.h"
#include "brisk/audio/effect/pan.h"
#include "brisk/audio/effect/pitch.h"
#include "brisk/audio/effect/reverb.h"
#include "brisk/audio/envelope.h"
#include "brisk/audio/mixer.h"
#include "brisk/audio/scheduler.h"
#include "brisk/audio/synth/oscillator.h"
#include "brisk/audio/util/channel_select.h"
#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/ring_queue.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/sides.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t frames = 512;
constexpr uint32_t rate = 48000;
// The device period a chunk fills: 10.67 ms.
constexpr double period = double(frames) / rate;
constexpr double nodes = 128;

void RingQueueHandOff(benchmark::State& state) {
    constexpr uint64_t batch = 1 << 16;
    brisk::RingQueue<uint64_t> queue(512);
    uint64_t sum = 0;
    for (auto _ : state) {
        std::thread producer([&queue] {
            for (uint64_t i = 0; i < batch; ++i)
                queue.push(i);
        });
        uint64_t value = 0;
        for (uint64_t taken = 0; taken < batch;) {
            if (queue.pop(value)) {
                sum += value;
                ++taken;
            }
        }
        producer.join();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(batch));
}
BENCHMARK(RingQueueHandOff)->UseRealTime();

// Fills the source chunk with a quiet sawtooth so the effect works on real
// numbers.
class Saw : public brisk::AudioStream {
public:
    Saw() : AudioStream({2, rate}) {}
    void pull(brisk::AudioChunk& chunk) noexcept override {
        for (uint32_t c = 0; c < chunk.channels; ++c)
            for (uint32_t i = 0; i < chunk.frames; ++i)
                chunk.buffers[c][i] = int32_t((phase_ + i) % 4096) * 512 - 1048576;
        phase_ += chunk.frames;
    }

private:
    uint32_t phase_ = 0;
};

// One game frame per chunk: the game side ticks, the audio side pulls. The
// counters are plain numbers: nanoseconds per frame, the share of the
// period that 128 such nodes would take (1 would be all of it), and the heap
// allocations of the pulls after the first eight.
template <class Effect, class Change> void runEffect(benchmark::State& state, Effect& effect, Change change) {
    constexpr uint64_t warmUp = 8;
    brisk::ScratchStack stack;
    uint64_t frame = 0;
    uint64_t allocations = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        change(effect, frame);
        effect.tick(frame++);
        brisk::AudioChunk chunk(&stack, {2, rate}, nullptr, frames, {frame, 0.0f, 1.0f, frame});
        {
            const brisk::AudioSide side;
            const brisk::NoDenormals noDenormals;
            const uint64_t before = testing_support::heapAllocations();
            effect.pull(chunk);
            if (frame > warmUp)
                allocations += testing_support::heapAllocations() - before;
        }
        benchmark::DoNotOptimize(chunk.buffers[1][frames - 1]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double perChunk = seconds / double(state.iterations());
    state.counters["ns_per_frame"] = perChunk / frames * 1e9;
    state.counters["share_of_period_x128"] = perChunk * nodes / period;
    state.counters["allocations_after_warm_up"] = double(allocations);
}

// The source alone, to subtract from the effects below.
void SourceOnly(benchmark::State& state) {
    brisk::Ref<Saw> saw = new Saw;
    runEffect(state, *saw, [](Saw&, uint64_t) {});
}
BENCHMARK(SourceOnly);

void AmpConstant(benchmark::State& state) {
    brisk::Ref<brisk::Amp> amp = new brisk::Amp(brisk::Signal(new Saw), 0.8f);
    runEffect(state, *amp, [](brisk::Amp&, uint64_t) {});
}
BENCHMARK(AmpConstant);

void AmpLinearRamp(benchmark::State& state) {
    brisk::Ref<brisk::Amp> amp = new brisk::Amp(brisk::Signal(new Saw), 0.8f);
    runEffect(state, *amp, [](brisk::Amp& a, uint64_t f) { a.set_volume(f % 2 ? 0.5f : 0.9f); });
}
BENCHMARK(AmpLinearRamp);

void AmpExponentialRamp(benchmark::State& state) {
    brisk::Ref<brisk::Amp> amp = new brisk::Amp(brisk::Signal(new Saw), 0.8f);
    amp->rampExponential();
    runEffect(state, *amp, [](brisk::Amp& a, uint64_t f) { a.set_volume(f % 2 ? 0.5f : 0.9f); });
}
BENCHMARK(AmpExponentialRamp);

void PitchSteady(benchmark::State& state) {
    brisk::Ref<brisk::Pitch> pitch = new brisk::Pitch(brisk::Signal(new Saw), 44100.0f / 48000.0f, 2);
    runEffect(state, *pitch, [](brisk::Pitch&, uint64_t) {});
}
BENCHMARK(PitchSteady);

void PitchGliding(benchmark::State& state) {
    brisk::Ref<brisk::Pitch> pitch = new brisk::Pitch(brisk::Signal(new Saw), 1.0f, 2);
    runEffect(state, *pitch, [](brisk::Pitch& p, uint64_t f) { p.set_note(f % 2 ? 7.0f : -5.0f); });
}
BENCHMARK(PitchGliding);

void FilterGliding(benchmark::State& state) {
    brisk::Ref<brisk::Filter> filter = new brisk::Filter(brisk::Signal(new Saw), brisk::Filter_Node{4000.0f, 100.0f});
    runEffect(state, *filter,
              [](brisk::Filter& f, uint64_t n) { f.set(n % 2 ? 100.0f : 200.0f, n % 2 ? 4000.0f : 2000.0f); });
}
BENCHMARK(FilterGliding);

void Limiter(benchmark::State& state) {
    brisk::Ref<brisk::Limiter> limiter =
        new brisk::Limiter(brisk::Signal(new Saw), brisk::Limiter_Node{0.05f, 0.5f, 0.05f});
    runEffect(state, *limiter, [](brisk::Limiter&, uint64_t) {});
}
BENCHMARK(Limiter);

void Reverb(benchmark::State& state) {
    brisk::Ref<brisk::Reverb> reverb = new brisk::Reverb(brisk::Signal(new Saw), 1.0f, 0.5f, 10.0f);
    runEffect(state, *reverb, [](brisk::Reverb&, uint64_t) {});
}
BENCHMARK(Reverb);

void PanLinearRamp(benchmark::State& state) {
    brisk::Ref<brisk::Pan> pan = new brisk::Pan(new Saw, 0.0f, 1.0f);
    runEffect(state, *pan, [](brisk::Pan& p, uint64_t n) { p.set_pan(n % 2 ? -0.5f : 0.5f); });
}
BENCHMARK(PanLinearRamp);

void Envelope(benchmark::State& state) {
    brisk::Ref<brisk::Envelope> envelope = new brisk::Envelope(brisk::Signal(new Saw), 100.0f, 64);
    runEffect(state, *envelope, [](brisk::Envelope& e, uint64_t) {
        float level = 0.0f;
        while (e.next(level))
            benchmark::DoNotOptimize(level);
    });
}
BENCHMARK(Envelope);

void ChannelSelectSwap(benchmark::State& state) {
    const int32_t swapped[] = {1, 0};
    brisk::Ref<brisk::ChannelSelect> select = new brisk::ChannelSelect(brisk::Signal(new Saw), swapped, 2);
    runEffect(state, *select, [](brisk::ChannelSelect&, uint64_t) {});
}
BENCHMARK(ChannelSelectSwap);

// A looping player of a clip of 1.3 s, so chunks cross block ends and the
// loop's end.
void ClipLooping(benchmark::State& state) {
    brisk::AudioClip clip(2, rate, 2);
    std::ostringstream loaded;
    std::streambuf* const out = std::cout.rdbuf(loaded.rdbuf());
    clip.load(new Saw, 1.3f);
    std::cout.rdbuf(out);
    brisk::Ref<brisk::AudioStream> player = clip.player(true);
    runEffect(state, *player, [](brisk::AudioStream&, uint64_t) {});
}
BENCHMARK(ClipLooping);

void OscillatorSine(benchmark::State& state) {
    brisk::Ref<brisk::Oscillator> oscillator = new brisk::Oscillator(1, rate, 440.0f, 0, 0.5f, 0.0f);
    runEffect(state, *oscillator, [](brisk::Oscillator&, uint64_t) {});
}
BENCHMARK(OscillatorSine);

void OscillatorSawtooth(benchmark::State& state) {
    brisk::Ref<brisk::Oscillator> oscillator = new brisk::Oscillator(1, rate, 440.0f, 3, 0.5f, 0.0f);
    runEffect(state, *oscillator, [](brisk::Oscillator&, uint64_t) {});
}
BENCHMARK(OscillatorSawtooth);

// The master mix as the device plays it: the dummy device at 48 kHz with
// 512-frame buffers, the Sync scheduler, and the master mixer summing
// streams that each go through an Amp. A game frame per buffer, so each pull
// is one sub-chunk. Only the pull is timed: the dummy renders on the calling
// thread, which makes this thread the audio thread during the pull, and the
// allocations counted there after the warm-up must stay 0.
void MasterMix(benchmark::State& state) {
    brisk::AudioDevice::Info info;
    info.name = "Bench";
    info.outputs = 2;
    info.rate = rate;
    brisk::AudioDevice::Dummy device(info, frames);
    brisk::Ref<brisk::Mixer> master = new brisk::Mixer(2, rate, false);
    brisk::Ref<brisk::AudioScheduler::Sync> scheduler = new brisk::AudioScheduler::Sync(master);
    device.play(scheduler, 0);

    std::vector<brisk::Ref<brisk::Amp>> amps;
    for (int64_t i = 0; i < state.range(0); ++i) {
        amps.push_back(new brisk::Amp(brisk::Signal(new Saw), 0.5f));
        master->play(amps.back());
    }
    // Set-up and the first frames.
    uint64_t warmUpAllocations = 0;
    for (int warmUp = 0; warmUp < 64; ++warmUp) {
        scheduler->frame();
        const uint64_t before = testing_support::heapAllocations();
        device.pump();
        warmUpAllocations += testing_support::heapAllocations() - before;
    }

    uint64_t allocations = 0;
    double pulling = 0.0;
    for (auto _ : state) {
        scheduler->frame();
        const uint64_t before = testing_support::heapAllocations();
        const auto start = std::chrono::steady_clock::now();
        device.pump();
        const auto stop = std::chrono::steady_clock::now();
        allocations += testing_support::heapAllocations() - before;
        const double seconds = std::chrono::duration<double>(stop - start).count();
        pulling += seconds;
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(device.output(1)[frames - 1]);
    }
    state.counters["share_of_period"] = pulling / double(state.iterations()) / period;
    state.counters["allocations_warming_up"] = double(warmUpAllocations);
    state.counters["allocations_after_warm_up"] = double(allocations);
}
BENCHMARK(MasterMix)->Arg(8)->Arg(32)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
