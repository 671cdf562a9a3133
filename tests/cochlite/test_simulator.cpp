// The resonator simulator: tone presets, the period keys, the parameter
// keys, time control, the two views and what they draw.

#include "tool_rig.h"

#include "cochlite/simulator.h"

#include <gtest/gtest.h>

#include <cmath>

using brisk::Keyboard;
using brisk::Mouse;
using cochlite::Simulator;
using Rig = cochlite_testing::ToolRig<Simulator>;

namespace {

// The defaults equal the constants of the model test's resonator: feedback 1 − exp(−0.1) ≈
// 0.0951626, smoothing 1 − exp(−0.1/64) ≈ 0.00156128 and trackGain 1 − exp(−1/64) ≈ 0.0155036, on
// a period of 64. The reference has a feedback of exactly 1, and the tone starts as preset 1 at
// frequency 1 with 20 partial entries.
TEST(Simulator, StartsWithTheTunedResonatorAndAReference) {
    Rig rig;
    const Simulator& s = *rig.task;
    EXPECT_EQ(s.resonator.period(), 64u);
    EXPECT_NEAR(s.resonator.feedback, 0.0951626f, 1e-6f);
    EXPECT_NEAR(s.resonator.smoothing, 0.00156128f, 1e-7f);
    EXPECT_NEAR(s.resonator.trackGain, 0.0155036f, 1e-6f);
    EXPECT_EQ(s.resonator.range, 1.25f);
    EXPECT_EQ(s.resonator.undertones[0].rate, 0.095f) << "the rates of construction";
    EXPECT_NEAR(s.resonator.undertones[0].statRate, 0.120259f, 1e-5f);
    EXPECT_EQ(s.reference.feedback, 1.0f);
    EXPECT_EQ(s.partialList.size(), 20u);
    EXPECT_EQ(s.preset, 1);
    EXPECT_EQ(s.source.frequency, 1.0f);
}

TEST(Simulator, ZeroSilencesTheToneAndSpaceReplaysThePreset) {
    Rig rig;
    Simulator& s = *rig.task;
    // Key 6 selects preset 6, whose entry 3 holds 0.5/3 ≈ 0.1667.
    rig.press(&Keyboard::_6);
    EXPECT_EQ(s.preset, 6);
    EXPECT_FLOAT_EQ(s.partialList[3].amplitude, 0.5f / 3.0f);
    // Moved off 1 so that key 0 can be seen to restore the frequency.
    s.source.frequency = 1.3f;

    // Key 0 zeroes every amplitude and phase and puts the frequency back to 1 but keeps the preset
    // number, which is what lets space rebuild preset 6 afterwards.
    rig.press(&Keyboard::_0);
    EXPECT_EQ(s.preset, 6) << "unchanged";
    EXPECT_EQ(s.source.frequency, 1.0f);
    for (const Simulator::Partial& p : s.partialList) {
        EXPECT_EQ(p.amplitude, 0.0f);
        EXPECT_EQ(p.phase, 0.0f);
    }

    rig.press(&Keyboard::space);
    EXPECT_FLOAT_EQ(s.partialList[3].amplitude, 0.5f / 3.0f);
    EXPECT_EQ(s.partialList[0].amplitude, 0.0f) << "entry 0 is never changed";
}

TEST(Simulator, PresetsBuildTheirHarmonicSeries) {
    Rig rig;
    Simulator& s = *rig.task;
    // Preset 5 gives odd k an amplitude of 0.5/k² with alternating sign: k = 1 gives 0.5, k = 3
    // gives −0.5/9, k = 5 gives 0.5/25, while k = 2 stays 0.
    rig.press(&Keyboard::_5); // triangle
    EXPECT_FLOAT_EQ(s.partialList[1].amplitude, 0.5f);
    EXPECT_FLOAT_EQ(s.partialList[3].amplitude, -0.5f / 9.0f);
    EXPECT_FLOAT_EQ(s.partialList[5].amplitude, 0.5f / 25.0f);
    EXPECT_EQ(s.partialList[2].amplitude, 0.0f);

    rig.press(&Keyboard::_1); // random, falling as 1/k
    // Entry 0 is skipped because presets leave it alone; for k ≥ 1, amplitude × k must fall in
    // [0.1, 0.4], so at k = 4 the amplitude lies between 0.025 and 0.1. The 1e-6 lets the top
    // value through float rounding.
    for (int32_t k = 1; k < 20; ++k) {
        EXPECT_GE(s.partialList[k].amplitude * static_cast<float>(k), 0.1f);
        EXPECT_LT(s.partialList[k].amplitude * static_cast<float>(k), 0.4f + 1e-6f);
    }
    // Space replays the random preset with new draws, so the phase of entry 4 changes.
    const float drawn = s.partialList[4].phase;
    rig.press(&Keyboard::space);
    EXPECT_NE(s.partialList[4].phase, drawn) << "drawn anew";
}

TEST(Simulator, PeriodKeysStayWithinSixteenAndTenTwentyFourAndAlwaysReset) {
    Rig rig;
    Simulator& s = *rig.task;
    // Preset 3 is chosen first; then each f halves the period, 64 → 32 → 16, and 16 is the floor.
    rig.press(&Keyboard::_3);
    rig.press(&Keyboard::f);
    EXPECT_EQ(s.resonator.period(), 32u);
    EXPECT_EQ(s.reference.period(), 32u) << "the reference follows";
    rig.press(&Keyboard::f);
    ASSERT_EQ(s.resonator.period(), 16u);

    // Detuned and stepped one sample a frame until the resonator has state.
    s.source.frequency = 1.2f;
    // Holding i moves the detuned resonator off index 0, so that f at the floor has state to
    // reset.
    rig.key(&Keyboard::i).down = true;
    rig.frames(40);
    rig.key(&Keyboard::i).down = false;
    ASSERT_NE(s.resonator.index, 0u);
    // At 16 the period cannot fall, yet the press still resets the resonator, clearing index and
    // multiplier.
    rig.press(&Keyboard::f);
    EXPECT_EQ(s.resonator.period(), 16u);
    EXPECT_EQ(s.resonator.index, 0u);
    EXPECT_EQ(s.resonator.multiplier, 1.0f);

    // h doubles the period: six presses carry 16 to 1024, and the seventh meets the ceiling.
    for (int32_t n = 0; n < 7; ++n)
        rig.press(&Keyboard::h);
    ASSERT_EQ(s.resonator.period(), 1024u);
    // One period of input gives the resonator a nonzero cell variance for the next reset to clear.
    rig.press(&Keyboard::o);
    ASSERT_NE(s.resonator.cellVariance, 0.0f);
    // At 1024 h leaves the period as it is but, as at the floor, resets the state; the reference
    // keeps the same period.
    rig.press(&Keyboard::h);
    EXPECT_EQ(s.resonator.period(), 1024u);
    EXPECT_EQ(s.resonator.cellVariance, 0.0f);
    EXPECT_EQ(s.reference.period(), 1024u);

    // g goes straight back to the default period of 64 from 1024.
    rig.press(&Keyboard::g);
    EXPECT_EQ(s.resonator.period(), 64u);
}

TEST(Simulator, ParameterKeysChangeTheResonatorUnderTestOnly) {
    Rig rig;
    Simulator& s = *rig.task;
    // e held for 10 frames multiplies feedback by 1.001 once a frame, about 1.01 in all, while the
    // reference stays at 1.
    const float feedback = s.resonator.feedback;
    rig.key(&Keyboard::e).down = true;
    rig.frames(10);
    rig.key(&Keyboard::e).down = false;
    EXPECT_NEAR(s.resonator.feedback, feedback * std::pow(1.001f, 10.0f), 1e-6f);
    EXPECT_EQ(s.reference.feedback, 1.0f);

    // With control down, w sets feedback to 0 and t sets range to 1 instead of stepping them.
    rig.key(&Keyboard::control).down = true;
    rig.press(&Keyboard::w);
    EXPECT_EQ(s.resonator.feedback, 0.0f);
    rig.press(&Keyboard::t);
    EXPECT_EQ(s.resonator.range, 1.0f);
    rig.key(&Keyboard::control).down = false;

    // Capped at 1.
    rig.key(&Keyboard::shift).down = true;
    // With shift down, c raises trackGain frame by frame; within 500 frames it climbs from about
    // 0.0155 to the cap and stops there.
    rig.key(&Keyboard::c).down = true;
    rig.frames(500);
    EXPECT_EQ(s.resonator.trackGain, 1.0f);
}

TEST(Simulator, TimeRunsByPeriodsOrSamples) {
    Rig rig;
    Simulator& s = *rig.task;
    // o after preset 3 runs one whole period: slot and index both come back to 0, and the
    // reference has taken input along the way.
    rig.press(&Keyboard::_3);
    rig.press(&Keyboard::o);
    EXPECT_EQ(s.slot, 0);
    EXPECT_EQ(s.resonator.index, 0u) << "a whole period";
    EXPECT_NE(s.reference.inputs[10], 0.0f);

    // Holding i with o steps one sample a frame.
    rig.key(&Keyboard::i).down = true;
    // Five frames of i with o advance slot and index together from the period boundary, to 5 each.
    rig.key(&Keyboard::o).down = true;
    rig.frames(5);
    rig.key(&Keyboard::i).down = false;
    rig.key(&Keyboard::o).down = false;
    EXPECT_EQ(s.slot, 5);
    EXPECT_EQ(s.resonator.index, 5u);

    // p sets running, so the frames that follow advance time without o.
    rig.press(&Keyboard::p);
    EXPECT_TRUE(s.running);
    rig.frames(3);
    EXPECT_EQ(s.slot, 0) << "each frame runs to the next period boundary";

    // With a range of 1 the tracking arrow has no length.
    s.resonator.range = 1.0f;
    // Even with the tone 10 percent off, a range of 1 holds the multiplier at exactly 1 through 5
    // running frames.
    s.source.frequency = 1.1f;
    rig.frames(5);
    EXPECT_EQ(s.resonator.multiplier, 1.0f);
}

TEST(Simulator, UpTwiceReturnsTheFrequency) {
    Rig rig;
    Simulator& s = *rig.task;
    s.source.frequency = 0.8f;
    // Up maps 0.8 to 1.2 and back again, consistent with reflecting the frequency about 1 as 2 −
    // f; down restores exactly 1.
    rig.press(&Keyboard::up);
    EXPECT_NEAR(s.source.frequency, 1.2f, 1e-6f);
    rig.press(&Keyboard::up);
    EXPECT_NEAR(s.source.frequency, 0.8f, 1e-6f);
    rig.press(&Keyboard::down);
    EXPECT_EQ(s.source.frequency, 1.0f);
}

TEST(Simulator, TheResonatorViewDrawsPlotsRulerArrowsAndText) {
    Rig rig;
    Simulator& s = *rig.task;
    // Preset 3 and one period fill the plots with data to check.
    rig.press(&Keyboard::_3);
    rig.press(&Keyboard::o);
    const auto& drawn = s.view.data->drawList;
    // Background, four plots, the ruler, two arrows; then the texts'
    // glyphs sit in children.
    ASSERT_GE(drawn.size(), 8u);
    EXPECT_EQ(drawn[0].shape, s.background);
    // Entry 1 is the red cells plot: 65 vertices for the 64 cells, running from x = −1 to x = 1,
    // with the last vertex repeating the first y.
    const brisk::Shape& cells = drawn[1].shape;
    EXPECT_EQ(cells.get_color(), brisk::Color(1.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(cells[0].size(), 65u);
    EXPECT_EQ(cells[0].vertices.front().x, -1.0f);
    EXPECT_EQ(cells[0].vertices.back().x, 1.0f);
    EXPECT_EQ(cells[0].vertices.back().y, cells[0].vertices.front().y);
    // Entry 4 draws the undertone rings as points, 77 of them, the 2 + 3 + 5 + 7 + 11 + 13 + 17 +
    // 19 slots of the undertone store.
    const brisk::Shape& rings = drawn[4].shape;
    EXPECT_EQ(rings[0].drawType, brisk::Shape::POINTS);
    EXPECT_EQ(rings[0].size(), 77u);
    const brisk::Shape& ruler = drawn[5].shape;
    EXPECT_EQ(ruler.size(), 1u + 17u) << "the axis and a tick every sixteenth, both ends";
    EXPECT_FALSE(s.view.data->children.empty()) << "the texts";
}

TEST(Simulator, TabBuildsTwoHundredFiftySevenTracks) {
    Rig rig;
    Simulator& s = *rig.task;
    // Tab switches to mode 1 and builds tracks whose frequencies rise strictly from 0.125 to 8;
    // the middle one, index 128, is 1, the geometric mean of the ends (0.125 × 8 = 1).
    rig.press(&Keyboard::tab);
    EXPECT_EQ(s.mode, 1);
    ASSERT_EQ(s.tracks.size(), 257u);
    EXPECT_EQ(s.tracks.front().source.frequency, 0.125f);
    EXPECT_EQ(s.tracks[128].source.frequency, 1.0f);
    EXPECT_EQ(s.tracks.back().source.frequency, 8.0f);
    for (size_t i = 1; i < s.tracks.size(); ++i)
        ASSERT_GT(s.tracks[i].source.frequency, s.tracks[i - 1].source.frequency);
    // Every track starts at the default period of 64.
    for (const Simulator::Track& track : s.tracks) {
        ASSERT_EQ(track.history.size(), 1u) << "one sample before any input";
        ASSERT_EQ(track.resonator.period(), 64u);
    }
    EXPECT_EQ(s.trackClock, 0.0f);

    // One shape per track, in a child placed at the cursor.
    ASSERT_EQ(s.view.data->children.count(-1.0f), 1u);
    const brisk::View tracks = s.view.data->children.find(-1.0f)->second;
    ASSERT_TRUE(tracks.data->shapes.data);
    EXPECT_EQ(tracks.data->shapes.size(), 257u);
}

TEST(Simulator, HoldingUBringsEveryToneToTheFirstAndTheClockCountsItsPeriods) {
    Rig rig;
    Simulator& s = *rig.task;
    rig.press(&Keyboard::tab);
    // Two frames of u move every tone on until the lowest, the first track, has a positive total
    // r; no track ends below r, and the clock is set to −r.
    rig.key(&Keyboard::u).down = true;
    rig.frames(2);
    rig.key(&Keyboard::u).down = false;
    const float r = s.tracks.front().source.total;
    EXPECT_GT(r, 0.0f);
    EXPECT_EQ(s.trackClock, -r);
    for (const Simulator::Track& track : s.tracks)
        EXPECT_GE(track.source.total, r);
    EXPECT_NE(s.trackReadout().find("wl (t)\n"), std::string::npos) << s.trackReadout();

    // o adds one period to the clock, so −r becomes −r + 1.
    rig.press(&Keyboard::o);
    EXPECT_EQ(s.trackClock, -r + 1.0f) << "one period more";

    // Back to the resonator view and again: rebuilt with a fresh clock.
    rig.press(&Keyboard::tab);
    EXPECT_TRUE(s.tracks.empty());
    rig.press(&Keyboard::tab);
    EXPECT_EQ(s.tracks.size(), 257u);
    EXPECT_EQ(s.trackClock, 0.0f);
    // The fresh clock shows as T=0.00, and the readout's suffix changes from (t) to (r).
    EXPECT_NE(s.trackReadout().find("T=0.00wl (r)\n"), std::string::npos) << s.trackReadout();
}

TEST(Simulator, BothMouseButtonsMagnifyAboutTheCursor) {
    Rig rig;
    Simulator& s = *rig.task;
    rig.press(&Keyboard::tab);
    // A cursor off centre shows that the zoom is about the cursor rather than the origin.
    const brisk::Point cursor(0.25f, -0.1f);
    rig.pointAt(cursor);
    rig.button(&Mouse::left).down = true;
    rig.button(&Mouse::right).down = true;
    // One frame with both buttons sets the tracks view's scale to 256 and keeps the cursor as a
    // fixed point: pointOut maps it back to itself within 1e-4.
    rig.frame();
    const brisk::View tracks = s.view.data->children.find(-1.0f)->second;
    const brisk::Transform& where = tracks.get_position();
    EXPECT_EQ(where.s.scale, 256.0f);
    EXPECT_NEAR(where.pointOut(cursor).x, cursor.x, 1e-4f);
    EXPECT_NEAR(where.pointOut(cursor).y, cursor.y, 1e-4f);
}

} // namespace
