// The envelope follower: what it delivers, and the readings the game side
// collects once per frame.

#include "audio_support.h"

#include "brisk/audio/effect/filter.h"
#include "brisk/audio/envelope.h"
#include "brisk/audio/util/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SampleFunction;
using audio_testing::SourceStream;
using brisk::Envelope;
using brisk::Ref;
using brisk::ScratchStack;
using brisk::Signal;

namespace {

using Samples = std::vector<std::vector<int32_t>>;

// This is a deterministic value for each channel and frame. The remainder lies in 0 to 16777214,
// so after the offset every sample lies in -8388607 to 8388607.
int32_t noise(uint32_t c, uint64_t k) {
    const uint32_t x = static_cast<uint32_t>(k * 2654435761u + c * 40503u);
    return static_cast<int32_t>(x % 16777215u) - 8388607;
}

// A stereo 48 kHz source feeding an Envelope with the given frequency and history length, plus the
// scratch and frame counter the pulls share.
struct EnvelopeRig {
    EnvelopeRig(SampleFunction sample, uint32_t historyLength, float frequency = 100.0f)
        : source(new SourceStream({2, 48000}, std::move(sample))),
          envelope(new Envelope(Signal(source), frequency, historyLength)) {}

    // A game frame: the tick, then the frame's audio in one chunk; the
    // reading the frame posts.
    float frame(uint32_t frames = 1200) {
        envelope->tick(ticks);
        // The chunk covers the whole frame, 0 to 1, and carries this frame's tick number; ticks
        // then advances, so the next frame gets the next number.
        const Samples out = pullFrom(*envelope, stack, frames, progress(0, 1, ticks++));
        // The reading is the last sample of channel 0 scaled so that 8388607 is 1.0; as the later
        // cases check, this is what the envelope posts for the frame.
        return float(out[0].back()) / 8388607.0f;
    }

    std::vector<float> collect() {
        std::vector<float> got;
        float level = 0.0f;
        // Drains every unread reading in order until next reports none left.
        while (envelope->next(level))
            got.push_back(level);
        return got;
    }

    ScratchStack stack;
    Ref<SourceStream> source;
    Ref<Envelope> envelope;
    uint64_t ticks = 0;
};

// What it delivers is its source rectified and passed through a Filter with
// the band from a quarter of the frequency to the frequency.
TEST(Envelope, DeliversTheRectifiedSignalThroughTheBand) {
    // The filter is fed the absolute value of the same noise, with its highpass at 100 Hz, a
    // quarter of 400, and its lowpass at 400 Hz. Both are ticked with the same frame numbers, and
    // each 700-frame chunk must match bit for bit.
    EnvelopeRig rig(noise, 0, 400.0f);
    Ref<brisk::Filter> filter = new brisk::Filter(
        Signal(new SourceStream({2, 48000}, [](uint32_t c, uint64_t k) { return std::abs(noise(c, k)); })),
        brisk::Filter_Node{});
    filter->set(100.0f, 400.0f);
    ScratchStack stack;
    for (uint64_t frame = 0; frame < 3; ++frame) {
        rig.envelope->tick(frame);
        filter->tick(frame);
        EXPECT_EQ(pullFrom(*rig.envelope, rig.stack, 700), pullFrom(*filter, stack, 700)) << frame;
    }
}

TEST(Envelope, ReadingsOfAConstantFallTowardsZero) {
    // The constant -(1 << 22) rectifies to half of full scale. The band's highpass stage takes
    // that level away frame by frame, so after twelve 1200-frame frames the reading is near zero.
    EnvelopeRig rig([](uint32_t, uint64_t) { return -(1 << 22); }, 64);
    std::vector<float> posted;
    for (int frame = 0; frame < 12; ++frame)
        posted.push_back(rig.frame());
    // The tick of the frame after the last is what lets the last frame's reading be collected.
    rig.envelope->tick(rig.ticks);
    const std::vector<float> got = rig.collect();
    ASSERT_EQ(got.size(), posted.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], std::max(posted[i], 0.0f));
    EXPECT_GT(posted[0], 0.1f);
    EXPECT_LT(std::fabs(posted.back()), 0.001f);
}

