// The mixer as the scheduler drives it: the game side ticks once per frame,
// then the audio side pulls the frame that tick announced.

#include "audio_support.h"

#include "brisk/audio/mixer.h"
#include "brisk/audio/util/scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using audio_testing::constant;
using audio_testing::EmptyProcess;
using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SampleFunction;
using audio_testing::SourceStream;
using brisk::AudioChunk;
using brisk::Mixer;
using brisk::Ref;
using brisk::ScratchStack;
using brisk::Signal;

namespace {

// Samples per channel in every chunk the rig pulls.
constexpr uint32_t frames = 4;

using Samples = std::vector<std::vector<int32_t>>;

// A sound whose every sample, on every channel and at every index, is `value`.
SampleFunction level(int32_t value) {
    return [value](uint32_t, uint64_t) { return value; };
}

Samples filled(uint32_t channels, int32_t value) {
    return Samples(channels, std::vector<int32_t>(frames, value));
}

// A mixer and a scratch stack; `ticks` is the number the next tick will carry.
struct MixerRig {
    explicit MixerRig(uint32_t channels = 1, bool autoFinish = false)
        : channels(channels), mixer(new Mixer(channels, 48000, autoFinish)) {}

    // The default length, UINT64_MAX, is never reached within these tests.
    Ref<SourceStream> sound(SampleFunction sample = constant, uint64_t length = UINT64_MAX) const {
        return new SourceStream({channels, 48000}, std::move(sample), length);
    }

    // One game frame: the tick, then the audio of the frame it announced.
    Samples frame() {
        // ticks++ passes the old number, so tick(k) is followed by opening frame k + 1, the frame
        // that tick announces.
        mixer->tick(ticks++);
        return open(ticks);
    }

    // Pulls one chunk of `frames` samples covering `start` to 1.0 of audioFrame. Only a start of 0
    // lets queued commands apply.
    Samples open(uint64_t audioFrame, float start = 0.0f) {
        return pullFrom(*mixer, stack, frames, progress(start, 1.0f, audioFrame));
    }

