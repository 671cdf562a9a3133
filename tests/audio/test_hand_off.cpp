#include "audio_support.h"

#include "brisk/audio/effect/amp.h"
#include "brisk/audio/util/scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SourceStream;

namespace {

constexpr int32_t level = 1 << 20;

float volumeOf(uint64_t frame) {
    return frame % 3 == 0 ? 1.0f : frame % 3 == 1 ? 0.5f : 0.25f;
}

// The game thread sets and ticks while an audio thread renders each frame as
// two chunks once its tick is out; every frame glides from the last frame's
// volume to its own, as if both ran on one thread.
TEST(EffectHandOff, AudioSideSeesEachFramesParametersInOrder) {
    constexpr uint64_t frames = 2000;
    brisk::Ref<brisk::Amp> amp =
        new brisk::Amp(brisk::Signal(new SourceStream({1, 48000}, [](uint32_t, uint64_t) { return level; })), 1.0f);
    std::atomic<uint64_t> ticked{0};

    std::thread audio([&] {
        brisk::ScratchStack stack;
        uint64_t wrong = 0;
        for (uint64_t frame = 0; frame < frames; ++frame) {
            while (ticked.load(std::memory_order_acquire) <= frame)
                std::this_thread::yield();
            const float from = frame == 0 ? 1.0f : volumeOf(frame - 1);
            const float step = (volumeOf(frame) - from) / 4;
            const auto first = pullFrom(*amp, stack, 2, progress(0.0f, 0.5f, frame));
            const auto second = pullFrom(*amp, stack, 2, progress(0.5f, 1.0f, frame));
            const int32_t expected[4] = {int32_t(level * from), int32_t(level * (from + step)),
                                         int32_t(level * (from + 2 * step)), int32_t(level * (from + 3 * step))};
            if (first[0][0] != expected[0] || first[0][1] != expected[1] || second[0][0] != expected[2] ||
                second[0][1] != expected[3])
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    });

    for (uint64_t frame = 0; frame < frames; ++frame) {
        amp->set_volume(volumeOf(frame));
        amp->tick(frame);
        ticked.store(frame + 1, std::memory_order_release);
    }
    audio.join();
}

} // namespace
