// Pan: gains for the left and right channel, read back as a pan and a
// level, and ramps between frames.

#include "audio_support.h"

#include "brisk/audio/effect/pan.h"
#include "brisk/audio/util/scratch.h"

#include <gtest/gtest.h>

using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SourceStream;
using brisk::Pan;
using brisk::Ref;
using brisk::ScratchStack;

namespace {

using Samples = std::vector<std::vector<int32_t>>;

// A power of two, so level times every gain used here is a whole number and the integer
// comparisons are exact.
constexpr int32_t level = 1 << 20;

int32_t constant(uint32_t, uint64_t) {
    return level;
}

// Expected samples for the constant source: each gain times level, truncated to int32_t.
std::vector<int32_t> times(std::initializer_list<float> gains) {
    std::vector<int32_t> out;
    for (const float g : gains)
        out.push_back(static_cast<int32_t>(level * g));
    return out;
}

struct PanRig {
    PanRig(float pan, float lvl, uint32_t channels = 2)
        : source(new SourceStream({channels, 48000}, constant)), node(new Pan(source, pan, lvl)) {
        // Plays one frame of a single sample straight away, so ticks is 1 and every test starts
        // after a frame played with the gains as built.
        frame(1, 1);
    }

    // Ticks one frame and pulls it in chunks pieces of frames samples each, piece i covering
    // progress i / chunks to (i + 1) / chunks, and joins the two output channels.
    Samples frame(uint32_t chunks, uint32_t frames) {
        node->tick(ticks++);
        Samples all(2);
        for (uint32_t i = 0; i < chunks; ++i) {
            const Samples out = pullFrom(*node, stack, frames, progress(float(i) / chunks, float(i + 1) / chunks));
            for (uint32_t c = 0; c < 2; ++c)
                all[c].insert(all[c].end(), out[c].begin(), out[c].end());
        }
        return all;
    }

    ScratchStack stack;
    Ref<SourceStream> source;
    Ref<Pan> node;
    uint64_t ticks = 0;
};

TEST(Pan, PanAndLevelAreReadFromTheGains) {
    struct Case {
        const char* what;
        float pan, level;
        void (*change)(Pan&);
        float left, right, readPan, readLevel;
    };
    // The louder side gets the level and the other side level times 1 - |pan|: built at -0.25 and
    // 0.5, left is 0.5 and right 0.375. When read back, gains of opposite sign count by size, so
    // -1 and 1 read as pan 0 and level 1.
    const Case cases[] = {
        {"centred", 0.0f, 1.0f, [](Pan&) {}, 1.0f, 1.0f, 0.0f, 1.0f},
        {"hard left", 0.0f, 1.0f, [](Pan& p) { p.set_pan(-1.0f); }, 1.0f, 0.0f, -1.0f, 1.0f},
        {"half right", 0.0f, 1.0f, [](Pan& p) { p.set_pan(0.5f); }, 0.5f, 1.0f, 0.5f, 1.0f},
        {"level after pan", 0.0f, 1.0f,
         [](Pan& p) {
             p.set_pan(-0.5f);
             p.set_level(2.0f);
         },
         2.0f, 1.0f, -0.5f, 2.0f},
        {"gains of opposite sign", 0.0f, 1.0f,
         [](Pan& p) {
             p.set_left(-1.0f);
             p.set_right(1.0f);
         },
         -1.0f, 1.0f, 0.0f, 1.0f},
        {"built off centre", -0.25f, 0.5f, [](Pan&) {}, 0.5f, 0.375f, -0.25f, 0.5f},
    };
    for (const Case& c : cases) {
        Ref<Pan> pan = new Pan(new SourceStream({2, 48000}), c.pan, c.level);
        c.change(*pan);
        EXPECT_EQ(pan->get_left(), c.left) << c.what;
        EXPECT_EQ(pan->get_right(), c.right) << c.what;
        EXPECT_EQ(pan->get_pan(), c.readPan) << c.what;
        EXPECT_EQ(pan->get_level(), c.readLevel) << c.what;
    }
}

TEST(Pan, ConstantGainsScaleEachSide) {
    PanRig rig(0.5f, 1.0f);
    const Samples out = rig.frame(1, 3);
    EXPECT_EQ(out[0], times({0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(out[1], times({1.0f, 1.0f, 1.0f}));
}

TEST(Pan, LinearRampsStepBeforeEachFrame) {
    for (const uint32_t chunks : {1u, 2u}) {
        PanRig rig(0.0f, 1.0f);
        rig.node->set_left(0.5f);
        rig.node->set_right(0.0f);
        // From 1 and 1 to 0.5 and 0, each of the four samples takes a quarter of the change; split
        // into two halves, the ramp follows the frame's progress and comes out the same.
        const Samples out = rig.frame(chunks, 4 / chunks);
        EXPECT_EQ(out[0], times({0.875f, 0.75f, 0.625f, 0.5f})) << chunks;
        EXPECT_EQ(out[1], times({0.75f, 0.5f, 0.25f, 0.0f})) << chunks;
    }
}

TEST(Pan, ExponentialRampsMultiplyUnlessAGainChangesSign) {
    PanRig rig(0.0f, 1.0f);
    // Per sample, each gain is multiplied by the fourth root of target over start: 1/16 halves it
    // four times and 16 doubles it four times.
    rig.node->rampExponential();
    rig.node->set_left(1.0f / 16);
    rig.node->set_right(16.0f);
    Samples out = rig.frame(1, 4);
    EXPECT_EQ(out[0], times({0.5f, 0.25f, 0.125f, 0.0625f}));
    EXPECT_EQ(out[1], times({2.0f, 4.0f, 8.0f, 16.0f}));

    // A gain crossing zero ramps linearly instead: from 1/16 to -1/16 in two samples gives 0, then
    // -0.0625.
    rig.node->set_left(-1.0f / 16);
    out = rig.frame(1, 2);
    EXPECT_EQ(out[0], times({0.0f, -0.0625f})) << "linear where the left gain turns negative";
    EXPECT_EQ(out[1], times({16.0f, 16.0f}));
}

TEST(Pan, AMonoSoundIsPlayedOnBothSides) {
    PanRig rig(-0.5f, 1.0f, 1);
    // A mono source still makes a stereo node; its one channel feeds both sides, scaled to 1 and
    // 0.5 by pan -0.5.
    EXPECT_EQ(rig.node->format(), (brisk::AudioFormat{2, 48000}));
    const Samples out = rig.frame(1, 2);
    EXPECT_EQ(out[0], times({1.0f, 1.0f}));
    EXPECT_EQ(out[1], times({0.5f, 0.5f}));
}

TEST(Pan, AChunkWithOneChannelIsLeftAsPulledWithAWarning) {
    PanRig rig(0.5f, 1.0f);
    // Called first to discard what was printed before, so the search below sees only this pull's
    // output.
    audio_testing::printedLog();
    rig.node->tick(rig.ticks++);
    const Samples out = pullFrom(*rig.node, rig.stack, 2, progress(0, 1), {1, 48000});
    // At pan 0.5 the left gain is 0.5, yet the one-channel chunk comes back at full level.
    EXPECT_EQ(out[0], times({1.0f, 1.0f}));
    EXPECT_NE(audio_testing::printedLog().find("NULL start on AudioChunk"), std::string::npos);
}

} // namespace
