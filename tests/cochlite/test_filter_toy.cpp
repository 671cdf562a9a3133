// The task "cochlite.filters": the cascaded filter on its own, and the task
// following the cursor with it.

#include "tool_rig.h"

#include "cochlite/filter_toy.h"

#include <gtest/gtest.h>

#include <cmath>

using brisk::Keyboard;
using cochlite::FilterToy;
using Filter = cochlite::FilterToy::Filter;
using Rig = cochlite_testing::ToolRig<FilterToy>;

namespace {

// Each expected time constant below is built as 1 / (twoPi × frequency) from this value, so these
// tests follow the filter only as far as it uses the same figure.
constexpr float twoPi = 6.2831879f;

// Built with 0, the filter has order 1. Before any frequency is set it jumps straight to its
// input. With frequency 1 and dt 0.1, a = 0.1 / (0.1 + 1/twoPi) ≈ 0.386, so the output moves from
// 5 to about 5.386.
TEST(FilterToyFilter, OrderOneIsAOnePoleSmoother) {
    Filter filter(0, 2.0f);
    EXPECT_EQ(filter.order, 1u);
    filter.step(5.0f, 0.1f);
    EXPECT_EQ(filter.output, 5.0f) << "no time constant yet: it jumps";
    filter.setFrequency(1.0f);
    EXPECT_FLOAT_EQ(filter.timeConstant, 1.0f / twoPi);
    const float a = 0.1f / (0.1f + filter.timeConstant);
    filter.step(6.0f, 0.1f);
    EXPECT_FLOAT_EQ(filter.output, 5.0f + a * 1.0f);
    EXPECT_EQ(filter.output, filter.stages[0].value);
    // The variance is expected to move the same way: from 9, a fraction a toward 1, the square of
    // 6 − 5.
    EXPECT_FLOAT_EQ(filter.variance, 9.0f + a * (1.0f - 9.0f));
}

TEST(FilterToyFilter, HigherStagesSmoothTheResidualAndWeighByPowersOfTheStep) {
    Filter filter(3, 1.0f);
    filter.setFrequency(2.0f);
    const float dt = 0.05f;
    float x = 1.0f;
    for (int32_t i = 0; i < 200; ++i) {
        x += 0.01f; // a ramp: the second stage learns its slope
        filter.step(x, dt);
    }
    // The output is the sum of stage i times dt to the power i. Stages above the first therefore
    // count for less at small steps.
    const float expected = filter.stages[0].value + filter.stages[1].value * dt + filter.stages[2].value * dt * dt;
    EXPECT_FLOAT_EQ(filter.output, expected);
    // The input rises 0.01 every 0.05 s, so a positive second stage means the filter has picked up
    // the slope.
    EXPECT_GT(filter.stages[1].value, 0.0f);
    EXPECT_NEAR(filter.output, x, 0.2f);

    Filter stopped(2, 3.0f);
    // Frequency 0 gives an infinite time constant, so the output stays at its starting value 3.
    stopped.setFrequency(0.0f);
    stopped.step(10.0f, 0.025f);
    EXPECT_EQ(stopped.output, 3.0f) << "an infinite time constant stands still";
}

TEST(FilterToy, FirstFrameJumpsToTheCursorThenSmoothsAtOneHertz) {
    Rig rig;
    FilterToy& toy = *rig.task;
    const float dt = rig.clock().get_delta();
    ASSERT_GT(dt, 0.0f);
    rig.pointAt(brisk::Point(0.4f, -0.2f));
    rig.frame();
    EXPECT_EQ(toy.filterX->output, 0.4f);
    EXPECT_EQ(toy.filterY->output, -0.2f);

    rig.pointAt(brisk::Point(0.6f, -0.2f));
    rig.frame();
    // Cut-off 1 Hz gives the same one-pole weight as above, with the rig's frame delta as dt.
    const float a = dt / (dt + 1.0f / twoPi);
    EXPECT_FLOAT_EQ(toy.filterX->output, 0.4f + a * 0.2f);
    EXPECT_EQ(toy.filterY->output, -0.2f);
}

TEST(FilterToy, ADigitRestartsBothFiltersAtTheInput) {
    Rig rig;
    FilterToy& toy = *rig.task;
    rig.pointAt(brisk::Point(0.1f, 0.1f));
    rig.frames(3);
    rig.pointAt(brisk::Point(-0.5f, 0.3f));
    rig.key(&Keyboard::_4).down = true;
    rig.key(&Keyboard::_2).down = true;
    rig.frame();
    // With 4 and 2 both down, the higher digit sets the order. The restart loads the first stage
    // with the input and zeroes the output and the higher stages.
    EXPECT_EQ(toy.filterX->order, 4u) << "the highest digit";
    EXPECT_EQ(toy.filterX->output, 0.0f);
    EXPECT_EQ(toy.filterX->stages[0].value, -0.5f);
    EXPECT_EQ(toy.filterY->stages[0].value, 0.3f);
    EXPECT_EQ(toy.filterY->stages[1].value, 0.0f);
    EXPECT_FLOAT_EQ(toy.filterX->timeConstant, 1.0f / twoPi) << "the cut-off applies from the next step";
}

TEST(FilterToy, KeysChangeTheOscillationAndTheCutOff) {
    Rig rig;
    FilterToy& toy = *rig.task;
    rig.key(&Keyboard::down).down = true;
    rig.frames(3);
    // Three frames of Down leave oscAmp at 0, and ten frames of Up raise it to 0.1. Each frame
    // therefore adds 0.01.
    EXPECT_EQ(toy.oscAmp, 0.0f) << "never negative";
    rig.key(&Keyboard::down).down = false;
    rig.key(&Keyboard::up).down = true;
    rig.frames(10);
    rig.key(&Keyboard::up).down = false;
    EXPECT_NEAR(toy.oscAmp, 0.1f, 1e-6f);

    rig.key(&Keyboard::z).down = true;
    rig.frames(2);
    rig.key(&Keyboard::z).down = false;
    // Two frames of z divide the cut-off by 1.01 twice. One frame of Right multiplies oscFrq by
    // 1.01.
    EXPECT_NEAR(toy.cutoff, 1.0f / (1.01f * 1.01f), 1e-6f);
    rig.key(&Keyboard::right).down = true;
    rig.frame();
    EXPECT_NEAR(toy.oscFrq, 1.01f, 1e-6f);

    // The input point circles the cursor.
    const float phase = toy.phase;
    rig.frame();
    // The point's vertex uses the phase read before this frame, at radius oscAmp 0.1.
    const brisk::Shape& point = toy.view.data->drawList[1].shape;
    EXPECT_NEAR(point[0].vertices[0].x, 0.1f * std::cos(phase), 1e-6f);
    EXPECT_NEAR(point[0].vertices[0].y, 0.1f * std::sin(phase), 1e-6f);
}

TEST(FilterToy, DrawsThePointSixEllipsesSixBarsAndTheReadOut) {
    Rig rig;
    rig.frames(2);
    const FilterToy& toy = *rig.task;
    const auto& drawn = toy.view.data->drawList;
    // The draw list holds the background, the point, six additive 36-vertex ellipses at indices 2
    // to 7, and six bars from index 8. Index 7 is the last ellipse, at scale 3, and index 8 is the
    // first bar, 0.1 above the bottom.
    ASSERT_EQ(drawn.size(), 1u + 1u + 6u + 6u);
    EXPECT_EQ(drawn[0].shape, toy.background);
    EXPECT_EQ(drawn[1].shape[0].drawType, brisk::Shape::POINTS);
    EXPECT_EQ(drawn[2].shape.get_material().blend, brisk::Mat_Add);
    EXPECT_EQ(drawn[2].shape[0].size(), 36u);
    EXPECT_EQ(drawn[7].where.s.scale, 3.0f);
    EXPECT_FLOAT_EQ(drawn[8].where.t.y, rig.graphics().get_bottom() + 0.1f);
    EXPECT_EQ(toy.view.data->children.size(), 1u) << "the read-out";
}

} // namespace
