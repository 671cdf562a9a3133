// The analyser: the inputs it accepts, its tuning, and a tone found by the
// whole bank while the audio side runs on its own thread.

#include "cochlite_support.h"

#include "cochlite/cochlite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using brisk::Ref;
using cochlite::Cochlite;
using cochlite::Tuning;
using cochlite_testing::Bank;
using cochlite_testing::Generator;

namespace {

// Five streams are tried in turn. Nine channels, no channels and a zero rate are refused, while
// mono at 44100 Hz and eight channels at 48000 Hz are taken, so two inputs remain at the end.
TEST(Analyser, AcceptsStreamsWithARateAndOneToEightChannels) {
    Ref<Cochlite> analyser = new Cochlite;
    struct Case {
        uint32_t channels;
        uint32_t rate;
        bool accepted;
    };
    for (const Case c : {Case{9, 48000, false}, Case{0, 48000, false}, Case{1, 0, false}, Case{1, 44100, true},
                         Case{8, 48000, true}}) {
        const uint32_t before = analyser->inputCount();
        Ref<brisk::AudioStream> stream = new Generator(cochlite_testing::silence, c.rate, c.channels);
        const Ref<cochlite::Spectrum::Front> spectrum = analyser->addSpectrumInput(stream);
        // A refused stream gives a null front and leaves the count as it was; an accepted one adds
        // exactly one input.
        EXPECT_EQ(bool(spectrum), c.accepted) << c.channels << " channels at " << c.rate;
        EXPECT_EQ(analyser->inputCount(), before + (c.accepted ? 1 : 0));
        if (spectrum) {
            // The cells exist as soon as the input is added, before any frame or pull.
            EXPECT_EQ(spectrum->cells().size(), 65u) << "tuned at once";
        }
    }
    // A null stream is refused as well, so the count stays at the two accepted cases.
    EXPECT_FALSE(analyser->addSpectrumInput(nullptr));
    EXPECT_EQ(analyser->inputCount(), 2u);
}

TEST(Analyser, InputsAreKeptInOrder) {
    Ref<Cochlite> analyser = new Cochlite;
    const auto first = analyser->addSpectrumInput(new Generator(cochlite_testing::silence, 48000));
    const auto second = analyser->addSpectrumInput(new Generator(cochlite_testing::silence, 44100));
    EXPECT_EQ(analyser->input(0), first);
    EXPECT_EQ(analyser->input(1), second);
    EXPECT_FALSE(analyser->input(2));
    EXPECT_FALSE(analyser->input(5));

    analyser->removeSpectrumInput(first.get());
    EXPECT_EQ(analyser->inputCount(), 1u);
    EXPECT_EQ(analyser->input(0), second);
    // Removal moves the later input down to index 0, and a reference count of 1 means only this
    // test's handle still holds the removed front.
    EXPECT_EQ(first->refCount(), 1) << "the analyser let go";
}

TEST(Analyser, ATuningWithTheSameStepsAndPeriodOnlyRefreshesParameters) {
    Ref<Cochlite> analyser = new Cochlite;
    const auto spectrum = analyser->addSpectrumInput(new Generator(cochlite_testing::silence, 48000));
    Tuning tuning = analyser->tuning();
    tuning.feedback = 0.25f;
    // Changing only the feedback returns false and rebuilds nothing, yet the tuning and the first
    // cell's parameters both show the new value at once.
    EXPECT_FALSE(analyser->setTuning(tuning));
    EXPECT_EQ(analyser->tuning().feedback, 0.25f);
    EXPECT_EQ(spectrum->cells()[0]->parameters.feedback, 0.25f);

    tuning.maxPeriod = 30;
    // A new maxPeriod returns true and rebuilds the cells, so the first cell's period becomes 30.
    EXPECT_TRUE(analyser->setTuning(tuning));
    EXPECT_EQ(spectrum->cells()[0]->period, 30u);
    EXPECT_FALSE(Ref<Cochlite>(new Cochlite)->setTuning(tuning)) << "no inputs, nothing rebuilt";
}

// A sine at A4 through the whole bank while the main thread updates the
// fronts: one peak on A4, tracking its frequency; silence then empties it.
TEST(Analyser, FindsAToneAndLosesItInSilence) {
    // At the Bank's 48000 Hz and 256-frame chunks, one second is ceil(48000 / 256) = 188 chunks.
    // They are pulled on their own thread while this thread keeps calling frame().
    Bank bank(cochlite_testing::sine(440.0));
    bank.runSeconds(1.0);

    const auto& peaks = bank.spectrum->peaks();
    ASSERT_EQ(peaks.size(), 1u);
    const cochlite::Cell* peak = peaks[0];
    // Pitch follows 69 + 12·log2(f / 440), so a 440 Hz tone sits at 69.
    EXPECT_NEAR(peak->pitch(), 69.0f, 0.1f);
    EXPECT_NEAR(peak->trackedFrequency(), 440.0f, 4.4f);
    EXPECT_NEAR(peak->brightness(), 1.0f, 0.1f);
    EXPECT_NEAR(peak->amplitude(), 0.5f / std::sqrt(2.0f), 0.05f) << "the RMS of the sine";
    EXPECT_NEAR(peak->stablePitch(), peak->pitch(), 0.05f);
    EXPECT_LT(peak->vibrato(), 0.05f);
    EXPECT_GT(peak->fundamental(), 0.5f);

    bank.runSeconds(1.0);
    ASSERT_EQ(bank.spectrum->peaks().size(), 1u);
    EXPECT_NEAR(bank.spectrum->peaks()[0]->pitch(), 69.0f, 0.1f) << "still there";

    // run() has joined its audio thread before it returns, so the waveform changes between pulls,
    // as Generator::play expects.
    bank.input->play(cochlite_testing::silence);
    bank.runSeconds(1.0);
    EXPECT_TRUE(bank.spectrum->peaks().empty());
    // After a second of silence, both the front's peaks and those of its audio-side back are
    // empty.
    EXPECT_TRUE(bank.spectrum->back()->peaks().empty());
}

TEST(Analyser, TracksTonesBetweenTheCells) {
    for (const double frequency : {110.0, 196.0, 262.0, 660.0, 1000.0}) {
        Bank bank(cochlite_testing::sine(frequency), 44100);
        bank.runSeconds(1.0);
        const auto& peaks = bank.spectrum->peaks();
        ASSERT_EQ(peaks.size(), 1u) << frequency;
        // For example, 110 Hz gives 69 + 12·log2(0.25) = 45, two octaves below A4, and the tracked
        // frequency must fall within 1 % of the input.
        const float expected = 69.0f + 12.0f * std::log2(static_cast<float>(frequency) / 440.0f);
        EXPECT_NEAR(peaks[0]->pitch(), expected, 0.1f) << frequency;
        EXPECT_NEAR(peaks[0]->trackedFrequency(), frequency, frequency / 100.0) << frequency;
    }
}

} // namespace
