// Windowed statistics: exact fixed-point sums over a ring, and a tree of
// partial sums.

#include "cochlite/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using cochlite::RunningWindow;
using cochlite::SumTree;

namespace {

// A window of sixteen slots that has never been pushed must read exactly zero from every
// statistic, not just a small value.
TEST(RunningWindow, FreshWindowReadsZero) {
    const RunningWindow window(16);
    EXPECT_EQ(window.mean(), 0.0f);
    EXPECT_EQ(window.variance(), 0.0f);
    EXPECT_EQ(window.rms(), 0.0f);
    EXPECT_EQ(window.deviation(), 0.0f);
}

// Four pushes of 1.0 fill every slot. The mean and rms allow float tolerance because values are
// stored scaled, but the variance must come out exactly zero, with no rounding residue of either
// sign.
TEST(RunningWindow, FullScaleInEverySlotIsMeanOneWithoutVariance) {
    RunningWindow window(4);
    for (uint32_t i = 0; i < 4; ++i)
        window.push(i, 1.0f);
    EXPECT_FLOAT_EQ(window.mean(), 1.0f);
    EXPECT_EQ(window.variance(), 0.0f);
    EXPECT_FLOAT_EQ(window.rms(), 1.0f);
    EXPECT_FLOAT_EQ(window.meanSquare(), 1.0f);
}

TEST(RunningWindow, KeepsExactlyTheLastSizeSamples) {
    const uint32_t size = 5;
    RunningWindow window(size);
    const std::vector<float> pushed = {0.75f, -0.25f, 0.5f, 0.125f, -0.5f, 0.25f};
    for (uint32_t i = 0; i < pushed.size(); ++i)
        window.push(i, pushed[i]);

    int64_t sum = 0;
    int64_t squares = 0;
    for (uint32_t i = 1; i < pushed.size(); ++i) {
        // This mirrors the window's fixed-point form: scale by 8388607 and truncate toward zero.
        // Because of that, the sums can be compared as exact integers rather than with a
        // tolerance.
        const int64_t v = static_cast<int64_t>(static_cast<double>(pushed[i]) * 8388607.0);
        sum += v;
        // The square is taken in int64 because the square of a scaled sample near full scale does
        // not fit in 32 bits.
        squares += v * v;
    }
    EXPECT_EQ(window.sum(), sum);
    EXPECT_EQ(window.sumSquares(), squares);
    // Slot 0 now holds the sixth value, 0.25, scaled.
    EXPECT_EQ(window.slot(0), static_cast<int32_t>(0.25 * 8388607.0)) << "the first value was replaced";
}

// Values beyond ±1 are scaled without clamping: 1.5 times 8388607 is 12582910.5, stored as
// 12582910. The slot is the push index modulo the size, and indices need not be consecutive.
TEST(RunningWindow, StoresFixedPointUnclamped) {
    RunningWindow window(3);
    window.push(0, -1.0f);
    window.push(1, 1.5f);
    window.push(5, 0.5f);
    EXPECT_EQ(window.slot(0), -8388607);
    EXPECT_EQ(window.slot(1), static_cast<int32_t>(1.5 * 8388607.0));
    EXPECT_EQ(window.slot(2), static_cast<int32_t>(0.5 * 8388607.0)) << "index 5 is slot 2";
}

// Hours of pushes leave sums that a fresh window holding the same last
// samples would have: nothing drifts.
TEST(RunningWindow, SumsStayExactOverLongRuns) {
    // The run makes two million pushes into sixty slots. `last` records each value under the same
    // index modulo size that the window uses.
    const uint32_t size = 60;
    RunningWindow window(size);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> last(size);
    for (uint32_t i = 0; i < 2000000; ++i) {
        const float x = sample(random);
        window.push(i, x);
        last[i % size] = x;
    }
    // The fresh window pushes last[i] at index i, which maps to slot i. That is the slot the long
    // run last wrote it to, so both windows hold identical slots. Their integer sums, and hence
    // their mean and variance, must match exactly.
    RunningWindow fresh(size);
    for (uint32_t i = 0; i < size; ++i)
        fresh.push(i, last[i]);
    EXPECT_EQ(window.sum(), fresh.sum());
    EXPECT_EQ(window.sumSquares(), fresh.sumSquares());
    EXPECT_EQ(window.mean(), fresh.mean());
    EXPECT_EQ(window.variance(), fresh.variance());
}

// Worked values: the mean is (0.5 − 0.5 + 0.25 + 0.75)/4 = 0.25. The mean square is (0.25 + 0.25 +
// 0.0625 + 0.5625)/4 = 0.28125. The variance is the mean square minus the squared mean, 0.28125 −
// 0.0625 = 0.21875.
TEST(RunningWindow, ReadsMeanVarianceAndRmsOfItsSamples) {
    RunningWindow window(4);
    const float samples[] = {0.5f, -0.5f, 0.25f, 0.75f};
    for (uint32_t i = 0; i < 4; ++i)
        window.push(i, samples[i]);
    EXPECT_NEAR(window.mean(), 0.25f, 1e-6f);
    EXPECT_NEAR(window.variance(), 0.21875f, 1e-5f);
    EXPECT_NEAR(window.deviation(), std::sqrt(0.21875f), 1e-5f);
    EXPECT_NEAR(window.rms(), std::sqrt(0.28125f), 1e-5f);

    // reset clears the sums but keeps the window's size of four.
    window.reset();
    EXPECT_EQ(window.mean(), 0.0f);
    EXPECT_EQ(window.sumSquares(), 0);
    EXPECT_EQ(window.size(), 4u);
}

// Each case pairs a window size with its node count. The count is twice the smallest power of two
// that is at least the size, so 3 gives 8 and 65 gives 256.
TEST(SumTree, NodesAreTwiceThePowerOfTwoThatHoldsTheWindow) {
    struct Case {
        uint32_t size;
        uint32_t nodes;
    };
    for (const Case c : {Case{1, 2}, Case{2, 4}, Case{3, 8}, Case{64, 128}, Case{65, 256}, Case{100, 256}})
        EXPECT_EQ(SumTree(c.size).nodeCount(), c.nodes) << c.size;
}

// In a tree of 100 (256 nodes), index 105 maps to leaf 105 mod 100 = 5. The leaf node is 128 + 5 =
// 133, and its sum propagates through parents 66, 33 and so on up to root 1. Node 128, leaf 0,
// stays empty.
TEST(SumTree, SetWritesTheLeafOfTheIndexModuloTheSize) {
    SumTree tree(100);
    tree.set(105, 0.5f);
    EXPECT_EQ(tree.node(133).sum, 0.5f);
    EXPECT_EQ(tree.node(133).sumSquares, 0.25f);
    EXPECT_EQ(tree.node(1).sum, 0.5f) << "the root holds every leaf";
    EXPECT_EQ(tree.node(66).sum, 0.5f);
    EXPECT_EQ(tree.node(128).sum, 0.0f);
}

// A size of one gives two nodes, so the single leaf is node 1, the root itself. Any index maps
// onto it, here 7 mod 1 = 0.
TEST(SumTree, ATreeOfOneIsItsOwnRoot) {
    SumTree tree(1);
    tree.set(7, 0.25f);
    EXPECT_EQ(tree.node(1).sum, 0.25f);
    EXPECT_EQ(tree.mean(), 0.25f);
    EXPECT_EQ(tree.variance(), 0.0f);
}

// Four values go into three leaves, so index 3 replaces the 9 in leaf 0. The mean is 0.25/3, and
// the variance is the mean of squares minus the squared mean.
TEST(SumTree, ReadsMeanAndVarianceOfItsWindow) {
    SumTree tree(3);
    const float samples[] = {9.0f, 0.5f, -0.5f, 0.25f};
    for (uint32_t i = 0; i < 4; ++i)
        tree.set(i, samples[i]);
    EXPECT_NEAR(tree.mean(), 0.25f / 3.0f, 1e-6f) << "9 was replaced";
    const float mean = 0.25f / 3.0f;
    const float variance = (0.25f + 0.25f + 0.0625f) / 3.0f - mean * mean;
    EXPECT_NEAR(tree.variance(), variance, 1e-6f);
    EXPECT_NEAR(tree.deviation(), std::sqrt(variance), 1e-6f);

    tree.reset();
    EXPECT_EQ(tree.mean(), 0.0f);
    EXPECT_EQ(tree.node(1).sumSquares, 0.0f);
}

} // namespace
