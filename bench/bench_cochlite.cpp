// The auditory model's bank as the voice runs it: the rack with the
// spectrum's back and its cells over a minute of a hummed voice at 48 kHz,
// pulled in 256- and 512-frame blocks on one thread, with the fronts updated
// every game frame (60 a second) on the same thread between pulls. Each
// iteration is the whole minute; the counters are the real-time factor of
// the pulls, the worst pull against the block's duration, the heap
// allocations of the pulls after the first eight, and the main thread's
// update per game frame. Pulls are timed in the thread's CPU time, which a
// busy machine does not inflate, and on the wall clock. They run with
// flush-to-zero and denormals-are-zero, as the device's callback runs them.
//
// VoiceThenSilence runs the same minute followed by a minute of digital
// silence (a muted microphone), in which the states the voice left decay;
// its counters split the cost between the two minutes. Its second argument
// 0 runs it without the modes, as the bank ran before it had them.

#include "voice_signal.h"

#include "support/heap_count.h"

#include "cochlite/cochlite.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/sides.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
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

// What the pulls of one stretch of input cost.
struct Stretch {
    double seconds = 0.0;
    double pulling = 0.0;
    double worst = 0.0;
    double pullingWall = 0.0;
    double worstWall = 0.0;

    void add(double taken, double takenWall) {
        pulling += taken;
        worst = std::max(worst, taken);
        pullingWall += takenWall;
        worstWall = std::max(worstWall, takenWall);
    }
};

struct BankRun {
    // The voice's minute, then whatever follows it.
    Stretch voice;
    Stretch after;
    double updating = 0.0;
    uint64_t updates = 0;
    uint64_t allocations = 0;
    uint64_t framesWithPeak = 0;
    uint32_t resonators = 0;
};

// The bank over `total` seconds: the voice's minute, then silence.
void runBank(benchmark::State& state, uint32_t frames, double total, bool noDenormals, BankRun& run) {
    const uint32_t blocks = static_cast<uint32_t>(total * rate / frames);
    const uint32_t voiceBlocks = static_cast<uint32_t>(seconds * rate / frames);
    const double blockSeconds = double(frames) / rate;
    const std::vector<int32_t>& voice = voiceMinute();

    for (auto _ : state) {
        brisk::Ref<cochlite::Cochlite> analyser = new cochlite::Cochlite;
        const brisk::Ref<cochlite::Spectrum::Front> spectrum = analyser->addSpectrumInput(new Recording(voice));
        const brisk::Ref<cochlite::Resonator::Rack> rack = spectrum->rack();
        run.resonators = resonatorCount(*spectrum);
        brisk::ScratchStack stack;
        stack.prepare();

        uint64_t game = 0;
        double nextFrame = 0.0;
        const auto begin = std::chrono::steady_clock::now();
        for (uint32_t b = 0; b < blocks; ++b) {
            brisk::AudioChunk chunk(&stack, {1, rate}, nullptr, frames, {b, 0.0f, 1.0f, b});
            {
                const brisk::AudioSide side;
                std::optional<brisk::NoDenormals> mode;
                if (noDenormals)
                    mode.emplace();
                const uint64_t before = testing_support::heapAllocations();
                const double wallStart = wallSeconds();
                const double start = threadSeconds();
                rack->pull(chunk);
                const double taken = threadSeconds() - start;
                const double takenWall = wallSeconds() - wallStart;
                if (b >= 8)
                    run.allocations += testing_support::heapAllocations() - before;
                Stretch& stretch = b < voiceBlocks ? run.voice : run.after;
                stretch.add(taken, takenWall);
                stretch.seconds += blockSeconds;
            }
            if ((b + 1) * blockSeconds >= nextFrame) {
                nextFrame += 1.0 / 60.0;
                const auto start = std::chrono::steady_clock::now();
                rack->tick(++game);
                analyser->update();
                run.updating += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++run.updates;
                run.framesWithPeak += spectrum->peaks().empty() ? 0 : 1;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
}

void VoiceBank(benchmark::State& state) {
    const uint32_t frames = static_cast<uint32_t>(state.range(0));
    BankRun run;
    runBank(state, frames, seconds, true, run);

    const double blockSeconds = double(frames) / rate;
    state.counters["resonators"] = run.resonators;
    state.counters["realtime_factor"] = run.voice.seconds / run.voice.pulling;
    state.counters["worst_block_ms"] = run.voice.worst * 1e3;
    state.counters["worst_block_share"] = run.voice.worst / blockSeconds;
    state.counters["realtime_factor_wall"] = run.voice.seconds / run.voice.pullingWall;
    state.counters["worst_block_share_wall"] = run.voice.worstWall / blockSeconds;
    state.counters["allocations_after_warm_up"] = double(run.allocations);
    state.counters["update_us_per_frame"] = run.updating / double(run.updates) * 1e6;
    state.counters["frames_with_peak"] = double(run.framesWithPeak) / double(run.updates);
}
BENCHMARK(VoiceBank)->Arg(256)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// silence_cost is what a second of the silent minute costs against a second
// of the voice before it; 1 means silence costs what the voice does.
void VoiceThenSilence(benchmark::State& state) {
    const uint32_t frames = static_cast<uint32_t>(state.range(0));
    BankRun run;
    runBank(state, frames, 2.0 * seconds, state.range(1) != 0, run);

    const double blockSeconds = double(frames) / rate;
    state.counters["realtime_factor_voice"] = run.voice.seconds / run.voice.pulling;
    state.counters["realtime_factor_silence"] = run.after.seconds / run.after.pulling;
    state.counters["silence_cost"] = (run.after.pulling / run.after.seconds) / (run.voice.pulling / run.voice.seconds);
    state.counters["worst_block_share_voice"] = run.voice.worst / blockSeconds;
    state.counters["worst_block_share_silence"] = run.after.worst / blockSeconds;
    state.counters["realtime_factor_silence_wall"] = run.after.seconds / run.after.pullingWall;
    state.counters["allocations_after_warm_up"] = double(run.allocations);
}
BENCHMARK(VoiceThenSilence)
    ->Args({256, 1})
    ->Args({256, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
