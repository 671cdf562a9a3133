// The task "cochlite.watershed": terrain keys, rain, pouring under the
// mouse, draining, and the bars it draws.

#include "tool_rig.h"

#include "cochlite/rain_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using brisk::Keyboard;
using brisk::Mouse;
using cochlite::RainTest;
using cochlite::Watershed;
using Rig = cochlite_testing::ToolRig<RainTest>;

namespace {

// Copies the ground heights in column order so that two terrains compare as whole vectors.
std::vector<float> grounds(const RainTest& task) {
    std::vector<float> out;
    for (const Watershed::Column& c : task.watershed.columns)
        out.push_back(c.ground);
    return out;
}

TEST(RainTest, StartsFlatAndDryAndDrawsEveryColumn) {
    Rig rig;
    rig.frame();
    const RainTest& task = *rig.task;
    ASSERT_EQ(task.watershed.columns.size(), 100u);
    const auto& drawn = task.view.data->drawList;
    // One background, then an earth bar and a water bar per column: 1 + 2 * 100 = 201 entries.
    ASSERT_EQ(drawn.size(), 201u);
    EXPECT_EQ(drawn[0].shape, task.background);
    EXPECT_EQ(drawn[0].shape.get_color(), brisk::Color(0.2f, 0.4f, 0.9f, 1.0f));

    // First, middle and last columns; column k's bars sit at 1 + 2k and 2 + 2k in the draw list.
    for (int32_t k : {0, 57, 99}) {
        const brisk::Shape& earth = drawn[1 + 2 * k].shape;
        const brisk::Shape& water = drawn[2 + 2 * k].shape;
        EXPECT_EQ(earth.get_color(), brisk::Color(0.4f, 0.2f, 0.05f, 1.0f));
        EXPECT_EQ(water.get_color(), brisk::Color(0.05f, 0.1f, 0.5f, 0.7f));
        for (const brisk::Shape* bar : {&earth, &water}) {
            EXPECT_EQ(bar->get_tessellation(), brisk::Shape::TESS_FAN);
            EXPECT_TRUE(bar->renderCache()->temporary);
            ASSERT_EQ(bar->size(), 1u);
        }
        // Columns are 0.02 wide across -1 to 1, so column 57 spans 57 / 50 - 1 = 0.14 to 0.16.
        const float x0 = static_cast<float>(k) / 50.0f - 1.0f;
        // The earth bar starts far below the view, at -1000, and vertex 2 is its top right corner
        // at the ground height, here 0.
        EXPECT_EQ(earth[0].vertices.front(), brisk::Point(x0, -1000.0f));
        EXPECT_EQ(earth[0].vertices[2], brisk::Point(x0 + 0.02f, 0.0f));
        EXPECT_EQ(water[0].vertices.front(), brisk::Point(x0, 0.0f));
        EXPECT_EQ(water[0].vertices[2], brisk::Point(x0 + 0.02f, 0.0f)) << "a dry column: zero height";
    }
}

TEST(RainTest, HoldingDownRainsEvenlyOnTheFlatRow) {
    struct Case {
        bool shift;
        bool control;
        float perFrame;
    };
    // The base rate is 0.001 a frame; shift makes it four times that and control half, so both
    // together give 0.001 * 4 / 2 = 0.002.
    for (const Case& c : {Case{false, false, 0.001f}, Case{true, false, 0.004f}, Case{false, true, 0.0005f},
                          Case{true, true, 0.002f}}) {
        Rig rig;
        rig.key(&Keyboard::shift).down = c.shift;
        rig.key(&Keyboard::control).down = c.control;
        rig.key(&Keyboard::down).down = true;
        rig.frames(10);
        for (const Watershed::Column& column : rig.task->watershed.columns) {
            // On flat ground the rain stays even: ten frames leave every level at ten times the
            // rate, 0.04 with shift alone, and the ground untouched.
            ASSERT_NEAR(column.level, 10.0f * c.perFrame, 1e-6f) << c.shift << c.control;
            ASSERT_EQ(column.ground, 0.0f);
        }
    }
}

TEST(RainTest, TwoWavesAreDrawnAfresh) {
    Rig rig;
    rig.press(&Keyboard::_2);
    const std::vector<float> first = grounds(*rig.task);
    rig.press(&Keyboard::_2);
    const std::vector<float> second = grounds(*rig.task);
    // Each press of 2 draws a new wave, so two presses in a row give different terrain.
    EXPECT_NE(first, second);

    // A single sine: amplitude 0.1 to 0.5, the levels at the ground.
    float highest = 0.0f;
    for (const Watershed::Column& c : rig.task->watershed.columns) {
        // A new terrain starts dry, each level at its ground.
        EXPECT_EQ(c.level, c.ground);
        highest = std::max(highest, std::fabs(c.ground));
    }
    EXPECT_LE(highest, 0.5f);
    EXPECT_GT(highest, 0.01f);
}

TEST(RainTest, NoiseAndThreeWavesStayInRange) {
    Rig rig;
    rig.press(&Keyboard::_1);
    for (const Watershed::Column& c : rig.task->watershed.columns) {
        EXPECT_GE(c.ground, -0.5f);
        EXPECT_LE(c.ground, 0.5f);
    }
    rig.press(&Keyboard::_3);
    for (const Watershed::Column& c : rig.task->watershed.columns)
        EXPECT_LE(std::fabs(c.ground), 0.9f);
}

TEST(RainTest, RainFillsTheTroughsFirstSpaceDrainsAndZeroFlattens) {
    Rig rig;
    rig.press(&Keyboard::_2);
    RainTest& task = *rig.task;
    rig.key(&Keyboard::down).down = true;
    rig.frames(20);
    rig.key(&Keyboard::down).down = false;

    float lowest = 1e9f;
    float highest = -1e9f;
    int32_t lowestAt = 0;
    float wet = 0.0f;
    for (int32_t k = 0; k < 100; ++k) {
        const Watershed::Column& c = task.watershed.columns[k];
        wet += c.level - c.ground;
        if (c.ground < lowest) {
            lowest = c.ground;
            lowestAt = k;
        }
        highest = std::max(highest, c.ground);
    }
    // Twenty frames of 0.001 on 100 columns pour 2.0 in all; the 0.01 tolerance allows for float
    // error in the sums.
    EXPECT_NEAR(wet, 20 * 100 * 0.001f, 0.01f) << "walled in: nothing leaves the row";
    EXPECT_GT(task.watershed.depth(lowestAt), 0.0f) << "the deepest trough holds water";

    rig.press(&Keyboard::space);
    for (const Watershed::Column& c : task.watershed.columns)
        EXPECT_EQ(c.level, c.ground);

    // Water put on column 3 by hand must also go when 0 flattens the row.
    task.watershed.columns[3].level = 1.0f;
    rig.press(&Keyboard::_0);
    for (const Watershed::Column& c : task.watershed.columns) {
        EXPECT_EQ(c.ground, 0.0f);
        EXPECT_EQ(c.level, 0.0f);
    }
}

TEST(RainTest, TheLeftButtonPoursIntoTheColumnUnderTheCursor) {
    struct Case {
        float x;
        int32_t column; // -1: nothing
    };
    // -1.01, just left of the row, still counts as column 0, while -1.03 and 1.0 hit no column;
    // -0.95 lies at (-0.95 + 1) * 50 = 2.5, inside column 2.
    for (const Case& c : {Case{-1.01f, 0}, Case{-0.95f, 2}, Case{0.99f, 99}, Case{-1.03f, -1}, Case{1.0f, -1}}) {
        Rig rig;
        // Walls between the even columns: each holds its own pour.
        for (int32_t k = 0; k < 100; ++k) {
            // Odd columns are walls of height 1 and even columns basins at 0, each level at its
            // ground.
            const float g = k % 2 == 0 ? 0.0f : 1.0f;
            rig.task->watershed.columns[k] = {g, g, 0.0f};
        }
        rig.pointAt(brisk::Point(c.x, 0.3f));
        rig.button(&Mouse::left).down = true;
        // Two frames with the button held pour 0.02 in all, which the checks below expect to find
        // in a single basin.
        rig.frames(2);
        float total = 0.0f;
        for (int32_t k = 0; k < 100; ++k)
            total += rig.task->watershed.depth(k);
        if (c.column < 0) {
            EXPECT_EQ(total, 0.0f) << c.x;
        } else {
            // A pour on a wall runs into the basin on its left: column 99 fills 98.
            const int32_t basin = c.column % 2 == 0 ? c.column : c.column - 1;
            EXPECT_NEAR(rig.task->watershed.depth(basin), 0.02f, 1e-6f) << c.x;
            EXPECT_NEAR(total, 0.02f, 1e-6f) << c.x;
        }
    }
}

} // namespace