    // `channels` is used when building sounds, so they match the mixer's format.
    uint32_t channels;
    Ref<Mixer> mixer;
    ScratchStack stack;
    uint64_t ticks = 0;
};

// One gain case: the sound volume, the master volume, the input sample and the sample expected
// out.
struct GainCase {
    const char* name;
    float volume, master;
    int32_t sample, expected;
};

class MixerGain : public testing::TestWithParam<GainCase> {};

// Gains are fixed point, 256 for 1.0; products shift right with the sign
// kept, and nothing above 1 wraps around.
TEST_P(MixerGain, ScalesTheSound) {
    // Worked values: a gain of 0.5 is 128, so -3 * 128 = -384 shifts right by 8 to -2 and 3 * 128
    // = 384 to 1. A gain of 1/256 is 1, so 1000 gives 3; 1/512 gives a gain of 0, so 1000 gives 0.
    // Volumes 4 and 0.25 together keep 1000 unchanged.
    const GainCase& c = GetParam();
    MixerRig rig;
    Ref<SourceStream> sound = rig.sound(level(c.sample));
    rig.mixer->play(sound);
    rig.mixer->volume(sound, c.volume);
    rig.mixer->setVolume(c.master);

    EXPECT_EQ(rig.frame(), filled(1, c.expected));
    // Even a gain that rounds to zero still pulls the sound.
    EXPECT_EQ(sound->delivered, frames) << "every gain keeps the sound going";
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerGain,
                         testing::Values(GainCase{"unity", 1.0f, 1.0f, -8388607, -8388607},
                                         GainCase{"halfOfNegative", 0.5f, 1.0f, -3, -2},
                                         GainCase{"halfOfPositive", 0.5f, 1.0f, 3, 1},
                                         GainCase{"halfByTheMaster", 1.0f, 0.5f, -3, -2},
                                         GainCase{"unityFromBoth", 4.0f, 0.25f, 1000, 1000},
                                         GainCase{"smallestGain", 1.0f / 256, 1.0f, 1000, 3},
                                         GainCase{"belowTheSmallest", 1.0f / 512, 1.0f, 1000, 0},
                                         GainCase{"doubleIsNotClipped", 2.0f, 1.0f, 8388607, 16777214},
                                         GainCase{"quadruple", 2.0f, 2.0f, 8388607, 33554428},
                                         GainCase{"saturatesHigh", 1e6f, 1.0f, 8388607, INT32_MAX},
                                         GainCase{"saturatesLow", 1e6f, 1.0f, -8388607, INT32_MIN}),
                         [](const testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

// One sum case: the volumes and samples of two sounds, and the expected mixed sample.
struct SumCase {
    const char* name;
    float volumeA, volumeB;
    int32_t a, b, expected;
};

class MixerSum : public testing::TestWithParam<SumCase> {};

// Whichever entry comes first in the mix (straight into the output or
// through the scratch), the sum is the same.
TEST_P(MixerSum, AddsTheScaledSounds) {
    // In the second pass both samples and volumes are swapped, so the same pair enters the mix in
    // the other order. Worked values: -3 at 0.5 is -2, plus 10 gives 8; 1024 at 0.5 plus 1024 at
    // 0.25 gives 768. 2^30 + 2^30 overflows int32 and saturates, and so does -2^31 twice.
    const SumCase& c = GetParam();
    for (const bool swapped : {false, true}) {
        MixerRig rig(2);
        Ref<SourceStream> a = rig.sound(level(swapped ? c.b : c.a));
        Ref<SourceStream> b = rig.sound(level(swapped ? c.a : c.b));
        rig.mixer->play(a);
        rig.mixer->play(b);
        rig.mixer->volume(a, swapped ? c.volumeB : c.volumeA);
        rig.mixer->volume(b, swapped ? c.volumeA : c.volumeB);
        EXPECT_EQ(rig.frame(), filled(2, c.expected)) << (swapped ? "swapped" : "as given");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerSum,
                         testing::Values(SumCase{"exact", 1.0f, 1.0f, 1000, -2000, -1000},
                                         SumCase{"scaledAndWhole", 0.5f, 1.0f, -3, 10, 8},
                                         SumCase{"bothScaled", 0.5f, 0.25f, 1024, 1024, 768},
                                         SumCase{"saturatesHigh", 1.0f, 1.0f, 1 << 30, 1 << 30, INT32_MAX},
                                         SumCase{"saturatesLow", 2.0f, 2.0f, -(1 << 30), -(1 << 30), INT32_MIN}),
                         [](const testing::TestParamInfo<SumCase>& info) { return std::string(info.param.name); });

TEST(Mixer, TwoRampsSumSampleBySample) {
    // Each channel and index adds only its own two samples; nothing crosses between channels.
    MixerRig rig(2);
    Ref<SourceStream> a = rig.sound(audio_testing::ramp);
    Ref<SourceStream> b = rig.sound([](uint32_t c, uint64_t k) { return int32_t(c * 7 - k * 3); });
    rig.mixer->play(a);
    rig.mixer->play(b);
    const Samples out = rig.frame();
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint32_t i = 0; i < frames; ++i)
            EXPECT_EQ(out[c][i], audio_testing::ramp(c, i) + int32_t(c * 7 - i * 3));
    }
}

// One stamp case: how many ticks run before play, the frame then opened, and whether the sound is
// heard.
struct StampCase {
    const char* name;
    uint64_t ticksBefore;
    uint64_t openedFrame;
    bool heard;
};

class MixerStamps : public testing::TestWithParam<StampCase> {};

// A command queued after tick k - 1 carries stamp k + 1, the frame that the
// next tick (k) announces and from which the game side acts on it too; 1
// before any tick. It applies at the first frame start whose number (0
// counting as 1) reaches it.
TEST_P(MixerStamps, ACommandAppliesFromTheFrameOfItsStamp) {
    // After four ticks (0 to 3), the play carries stamp 5, so opening frame 4 is silent and frames
    // 5 and 6 play. With no tick, the stamp is 1 and frame 0 counts as 1, so it is heard there
    // too.
    const StampCase& c = GetParam();
    MixerRig rig;
    for (uint64_t k = 0; k < c.ticksBefore; ++k)
        rig.mixer->tick(k);
    rig.mixer->play(rig.sound());
    // The constant sound at full gain gives constant(0, 0) on every sample; an entry not yet
    // applied gives 0.
    EXPECT_EQ(rig.open(c.openedFrame), filled(1, c.heard ? constant(0, 0) : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerStamps,
                         testing::Values(StampCase{"beforeTheFirstTickAtFrame0", 0, 0, true},
                                         StampCase{"beforeTheFirstTickAtFrame1", 0, 1, true},
                                         StampCase{"earlierFrame", 4, 3, false},
                                         StampCase{"theFrameTheLastTickAnnounced", 4, 4, false},
                                         StampCase{"theFrameTheNextTickAnnounces", 4, 5, true},
                                         StampCase{"laterFrame", 4, 6, true}),
                         [](const testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

TEST(Mixer, AChunkThatStartsInsideAFrameAppliesNoCommand) {
    // The play carries stamp 1. Chunks starting at 0.5 or 1.0 leave it queued, and the chunk
    // starting at 0 of frame 2 applies it.
    MixerRig rig;
    rig.mixer->play(rig.sound());
    EXPECT_EQ(rig.open(1, 0.5f), filled(1, 0));
    EXPECT_EQ(rig.open(1, 1.0f), filled(1, 0)) << "an extra mix applies none either";
    EXPECT_EQ(rig.open(2, 0.0f), filled(1, constant(0, 0)));
}

TEST(Mixer, WithoutEntriesItIsSilentAndFinishesOnlyWhenAskedTo) {
    for (const bool autoFinish : {false, true}) {
        // An empty mixer reports exhausted only when it was built with autoFinish.
        MixerRig rig(2, autoFinish);
        EXPECT_EQ(rig.frame(), filled(2, 0));
        EXPECT_EQ(rig.mixer->exhausted(), autoFinish);
    }
}

// A sound that runs out is dropped by the audio side and released by the
// game side's next tick; an auto-finishing mixer then runs out too.
TEST(Mixer, ARunOutSoundIsDroppedAndReleased) {
    // The count of 2 is the test's reference plus the mixer's. A length of 6 fills the first frame
    // (4 samples) and two samples of the second, then the mix is zeros. The entry stays held until
    // the next tick takes the drop, and then only the test's reference is left.
    MixerRig rig(1, true);
    Ref<SourceStream> sound = rig.sound(constant, 6);
    rig.mixer->play(sound);
    EXPECT_EQ(sound->refCount(), 2);

    rig.frame();
    EXPECT_FALSE(rig.mixer->exhausted());
    EXPECT_EQ(rig.frame(), (Samples{{constant(0, 0), constant(0, 0), 0, 0}}));
    EXPECT_TRUE(rig.mixer->exhausted());
    EXPECT_TRUE(rig.mixer->has(sound)) << "until the game side takes the drop";

    rig.frame();
    EXPECT_FALSE(rig.mixer->has(sound));
    EXPECT_EQ(sound->refCount(), 1);
    EXPECT_FALSE(sound->wrapped);
}

TEST(Mixer, PlayStopPlayInOneFrameEndsRemovedAndALaterPlayAddsItAnew) {
    // The last command wins, so playing() answers true on the game side. But the frame mixes
    // silence and the entry is released at the following tick, after which a new play adds it and
    // it is heard.
    MixerRig rig;
    Ref<SourceStream> sound = rig.sound();
    rig.mixer->play(sound);
    rig.mixer->stop(sound);
    rig.mixer->play(sound);
    EXPECT_TRUE(rig.mixer->playing(sound));

    EXPECT_EQ(rig.frame(), filled(1, 0));
    EXPECT_TRUE(rig.mixer->has(sound));
    rig.frame();
    EXPECT_FALSE(rig.mixer->has(sound));
    EXPECT_FALSE(rig.mixer->playing(sound));

    rig.mixer->play(sound);
    EXPECT_EQ(rig.frame(), filled(1, constant(0, 0)));
}

// From the frame its stop applies the audio side no longer pulls a sound,
// and from the same frame the game side no longer ticks it, though it holds
// it until the drop comes back.
TEST(Mixer, AStoppedSoundIsNoLongerTicked) {
    // The stop, queued after tick 0, carries stamp 2, so frame 1 played and tick 1 (which
    // announces frame 2) skips the sound. It was therefore ticked once and pulled once.
    MixerRig rig;
    Ref<SourceStream> sound = rig.sound();
    rig.mixer->play(sound);
    rig.frame();
    rig.mixer->stop(sound);
    EXPECT_EQ(rig.frame(), filled(1, 0));
    EXPECT_TRUE(rig.mixer->has(sound));
    rig.frame();
    EXPECT_FALSE(rig.mixer->has(sound));
    EXPECT_EQ(sound->ticks, std::vector<uint64_t>{0});
    EXPECT_EQ(sound->delivered, frames);
}

TEST(Mixer, PausingASoundItDoesNotHoldAddsItPaused) {
    // Pausing a sound the mixer does not hold adds it at volume 1. The later play applies from
    // frame 2, which tick 1 announces, so that is its first tick.
    MixerRig rig;
    Ref<SourceStream> sound = rig.sound();
    rig.mixer->pause(sound);
    EXPECT_TRUE(rig.mixer->has(sound));
    EXPECT_FALSE(rig.mixer->playing(sound));
    EXPECT_EQ(rig.mixer->volume(sound), 1.0f);

    EXPECT_EQ(rig.frame(), filled(1, 0));
    EXPECT_EQ(sound->delivered, 0u) << "a paused sound is not pulled";
    EXPECT_TRUE(sound->ticks.empty()) << "nor ticked";

    rig.mixer->play(sound);
    EXPECT_EQ(rig.frame(), filled(1, constant(0, 0)));
    EXPECT_EQ(sound->ticks, std::vector<uint64_t>{1});
}

TEST(Mixer, NegativeVolumesAreZero) {
    // Negative values are kept as 0, both for an entry's volume and for the master volume.
    MixerRig rig;
    Ref<SourceStream> sound = rig.sound();
    rig.mixer->play(sound);
    rig.mixer->volume(sound, -1.0f);
    EXPECT_EQ(rig.mixer->volume(sound), 0.0f);
    EXPECT_EQ(rig.frame(), filled(1, 0));

    rig.mixer->volume(sound, 1.0f);
    rig.mixer->setVolume(-1.0f);
    EXPECT_EQ(rig.mixer->getVolume(), 0.0f);
    EXPECT_EQ(rig.frame(), filled(1, 0));
}

TEST(Mixer, ASoundItDoesNotHoldAnswersNeutrally) {
    // Stopping a sound the mixer does not hold changes nothing. A null sound is reported as not
    // held, and adding it returns null.
    MixerRig rig;
    const Ref<SourceStream> sound = rig.sound();
    EXPECT_FALSE(rig.mixer->has(sound));
    EXPECT_FALSE(rig.mixer->playing(sound));
    EXPECT_EQ(rig.mixer->volume(sound), 0.0f);
    rig.mixer->stop(sound);
    EXPECT_FALSE(rig.mixer->has(sound));
    EXPECT_FALSE(rig.mixer->has(nullptr));
    EXPECT_EQ(rig.mixer->add(nullptr), nullptr);
}

// Paused, the mix is silent without pulling anything, and the sounds are
// not ticked: every source freezes where it is.
TEST(Mixer, MasterPauseFreezesEverySound) {
    // Frame 1 plays. The pause silences frames 2 and 3 and skips ticks 1 and 2. After playAll,
    // tick 3 ticks the sound again and frame 4 pulls it for a second time.
    MixerRig rig;
    Ref<SourceStream> sound = rig.sound();
    rig.mixer->play(sound);
    rig.frame();

    rig.mixer->pauseAll();
    EXPECT_EQ(rig.frame(), filled(1, 0));
    EXPECT_EQ(rig.frame(), filled(1, 0));
    EXPECT_EQ(sound->delivered, frames);
    EXPECT_EQ(sound->ticks, std::vector<uint64_t>{0});

    rig.mixer->playAll();
    EXPECT_EQ(rig.frame(), filled(1, constant(0, 0)));
    EXPECT_EQ(sound->delivered, 2 * frames);
    EXPECT_EQ(sound->ticks, (std::vector<uint64_t>{0, 3}));
}

TEST(Mixer, SoundsAreConvertedToItsFormat) {
    // A mono sound in a stereo mixer is heard on both channels. A sound already held by another
    // Signal is refused by insert and is not added by play, and inserting a held sound again
    // fails.
    MixerRig rig(2);
    Ref<SourceStream> mono = new SourceStream({1, 48000}, constant);
    rig.mixer->play(mono);
    EXPECT_EQ(rig.frame(), filled(2, constant(0, 0)));

    Ref<SourceStream> owned = rig.sound();
    const Signal elsewhere(owned);
    EXPECT_FALSE(rig.mixer->insert(owned));
    rig.mixer->play(owned);
    EXPECT_FALSE(rig.mixer->has(owned));
    EXPECT_FALSE(rig.mixer->insert(mono)) << "already held";
}

// Without scratch only the first entry at full gain is heard; the others
// are neither pulled nor tested for running out.
TEST(Mixer, WithoutScratchOnlyTheFirstWholeEntryIsHeard) {
    // Each sound lasts one sample, so whichever one is pulled runs out in this chunk.
    MixerRig rig;
    Ref<SourceStream> a = rig.sound(level(5), 1);
    Ref<SourceStream> b = rig.sound(level(5), 1);
    rig.mixer->play(a);
    rig.mixer->play(b);
    rig.mixer->tick(0);

    EmptyProcess noMemory;
    int32_t buffer[frames] = {};
    int32_t* buffers[1] = {buffer};
    // EmptyProcess provides the chunk, so there is no scratch memory for mixing.
    AudioChunk chunk(&noMemory, {1, 48000}, buffers, frames, progress(0.0f, 1.0f, 1));
    {
        // The pull runs inside an AudioSide scope, as a pull on the audio side does.
        const brisk::AudioSide side;
        rig.mixer->pull(chunk);
    }
    // The first entry is written straight into the output at full gain.
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(a->delivered + b->delivered, 1u);

    // The tick takes the drop back, releasing only the entry that was pulled.
    rig.mixer->tick(1);
    EXPECT_EQ(rig.mixer->has(a) + rig.mixer->has(b), 1) << "only the one pulled ran out";
}

} // namespace
