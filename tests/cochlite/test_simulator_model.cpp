// The simulated tracking resonator, its test tone and its tracks.

#include "cochlite/simulator_model.h"

#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Model = cochlite::SimulatorModel;
using Resonator = Model::Resonator;

namespace {

// The simulator's resonator under test.
Resonator simulated(uint32_t period = 64) {
    // Period first, then 8 undertones, 8 intervals besides divisor 1, an undertone rate of 0.095
    // and a range of 1.25. Feedback, smoothing and trackGain are then overwritten with the
    // simulator's starting values, the smoothing fixed at /64 whatever period is passed.
    Resonator r(period, 8, 8, 0.095f, 0.002f, 0.05f, 1.25f);
    r.feedback = 1.0f - std::exp(-0.1f);
    r.smoothing = 1.0f - std::exp(-0.1f / 64.0f);
    r.trackGain = 1.0f - std::exp(-1.0f / 64.0f);
    return r;
}

// Only entry 1 sounds, at amplitude 0.5 and phase 0; entry 0 and entries 2 to 19 are zero.
std::vector<Model::Partial> pureTone() {
    std::vector<Model::Partial> partials(20);
    partials[1] = {0.5f, 0.0f};
    return partials;
}

// Runs the source into the resonator for whole periods, the tone's advance
// scaled by the multiplier as the simulator scales it.
void runPeriods(Resonator& r, Model::Source& source, uint32_t periods) {
    // A fresh resonator advances 1/64 per sample, so at frequency 1 and period 64 one cycle of the
    // tone fills one period; the loop runs periods × period samples, so 400 periods are 25600
    // samples.
    for (uint32_t k = 0; k < periods * r.period(); ++k) {
        r.process(source.sample());
        source.advance(r.advance());
    }
}

TEST(SimulatorModel, UndertonesAndIntervalsOfEightOnSixtyFour) {
    // Undertones are indexed up to the period, 64, but only the first 8 are live: their lengths
    // are the primes 2 to 19, laid end to end in one store of 77 floats.
    Resonator r(64, 8, 8, 0.095f, 0.002f, 0.05f, 1.25f);
    ASSERT_EQ(r.undertoneStore.size(), 77u);
    ASSERT_EQ(r.undertones.size(), 64u);
    const uint32_t lengths[] = {2, 3, 5, 7, 11, 13, 17, 19};
    uint32_t offset = 0;
    for (uint32_t j = 0; j < 8; ++j) {
        const Resonator::Undertone& u = r.undertones[j];
        EXPECT_EQ(u.length, lengths[j]);
        EXPECT_EQ(u.buffer, r.undertoneStore.data() + offset) << j;
        EXPECT_EQ(u.rate, 0.095f);
        EXPECT_NEAR(u.statRate, 0.120259f, 1e-5f);
        offset += lengths[j];
    }
    // The other 56 have no buffer, a length of 1 and a rate of 0.
    for (uint32_t j = 8; j < 64; ++j) {
        EXPECT_EQ(r.undertones[j].buffer, nullptr) << j;
        EXPECT_EQ(r.undertones[j].length, 1u);
        EXPECT_EQ(r.undertones[j].rate, 0.0f);
    }

    // The intervals are divisor 1 plus one per prime, 9 here, each with its listed offset.
    const uint32_t divisors[] = {1, 2, 3, 5, 7, 11, 13, 17, 19};
    const uint32_t offsets[] = {0, 32, 42, 51, 54, 58, 59, 60, 60};
    ASSERT_EQ(r.intervals.size(), 9u);
    for (uint32_t j = 0; j < 9; ++j) {
        EXPECT_EQ(r.intervals[j].divisor, divisors[j]);
        EXPECT_EQ(r.intervals[j].offset, offsets[j]);
    }
}

TEST(SimulatorModel, AFreshResonatorReadsOne) {
    const Resonator r = simulated();
    // With no input the multiplier is 1, so the advance is exactly 1/64 and the cell frequency is
    // 1; ratio reads 0.
    EXPECT_EQ(r.multiplier, 1.0f);
    EXPECT_EQ(r.strongestUndertone(), 1u);
    EXPECT_EQ(r.strongestInterval(), 1u);
    EXPECT_EQ(r.ratio(), 0.0f);
    EXPECT_EQ(r.advance(), 1.0f / 64.0f);
    EXPECT_EQ(r.cellFrequency(), 1.0f);
}

TEST(SimulatorModel, AToneAtThePeriodKeepsTheMultiplierNearOne) {
    Resonator r = simulated();
    const std::vector<Model::Partial> partials = pureTone();
    Model::Source source{&partials, 1.0f, 0.0f, 0.0f};
    // 400 periods of a tone exactly at the period keep the multiplier within 1 percent of 1, with
    // a ratio above 0.9.
    runPeriods(r, source, 400);
    EXPECT_NEAR(r.multiplier, 1.0f, 0.01f);
    EXPECT_GT(r.ratio(), 0.9f);
}

// A tone a little off the period is pulled onto it: the multiplier scales
// its advance until tone and period agree.
TEST(SimulatorModel, ADetunedToneIsPulledOntoThePeriod) {
    // For 0.97 the multiplier must settle near 1/0.97 ≈ 1.031, and for 1.03 near 0.971, within
    // 0.005 after 2000 periods.
    for (float frequency : {0.97f, 1.03f}) {
        Resonator r = simulated();
        const std::vector<Model::Partial> partials = pureTone();
        Model::Source source{&partials, frequency, 0.0f, 0.0f};
        runPeriods(r, source, 2000);
        EXPECT_NEAR(frequency * r.multiplier, 1.0f, 0.005f) << frequency;
    }
}

TEST(SimulatorModel, ARangeOfOnePinsTheMultiplier) {
    Resonator r = simulated();
    r.range = 1.0f;
    const std::vector<Model::Partial> partials = pureTone();
    Model::Source source{&partials, 1.03f, 0.0f, 0.0f};
    // The check runs after every sample, 3200 in all, so no single step may move the multiplier.
    for (uint32_t k = 0; k < 64 * 50; ++k) {
        r.process(source.sample());
        ASSERT_EQ(r.multiplier, 1.0f) << k;
        source.advance(r.advance());
    }
}

TEST(SimulatorModel, FullFeedbackHoldsTheInputOfOnePeriodAgo) {
    Resonator r = simulated(16);
    // Feedback 1 makes each cell take the new input outright: the first 16 samples land unchanged
    // in cells[0..15].
    r.feedback = 1.0f;
    std::vector<float> first;
    for (uint32_t k = 0; k < 16; ++k) {
        const float x = std::sin(0.3f * static_cast<float>(k));
        first.push_back(x);
        r.process(x);
        EXPECT_EQ(r.cells[k], x);
    }
    // On the second pass cellOld and inputOld return the sample written one period earlier, 16
    // samples back, into the same cell.
    for (uint32_t k = 0; k < 16; ++k) {
        const float x = 0.25f * static_cast<float>(k);
        r.process(x);
        EXPECT_EQ(r.cellOld, first[k]);
        EXPECT_EQ(r.inputOld, first[k]);
        EXPECT_EQ(r.cellNow, x);
    }
}

TEST(SimulatorModel, ResetKeepsRatesAndClearsState) {
    Resonator r = simulated();
    const std::vector<Model::Partial> partials = pureTone();
    Model::Source source{&partials, 1.1f, 0.0f, 0.0f};
    // 20 periods of a tone 10 percent off move the multiplier, giving reset something to undo.
    runPeriods(r, source, 20);
    ASSERT_NE(r.multiplier, 1.0f);
    r.reset();
    EXPECT_EQ(r.multiplier, 1.0f);
    EXPECT_EQ(r.index, 0u);
    EXPECT_EQ(r.cellVariance, 0.0f);
    EXPECT_EQ(r.window->mean(), 0.0f);
    for (float v : r.undertoneStore)
        EXPECT_EQ(v, 0.0f);
    for (float c : r.cells)
        EXPECT_EQ(c, 0.0f);
    // Lengths, rates and offsets are structure rather than state, so they survive the reset.
    EXPECT_EQ(r.undertones[7].length, 19u);
    EXPECT_EQ(r.undertones[7].rate, 0.095f);
    EXPECT_EQ(r.intervals[8].offset, 60u);
}

TEST(SimulatorModel, ASetupChangesThePeriodAndResets) {
    Resonator r = simulated();
    const std::vector<Model::Partial> partials = pureTone();
    Model::Source source{&partials, 1.1f, 0.0f, 0.0f};
    runPeriods(r, source, 5);
    // Doubling to 128 rebuilds the window and the intervals, so the divisor-2 offset becomes 64;
    // invPeriod is exactly 1/128 in float.
    r.setup(128, 8, 8);
    EXPECT_EQ(r.period(), 128u);
    EXPECT_EQ(r.window->size(), 128u);
    EXPECT_EQ(r.invPeriod, 1.0f / 128.0f);
    EXPECT_EQ(r.multiplier, 1.0f);
    EXPECT_EQ(r.intervals[1].offset, 64u);
    // The undertone rates follow the constants as they stand now.
    EXPECT_EQ(r.undertones[0].rate, r.feedback);
}

TEST(SimulatorModel, ASourceSumsItsHarmonicsAndWrapsItsPhase) {
    std::vector<Model::Partial> partials(3);
    // Phase 1.5707970 is about π/2, which makes partial 0 a steady 0.25 whatever the source phase.
    partials[0] = {0.25f, 1.5707970f}; // a constant term
    partials[1] = {0.5f, 0.0f};
    partials[2] = {0.1f, 0.0f};
    Model::Source source{&partials, 2.0f, 0.0f, 0.0f};
    // At phase 0 partials 1 and 2 add nothing, consistent with each partial adding amplitude ×
    // sin(2π·k·phase + its own phase).
    EXPECT_NEAR(source.sample(), 0.25f, 1e-6f);
    // advance multiplies by the frequency: 0.125 × 2 = 0.25 of a cycle, where partial 1 peaks at
    // 0.5 and partial 2 is back at 0.
    source.advance(0.125f); // a quarter cycle
    EXPECT_NEAR(source.sample(), 0.25f + 0.5f, 1e-5f);
    // 0.5 × 2 adds a whole cycle: the phase 1.25 wraps to 0.25, while total keeps the unwrapped
    // 1.25.
    source.advance(0.5f);
    EXPECT_NEAR(source.phase, 0.25f, 1e-6f);
    EXPECT_NEAR(source.total, 1.25f, 1e-6f);

    // A default-constructed source samples 0.
    const Model::Source silent;
    EXPECT_EQ(silent.sample(), 0.0f);
}

TEST(SimulatorModel, RunOfZeroAppendsOneSampleWithoutRunning) {
    const Resonator r = simulated();
    const std::vector<Model::Partial> partials = pureTone();
    Model::Track track(&partials, 2.0f, r);
    // run(0) records one history entry without processing a sample: the level is negative infinity
    // and the drift is 0.
    track.run(0);
    ASSERT_EQ(track.history.size(), 1u);
    EXPECT_EQ(track.resonator.index, 0u);
    EXPECT_EQ(track.source.total, 0.0f);
    EXPECT_TRUE(std::isinf(track.history[0].level) && track.history[0].level < 0);
    EXPECT_EQ(track.history[0].drift, 0.0f);

    // 64 samples at frequency 2 with an advance near 1/64 move the total by about 2 cycles, and
    // the new entry has a finite level.
    track.run(64);
    ASSERT_EQ(track.history.size(), 2u);
    EXPECT_TRUE(std::isfinite(track.history[1].level));
    EXPECT_NEAR(track.source.total, 2.0f, 0.05f);
}

TEST(SimulatorModel, ATrackTakesTheConstantsAndACopyRestarts) {
    Resonator r = simulated(32);
    r.feedback = 0.2f;
    const std::vector<Model::Partial> partials = pureTone();
    // The track takes the given resonator's period, feedback and range, including the feedback
    // changed after construction.
    Model::Track track(&partials, 1.5f, r);
    EXPECT_EQ(track.resonator.period(), 32u);
    EXPECT_EQ(track.resonator.feedback, 0.2f);
    EXPECT_EQ(track.resonator.range, 1.25f);
    track.run(100);
    track.run(100);
    ASSERT_NE(track.resonator.multiplier, 1.0f);

    // Copying keeps the history and the source but restarts the resonator: multiplier 1, variance
    // 0, same period.
    const Model::Track copy(track);
    EXPECT_EQ(copy.history.size(), 2u);
    EXPECT_EQ(copy.source.total, track.source.total);
    EXPECT_EQ(copy.resonator.multiplier, 1.0f);
    EXPECT_EQ(copy.resonator.cellVariance, 0.0f);
    EXPECT_EQ(copy.resonator.period(), 32u);
}

TEST(SimulatorModelDeathTest, TooManyUndertonesAreFatal) {
    // 65 undertones cannot fit a period of 64.
    testing_support::expectFatal([] { Resonator r(64, 65, 8, 0.1f, 0.01f, 0.01f, 1.25f); },
                                 "Resonator: undertone count exceeds resonator size",
                                 "src/cochlite/simulator_model.cpp");
    // 169 undertones fit under a period of 256 but fail a separate check on the primes.
    testing_support::expectFatal([] { Resonator r(256, 169, 8, 0.1f, 0.01f, 0.01f, 1.25f); },
                                 "Resonator: undertone count exceeds known primes");
}

} // namespace
