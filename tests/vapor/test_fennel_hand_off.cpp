// Fennel with its audio side on a thread of its own, pulled as a device
// callback pulls it: the game thread keys voices and edits units every
// frame, and each frame's pull sees exactly that frame's values. The pulling
// thread allocates nothing. ThreadSanitizer runs this.

#include "vapor/synth.h"

#include "brisk/audio/util/sides.h"

#include "support/heap_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using vapor::Synth;

namespace {

constexpr uint64_t kFrames = 1200;
constexpr uint32_t kChunk = 441;
constexpr uint64_t kWarmUp = 8;

float ampOf(uint64_t frame) {
    return 0.1f + float(frame % 9) / 10.0f;
}

float freqOf(uint64_t frame) {
    return 100.0f + float(frame % 13) * 50.0f;
}

TEST(FennelHandOff, EachFrameIsPulledWithTheKeysAndUnitsOfItsTick) {
    const brisk::Ref<Synth> synth = new Synth(1, 44100, 3, 2, 4);
    std::atomic<uint64_t> ticked{0};
    std::atomic<uint64_t> played{0};
    uint64_t wrongKeys = 0;
    uint64_t wrongUnits = 0;
    uint64_t allocations = 0;
    int32_t loudest = 0;

    std::thread audio([&] {
        std::vector<int32_t> samples(kChunk);
        int32_t* buffers[1] = {samples.data()};
        float lastEdit = 0;
        const brisk::AudioSide side;
        for (uint64_t f = 1; f <= kFrames; ++f) {
            // The tick of frame f - 1 announces frame f.
            while (ticked.load(std::memory_order_acquire) < f)
                std::this_thread::yield();
            const uint64_t before = testing_support::heapAllocations();
            for (uint32_t part = 0; part < 3; ++part) {
                const uint32_t n = part == 2 ? kChunk - 2 * (kChunk / 3) : kChunk / 3;
                brisk::AudioChunk chunk(nullptr, {1, 44100}, buffers, n, {f, part / 3.0f, (part + 1) / 3.0f, 0});
                synth->pull(chunk);
                for (uint32_t i = 0; i < n; ++i)
                    loudest = std::max(loudest, std::abs(samples[i]));
            }
            if (f > kWarmUp)
                allocations += testing_support::heapAllocations() - before;
            for (int32_t v = 0; v < synth->polyphony(); ++v) {
                const Synth::Voice& voice = synth->audioVoice(v);
                if (voice.amp != ampOf(f - 1 + v) || voice.freq != freqOf(f - 1) || voice.gate != 1)
                    ++wrongKeys;
            }
            // Unit changes apply whatever their stamps: every edit up to
            // this frame's tick has arrived, in order.
            const float edit = synth->unit(1, 1).audio.dial0;
            if (edit < float(f - 1) || edit < lastEdit)
                ++wrongUnits;
            lastEdit = edit;
            played.store(f, std::memory_order_release);
        }
    });

    for (uint64_t f = 0; f < kFrames; ++f) {
        for (int32_t v = 0; v < synth->polyphony(); ++v)
            synth->key(v, ampOf(f + v), freqOf(f), true);
        Synth::UnitState& edited = synth->unit(1, 1).game;
        edited.type = f % 50 < 25 ? Synth::Sine : Synth::Triangle;
        edited.dial0 = float(f);
        edited.changed = 1;
        Synth::UnitState& fixed = synth->unit(0, 1).game;
        fixed.type = Synth::Square;
        fixed.dial0 = 2;
        fixed.changed = f == 0 ? 1 : 0;
        synth->tick(f);
        ticked.store(f + 1, std::memory_order_release);
        // The game side runs ahead by a few frames at most.
        while (played.load(std::memory_order_acquire) + 4 < f)
            std::this_thread::yield();
    }
    audio.join();

    EXPECT_EQ(wrongKeys, 0u);
    EXPECT_EQ(wrongUnits, 0u);
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(loudest, 1000000);
}

} // namespace
