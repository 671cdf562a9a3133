// The band filter, the peak limiter and the reverb's room set-up, pulled as
// a device would pull them.

#include "audio_support.h"

#include "brisk/audio/effect/filter.h"
#include "brisk/audio/effect/limiter.h"
#include "brisk/audio/effect/reverb.h"
#include "brisk/audio/util/samples.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/core/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SourceStream;
using brisk::Filter;
using brisk::Filter_Node;
using brisk::Limiter;
using brisk::Limiter_Node;
using brisk::Ref;
using brisk::Reverb;
using brisk::ScratchStack;
using brisk::Signal;

namespace {

using Samples = std::vector<std::vector<int32_t>>;

// This is the same noise as in the envelope tests: deterministic per channel and frame, and within
// -8388607 to 8388607.
int32_t noise(uint32_t c, uint64_t k) {
    const uint32_t x = static_cast<uint32_t>(k * 2654435761u + c * 40503u);
    return static_cast<int32_t>(x % 16777215u) - 8388607;
}

// The filter's arithmetic written out once more, for one channel: a band
// from the node at one end of a chunk to the node at the other.
struct ReferenceBand {
    // The time constant is a fixed constant divided by the cut-off. A cut-off of zero or below, or
    // NaN, since the comparison fails for it, uses the far-off "none" value instead.
    static float rc(float cutoff, float none) {
        return std::bit_cast<float>(uint32_t{0x3E22F97F}) / (cutoff > 0.0f ? cutoff : none);
    }

    // rc moves from the start node's value to the end node's by multiplying by the n-th root of
    // their ratio each sample, so it reaches the end value after n samples. Each coefficient is
    // taken before rc moves, so sample 0 uses the start node exactly. low follows the input, high
    // follows low, and the band is their difference. Both persist across runs, so one instance per
    // channel tracks the filter across chunks.
    std::vector<int32_t> run(const std::vector<int32_t>& in, uint32_t rate, Filter_Node s, Filter_Node e) {
        const uint32_t n = static_cast<uint32_t>(in.size());
        const float dt = 1.0f / static_cast<float>(rate);
        float rcLow = rc(s.lowpass, Filter::noLowpass);
        float rcHigh = rc(s.highpass, Filter::noHighpass);
        const float ratioLow = powf(rc(e.lowpass, Filter::noLowpass) / rcLow, 1.0f / float(n));
        const float ratioHigh = powf(rc(e.highpass, Filter::noHighpass) / rcHigh, 1.0f / float(n));
        std::vector<int32_t> out;
        for (const int32_t x : in) {
            const float aLow = dt / (dt + rcLow);
            rcLow *= ratioLow;
            const float aHigh = dt / (dt + rcHigh);
            rcHigh *= ratioHigh;
            low = low + (float(x) - low) * aLow;
            high = high + (low - high) * aHigh;
            out.push_back(brisk::toSample(low - high));
        }
        return out;
    }

    float low = 0.0f;
    float high = 0.0f;
};

// Cut-offs glide geometrically, "none" standing for its far-off value.
Filter_Node glide(const Filter_Node& p, const Filter_Node& q, float t) {
    // t = 0 gives the start cut-off and t = 1 the end one; values in between are geometric, so
    // halfway from 100 to 400 is 200.
    auto along = [t](float from, float to, float none) {
        from = from > 0.0f ? from : none;
        to = to > 0.0f ? to : none;
        return from * powf(to / from, t);
    };
    return {along(p.lowpass, q.lowpass, Filter::noLowpass), along(p.highpass, q.highpass, Filter::noHighpass)};
}

// n noise samples of one channel, starting at frame `first`.
std::vector<int32_t> noiseFrom(uint64_t first, uint32_t n, uint32_t channel = 0) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(noise(channel, first + i));
    return out;
}

TEST(Filter, LowpassAt4000HzTakesAbout0363OfEachStep) {
    constexpr int32_t step = 1 << 20;
    // With the highpass off, the output of the first sample is the step times aLow = dt / (dt +
    // rc), which at 4000 Hz and 44100 Hz should be close to 0.363.
    Ref<Filter> filter = new Filter(Signal(new SourceStream({1, 44100}, [](uint32_t, uint64_t) { return step; })),
                                    Filter_Node{4000.0f, 0.0f});
    ScratchStack stack;
    filter->tick(0);
    const Samples out = pullFrom(*filter, stack, 1);
    EXPECT_NEAR(double(out[0][0]) / step, 0.363, 0.0005);
}

