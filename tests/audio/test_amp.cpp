/*
 * Tests the Amp effect by ticking it as the game side would and pulling chunks from it as the
 * audio side would. AmpRig wraps a constant stereo source in an Amp, ticks it once per game frame
 * and splits each frame into chunks, each tagged with its start and end fraction through the
 * frame. Every chunk's right channel is checked as the mirror of its left, and the tests compare
 * the left samples with the level times the expected gains. The cases cover both ramp modes, split
 * chunks, negative, NaN and huge volumes, decibels, a starved queue and ticks queued ahead of
 * rendering.
 */
#include "audio_support.h"

#include "brisk/audio/effect/amp.h"
#include "brisk/audio/util/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SourceStream;
using brisk::Amp;
using brisk::Ref;
using brisk::ScratchStack;
using brisk::Signal;

namespace {

// 2^20 = 1048576, so every gain used below (e.g. 0.5625 gives 589824) scales to an exact integer.
constexpr int32_t level = 1 << 20;

// Left at +level, right at -level.
int32_t constant(uint32_t c, uint64_t) {
    // The second argument is ignored, so every sample of a channel is the same.
    return c == 0 ? level : -level;
}

// Each gain scales `level` and truncates toward zero, e.g. 0.75 gives 786432.
std::vector<int32_t> times(std::initializer_list<float> gains) {
    std::vector<int32_t> out;
    for (const float g : gains)
        out.push_back(static_cast<int32_t>(level * g));
    return out;
}

// An Amp over a constant stereo source, with one frame at the initial
// volume already played, so the next frame glides to whatever is set now.
struct AmpRig {
    explicit AmpRig(float volume)
        : source(new SourceStream({2, 48000}, constant)), amp(new Amp(Signal(source), volume)) {
        // Uses up tick 0, so a test's first tick is 1, as the ticks check below relies on.
        frame(1, 1);
    }

    // Ticks the game side, then renders one frame as `chunks` chunks of
    // `frames` each, split evenly by progress; the left channel's samples.
    std::vector<int32_t> frame(uint32_t chunks, uint32_t frames) {
        amp->tick(ticks++);
        return play(chunks, frames);
    }

    std::vector<int32_t> play(uint32_t chunks, uint32_t frames) {
        std::vector<int32_t> left;
        for (uint32_t i = 0; i < chunks; ++i)
            append(left, chunk(float(i) / chunks, float(i + 1) / chunks, frames));
        return left;
    }

    std::vector<int32_t> chunk(float start, float end, uint32_t frames) {
        const auto out = pullFrom(*amp, stack, frames, progress(start, end));
        for (uint32_t i = 0; i < frames; ++i)
            EXPECT_EQ(out[1][i], out[0][i] == INT32_MAX ? INT32_MIN : -out[0][i]);
        return out[0];
    }