TEST(Envelope, AFrameInThreeChunksPostsOneReadingFromTheLast) {
    EnvelopeRig rig(noise, 8);
    rig.envelope->tick(0);
    rig.envelope->tick(1);
    // Three chunks of frame 1 cover 0 to 0.25, 0.25 to 0.5 and 0.5 to 1. Only the chunk reaching
    // the frame's end posts a reading.
    pullFrom(*rig.envelope, rig.stack, 100, progress(0.0f, 0.25f, 1));
    pullFrom(*rig.envelope, rig.stack, 100, progress(0.25f, 0.5f, 1));
    const Samples last = pullFrom(*rig.envelope, rig.stack, 200, progress(0.5f, 1.0f, 1));
    rig.envelope->tick(4);

    EXPECT_EQ(rig.envelope->level(), float(last[0].back()) / 8388607.0f);
    EXPECT_EQ(rig.envelope->age(), 3) << "posted in frame 1, read at frame 4";
    EXPECT_EQ(rig.collect().size(), 1u);
}

// A full history keeps the newest readings; the slot after the newest is
// the oldest, taken as read.
TEST(Envelope, AFullHistoryKeepsTheNewestReadings) {
    // There are six frames, each a single chunk ending at 1.0, with no ticks between them; the
    // history of 4 keeps 3 unread readings, so posted[3] to posted[5] come back.
    EnvelopeRig rig(noise, 4, 2000.0f);
    std::vector<float> posted;
    for (uint64_t frame = 0; frame < 6; ++frame) {
        const Samples out = pullFrom(*rig.envelope, rig.stack, 50, progress(0.5f, 1.0f, frame));
        posted.push_back(float(out[0].back()) / 8388607.0f);
    }
    rig.envelope->tick(6);
    std::vector<float> expected;
    for (size_t i = 3; i < 6; ++i)
        expected.push_back(std::max(posted[i], 0.0f));
    EXPECT_EQ(rig.collect(), expected);
    // level is the newest reading, from frame 5, and age is 6 − 5 = 1 once frame 6 has ticked.
    EXPECT_EQ(rig.envelope->level(), posted[5]);
    EXPECT_EQ(rig.envelope->age(), 1);
}

TEST(Envelope, ANegativeReadingIsHandedOutAsZero) {
    // Loud, then silent: the slower stage of the band lags behind and the
    // output swings below zero.
    EnvelopeRig rig([](uint32_t, uint64_t k) { return k < 2400 ? 1 << 22 : 0; }, 16, 40.0f);
    // Two 1200-frame frames cover the 2400 loud samples; the third frame, of 300, is all silence.
    rig.frame();
    rig.frame();
    const float undershoot = rig.frame(300);
    ASSERT_LT(undershoot, 0.0f);
    rig.envelope->tick(rig.ticks);
    // level gives the raw negative reading; only the readings handed out by next are clamped, and
    // the third of those is 0.
    EXPECT_EQ(rig.envelope->level(), undershoot);
    const std::vector<float> got = rig.collect();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], 0.0f);
}

TEST(Envelope, WithoutAHistoryNothingIsPostedAndEveryReadingIsZero) {
    EnvelopeRig rig(noise, 0);
    for (int frame = 0; frame < 3; ++frame)
        rig.frame();
    rig.envelope->tick(rig.ticks);
    float level = 5.0f;
    // With no history, next returns false and leaves its argument untouched; level and age read as
    // zero.
    EXPECT_FALSE(rig.envelope->next(level));
    EXPECT_EQ(level, 5.0f);
    EXPECT_EQ(rig.envelope->level(), 0.0f);
    EXPECT_EQ(rig.envelope->age(), 0);
}

TEST(Envelope, BadFrequenciesAreReportedByItsFilter) {
    testing::internal::CaptureStdout();
    // The highpass is a quarter of the frequency, 2.5e18, and the lowpass is the frequency itself.
    // Both are above 1e18, the largest cut-off the filter accepts, so both are reported.
    Ref<Envelope> envelope = new Envelope(Signal(new SourceStream({1, 48000})), 1e19f, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Bad highpass frequency: 2.5e+18\nBad lowpass frequency: 1e+19\n");
}

TEST(Envelope, TicksItsSourceAndRunsOutWithIt) {
    Ref<SourceStream> source = new SourceStream({1, 48000}, noise, 10);
    Ref<Envelope> envelope = new Envelope(Signal(source), 100.0f, 4);
    // The tick number reaches the source unchanged; once the 16-frame pull has run the source out,
    // the envelope reports itself exhausted too.
    envelope->tick(9);
    EXPECT_EQ(source->ticks, (std::vector<uint64_t>{9}));
    ScratchStack stack;
    pullFrom(*envelope, stack, 16);
    EXPECT_TRUE(envelope->exhausted());
}

} // namespace
