/*
 * Checks a Pitch resampler on a synthetic source: PitchRig ticks the node, pulls chunks and
 * appends them to out, while the source's delivered count shows how many source frames each frame
 * consumed. The cases cover rate 1 as a plain two-frame delay, exact cubic reads of a ramp,
 * geometric glides between rates, and clamping of rates that are zero, negative, NaN or too large.
 * They also cover the note and rate conversions, running out of input, and a pull with no scratch
 * memory.
 */
#include "audio_support.h"

#include "brisk/audio/effect/pitch.h"
#include "brisk/audio/util/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using audio_testing::EmptyProcess;
using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SampleFunction;
using audio_testing::SourceStream;
using brisk::Pitch;
using brisk::Ref;
using brisk::ScratchStack;
using brisk::Signal;

namespace {

using Samples = std::vector<std::vector<int32_t>>;

struct PitchRig {
    explicit PitchRig(float rate, uint32_t channels = 1, SampleFunction sample = audio_testing::ramp)
        : source(new SourceStream({channels, 48000}, std::move(sample))), pitch(new Pitch(Signal(source), rate, 2)) {}

    void tick() { pitch->tick(ticks++); }

    // One chunk; its samples are appended to `out`.
    void play(uint32_t frames, float start = 0.0f, float end = 1.0f) {
        const Samples chunk = pullFrom(*pitch, stack, frames, progress(start, end));
        out.resize(chunk.size());
        for (size_t c = 0; c < chunk.size(); ++c)
            out[c].insert(out[c].end(), chunk[c].begin(), chunk[c].end());
    }

    // A frame of one chunk: how many source frames it took.
    uint64_t frame(uint32_t frames) {
        const uint64_t before = source->delivered;
        tick();
        play(frames);
        return source->delivered - before;
    }

    ScratchStack stack;
    Ref<SourceStream> source;
    Ref<Pitch> pitch;
    Samples out;
    uint64_t ticks = 0;
};

// Full-range samples that differ everywhere.
int32_t noise(uint32_t c, uint64_t k) {
    // Folds the mix of frame and channel into the range -8388607 to 8388607.
    const uint32_t x = static_cast<uint32_t>(k * 2654435761u + c * 40503u);
    return static_cast<int32_t>(x % 16777215u) - 8388607;
}

TEST(Pitch, RateOneIsTheInputDelayedByExactlyTwoFrames) {
    PitchRig rig(1.0f, 2, noise);
    uint32_t total = 0;
    for (const uint32_t frames : {1u, 7u, 64u, 3u, 512u}) {
        // At rate 1, each frame takes exactly as many source frames as it plays, whatever the
        // chunk size.
        EXPECT_EQ(rig.frame(frames), frames);
        total += frames;
    }
    for (uint32_t c = 0; c < 2; ++c) {
        ASSERT_EQ(rig.out[c].size(), total);
        EXPECT_EQ(rig.out[c][0], 0);
        EXPECT_EQ(rig.out[c][1], 0);
        for (uint32_t i = 2; i < total; ++i)
            ASSERT_EQ(rig.out[c][i], noise(c, i - 2)) << "channel " << c << " frame " << i;
    }
}

// On a ramp the cubic is exact: output frame i reads the source at
// (i + 1) * rate - 3, once the four points it uses are all past the start.
TEST(Pitch, ResamplesARampAndTakesExactlyTheFramesItNeeds) {
    struct Case {
        float rate;
        std::vector<uint32_t> chunks;
    };
    const Case cases[] = {
        {0.5f, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0.25f, {5, 16, 3}},
        {1.5f, {5, 16, 3}},
        {2.0f, {5, 16, 3}},
        {4.0f, {1, 40}},
    };
    for (const Case& c : cases) {
        PitchRig rig(c.rate, 2);
        uint32_t total = 0;
        for (const uint32_t frames : c.chunks) {
            const uint64_t taken = rig.frame(frames);
            // Frames taken track the running read position: at rate 1.5, a first chunk of 5 takes
            // floor(7.5) = 7, and the next 16 take floor(31.5) - 7 = 24.
            EXPECT_EQ(taken, uint64_t(std::floor((total + frames) * c.rate)) - uint64_t(std::floor(total * c.rate)))
                << "rate " << c.rate << " after " << total;
            total += frames;
        }
        for (uint32_t i = 0; i < total; ++i) {
            const float at = (i + 1) * c.rate - 3;
            // At rate 2, frame 1 is the first one checked, expecting 1000 on channel 0 and 2000 on
            // channel 1.
            if (at < 1)
                continue;
            for (uint32_t ch = 0; ch < 2; ++ch)
                EXPECT_EQ(rig.out[ch][i], static_cast<int32_t>(at * 1000 * (ch + 1)))
                    << "rate " << c.rate << " frame " << i;
        }
    }
}

TEST(Pitch, RateGlidesGeometricallyAcrossTheFrame) {
    // 1 to 16 over four frames steps 1, 2, 4, 8, whether the frame comes as
    // one chunk or as two halves meeting at 4.
    for (const uint32_t chunks : {1u, 2u}) {
        PitchRig rig(1.0f);
        EXPECT_EQ(rig.frame(4), 4u);
        rig.pitch->set_rate(16.0f);
        rig.tick();
        for (uint32_t i = 0; i < chunks; ++i)
            rig.play(4 / chunks, float(i) / chunks, float(i + 1) / chunks);
        // The glide frame steps 1, 2, 4 and 8, taking 15 source frames; the next frame runs at 16
        // throughout and takes 4 * 16 = 64.
        EXPECT_EQ(rig.source->delivered, 4u + 15u) << chunks;
        EXPECT_EQ(rig.frame(4), 64u);
    }
}

TEST(Pitch, RatesWithoutMeaningAreKeptHarmless) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float from, to;
        int64_t gliding, after; // source frames taken by an 8-frame frame; -1: not checked
    };
    // An 8-frame frame at rate r takes 8r source frames. A change to 0 or to NaN still takes 8
    // while gliding and none after; a start at 0 or below takes none until the new rate's frame;
    // anything above 64, infinity too, takes 512.
    const Case cases[] = {
        {"to 0 holds the old rate to the frame's end", 1.0f, 0.0f, 8, 0},
        {"from 0 holds still to the frame's end", 0.0f, 1.0f, 0, 8},
        {"NaN plays as 0", 1.0f, nan, 8, 0},
        {"negative from the constructor plays as 0", -3.0f, -3.0f, 0, 0},
        {"above 64 plays at 64", 1.0f, 1000.0f, -1, 512},
        {"infinity plays at 64", 1.0f, INFINITY, -1, 512},
    };
    for (const Case& c : cases) {
        PitchRig rig(c.from);
        rig.frame(8);
        rig.pitch->set_rate(c.to);
        const uint64_t gliding = rig.frame(8);
        if (c.gliding >= 0) {
            EXPECT_EQ(gliding, uint64_t(c.gliding)) << c.what;
        }
        EXPECT_EQ(rig.frame(8), uint64_t(c.after)) << c.what;
        // Every output sample must stay at least 0, whatever the rate.
        for (const int32_t sample : rig.out[0])
            EXPECT_GE(sample, 0) << c.what;
    }
}