// Bit for bit what the arithmetic gives, on both channels, across frames
// that glide from one band to another, split into chunks anywhere.
TEST(Filter, GlidesGeometricallyBetweenFramesAndKeepsItsStatePerChannel) {
    // Each band is {lowpass, highpass}. Frame 0 is one 64-frame chunk, and frames 1 to 3 are split
    // at 16, 40 and 1 frames.
    const Filter_Node bands[] = {{4000.0f, 100.0f}, {500.0f, 0.0f}, {0.0f, 2000.0f}, {8000.0f, 50.0f}};
    const uint32_t splits[][2] = {{64, 0}, {16, 48}, {40, 24}, {1, 63}};
    Ref<Filter> filter = new Filter(Signal(new SourceStream({2, 48000}, noise)), bands[0]);
    ScratchStack stack;
    ReferenceBand reference[2];
    Filter_Node previous = bands[0];
    uint64_t played = 0;
    for (uint32_t frame = 0; frame < 4; ++frame) {
        // set takes the highpass first, the reverse of Filter_Node's field order.
        filter->set(bands[frame].highpass, bands[frame].lowpass);
        filter->tick(frame);
        const uint32_t first = splits[frame][0];
        const uint32_t second = splits[frame][1];
        // This is the fraction of the frame at the split, for example 16 / 64 = 0.25 in frame 1,
        // or 1 when the frame is a single chunk.
        const float middle = second ? float(first) / 64.0f : 1.0f;
        // The band the filter should reach at the split point is the geometric glide from the
        // previous frame's band to this one's, evaluated there; frame 0 has no glide, since
        // previous equals bands[0].
        const Filter_Node split = glide(previous, bands[frame], middle);
        const Filter_Node firstEnd = second ? split : bands[frame];
        Samples out = pullFrom(*filter, stack, first, progress(0.0f, middle));
        for (uint32_t c = 0; c < 2; ++c)
            EXPECT_EQ(out[c], reference[c].run(noiseFrom(played, first, c), 48000, previous, firstEnd))
                << "frame " << frame << " channel " << c;
        if (second) {
            out = pullFrom(*filter, stack, second, progress(middle, 1.0f));
            for (uint32_t c = 0; c < 2; ++c)
                EXPECT_EQ(out[c], reference[c].run(noiseFrom(played + first, second, c), 48000, split, bands[frame]))
                    << "frame " << frame << " second chunk, channel " << c;
        }
        played += first + second;
        previous = bands[frame];
    }
}

// With both cut-offs off, the lowpass stage reaches the level almost at once, while the highpass
// stage drifts up so slowly that after 4800 samples at 48 kHz the output has lost under 2 %.
TEST(Filter, BothCutOffsOffRemoveOnlyTheDriftVerySlowly) {
    constexpr int32_t level = 1 << 20;
    Ref<Filter> filter =
        new Filter(Signal(new SourceStream({1, 48000}, [](uint32_t, uint64_t) { return level; })), Filter_Node{});
    ScratchStack stack;
    filter->tick(0);
    const Samples out = pullFrom(*filter, stack, 4800);
    EXPECT_GT(out[0][0], level * 0.999) << "the first stage follows at once";
    EXPECT_GT(out[0][1], level - 10);
    EXPECT_LT(out[0][4799], out[0][0]);
    EXPECT_GT(out[0][4799], level * 0.98) << "a tenth of a second loses well under 2 %";
}

