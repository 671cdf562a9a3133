// The auditory model's bank as the voice runs it: the rack with the
// spectrum's back and its cells over a minute of a hummed voice at 48 kHz,
// pulled in 256- and 512-frame blocks on one thread, with the fronts updated
// every game frame (60 a second) on the same thread between pulls. Each
// iteration is the whole minute; the counters are the real-time factor of
// the pulls, the worst pull against the block's duration, the heap
// allocations of the pulls after the first eight, and the main thread's
// update per game frame. Pulls are timed in the thread's CPU time, which a
// busy machine does not inflate, and on the wall clock.

#include "voice_signal.h"

#include "support/heap_count.h"

#include "cochlite/cochlite.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/sides.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <vector>

namespace {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr uint32_t rate = 48000;
constexpr double seconds = 60.0;

// Plays a recording, then silence.
class Recording : public brisk::AudioStream {
public:
    explicit Recording(const std::vector<int32_t>& samples) : AudioStream({1, rate}), samples_(samples) {}
    void pull(brisk::AudioChunk& chunk) noexcept override {
        for (uint32_t i = 0; i < chunk.frames; ++i, ++next_)
            chunk.buffers[0][i] = next_ < samples_.size() ? samples_[next_] : 0;
    }

private:
    const std::vector<int32_t>& samples_;
    uint64_t next_ = 0;
};

const std::vector<int32_t>& voiceMinute() {
    static const std::vector<int32_t> samples = voice_bench::render(voice_bench::voice(), rate, seconds);
    return samples;
}

uint32_t resonatorCount(const cochlite::Spectrum& spectrum) {
    uint32_t count = 0;
    for (const cochlite::Cell* cell : spectrum.cells()) {
        const cochlite::Resonator* r = static_cast<const cochlite::Cell::Front*>(cell)->back()->resonator();
        count += 1 + r->overtoneCount() + r->undertoneCount();
    }
    return count;
}

void VoiceBank(benchmark::State& state) {
    const uint32_t frames = static_cast<uint32_t>(state.range(0));
    const uint32_t blocks = static_cast<uint32_t>(seconds * rate / frames);
    const double blockSeconds = double(frames) / rate;
    const std::vector<int32_t>& voice = voiceMinute();

    double pulling = 0.0;
    double worst = 0.0;
    double pullingWall = 0.0;
    double worstWall = 0.0;
    double updating = 0.0;
    uint64_t updates = 0;
    uint64_t allocations = 0;
    uint64_t framesWithPeak = 0;
    uint32_t resonators = 0;
    for (auto _ : state) {
        brisk::Ref<cochlite::Cochlite> analyser = new cochlite::Cochlite;
        const brisk::Ref<cochlite::Spectrum::Front> spectrum = analyser->addSpectrumInput(new Recording(voice));
        const brisk::Ref<cochlite::Resonator::Rack> rack = spectrum->rack();
        resonators = resonatorCount(*spectrum);
        brisk::ScratchStack stack;
        stack.prepare();

        uint64_t game = 0;
        double nextFrame = 0.0;
        const auto begin = std::chrono::steady_clock::now();
        for (uint32_t b = 0; b < blocks; ++b) {
            brisk::AudioChunk chunk(&stack, {1, rate}, nullptr, frames, {b, 0.0f, 1.0f, b});
            {
                const brisk::AudioSide side;
                const uint64_t before = testing_support::heapAllocations();
                const double wallStart = wallSeconds();
                const double start = threadSeconds();
                rack->pull(chunk);
                const double taken = threadSeconds() - start;
                const double takenWall = wallSeconds() - wallStart;
                if (b >= 8)
                    allocations += testing_support::heapAllocations() - before;
                pulling += taken;
                worst = std::max(worst, taken);
                pullingWall += takenWall;
                worstWall = std::max(worstWall, takenWall);
            }
            if ((b + 1) * blockSeconds >= nextFrame) {
                nextFrame += 1.0 / 60.0;
                const auto start = std::chrono::steady_clock::now();
                rack->tick(++game);
                analyser->update();
                updating += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++updates;
                framesWithPeak += spectrum->peaks().empty() ? 0 : 1;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }

    const double iterations = double(state.iterations());
    state.counters["resonators"] = resonators;
    state.counters["realtime_factor"] = seconds * iterations / pulling;
    state.counters["worst_block_ms"] = worst * 1e3;
    state.counters["worst_block_share"] = worst / blockSeconds;
    state.counters["realtime_factor_wall"] = seconds * iterations / pullingWall;
    state.counters["worst_block_share_wall"] = worstWall / blockSeconds;
    state.counters["allocations_after_warm_up"] = double(allocations);
    state.counters["update_us_per_frame"] = updating / double(updates) * 1e6;
    state.counters["frames_with_peak"] = double(framesWithPeak) / double(updates);
}
BENCHMARK(VoiceBank)->Arg(256)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
