// Cells: parameters derived from the tuning and handed to the audio side
// only when they change, readings handed back after every block, and the
// readings derived from them.

#include "cochlite_support.h"

#include "cochlite/cell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using cochlite::Cell;
using cochlite::Tuning;
using cochlite_testing::Bank;

namespace {

// At 48000 Hz, A4 gets period 60 and a rate of 48000 / 60 / 440 ≈ 1.818. Its feedback is the
// default tuning's, its smoothing is 1 − e^(−1/120), and its tracking gain equals the smoothing.
TEST(Cells, ACellTakesItsPeriodAndRateFromItsNote) {
    Bank bank(cochlite_testing::silence);
    const Cell::Front* a4 = bank.cellOf(69);
    ASSERT_TRUE(a4);
    EXPECT_EQ(a4->period, 60u);
    EXPECT_NEAR(a4->parameters.rate, 48000.0f / 60.0f / 440.0f, 1e-5f);
    EXPECT_EQ(a4->parameters.feedback, Tuning().feedback);
    EXPECT_FLOAT_EQ(a4->parameters.smoothing, 1.0f - std::exp(-1.0f / 120.0f));
    EXPECT_EQ(a4->parameters.trackGain, a4->parameters.smoothing);
    EXPECT_NEAR(a4->nominalFrequency(), 440.0f, 0.01f);

    // The audio-side back holds the resonator, already set from the front's parameters when the
    // Bank is built; the front itself holds none.
    const cochlite::Resonator* resonator = a4->back()->resonator();
    EXPECT_EQ(resonator->period(), 60u);
    EXPECT_EQ(resonator->rate, a4->parameters.rate);
    EXPECT_EQ(resonator->range, a4->parameters.range);
    EXPECT_EQ(a4->resonator(), nullptr) << "a front has no resonator";
}

TEST(Cells, TheTrackingRangeIsOneAndAHalfSteps) {
    Bank bank(cochlite_testing::silence);
    // With the default tuning the range is a factor of 2^(1/8), which is 12 / 8 = 1.5 semitones.
    EXPECT_FLOAT_EQ(bank.cellOf(60)->parameters.range, std::pow(2.0f, 1.0f / 8.0f));

    Tuning tuning;
    tuning.steps = 2;
    // Changing the steps rebuilds, so setTuning returns true. With 2 steps the range halves to
    // 2^(1/16), or 0.75 semitone, and a cell exists at fraction 0.25 of note 60.
    EXPECT_TRUE(bank.analyser->setTuning(tuning));
    EXPECT_FLOAT_EQ(bank.cellOf(60, 0.25f)->parameters.range, std::pow(2.0f, 1.0f / 16.0f));
}

// Each chain reaches only as far as the note range: an octave or less
// above the bottom has no undertone, an octave or less below the top no
// overtone.
TEST(Cells, ChainsStayWithinTheNoteRange) {
    Bank bank(cochlite_testing::silence);
    struct Case {
        int32_t note;
        uint32_t undertones;
        uint32_t overtones;
    };
    // Notes 36 and 48 get no undertone and notes 90 and 100 no overtone, while 69, far from both
    // ends, has three of each.
    for (const Case c : {Case{36, 0, 3}, Case{48, 0, 3}, Case{55, 1, 3}, Case{69, 3, 3}, Case{82, 3, 1}, Case{90, 3, 0},
                         Case{100, 3, 0}}) {
        const cochlite::Resonator* resonator = bank.cellOf(c.note)->back()->resonator();
        EXPECT_EQ(resonator->undertoneCount(), c.undertones) << c.note;
        EXPECT_EQ(resonator->overtoneCount(), c.overtones) << c.note;
    }
}

TEST(Cells, OnlyTheLastParameterRecordBeforeABlockIsInForce) {
    Bank bank(cochlite_testing::sine(220.0));
    Tuning tuning;
    tuning.feedback = 0.3f;
    // Neither call rebuilds. Their parameter records wait for the audio side, so the resonator
    // still holds the default feedback.
    EXPECT_FALSE(bank.analyser->setTuning(tuning)) << "the same steps and period: parameters only";
    tuning.feedback = 0.4f;
    EXPECT_FALSE(bank.analyser->setTuning(tuning));

    const cochlite::Resonator* resonator = bank.cellOf(57)->back()->resonator();
    EXPECT_EQ(resonator->feedback, Tuning().feedback) << "nothing reaches the resonator before a block";

    // One pulled block applies only the newest record: every resonator shows 0.4, never 0.3.
    bank.audio.pullOnThread(1);
    for (const Cell* cell : bank.spectrum->cells()) {
        const cochlite::Resonator* r = static_cast<const Cell::Front*>(cell)->back()->resonator();
        ASSERT_EQ(r->feedback, 0.4f) << cell->note;
        if (r->undertoneCount() > 0) {
            // An undertone's feedback follows as 1 − (1 − 0.4)² = 1 − 0.36 = 0.64.
            EXPECT_NEAR(r->undertone(0)->feedback, 1.0f - 0.6f * 0.6f, 1e-6f) << "the chains follow";
        }
    }
}

TEST(Cells, FrontsSendParametersOnlyWhenTheyChange) {
    Bank bank(cochlite_testing::silence);
    for (int i = 0; i < 10; ++i)
        bank.frame();
    // Ten frames plus a tuning equal to the current one leave every back's parameter queue empty,
    // because nothing changed.
    EXPECT_FALSE(bank.analyser->setTuning(bank.analyser->tuning()));
    for (const Cell* cell : bank.spectrum->cells())
        ASSERT_TRUE(static_cast<const Cell::Front*>(cell)->back()->parameterQueue().empty()) << cell->note;
}

TEST(Cells, EveryBlockSendsAReadingAndTheFrontKeepsTheNewest) {
    Bank bank(cochlite_testing::sine(440.0));
    Cell::Front* a4 = bank.cellOf(69);
    // A multiplier of 0 marks a front that has received no reading.
    EXPECT_EQ(a4->reading.multiplier, 0.0f) << "no reading yet";

    bank.audio.pullOnThread(3);
    // Pulls alone leave the front as it was. Its reading moves only when frame() takes the queued
    // readings, and it then holds the last of the three blocks.
    EXPECT_EQ(a4->reading.multiplier, 0.0f);
    bank.frame();
    const Cell::Reading& back = a4->back()->reading;
    EXPECT_EQ(a4->reading.outputPower, back.outputPower) << "the newest of the three";
    EXPECT_EQ(a4->reading.multiplier, back.multiplier);
    EXPECT_GT(a4->reading.rawPower, 0.0f);
    EXPECT_EQ(a4->reading.outputPower, a4->back()->resonator()->outputPower());
}

// A main thread that stalls leaves the audio side's readings queued until
// the queue is full; the ones after are skipped, never grown into.
TEST(Cells, ReadingsAreSkippedWhileTheMainThreadStalls) {
    Bank bank(cochlite_testing::sine(440.0), 48000, 64);
    Cell::Front* a4 = bank.cellOf(69);
    // The queue's cell count is recorded so the 700 pulls below, which run without a frame, can be
    // shown not to grow it.
    const uint32_t cells = a4->back()->readingQueue().cells();
    bank.audio.pullOnThread(700);
    EXPECT_EQ(a4->back()->readingQueue().cells(), cells);
    bank.frame();
    EXPECT_GT(a4->reading.outputPower, 0.0f);
    // Once the frame has emptied the queue, one more block and one more frame bring the front
    // level with the resonator again.
    bank.audio.pullOnThread(1);
    bank.frame();
    EXPECT_EQ(a4->reading.outputPower, a4->back()->resonator()->outputPower()) << "fresh once drained";
}

TEST(Cells, OvertoneMatchIsZeroWithoutOvertones) {
    Bank bank(cochlite_testing::sine(2000.0));
    // A 2000 Hz tone, one pull and one frame give note 95, the top cell, a reading. With no
    // overtone resonators, its overtone match is 0 and its prime is 1.
    bank.audio.pullOnThread(1);
    bank.frame();
    const Cell::Front* top = bank.cellOf(95);
    ASSERT_EQ(top->back()->resonator()->overtoneCount(), 0u);
    EXPECT_EQ(top->reading.overtoneMatch, 0.0f);
    EXPECT_EQ(top->reading.overtonePrime, 1);
}

// A cell's readings from a reading record set by hand.
class CellReadings : public testing::Test {
protected:
    void SetUp() override {
        cell = bank.cellOf(69);
        // The Bank's silence is never pulled in these tests, so the hand-set record is the only
        // reading the front holds.
        cell->reading = Cell::Reading{};
    }

