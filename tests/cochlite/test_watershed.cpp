// The rain-and-basin model: where poured water runs, how basins fill and
// spill, what leaves the row, and the fatal error for a column under water
// level.

#include "cochlite/watershed.h"

#include "support/fatal.h"

#include "brisk/core/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using cochlite::Watershed;

namespace {

// This outside height is far above every ground used, so reads past the ends act as high walls and
// water stays in the row.
constexpr float walls = 1e20f;

// Dry columns on that ground.
Watershed row(const std::vector<float>& grounds, float outside = walls) {
    // Each column starts dry, with its level equal to its ground and no rain.
    Watershed w(outside);
    for (float g : grounds)
        w.columns.push_back({g, g, 0.0f});
    return w;
}

std::vector<float> levels(const Watershed& w) {
    std::vector<float> out;
    for (const Watershed::Column& c : w.columns)
        out.push_back(c.level);
    return out;
}

// totalDepth adds the depth of every column. The tests use it to check that volume is kept.
float totalDepth(const Watershed& w) {
    float sum = 0.0f;
    for (int32_t i = 0; i < static_cast<int32_t>(w.columns.size()); ++i)
        sum += w.depth(i);
    return sum;
}

// With no columns every index is outside. Level and ground read as the outside height, depth is
// zero, and a pour changes nothing.
TEST(Watershed, AnEmptyRowIsAllOutside) {
    Watershed w(3.5f);
    w.pour(0, 1.0f);
    EXPECT_TRUE(w.columns.empty());
    EXPECT_EQ(w.level(0), 3.5f);
    EXPECT_EQ(w.ground(0), 3.5f);
    EXPECT_EQ(w.depth(0), 0.0f);
    EXPECT_EQ(w.level(-1), 3.5f);
}

// Past either end, level and ground read as the outside value −7 with zero depth. Inside, depth is
// level minus ground, so column 1 gives 2.5 − 2 = 0.5.
TEST(Watershed, ReadsBeyondTheEndsAreOutside) {
    Watershed w = row({1.0f, 2.0f}, -7.0f);
    w.columns[1].level = 2.5f;
    EXPECT_EQ(w.level(-1), -7.0f);
    EXPECT_EQ(w.ground(2), -7.0f);
    EXPECT_EQ(w.depth(2), 0.0f);
    EXPECT_EQ(w.depth(1), 0.5f);
    EXPECT_EQ(w.level(1), 2.5f);
}

// Each case pours once onto a dry row and lists every level afterwards.
struct PourCase {
    const char* what;
    std::vector<float> grounds;
    float outside;
    int32_t at;
    float volume;
    std::vector<float> after;
};

class WatershedPour : public testing::TestWithParam<PourCase> {};

// Levels are compared with exact float equality, so each case's volumes are chosen to land on
// exactly representable values.
TEST_P(WatershedPour, LeavesTheLevels) {
    const PourCase& c = GetParam();
    Watershed w = row(c.grounds, c.outside);
    w.pour(c.at, c.volume);
    EXPECT_EQ(levels(w), c.after) << c.what;
}

// Traces of two cases. In the equal-rims case, pouring 3 at ground 0 first fills that column to
// its rims at 1, using 1. The remaining 2 splits into 1 each way, raising both end hollows from −1
// to 0. In the rim case, 1 poured at ground 0 fills exactly to the lower rim at 1, so nothing
// spills.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatershedPour,
    testing::Values(
        PourCase{"a slope of a V runs to the bottom only",
                 {4, 3, 2, 1, 0, 1, 2, 3, 4},
                 walls,
                 1,
                 0.5f,
                 {4, 3, 2, 1, 0.5f, 1, 2, 3, 4}},
        PourCase{"a peak sends half each way", {10, 0, 2, 0, 10}, walls, 2, 1.0f, {10, 0.5f, 2, 0.5f, 10}},
        PourCase{
            "a basin fills exactly to its lower rim and stops", {3, 0, 1, -2, 5}, walls, 1, 1.0f, {3, 1, 1, -2, 5}},
        PourCase{"equal rims split the remainder", {-1, 1, 0, 1, -1}, walls, 2, 3.0f, {0, 1, 1, 1, 0}},
        PourCase{"a flat row at the outside height drops the pour", {0, 0, 0, 0, 0}, 0.0f, 2, 1.0f, {0, 0, 0, 0, 0}},
        PourCase{"water running off a low end is lost", {1, 2, 3}, -5.0f, 2, 1.0f, {1, 2, 3}},
        PourCase{
            "a volume too small to change a level vanishes", {1000, 1000, 1000}, walls, 1, 1e-6f, {1000, 1000, 1000}},
        PourCase{"a pour left of the row changes nothing", {2, 0, 2}, walls, -1, 1.0f, {2, 0, 2}},
        PourCase{"a pour at the count changes nothing", {2, 0, 2}, walls, 3, 1.0f, {2, 0, 2}}),
    [](const testing::TestParamInfo<PourCase>& info) { return "case" + std::to_string(info.index); });

