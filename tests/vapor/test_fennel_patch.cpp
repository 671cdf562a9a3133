// The kind "Fennel" in a runtime environment on the dummy audio device: its
// load, its inputs, the keys it hands to the synthesizer and the Pan it
// keeps paused in the page mixer while the level is 0.

#include "vapor/fennel_patch.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/player/player.h"
#include "brisk/reflect/examine.h"
#include "brisk/storage/storage.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include "environment_rig.h"
#include "fixtures.h"
#include "player/test_backend.h"
#include "support/fake_clock.h"
#include "support/fatal.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using testing_support::TestBackEnd;
using vapor::FennelPatch;
using vapor::Synth;
using vapor_test::Stored;

namespace {

// Each test builds a fresh environment on the dummy device and writes "sine.fen", a mono 44100 Hz
// 1 × 1 grid holding one sine unit, into its storage; the patch under test lives in a Ref owned by
// the fixture.
class FennelPatchTest : public vapor_test::EnvironmentRig {
protected:
    void SetUp() override {
        EnvironmentRig::SetUp();
        buildEnvironment();

        Synth sine(1, 44100, 1, 1, 1);
        sine.unit(0, 0).game.type = Synth::Sine;
        sine.save(storage->file("sine.fen"));
    }

    // The patch is released before the rig's own teardown, so its destructor runs while the
    // environment and its mixer are still there.
    void TearDown() override {
        patch = nullptr;
        EnvironmentRig::TearDown();
    }

    // Setting `polyphony` only counts before `load`, which reads it once: a later change leaves
    // the voices and keys as they were. Assigning `patch` releases whatever patch an earlier call
    // made.
    FennelPatch& make(int32_t polyphony = 5) {
        patch = vapor::PatchRegistry::table().at("Fennel")->create(environment.get());
        auto* fennel = dynamic_cast<FennelPatch*>(patch.get());
        fennel->polyphony = polyphony;
        return *fennel;
    }

    void connect(const std::string& name, Stored& source) {
        ASSERT_TRUE(patch->connectInput(name, source, false)) << name;
    }

    // True while the mixer plays the patch's Pan rather than keeping it paused.
    bool playing(const FennelPatch& fennel) const { return environment->mixer()->playing(fennel.pan); }

    brisk::Ref<vapor::Patch> patch;
};

TEST_F(FennelPatchTest, BeforeItsLoadThePatchHasOnlyLevelAndPanAndDoesNothing) {
    FennelPatch& fennel = make();
    EXPECT_EQ(fennel.inputs.size(), 2u);
    EXPECT_EQ(fennel.inputs.count("amp"), 1u);
    EXPECT_EQ(fennel.inputs.count("pan"), 1u);
    // Without a synthesizer, `update` makes neither a synth nor a Pan.
    EXPECT_EQ(fennel.priority(), -1.0f);
    EXPECT_EQ(brisk::Examine(fennel).member("polyphony").toString(), "5");
    fennel.update();
    EXPECT_FALSE(fennel.synth);
    EXPECT_FALSE(fennel.pan);
}

TEST_F(FennelPatchTest, ALoadDeclaresAKeyAndAFrequencyPerVoiceInOrder) {
    FennelPatch& fennel = make(3);
    ASSERT_TRUE(fennel.load(storage->file("sine.fen")));
    // Too late to matter: the three voices, keys and inputs stay as the load made them.
    fennel.polyphony = 7;
    ASSERT_EQ(fennel.keys.size(), 3u);
    EXPECT_EQ(fennel.keyCount, 3);
    const char* names[] = {"key1", "key1.freq", "key2", "key2.freq", "key3", "key3.freq"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fennel.keys[i].amp, &fennel.inputs.at(names[2 * i]));
        EXPECT_EQ(fennel.keys[i].freq, &fennel.inputs.at(names[2 * i + 1]));
    }
    // The two inputs from before the load plus a key and a frequency for each of the 3 voices: 2 +
    // 2 × 3 = 8.
    EXPECT_EQ(fennel.inputs.size(), 8u);
    EXPECT_EQ(fennel.synth->polyphony(), 3);
    EXPECT_EQ(fennel.synth->format(), (brisk::AudioFormat{1, environment->mixer()->format().rate}));
    // The Pan joins the mixer paused and at level 0 until an update gives it a level.
    EXPECT_TRUE(environment->mixer()->has(fennel.pan));
    EXPECT_FALSE(playing(fennel));
    EXPECT_TRUE(fennel.silent);
    EXPECT_EQ(fennel.pan->get_level(), 0.0f);
}

struct Voices {
    int32_t asked;
    int32_t made;
};

