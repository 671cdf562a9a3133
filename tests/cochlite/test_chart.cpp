// The task "cochlite.chart": intervals and their reduction, the limit keys,
// where intervals sit, and the pick that sounds them.

#include "tool_rig.h"

#include "support/fatal.h"

#include "cochlite/chart.h"

#include "brisk/audio/stream.h"

#include <gtest/gtest.h>

#include <vector>

using brisk::Keyboard;
using brisk::Mouse;
using cochlite::Chart;
using cochlite::Interval;
using Rig = cochlite_testing::ToolRig<Chart>;

namespace {

// The lookup compares the stored terms exactly, so it must be given a reduced fraction: 6/4 is
// never found, but 3/2 is. It returns null when the current limit leaves the interval out.
const Interval* find(const Chart& chart, uint32_t num, uint32_t den) {
    for (const Interval& interval : chart.intervals) {
        if (interval.num == num && interval.den == den)
            return &interval;
    }
    return nullptr;
}

TEST(Interval, ReducesItsFractionAndOrdersByValue) {
    // 12/8 reduces by 4 to 3/2, and 29/29 reduces to 1/1.
    const Interval a(12, 8);
    EXPECT_EQ(a.num, 3u);
    EXPECT_EQ(a.den, 2u);
    const Interval b(29, 29);
    EXPECT_EQ(b.num, 1u);
    EXPECT_EQ(b.den, 1u);
    // Order is by value: 4/5 = 0.8 is below 5/4 = 1.25, and the equal 6/4 and 3/2 are neither
    // below the other.
    EXPECT_TRUE(Interval(4, 5) < Interval(5, 4));
    EXPECT_FALSE(Interval(6, 4) < Interval(3, 2));
    EXPECT_FALSE(Interval(3, 2) < Interval(6, 4));
}

TEST(IntervalDeathTest, AZeroTermIsFatal) {
    // A zero in either term ends the program with the same message; the first case also checks
    // that it comes from the chart's source.
    testing_support::expectFatal([] { Interval(0, 3); }, "Invalid interval fraction!", "src/cochlite/chart.cpp");
    testing_support::expectFatal([] { Interval(3, 0); }, "Invalid interval fraction!");
}

TEST(Chart, TwentyNineGivesFiveHundredThirtyNineIntervals) {
    Rig rig;
    // The first frame builds the chart at the default limit of 29.
    rig.frame();
    const Chart& chart = *rig.task;
    EXPECT_EQ(chart.limit, 29u);
    EXPECT_EQ(chart.intervals.size(), 539u);

    const float top = rig.graphics().get_top();
    // Unison sits at d = 0.8 of the window's top. 29/1 and 1/29 sit at the right and left edges, x
    // = ±1, each one unit lower.
    const float d = 0.8f * top;
    const Interval* unison = find(chart, 1, 1);
    ASSERT_NE(unison, nullptr);
    EXPECT_EQ(unison->pos, brisk::Point(0.0f, d));
    const Interval* widest = find(chart, 29, 1);
    ASSERT_NE(widest, nullptr);
    EXPECT_FLOAT_EQ(widest->pos.x, 1.0f);
    EXPECT_FLOAT_EQ(widest->pos.y, d - 1.0f);
    const Interval* narrowest = find(chart, 1, 29);
    EXPECT_FLOAT_EQ(narrowest->pos.x, -1.0f);
    EXPECT_FLOAT_EQ(narrowest->pos.y, d - 1.0f);

    // Grid, minor and octave lines, the interval lines and the points.
    ASSERT_EQ(chart.shapes.size(), 4u);
    // The point group's single shape has one entry per interval, and the interval-line group has
    // one shape per interval.
    EXPECT_EQ(chart.shapes[3][0].size(), 539u);
    EXPECT_EQ(chart.shapes[2].size(), 539u);
    // Vertical lines for k = -59 ... 59, 10 of them octaves.
    uint32_t vertical = 0;
    // A line counts as vertical when its two x coordinates are equal; k from −59 to 59 gives 119
    // such lines.
    for (uint32_t g : {0u, 1u}) {
        for (uint32_t i = 0; i < chart.shapes[g].size(); ++i)
            vertical += chart.shapes[g][i].vertices[0].x == chart.shapes[g][i].vertices[1].x ? 1 : 0;
    }
    EXPECT_EQ(vertical, 119u);
}

TEST(Chart, UpAndDownStepTheLimit) {
    Rig rig;
    Chart& chart = *rig.task;
    rig.frame();
    std::vector<uint32_t> ups;
    for (int32_t i = 0; i < 4; ++i) {
        // Each up press raises the limit one step: 29, then 37, 47, 59 and 74.
        rig.press(&Keyboard::up);
        ups.push_back(chart.limit);
    }
    EXPECT_EQ(ups, (std::vector<uint32_t>{37, 47, 59, 74}));

    Rig down;
    down.frame();
    std::vector<uint32_t> downs;
    for (int32_t i = 0; i < 10; ++i) {
        // Down presses go from 29 down to 3 and then stay at 3; at limit 3, seven intervals
        // remain.
        down.press(&Keyboard::down);
        downs.push_back(down.task->limit);
    }
    EXPECT_EQ(downs, (std::vector<uint32_t>{22, 17, 13, 10, 8, 6, 5, 4, 3, 3}));
    EXPECT_EQ(down.task->intervals.size(), 7u) << "1/3 1/2 2/3 1 3/2 2 3";
}

TEST(Chart, UpStopsBelowAThousand) {
    Rig rig;
    Chart& chart = *rig.task;
    rig.frame();
    // Setting the limit by hand without a rebuild and then pressing up leaves both the limit and
    // the copied shapes as they were.
    chart.limit = 887;
    const brisk::ShapeSet built = chart.shapes;
    rig.press(&Keyboard::up);
    EXPECT_EQ(chart.limit, 887u);
    EXPECT_EQ(chart.shapes, built) << "no rebuild";
}

TEST(Chart, TheReciprocalScaleKeepsUnisonOnTop) {
    Rig rig;
    // Space switches to the reciprocal scale before any frame. For these intervals y = 2d / num −
    // d, so 1/1 gives d, 2/1 gives 0 and 29/1 gives 2d/29 − d.
    rig.press(&Keyboard::space);
    const Chart& chart = *rig.task;
    EXPECT_FALSE(chart.logScale);
    const float d = 0.8f * rig.graphics().get_top();
    EXPECT_EQ(find(chart, 1, 1)->pos.y, d);
    EXPECT_FLOAT_EQ(find(chart, 2, 1)->pos.y, 2.0f * d / 2.0f - d);
    EXPECT_FLOAT_EQ(find(chart, 29, 1)->pos.y, 2.0f * d / 29.0f - d);

    // Pressing g drops the grid and leaves two groups; pressing l then empties the first of them.
    rig.press(&Keyboard::g);
    EXPECT_EQ(chart.shapes.size(), 2u) << "no grid";
    rig.press(&Keyboard::l);
    EXPECT_EQ(chart.shapes[0].size(), 0u) << "no interval lines";
}

TEST(Chart, HoldingTheButtonNearAnIntervalSoundsItAndReleasingSilences) {
    Rig rig;
    Chart& chart = *rig.task;
    rig.frame();
    const Interval* fifth = find(chart, 3, 2);
    ASSERT_NE(fifth, nullptr);
    const float pixel = rig.graphics().get_pixel();

    // Five pixels to the right of 3/2, holding the left button sounds toneA at 440 Hz and toneB at
    // 660 = 440 · 3/2 Hz, each at amplitude 0.25.
    rig.pointAt(fifth->pos + brisk::Point(5.0f * pixel, 0.0f));
    rig.button(&Mouse::left).down = true;
    rig.frame();
    EXPECT_EQ(chart.toneA->state().amplitude, 0.25f);
    EXPECT_EQ(chart.toneB->state().amplitude, 0.25f);
    EXPECT_EQ(chart.toneA->state().frequency, 440.0f);
    EXPECT_EQ(chart.toneB->state().frequency, 660.0f);

    rig.button(&Mouse::left).down = false;
    rig.frame();
    EXPECT_EQ(chart.toneA->state().amplitude, 0.0f);
    EXPECT_EQ(chart.toneB->state().amplitude, 0.0f);

    // Below every interval: no pick.
    rig.pointAt(brisk::Point(fifth->pos.x, -0.8f * rig.graphics().get_top() - 20.0f * pixel));
    rig.button(&Mouse::left).down = true;
    rig.frame();
    EXPECT_EQ(chart.toneB->state().amplitude, 0.0f);
}

TEST(Chart, ThePickIsTheNearestWithinEightPixels) {
    Rig rig;
    Chart& chart = *rig.task;
    rig.frame();
    const float pixel = rig.graphics().get_pixel();
    const Interval* octave = find(chart, 2, 1);
    rig.button(&Mouse::left).down = true;
    // 7.9 pixels below the octave still picks it and sounds 880 = 440 · 2 Hz; 8.1 pixels below
    // picks nothing.
    for (const auto& [offset, sounds] : {std::pair{7.9f, true}, std::pair{8.1f, false}}) {
        rig.pointAt(octave->pos + brisk::Point(0.0f, -offset * pixel));
        rig.frame();
        EXPECT_EQ(chart.toneB->state().amplitude > 0.0f, sounds) << offset;
        if (sounds) {
            EXPECT_EQ(chart.toneB->state().frequency, 880.0f);
        }
    }
}

TEST(Chart, PlaysBothTonesForItsWholeLife) {
    Rig rig;
    Chart& chart = *rig.task;
    brisk::Audio& audio = *chart.audio;
    EXPECT_TRUE(audio.has(chart.filterA));
    EXPECT_TRUE(audio.has(chart.filterB));
    // A reference is kept so the stream can still be asked about after the task is destroyed.
    const brisk::Ref<brisk::AudioStream> a = chart.filterA;
    rig.frame();
    audio.update();
    EXPECT_TRUE(audio.playing(a));
    // Resetting the task and running three audio updates removes its stream from the audio.
    rig.task.reset();
    for (int32_t i = 0; i < 3; ++i)
        audio.update();
    EXPECT_FALSE(audio.has(a));
}

} // namespace