    Bank bank{cochlite_testing::silence};
    Cell::Front* cell = nullptr;
};

TEST_F(CellReadings, FollowTheirRecord) {
    Cell::Reading& r = cell->reading;
    // A multiplier of 2^(0.25 / 12) reads as a pitch offset of −0.25, so the pitch is 69 − 0.25 =
    // 68.75.
    r.multiplier = std::pow(2.0f, 0.25f / 12.0f);
    r.outputPower = 0.25f;
    r.errorPower = 0.04f;
    r.rawPower = 0.09f;
    r.outputSlopePower = 0.25f * 0.01f;
    r.weight = 0.5f;
    r.weightedOffset = -0.1f;
    r.weightedSpread = 0.02f;

    const float rate = cell->parameters.rate;
    EXPECT_EQ(cell->nominalPitch(), 69.0f);
    EXPECT_NEAR(cell->pitchOffset(), -0.25f, 1e-5f);
    EXPECT_NEAR(cell->pitch(), 68.75f, 1e-5f);
    // The mean offset fits weightedOffset / weight = −0.1 / 0.5 = −0.2, which gives a stable pitch
    // of 68.8. The vibrato fits √(0.02 / 0.5) = 0.2.
    EXPECT_NEAR(cell->meanOffset(), -0.2f, 1e-6f);
    EXPECT_NEAR(cell->stablePitch(), 68.8f, 1e-5f);
    EXPECT_NEAR(cell->vibrato(), 0.2f, 1e-6f);
    // The period frequency is 48000 / 60 = 800 Hz. Dividing it by multiplier·rate gives
    // 440·2^(−0.25/12).
    EXPECT_EQ(cell->periodFrequency(), 800.0f);
    // Amplitude √0.25 = 0.5, clarity (√0.25 − √0.04) / √0.09 = 1 and brightness √0.01·60 / 2π all
    // come from the hand-set powers.
    EXPECT_NEAR(cell->amplitude(), 0.5f, 1e-7f);
    EXPECT_NEAR(cell->clarity(), (0.5f - 0.2f) / 0.3f, 1e-5f);
    EXPECT_NEAR(cell->brightness(), 0.1f * 60.0f / 6.2831879f, 1e-5f);
    EXPECT_NEAR(cell->trackedFrequency(), 800.0f / (r.multiplier * rate), 1e-3f);
    EXPECT_NEAR(cell->trackedFrequency(), 440.0f * std::pow(2.0f, -0.25f / 12.0f), 0.01f);
    EXPECT_NEAR(cell->nominalFrequency(), 440.0f, 0.01f);
}

TEST_F(CellReadings, AnUnweightedCellHasNoOffsetOrVibrato) {
    cell->reading.weightedOffset = 0.0f;
    cell->reading.weightedSpread = 0.0f;
    // Zero weighted offset and spread give zero offset and vibrato, with the weight left at the
    // default record's value.
    EXPECT_EQ(cell->meanOffset(), 0.0f);
    EXPECT_EQ(cell->vibrato(), 0.0f);
    EXPECT_EQ(cell->stablePitch(), 69.0f);
}

TEST_F(CellReadings, FundamentalNeedsUndertonesToMatchAndOvertonesNot) {
    struct Case {
        float undertoneMatch;
        float overtoneMatch;
        float fundamental;
    };
    // Each row fits u⁶·(1 − o⁶) with both matches clamped to [0, 1]. For example, 0.5⁶ = 1/64, and
    // an overtone match of −3 counts as 0, which leaves 0.9⁶.
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f},
        {0.0f, 0.0f, 0.0f},
        {-0.5f, 0.0f, 0.0f},
        {1.0f, 1.0f, 0.0f},
        {1.0f, 1.5f, 0.0f},
        {0.5f, 0.0f, 1.0f / 64.0f},
        {1.0f, 0.5f, 1.0f - 1.0f / 64.0f},
        {0.9f, -3.0f, std::pow(0.9f, 6.0f)},
    };
    for (const Case& c : cases) {
        cell->reading.undertoneMatch = c.undertoneMatch;
        cell->reading.overtoneMatch = c.overtoneMatch;
        EXPECT_NEAR(cell->fundamental(), c.fundamental, 1e-6f) << c.undertoneMatch << ", " << c.overtoneMatch;
    }
}

} // namespace