// The basin is already full to its rim at 1, so the extra 0.5 crosses column 2 and settles in
// column 3, raising it from −2 to −1.5.
TEST(Watershed, OneMoreVolumeSpillsDownTheFarSide) {
    Watershed w = row({3, 0, 1, -2, 5});
    w.pour(1, 1.0f);
    w.pour(1, 0.5f);
    EXPECT_EQ(levels(w), (std::vector<float>{3, 1, 1, -1.5f, 5}));
}

// The second pour meets a full basin and fills the right hollow to 1, joining the two basins into
// one lake over columns 1 to 3. Three more units then raise all three columns by one each.
TEST(Watershed, ARisingLakeSpreadsOverTheNextBasin) {
    Watershed w = row({10, 0, 1, 0, 10});
    w.pour(1, 1.0f); // to the rim
    w.pour(1, 1.0f); // over it, into the right basin
    EXPECT_EQ(levels(w), (std::vector<float>{10, 1, 1, 1, 10}));
    w.pour(1, 3.0f); // one lake over three columns
    EXPECT_EQ(levels(w), (std::vector<float>{10, 2, 2, 2, 10}));
}

struct Thrown {};

// A fatal error thrown back out of the pour shows how far the water got: the
// left half meets the broken column before the right half has moved.
TEST(Watershed, TheLeftHalfSettlesBeforeTheRightMoves) {
    // Column 0's level of −1 lies under its ground of 5, a negative depth. The pour at peak column
    // 2 splits, and when the left half reaches column 0 the hook throws. Column 3 still at 0 shows
    // the right half had not moved. The hook is cleared afterwards so later tests get the usual
    // fatal handling.
    Watershed w = row({5, 0, 2, 0, 10});
    w.columns[0].level = -1.0f;
    brisk::setFatalHook([](const std::string&, const char*, int) { throw Thrown{}; });
    EXPECT_THROW(w.pour(2, 1.0f), Thrown);
    brisk::setFatalHook(nullptr);
    EXPECT_EQ(w.columns[3].level, 0.0f);
}

// One hundred columns of wavy ground get small pours at every seventh column over twenty rounds.
TEST(Watershed, CollectThenSettleKeepsTheVolume) {
    Watershed w(walls);
    for (int32_t k = 0; k < 100; ++k) {
        const float g = 0.3f * std::sin(static_cast<float>(k) * 0.17f + 1.0f) + 0.1f * std::sin(k * 0.61f);
        w.columns.push_back({g, g, 0.0f});
    }
    for (int32_t round = 0; round < 20; ++round) {
        for (int32_t k = 0; k < 100; k += 7)
            w.pour(k, 0.003f);
    }
    const float before = totalDepth(w);
    ASSERT_GT(before, 0.1f);

    std::vector<float> depths;
    for (int32_t k = 0; k < 100; ++k)
        depths.push_back(w.depth(k));
    // collect moves each column's depth into its rain and leaves the depth at zero.
    w.collect();
    for (int32_t k = 0; k < 100; ++k) {
        EXPECT_EQ(w.depth(k), 0.0f);
        EXPECT_EQ(w.columns[k].rain, depths[k]);
    }

    // settle must use up all rain, leave no level below ground, and keep the total depth within
    // 1e-4 of the total before collect.
    w.settle();
    EXPECT_NEAR(totalDepth(w), before, before * 1e-4f);
    for (const Watershed::Column& c : w.columns) {
        EXPECT_EQ(c.rain, 0.0f);
        EXPECT_GE(c.level, c.ground);
    }
}

// Column 4's level sits half a unit under its ground. Water poured at column 0 runs down the slope
// to it, and reaching it raises the fatal error named from the watershed source.
TEST(WatershedDeathTest, AColumnUnderItsGroundIsFatalWhenReached) {
    testing_support::expectFatal(
        [] {
            Watershed w = row({4, 3, 2, 1, 0});
            w.columns[4].level = -0.5f;
            w.pour(0, 1.0f);
        },
        "Negative depth in Watershed!", "src/cochlite/watershed.cpp");
}

} // namespace