TEST(Pitch, NotesAndRatesOnTheGameSide) {
    PitchRig rig(1.0f);
    rig.pitch->set_note(12);
    // Twelve notes double the rate and minus twelve halve it; the tolerances allow for float
    // rounding in the conversion.
    EXPECT_NEAR(rig.pitch->get_rate(), 2.0f, 4e-6f);
    EXPECT_NEAR(rig.pitch->get_note(), 12.0f, 2e-5f);
    rig.pitch->set_note(-12);
    EXPECT_NEAR(rig.pitch->get_rate(), 0.5f, 1e-6f);
    // The game side reads a negative rate back as 0 but keeps 3 exactly.
    rig.pitch->set_rate(-1);
    EXPECT_EQ(rig.pitch->get_rate(), 0.0f);
    rig.pitch->set_rate(3);
    EXPECT_EQ(rig.pitch->get_rate(), 3.0f);
}

// Out of input, a Pitch says how many of its frames came from what arrived:
// those whose read position needed no more source frames than that.
TEST(Pitch, ThatRunsOutSaysHowManyFramesItMadeFromRealInput) {
    struct Case {
        float rate;
        uint64_t length;
        uint32_t filled;
    };
    // Frame i counts as made from real input when floor((i + 1) * rate) source frames suffice:
    // rate 0.5 over 300 frames allows i + 1 up to 601, rate 2 over 1000 allows 500, and enough
    // input fills all 1024.
    const Case cases[] = {{1.0f, 100, 100}, {2.0f, 1000, 500}, {0.5f, 300, 601}, {1.0f, 1024, 1024}, {2.0f, 0, 0}};
    for (const Case& c : cases) {
        Ref<SourceStream> source = new SourceStream({2, 48000}, noise, c.length);
        Ref<Pitch> pitch = new Pitch(Signal(source), c.rate, 2);
        ScratchStack stack;
        pitch->tick(0);
        const brisk::AudioSide side;
        brisk::AudioChunk chunk(&stack, {2, 48000}, nullptr, 1024, progress(0, 1));
        pitch->pull(chunk);
        EXPECT_EQ(chunk.filled, c.filled) << "rate " << c.rate << ", " << c.length << " frames";
        for (uint32_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(std::count(chunk.buffers[ch] + c.filled, chunk.buffers[ch] + 1024, 0), 1024 - c.filled)
                << "silence after what was made, rate " << c.rate;
        }
    }
}

TEST(Pitch, WithoutScratchPlaysSilenceAndKeepsItsPlace) {
    PitchRig rig(1.0f, 1, noise);
    rig.frame(3);

    rig.tick();
    // A process with no scratch: the pull must write silence over the 9s and read nothing from the
    // source, so delivered stays at 3.
    EmptyProcess none;
    int32_t samples[4] = {9, 9, 9, 9};
    int32_t* buffers[1] = {samples};
    brisk::AudioChunk chunk(&none, {1, 48000}, buffers, 4, progress(0, 1));
    {
        const brisk::AudioSide side;
        rig.pitch->pull(chunk);
    }
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[3], 0);
    EXPECT_EQ(rig.source->delivered, 3u);

    rig.frame(5);
    ASSERT_EQ(rig.out[0].size(), 8u);
    // The silent frame leaves no trace: out holds only the 3 and 5 samples of the two rig frames,
    // and from index 2 they run on through the source without a gap.
    for (uint32_t i = 2; i < 8; ++i)
        EXPECT_EQ(rig.out[0][i], noise(0, i - 2)) << i;
}

} // namespace