// A page may ask for any number; the synthesizer makes no more voices than
// it can play, and a page that asks for more hears why.
TEST_F(FennelPatchTest, AskedVoicesBeyondWhatASynthPlaysAreBoundedWithAWarning) {
    // The cases: 0 voices makes none and prints nothing, the largest count plays in full, and
    // anything above it is cut to `kMaxPolyphony` with a warning. For example, {kMaxPolyphony + 1,
    // kMaxPolyphony} warns "asks for kMaxPolyphony + 1 voices; it plays kMaxPolyphony".
    for (const Voices c : {Voices{0, 0}, Voices{Synth::kMaxPolyphony, Synth::kMaxPolyphony},
                           Voices{Synth::kMaxPolyphony + 1, Synth::kMaxPolyphony},
                           Voices{200000000, Synth::kMaxPolyphony}, Voices{INT32_MAX, Synth::kMaxPolyphony}}) {
        FennelPatch& fennel = make(c.asked);
        // The warning goes to standard output, so it is captured around the load alone.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(fennel.load(storage->file("sine.fen"))) << c.asked;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fennel.synth->polyphony(), c.made) << c.asked;
        EXPECT_EQ(fennel.keyCount, c.made) << c.asked;
        EXPECT_EQ(fennel.keys.size(), static_cast<size_t>(c.made)) << c.asked;
        EXPECT_EQ(fennel.inputs.size(), 2u + 2u * c.made) << c.asked;
        // A patch made outside a page has no name, so the warning reads "(unnamed Fennel)".
        const std::string warning = "Warning: Fennel patch `(unnamed Fennel)' asks for " + std::to_string(c.asked) +
                                    " voices; it plays " + std::to_string(Synth::kMaxPolyphony) + "\n";
        EXPECT_EQ(printed, c.asked > c.made ? warning : "") << c.asked;
        // Released at the end of each case so the next one starts from a fresh patch.
        patch = nullptr;
    }
}

TEST_F(FennelPatchTest, KeysReachTheSynthWithTheirDefaults) {
    FennelPatch& fennel = make(2);
    fennel.load(storage->file("sine.fen"));
    // `zero` stays unconnected until the second half of the test.
    Stored amp(0.5f), key(0.75f), freq(220), zero(0);
    connect("amp", amp);
    connect("key1", key);
    connect("key1.freq", freq);
    fennel.update();
    EXPECT_EQ(fennel.synth->gameVoice(0).amp, 0.75f);
    EXPECT_EQ(fennel.synth->gameVoice(0).freq, 220.0f);
    EXPECT_EQ(fennel.synth->gameVoice(0).gate, 1);
    // Voice 2's key is not connected, so its amplitude is 0, yet its gate is still 1.
    EXPECT_EQ(fennel.synth->gameVoice(1).amp, 0.0f);
    EXPECT_EQ(fennel.synth->gameVoice(1).freq, 440.0f) << "an unconnected frequency plays 440 Hz";
    EXPECT_EQ(fennel.synth->gameVoice(1).gate, 1);

    connect("key1.freq", zero);
    fennel.update();
    EXPECT_EQ(fennel.synth->gameVoice(0).freq, 220.0f) << "a frequency of 0 keeps the previous one";
}

// A level of 0.001 still plays, and 0.0009 falls below the threshold.
TEST_F(FennelPatchTest, ALevelBelowTheThresholdSilencesThePanAndPausesItAFrameLater) {
    FennelPatch& fennel = make(1);
    fennel.load(storage->file("sine.fen"));
    Stored amp(0.001f), pan(-0.5f);
    connect("amp", amp);
    connect("pan", pan);

    fennel.update();
    EXPECT_TRUE(playing(fennel)) << "0.001 plays";
    EXPECT_FALSE(fennel.silent);
    EXPECT_FLOAT_EQ(fennel.pan->get_level(), 0.001f);
    EXPECT_FLOAT_EQ(fennel.pan->get_pan(), -0.5f);

    // At 0.0009 the update sets the Pan's level to 0 at once but leaves it playing for one more
    // update. Only the update after that pauses it.
    amp.number = 0.0009f;
    fennel.update();
    EXPECT_EQ(fennel.pan->get_level(), 0.0f);
    EXPECT_TRUE(playing(fennel)) << "the ramp to 0 plays out first";
    fennel.update();
    EXPECT_FALSE(playing(fennel));
    fennel.update();
    EXPECT_FALSE(playing(fennel));

    // Raising the level unpauses the Pan in the same update, with no frame of delay.
    amp.number = 0.5f;
    fennel.update();
    EXPECT_TRUE(playing(fennel)) << "plays again in the frame the level rises";
}

TEST_F(FennelPatchTest, ASecondLoadIsFatalAndTheDestructorTakesThePanOut) {
    FennelPatch& fennel = make(1);
    fennel.load(storage->file("sine.fen"));
    // The failed second load leaves the first synthesizer in place, and the rest of the test goes
    // on with it.
    testing_support::expectFatal([&] { fennel.load(storage->file("sine.fen")); }, "Fennel Load() called twice...",
                                 "src/vapor/fennel_patch.cpp");
    Stored amp(1);
    connect("amp", amp);
    fennel.update();
    // A unit edit goes out, and is cleared, only when the mixer ticks the
    // synthesizer.
    const brisk::Ref<Synth> synth = fennel.synth;
    synth->unit(0, 0).game.changed = 1;
    // While the patch lives, the mixer's tick reaches the synthesizer, whose tick sends the edit
    // and clears `changed`.
    environment->mixer()->tick(1);
    EXPECT_EQ(synth->unit(0, 0).game.changed, 0) << "playing";
    // The destructor takes the Pan out of the mixer, so the next mixer tick no longer reaches the
    // synthesizer and `changed` stays 1.
    patch = nullptr;
    synth->unit(0, 0).game.changed = 1;
    environment->mixer()->tick(2);
    EXPECT_EQ(synth->unit(0, 0).game.changed, 1) << "taken out of the mixer";
}

} // namespace
