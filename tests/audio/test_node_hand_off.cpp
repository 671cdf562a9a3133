// The hand-offs of the synth and effect nodes, the splicer and the envelope
// follower with the audio side on a thread of its own: what crosses is only
// what the queues carry, and each side sees the other's values in order.
// ThreadSanitizer runs this.

#include "audio_support.h"

#include "brisk/audio/effect/pan.h"
#include "brisk/audio/envelope.h"
#include "brisk/audio/synth/clicker.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/splicer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SourceStream;
using brisk::Ref;

namespace {

constexpr uint64_t frames = 1500;

// The audio side of one frame runs once the game side has ticked it; the
// game side may run ahead of the audio side by a few frames at most.
class Turns {
public:
    // Stores one past the frame, so a count of n means frames 0 to n - 1 are ticked; the release
    // pairs with the acquire in await, making what the game side wrote before this call visible
    // once await returns.
    void ticked(uint64_t frame) { ticks_.store(frame + 1, std::memory_order_release); }
    // After ticked(4) the count is 5, so await(4) returns and await(5) keeps yielding.
    void await(uint64_t frame) const {
        while (ticks_.load(std::memory_order_acquire) <= frame)
            std::this_thread::yield();
    }

    void played(uint64_t frame) { played_.store(frame + 1, std::memory_order_release); }
    // Returns once the count reaches frame, that is once frame - 1 has been played; awaitPlayed(0)
    // never waits.
    void awaitPlayed(uint64_t frame) const {
        while (played_.load(std::memory_order_acquire) < frame)
            std::this_thread::yield();
    }

private:
    std::atomic<uint64_t> ticks_{0};
    std::atomic<uint64_t> played_{0};
};

// Cycles 0, 0.125 up to 0.75 every seven frames, so neighbouring frames differ and every value is
// exact in float.
float repeatOf(uint64_t frame) {
    return float(frame % 7) / 8.0f;
}

TEST(NodeHandOff, ASynthPlaysEachFramesStateOnce) {
    Ref<brisk::Clicker> clicker = new brisk::Clicker(1, 48000);
    Turns turns;
    std::thread audio([&] {
        brisk::ScratchStack stack;
        uint64_t wrong = 0;
        for (uint64_t frame = 0; frame < frames; ++frame) {
            turns.await(frame);
            const float impulse = frame % 5 == 0 ? 1.0f : 0.0f;
            const int32_t expected = int32_t((repeatOf(frame) + impulse) * 8388607.0f);
            const auto first = pullFrom(*clicker, stack, 3, progress(0.0f, 0.5f, frame));
            const auto second = pullFrom(*clicker, stack, 3, progress(0.5f, 1.0f, frame));
            if (first[0][0] != expected || second[0][0] != expected || first[0][1] != 0)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    });
    for (uint64_t frame = 0; frame < frames; ++frame) {
        // The impulse is set on every fifth frame and never cleared here, yet the audio side
        // expects it only in those frames.
        clicker->state().repeat = repeatOf(frame);
        if (frame % 5 == 0)
            clicker->state().impulse = 1.0f;
        clicker->tick(frame);
        // Signalled after tick, so the audio side never pulls a frame whose state has not been
        // handed over.
        turns.ticked(frame);
    }
    audio.join();
}

TEST(NodeHandOff, AnEffectGlidesFromEachFramesNodeToTheNext) {
    constexpr int32_t level = 1 << 20;
    Ref<brisk::Pan> pan =
        new brisk::Pan(new SourceStream({2, 48000}, [](uint32_t, uint64_t) { return level; }), 0.0f, 1.0f);
    // Pan cycles -1, -0.5, 0, 0.5, 1; the left gain stays 1 up to centre and is 1 - pan past it.
    auto panOf = [](uint64_t frame) { return float(frame % 5) / 2.0f - 1.0f; };
    auto leftOf = [&](uint64_t frame) { return std::min(1.0f, 1.0f - panOf(frame)); };
    Turns turns;
    std::thread audio([&] {
        brisk::ScratchStack stack;
        uint64_t wrong = 0;
        for (uint64_t frame = 0; frame < frames; ++frame) {
            turns.await(frame);
            const auto out = pullFrom(*pan, stack, 2, progress(0.0f, 1.0f, frame));
            const float to = leftOf(frame);
            // Frame 0 glides from the gain as built, which is 1 at pan 0 and level 1.
            const float from = frame == 0 ? 1.0f : leftOf(frame - 1);
            // Each of the two samples takes half the change: frame 3 glides from 1 to 0.5,
            // expecting 0.75 * level = 786432, then 524288.
            const float step = (to - from) / 2.0f;
            if (out[0][0] != int32_t(level * (from + step)) || out[0][1] != int32_t(level * (from + 2 * step)))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    });
    for (uint64_t frame = 0; frame < frames; ++frame) {
        pan->set_pan(panOf(frame));
        pan->tick(frame);
        turns.ticked(frame);
    }
    audio.join();
}

// Sounds go to the audio side in order and come back to be released on the
// game side; the output is every sound, end to end, without a gap.
TEST(NodeHandOff, TheSplicerPlaysEverySoundInOrderAndGivesEachBack) {
    constexpr uint32_t soundCount = 400;
    Ref<brisk::Splicer> splicer = new brisk::Splicer(1, 48000);
    std::vector<Ref<SourceStream>> sounds;
    uint64_t total = 0;
    for (uint32_t i = 0; i < soundCount; ++i) {
        // Lengths run from 1 to 300 and sample k of sound i is i * 1000 + k, so a gap, a repeat or
        // a swap shows in the output.
        const uint64_t length = 1 + (i * 37) % 300;
        sounds.push_back(new SourceStream(
            {1, 48000}, [i](uint32_t, uint64_t k) { return int32_t(i * 1000 + k); }, length));
        total += length;
    }

    std::atomic<bool> done{false};
    std::thread audio([&] {
        brisk::ScratchStack stack;
        std::vector<int32_t> heard;
        heard.reserve(total);
        const brisk::AudioSide side;
        while (heard.size() < total) {
            // The splicer writes the count only when it runs out.
            brisk::AudioChunk chunk(&stack, {1, 48000}, nullptr, 128, progress(0.0f, 1.0f));
            // UINT32_MAX marks the count as unwritten: if it is left as is, the whole chunk was
            // sound; otherwise only the first filled samples are, and the short chunk yields so
            // the game side can add more.
            chunk.filled = UINT32_MAX;
            splicer->pull(chunk);
            const uint32_t real = chunk.filled == UINT32_MAX ? chunk.frames : chunk.filled;
            heard.insert(heard.end(), chunk.buffers[0], chunk.buffers[0] + real);
            if (real < chunk.frames)
                std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
        std::vector<int32_t> expected;
        for (uint32_t i = 0; i < soundCount; ++i) {
            // Built from what each source says it delivered, so the check covers exactly what the
            // splicer read.
            for (uint64_t k = 0; k < sounds[i]->delivered; ++k)
                expected.push_back(int32_t(i * 1000 + k));
        }
        EXPECT_EQ(heard.size(), expected.size());
        EXPECT_TRUE(heard == expected) << "every sound in order, without a gap";
    });

    uint64_t frame = 0;
    for (uint32_t i = 0; i < soundCount; ++i) {
        splicer->add(sounds[i]);
        splicer->tick(frame++);
        if (i % 8 == 0)
            std::this_thread::yield();
    }
    // Ticking goes on until the audio side is done and held() is zero, since each count below must
    // be back to 1, the sounds vector's own reference.
    while (!done.load(std::memory_order_acquire) || splicer->held() > 0) {
        splicer->tick(frame++);
        std::this_thread::yield();
    }
    audio.join();
    for (const auto& sound : sounds)
        EXPECT_EQ(sound->refCount(), 1);
}

// Each frame's reading reaches the game side, in order, as the audio side
// posted it.
TEST(NodeHandOff, EnvelopeReadingsArriveInOrder) {
    Ref<brisk::Envelope> envelope = new brisk::Envelope(
        brisk::Signal(new SourceStream({1, 48000}, [](uint32_t, uint64_t k) { return int32_t((k * 7919) % 4000000); })),
        200.0f, 4096);
    std::vector<float> posted(frames);
    Turns turns;
    std::thread audio([&] {
        brisk::ScratchStack stack;
        for (uint64_t frame = 0; frame < frames; ++frame) {
            turns.await(frame);
            pullFrom(*envelope, stack, 100, progress(0.0f, 0.5f, frame));
            const auto out = pullFrom(*envelope, stack, 140, progress(0.5f, 1.0f, frame));
            // The second chunk's last sample, taken as a fraction of 8388607, is this frame's
            // reading.
            posted[frame] = float(out[0].back()) / 8388607.0f;
            turns.played(frame);
        }
    });
    std::vector<float> read;
    for (uint64_t frame = 0; frame < frames; ++frame) {
        // Frame f goes ahead once f - 5 has been played, so at most frames f - 4 to f - 1 are
        // ticked but unplayed.
        if (frame >= 4)
            turns.awaitPlayed(frame - 4);
        envelope->tick(frame);
        turns.ticked(frame);
        float level = 0.0f;
        while (envelope->next(level))
            read.push_back(level);
    }
    audio.join();
    // An extra tick after the join, then a drain, lets the game side read the last frames'
    // readings as well.
    envelope->tick(frames);
    float level = 0.0f;
    while (envelope->next(level))
        read.push_back(level);

    // There must be one reading per frame, equal to what was posted, with negatives read as 0.
    ASSERT_EQ(read.size(), frames);
    for (uint64_t frame = 0; frame < frames; ++frame)
        ASSERT_EQ(read[frame], std::max(posted[frame], 0.0f)) << frame;
}

} // namespace