    static void append(std::vector<int32_t>& to, const std::vector<int32_t>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

    ScratchStack stack;
    Ref<SourceStream> source;
    Ref<Amp> amp;
    uint64_t ticks = 0;
};

TEST(Amp, EqualEndsMultiplyByTheConstantInEitherRampMode) {
    for (const bool exponential : {false, true}) {
        AmpRig rig(0.75f);
        if (exponential)
            rig.amp->rampExponential();
        EXPECT_EQ(rig.frame(1, 4), times({0.75f, 0.75f, 0.75f, 0.75f}));
    }
}

TEST(Amp, ChunksSplitAtHalfAFrameJoinExactly) {
    struct Case {
        const char* what;
        float from, to;
        bool exponential;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"linear", 0.5f, 1.0f, false, times({0.5f, 0.5625f, 0.625f, 0.6875f, 0.75f, 0.8125f, 0.875f, 0.9375f})},
        {"exponential", 1 / 256.f, 1.0f, true,
         times({2 / 256.f, 4 / 256.f, 8 / 256.f, 16 / 256.f, 32 / 256.f, 64 / 256.f, 128 / 256.f, 1.0f})},
    };
    for (const Case& c : cases) {
        for (const uint32_t chunks : {1u, 2u}) {
            AmpRig rig(c.from);
            if (c.exponential)
                rig.amp->rampExponential();
            rig.amp->set_volume(c.to);
            EXPECT_EQ(rig.frame(chunks, 8 / chunks), c.expected) << c.what << " in " << chunks << " chunks";
        }
    }
}

TEST(Amp, ExponentialRampFromSilenceIsLinear) {
    AmpRig rig(0.0f);
    rig.amp->rampExponential();
    rig.amp->set_volume(1.0f);
    // From 0 there is no ratio to multiply by, so the ramp steps by 1/8.
    EXPECT_EQ(rig.frame(1, 8), times({0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f}));
}

TEST(Amp, ChunkPastTheFrameEndPlaysTheNextNodeAtBothEnds) {
    AmpRig rig(0.5f);
    rig.amp->set_volume(1.0f);
    rig.amp->tick(rig.ticks++);
    EXPECT_EQ(rig.chunk(0.0f, 0.5f, 4), times({0.5f, 0.5625f, 0.625f, 0.6875f}));
    // A chunk at progress 1 to 1 lies wholly at the next node, so both samples are 1.0.
    EXPECT_EQ(rig.chunk(1.0f, 1.0f, 2), times({1.0f, 1.0f}));
}

TEST(Amp, NegativeVolumeSetsSilenceButAConstructedOneInverts) {
    AmpRig rig(1.0f);
    rig.amp->set_volume(-0.5f);
    EXPECT_EQ(rig.amp->get_volume(), 0.0f);
    // The first frame ramps from 1 to 0 in four steps, and the next frame holds 0.
    EXPECT_EQ(rig.frame(1, 4), times({1.0f, 0.75f, 0.5f, 0.25f}));
    EXPECT_EQ(rig.frame(1, 4), times({0, 0, 0, 0}));
    EXPECT_EQ(rig.amp->get_decibels(), -INFINITY);

    AmpRig inverted(-0.5f);
    EXPECT_EQ(inverted.amp->get_volume(), -0.5f);
    // The constructed -0.5 is kept, so the left goes negative and the right positive.
    EXPECT_EQ(inverted.frame(1, 2), times({-0.5f, -0.5f}));
}

TEST(Amp, DecibelsSetAndReadTheLinearVolume) {
    AmpRig rig(1.0f);
    rig.amp->set_decibels(20);
    // 10^(20/20) = 10.
    EXPECT_NEAR(rig.amp->get_volume(), 10.0f, 1e-5f);
    EXPECT_NEAR(rig.amp->get_decibels(), 20.0f, 2e-5f);
}

TEST(Amp, StarvedQueueSaysSoAndHoldsTheParameters) {
    AmpRig rig(0.5f);
    rig.amp->set_volume(1.0f);
    // Read once here, so the check below sees only what play prints.
    audio_testing::printedLog();
    // Without a tick there is no queued parameter, so 0.5 is held.
    EXPECT_EQ(rig.play(1, 2), times({0.5f, 0.5f}));
    EXPECT_EQ(audio_testing::printedLog(), "AUDIO EFFECT QUEUE STARVED\n");

    EXPECT_EQ(rig.frame(1, 2), times({0.5f, 0.75f}));
}

TEST(Amp, TicksAheadOfTheAudioSideAreTakenOnePerFrameInOrder) {
    AmpRig rig(1.0f);
    rig.amp->set_volume(0.5f);
    rig.amp->tick(rig.ticks++);
    rig.amp->set_volume(0.25f);
    rig.amp->tick(rig.ticks++);
    EXPECT_EQ(rig.source->ticks, (std::vector<uint64_t>{0, 1, 2}));

    EXPECT_EQ(rig.play(1, 2), times({1.0f, 0.75f}));
    // The first frame glides from 1 to 0.5 and the second from 0.5 to 0.25, one queued tick each.
    EXPECT_EQ(rig.play(1, 2), times({0.5f, 0.375f}));
}

TEST(Amp, ProductsOutsideTheSampleRangeSaturateAndNaNIsSilence) {
    AmpRig loud(1e30f);
    // 1e30 times 2^20 is far above INT32_MAX, so the left saturates.
    EXPECT_EQ(loud.frame(1, 2), (std::vector<int32_t>{INT32_MAX, INT32_MAX}));

    AmpRig broken(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(broken.frame(1, 2), (std::vector<int32_t>{0, 0}));
}

} // namespace
