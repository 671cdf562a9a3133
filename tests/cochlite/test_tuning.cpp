// Notes to frequencies and to the few resonator periods a cell may have.

#include "cochlite/tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>

using cochlite::Tuning;

namespace {

// Note 0's base frequency is 440 Hz lowered by 69 semitones. The default step count is one, and
// periods are capped at 60.
TEST(Tuning, DefaultsFeedbackOverOneAndAHalfPeriodsFromNoteZero) {
    const Tuning tuning;
    EXPECT_NEAR(tuning.feedback, 0.48658f, 1e-5f);
    EXPECT_NEAR(tuning.baseFrequency, 8.1758f, 1e-4f);
    EXPECT_EQ(tuning.steps, 1);
    EXPECT_EQ(tuning.maxPeriod, 60u);
}

// Frequency is 440·2^((note + fraction − 69)/12). So note 60 gives 261.63, twelve notes up doubles
// it, and a fraction of 0.5 adds half a semitone.
TEST(Tuning, FrequencyFollowsTheNoteRule) {
    const Tuning tuning;
    EXPECT_NEAR(tuning.frequency(60, 0.0f), 261.63f, 0.01f);
    EXPECT_NEAR(tuning.frequency(69, 0.0f), 440.0f, 0.001f);
    EXPECT_NEAR(tuning.frequency(69, 0.5f), 440.0f * std::pow(2.0f, 0.5f / 12.0f), 0.001f);
    EXPECT_NEAR(tuning.frequency(81, 0.0f), 880.0f, 0.001f);
}

TEST(Tuning, PeriodsAreRoundedToSharedSizesAndCapped) {
    struct Case {
        int32_t note;
        uint32_t rate;
        uint32_t period;
    };
    // Each comment traces the sample rate over the note's frequency, rounded up, then the shared
    // size it lands on. Where that size exceeds maxPeriod 60, the cap applies. Periods of 12 or
    // less stay as they are, like 4 here.
    const Case cases[] = {
        {69, 48000, 60},  // 109.09 -> 110 -> 120, capped
        {100, 48000, 18}, // 18.2 -> 19 -> 18
        {96, 44100, 30},  // 21.07 -> 22 -> 30
        {60, 8000, 30},   // 30.58 -> 31 -> 30
        {100, 8000, 4},   // 3.03 -> 4, kept
        {90, 48000, 30},  // 32.4 -> 33 -> 30
        {99, 48000, 24},  // 19.3 -> 20 -> 24
    };
    const Tuning tuning;
    for (const Case& c : cases) {
        EXPECT_EQ(tuning.period(c.note, 0.0f, c.rate), c.period) << c.note << " at " << c.rate;
    }
}

// This sweeps five sample rates, all 128 notes and three fractions. Every period must come out at
// most 12 or be one of 18, 24, 30 and 60.
TEST(Tuning, OnlyAFewPeriodsOccurAndNoneAboveTheMaximum) {
    Tuning tuning;
    std::set<uint32_t> seen;
    for (uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u}) {
        for (int32_t note = 0; note < 128; ++note) {
            for (float fraction : {-0.25f, 0.0f, 0.25f})
                seen.insert(tuning.period(note, fraction, rate));
        }
    }
    for (uint32_t period : seen)
        EXPECT_TRUE(period <= 12 || period == 18 || period == 24 || period == 30 || period == 60) << period;

    // With the cap lowered to 24, note 36 at 48000 (a raw period near 734) is held to 24. Note
    // 100, whose period of 18 is already below the cap, stays at 18.
    tuning.maxPeriod = 24;
    EXPECT_EQ(tuning.period(36, 0.0f, 48000), 24u);
    EXPECT_EQ(tuning.period(100, 0.0f, 48000), 18u);
}

} // namespace