TEST(Filter, BadCutOffsAreReportedAndTurnedOff) {
    struct Case {
        float highpass, lowpass;
        const char* printed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN, infinity and anything above 1e18 are reported, while 1e18 itself is accepted silently.
    const Case cases[] = {
        {nan, 4000.0f, "Bad highpass frequency: nan\n"},
        {0.0f, 1e19f, "Bad lowpass frequency: 1e+19\n"},
        {INFINITY, nan, "Bad highpass frequency: inf\nBad lowpass frequency: nan\n"},
        {100.0f, 1e18f, ""},
    };
    for (const Case& c : cases) {
        Ref<Filter> filter = new Filter(Signal(new SourceStream({1, 48000}, noise)), Filter_Node{});
        Ref<Filter> expected = new Filter(Signal(new SourceStream({1, 48000}, noise)), Filter_Node{});
        testing::internal::CaptureStdout();
        filter->set(c.highpass, c.lowpass);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // The expected filter gets 0, which means off, wherever the case's value is NaN or above
        // 1e18 (x == x fails only for NaN). Equal output therefore shows that a reported cut-off
        // acts exactly as an off one.
        expected->set(c.highpass == c.highpass && c.highpass <= 1e18f ? c.highpass : 0.0f,
                      c.lowpass == c.lowpass && c.lowpass <= 1e18f ? c.lowpass : 0.0f);
        ScratchStack stack;
        filter->tick(0);
        expected->tick(0);
        EXPECT_EQ(pullFrom(*filter, stack, 256), pullFrom(*expected, stack, 256)) << c.printed;
    }
}

// One gain per frame of samples, from the level of all channels together.
struct LimiterRig {
    // The source calls back into this rig's sample(), so loud, quiet and loudFrames can be changed
    // after construction, right up to the first pull. The rig must stay where it was built,
    // because the callback holds its address.
    LimiterRig(uint32_t channels, Limiter_Node node)
        : source(new SourceStream({channels, 44100}, [this](uint32_t, uint64_t k) { return sample(k); })),
          limiter(new Limiter(Signal(source), node)) {
        limiter->tick(0);
    }

    // Loud for the first `loudFrames`, then quiet.
    int32_t sample(uint64_t k) const { return k < loudFrames ? loud : quiet; }

    // One chunk covers the second half of frame 0, 0.5 to 1, at 44100 Hz.
    Samples play(uint32_t frames) { return pullFrom(*limiter, stack, frames, progress(0.5f, 1.0f)); }

    int32_t loud = 8388607;
    int32_t quiet = 1 << 20;
    uint64_t loudFrames = 1;
    ScratchStack stack;
    Ref<SourceStream> source;
    Ref<Limiter> limiter;
};

TEST(Limiter, AttacksAtOnceHoldsThenReleasesLinearly) {
    struct Case {
        const char* what;
        int32_t loud;
        float gain;
    };
    // The gain is FastInvSqrt of the squared level relative to the threshold. Full scale gives 1,
    // but the approximation returns about 0.9983, and twice full scale gives 4, so about 0.4992.
    const Case cases[] = {
        {"a full-scale frame is at the threshold", 8388607, brisk::FastInvSqrt(1.0f)},
        {"a frame at twice full scale", 2 * 8388607, brisk::FastInvSqrt(4.0f)},
    };
    EXPECT_NEAR(cases[0].gain, 0.9983f, 0.0001f);
    EXPECT_NEAR(cases[1].gain, 0.4992f, 0.0001f);

    for (const Case& c : cases) {
        LimiterRig rig(1, Limiter_Node{1.0f, 0.5f, 0.05f});
        rig.loud = c.loud;
        const Samples out = rig.play(8000);
        EXPECT_EQ(out[0][0], brisk::toSample(float(c.loud) * c.gain)) << c.what;

        // Held for 2205 frames after the loud one, then 0.5 a second.
        float gain = c.gain;
        const float step = 0.5f / 44100.0f;
        // Frames 1 to 2205 keep the attack gain, where 2205 is 0.05 s at 44100 Hz. After that the
        // gain rises by 0.5 / 44100 per frame, up to 1. From 0.9983 the cap is reached about 150
        // frames later; from 0.4992 it is not reached within 8000 frames.
        for (uint32_t k = 1; k < 8000; ++k) {
            if (k > 2205)
                gain = std::min(gain + step, 1.0f);
            if (out[0][k] != brisk::toSample(float(rig.quiet) * gain))
                FAIL() << c.what << ": frame " << k << " is " << out[0][k];
        }
        EXPECT_EQ(out[0][2205], out[0][1]) << c.what;
        EXPECT_GT(out[0][2206], out[0][2205]) << c.what;
    }
}

TEST(Limiter, TheLevelCombinesTheChannels) {
    LimiterRig rig(2, Limiter_Node{1.0f, 0.5f, 0.05f});
    // Both channels are at full scale on the first frame, so the combined level is 2 and the gain
    // about 0.707. That gain is shared by both channels and still held on the quiet second frame.
    const Samples out = rig.play(2);
    const float gain = brisk::FastInvSqrt(2.0f);
    EXPECT_NEAR(gain, 1 / std::sqrt(2.0f), 0.002f);
    EXPECT_EQ(out[0][0], brisk::toSample(8388607.0f * gain));
    EXPECT_EQ(out[1][0], out[0][0]);
    EXPECT_EQ(out[1][1], brisk::toSample(float(rig.quiet) * gain));
}

TEST(Limiter, BelowOneTheThresholdScalesQuietPassagesToo) {
    LimiterRig rig(1, Limiter_Node{0.5f, 0.5f, 0.05f});
    rig.loudFrames = 0;
    // With no loud frame, the quiet level of 1 << 20 is below full scale, yet with a threshold of
    // 0.5 every sample comes out halved, at 524288.
    const Samples out = rig.play(4);
    for (const int32_t sample : out[0])
        EXPECT_EQ(sample, rig.quiet / 2);
}

TEST(Limiter, WithoutScratchPlaysSilence) {
    LimiterRig rig(2, Limiter_Node{1.0f, 0.5f, 0.05f});
    // Pulled without a scratch stack, the limiter outputs zeros on every channel rather than
    // failing.
    const Samples out = audio_testing::pullWithoutScratch(*rig.limiter, 16);
    for (const auto& channel : out)
        EXPECT_EQ(channel, std::vector<int32_t>(16, 0));
}

TEST(Reverb, LeavesItsSourceBitForBitUnchanged) {
    // The reverb sets up a room but passes its source through unchanged, frame after frame.
    Ref<Reverb> reverb = new Reverb(Signal(new SourceStream({2, 48000}, noise)), 1.0f, 0.5f, 12.0f);
    ScratchStack stack;
    uint64_t played = 0;
    for (uint32_t frame = 0; frame < 3; ++frame) {
        reverb->tick(frame);
        const Samples out = pullFrom(*reverb, stack, 500);
        for (uint32_t c = 0; c < 2; ++c)
            EXPECT_EQ(out[c], noiseFrom(played, 500, c));
        played += 500;
    }
}

TEST(Reverb, BuildsTapsFromTheRoomSizeAndTheSpeedOfSound) {
    Ref<Reverb> room = new Reverb(Signal(new SourceStream({2, 48000})), 1.0f, 1.0f, 343.0f);
    // Delays are in samples; the longest, 96000, is 2 s at 48 kHz. Gains are fixed-point, with
    // 32768 for the dry tap, as the 0.5 echo's 16384 below confirms.
    EXPECT_EQ(room->tapDelays(), (std::vector<int32_t>{0, 13714, 38532, 37244, 64502, 96000}));
    EXPECT_EQ(room->tapGains(), (std::vector<int32_t>{32768, -6553, 9830, 3276, -13107, 3276}));
    // 32 doubled until it holds 96000: 65536 is too short, so the line is 131072.
    EXPECT_EQ(room->lineLength(), 131072u) << "doubled from 32 until the longest delay fits";

    // A room of no size puts every reflection on the dry tap, each gain
    // truncated as it is added.
    Ref<Reverb> none = new Reverb(Signal(new SourceStream({2, 48000})), 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(none->tapDelays(), (std::vector<int32_t>{0}));
    EXPECT_EQ(none->tapGains(), (std::vector<int32_t>{29488}));
    EXPECT_EQ(none->lineLength(), 32u);

    // setupEcho replaces the room's taps with the dry tap and one echo at 96000 samples and half
    // gain; the line keeps its length.
    room->setupEcho(343.0f, 0.5f);
    EXPECT_EQ(room->tapDelays(), (std::vector<int32_t>{0, 96000}));
    EXPECT_EQ(room->tapGains(), (std::vector<int32_t>{32768, 16384}));
    EXPECT_EQ(room->lineLength(), 131072u);
}

} // namespace
