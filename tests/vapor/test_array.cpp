// The kind "Array": one page per cell of a box whose sizes the page drives.

#include "vapor/array.h"

#include "brisk/reflect/examine.h"

#include "instancing.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using brisk::Ref;
using testing_support::expectFatal;
using vapor::Array;
using vapor::Page;
using vapor_test::InstanceTest;
using vapor_test::Trace;

namespace {

// Tests the Array kind through InstanceTest. Each test builds a page holding an Array, updates it,
// and checks three things: the cell pages it made, each cell's Index outputs, and the trace lines
// each cell's TestTrace leaves. The cell page feeds x, y, count and fraction into a trace, so
// traced() lists every live cell per update in cell order, with x running fastest. The trailing #n
// rises by one each time that same cell updates. Sizes are set in the page text or written
// straight to xSize, ySize and zSize between updates. The cap cases call Array::cap on bare
// counts.
class ArrayTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        // Every cell loads this page, so each trace line reads like "f=0.333333 n=3 x=1 y=0" for
        // the second of three cells; n is the x count and f the x fraction.
        file("cell.page", "Import index;\n"
                          "TestTrace { Input { x = index.x; y = index.y; n = index.count; f = index.fraction; } }\n");
    }

    // Reads one named Index output as a float, dereferencing both the output and its Scalar with
    // no check, so the port must exist.
    static float read(Array::Index& index, const std::string& port) { return index.output(port)->scalar()->value(); }
};

TEST_F(ArrayTest, ACountOfThreeGivesThreePagesThatKnowTheirCell) {
    // count is the xSize member, so it reads 3 straight after the build, yet no cell page exists
    // until the first update.
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); count = 3; }\n");
    Array& array = kind<Array>(*page, "a");
    EXPECT_EQ(array.xSize, 3);
    EXPECT_TRUE(array.pages.empty());

    page->update();
    ASSERT_EQ(array.pages.size(), 3u);
    ASSERT_EQ(array.indices.size(), 3u);
    // The fraction is x over the x size: 0, 1/3 and 2/3 for three cells, never reaching 1.
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace f=0 n=3 x=0 y=0 #1", "trace f=0.333333 n=3 x=1 y=0 #1",
                                                  "trace f=0.666667 n=3 x=2 y=0 #1"}));
    uint32_t x = 0;
    for (const Ref<Array::Index>& index : array.indices) {
        EXPECT_EQ(read(*index, "x"), static_cast<float>(x));
        EXPECT_EQ(read(*index, "fraction"), static_cast<float>(x) / 3.0f);
        ++x;
    }
}

// Thirteen names for nine Scalars, three per axis.
TEST_F(ArrayTest, AnIndexNamesItsOutputsPerAxis) {
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); xSize = 3; ySize = 4; zSize = 5; }\n");
    Array& array = kind<Array>(*page, "a");
    page->update();
    ASSERT_EQ(array.indices.size(), 60u);
    // The last of 3 * 4 * 5 = 60 cells sits at the far corner x=2 y=3 z=4, so each fraction is
    // that index over its size: 2/3, 3/4 and 4/5.
    Array::Index& index = *array.indices.back();
    EXPECT_EQ(index.outputs.size(), 13u);
    const struct {
        const char* port;
        float value;
    } ports[] = {{"x", 2},       {"default", 2},      {"index", 2},           {"y", 3},
                 {"z", 4},       {"xsize", 3},        {"count", 3},           {"ysize", 4},
                 {"zsize", 5},   {"xfrac", 2 / 3.0f}, {"fraction", 2 / 3.0f}, {"yfrac", 0.75f},
                 {"zfrac", 0.8f}};
    for (const auto& port : ports)
        EXPECT_FLOAT_EQ(read(index, port.port), port.value) << port.port;

    const vapor::Scalar& val = *index.output("x")->scalar();
    const vapor::Scalar& fraction = *index.output("xfrac")->scalar();
    // Indices are Positive Scalars limited at 1e32; fractions are Clamped and format as a
    // percentage.
    EXPECT_EQ(val.type(), vapor::Scalar::Positive::typeID);
    EXPECT_EQ(val.limit(), 1e32f);
    EXPECT_EQ(val.describe(), "Array index");
    EXPECT_EQ(index.output("count")->scalar()->describe(), "Array size");
    EXPECT_EQ(fraction.type(), vapor::Scalar::Clamped::typeID);
    EXPECT_EQ(fraction.describe(), "Array fraction");
    EXPECT_EQ(fraction.format(0.5f, 0), vapor::Scalar::formatPercentage(0.5f, 0));
}

TEST_F(ArrayTest, CountAndXSizeAreOneMember) {
    const Ref<Page> page = build("Array : a { xSize = 4; }\n");
    Array& array = kind<Array>(*page, "a");
    EXPECT_EQ(array.xSize, 4);
    // count reads and writes xSize through reflection; an Array that sets only xSize leaves ySize
    // and zSize at 1.
    EXPECT_TRUE(brisk::Examine(array).member("count").fromString("7"));
    EXPECT_EQ(array.xSize, 7);
    EXPECT_EQ(brisk::Examine(array).member("count").toString(), brisk::Examine(array).member("xSize").toString());
    EXPECT_EQ(array.ySize, 1);
    EXPECT_EQ(array.zSize, 1);
}

// One resize after a 2 by 2 start: the three sizes written and how many cells should remain.
struct SizeCase {
    const char* label;
    float x, y, z;
    size_t pages;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.label;
}

class ArraySizes : public ArrayTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(ArraySizes, AreRoundedDownAndNothingBelowOne) {
    const SizeCase& c = GetParam();
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); count = 2; ySize = 2; }\n");
    Array& array = kind<Array>(*page, "a");
    page->update();
    ASSERT_EQ(array.pages.size(), 4u);
    // Sizes are floats rounded down to counts, and any axis under one, negative, NaN or negative
    // infinity leaves no cells: 2.9 gives 2 cells, while 0.99 by 5 by 5 gives none.
    array.xSize = c.x;
    array.ySize = c.y;
    array.zSize = c.z;
    page->update();
    EXPECT_EQ(array.pages.size(), c.pages);
    EXPECT_EQ(array.indices.size(), c.pages);
    // Trace::alive counts living TestTrace patches, so dropped cells must really be destroyed, not
    // only removed from the list.
    EXPECT_EQ(Trace::alive(), static_cast<int32_t>(c.pages));
}

const SizeCase sizeCases[] = {
    {"Fractional", 2.9f, 1, 1, 2}, {"Negative", -1, 1, 1, 0},        {"NotANumber", NAN, 1, 1, 0},
    {"NoRows", 3, 0, 1, 0},        {"NoPlanes", 3, 1, 0, 0},         {"BelowOne", 0.99f, 5, 5, 0},
    {"Cube", 2, 2, 2, 8},          {"Infinite", 1, 1, -INFINITY, 0},
};

// Each case is named after its label.
INSTANTIATE_TEST_SUITE_P(Array, ArraySizes, testing::ValuesIn(sizeCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ArrayTest, GrowingAndShrinkingKeepsTheCellsThatStay) {
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); count = 2; ySize = 2; }\n");
    Array& array = kind<Array>(*page, "a");
    page->update();
    // Drops the first update's lines so the next check sees only the regrow.
    traced();
    std::vector<Ref<vapor::Patch::Weak>> before;
    for (const Ref<Page>& cell : array.pages)
        before.push_back(cell->weak());

    array.xSize = 3;
    page->update();
    // Kept cells trace #2 and the new x=2 column #1, and every cell already sees n=3 and its new
    // fraction.
    EXPECT_EQ(traced(),
              (std::vector<std::string>{"trace f=0 n=3 x=0 y=0 #2", "trace f=0.333333 n=3 x=1 y=0 #2",
                                        "trace f=0.666667 n=3 x=2 y=0 #1", "trace f=0 n=3 x=0 y=1 #2",
                                        "trace f=0.333333 n=3 x=1 y=1 #2", "trace f=0.666667 n=3 x=2 y=1 #1"}));
    std::vector<Ref<vapor::Patch::Weak>> grown;
    for (const Ref<Page>& cell : array.pages)
        grown.push_back(cell->weak());
    // Cells are stored x fastest, so going from 2 to 3 columns moves the old (0,1) from slot 2 to
    // slot 3 and (1,1) from 3 to 4; equal weak handles there show the pages were kept, not
    // rebuilt.
    EXPECT_EQ(grown[0], before[0]);
    EXPECT_EQ(grown[1], before[1]);
    EXPECT_EQ(grown[3], before[2]);
    EXPECT_EQ(grown[4], before[3]);

    array.xSize = 2;
    page->update();
    // Shrinking back drops only the x=2 column in slots 2 and 5; its weak handles now hold no
    // patch.
    EXPECT_FALSE(grown[2]->patch);
    EXPECT_FALSE(grown[5]->patch);
    for (size_t kept : {0, 1, 3, 4})
        EXPECT_TRUE(grown[kept]->patch) << kept;
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace f=0 n=2 x=0 y=0 #3", "trace f=0.5 n=2 x=1 y=0 #3",
                                                  "trace f=0 n=2 x=0 y=1 #3", "trace f=0.5 n=2 x=1 y=1 #3"}));
}

// A whole plane between two shapes that share no row: the walk builds and
// drops exactly the cells of each box.
// The probe counts its own updates, and updates before the Array: the
// Array grows by one cell a frame, and a size takes effect in the frame it
// is written.
TEST_F(ArrayTest, ALiveScalarDrivesTheCount) {
    const Ref<Page> page = build("TestProbe : p { }\nArray : a { Load(\"cell.page\"); count = p.out; }\n");
    page->update();
    page->update();
    page->update();
    // The count grows 1, 2, 3 over three frames and each frame traces every live cell, giving 1 +
    // 2 + 3 = 6 lines; the first cell's #n climbs each frame.
    EXPECT_EQ(traced(),
              (std::vector<std::string>{"trace f=0 n=1 x=0 y=0 #1", "trace f=0 n=2 x=0 y=0 #2",
                                        "trace f=0.5 n=2 x=1 y=0 #1", "trace f=0 n=3 x=0 y=0 #3",
                                        "trace f=0.333333 n=3 x=1 y=0 #2", "trace f=0.666667 n=3 x=2 y=0 #1"}));
}

TEST_F(ArrayTest, AChangeOfShapeRebuildsInCellOrder) {
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); count = 3; ySize = 1; }\n");
    Array& array = kind<Array>(*page, "a");
    page->update();
    array.xSize = 1;
    array.ySize = 3;
    page->update();
    // From 3 by 1 to 1 by 3 only cell (0,0) survives, tracing #2 with n=1; (0,1) and (0,2) are
    // new, the old x=1 and x=2 cells are gone, and 3 stay alive.
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace f=0 n=3 x=0 y=0 #1", "trace f=0.333333 n=3 x=1 y=0 #1",
                                                  "trace f=0.666667 n=3 x=2 y=0 #1", "trace f=0 n=1 x=0 y=0 #2",
                                                  "trace f=0 n=1 x=0 y=1 #1", "trace f=0 n=1 x=0 y=2 #1"}));
    EXPECT_EQ(Trace::alive(), 3);
}

// The counts start at 0, 0, 0; the defaults 0, 1, 1 are a change already.
TEST_F(ArrayTest, CountsThatNeverChangeNeedNoSource) {
    const Ref<Page> page =
        build("Array : a { ySize = 0; zSize = 0; }\nArray : b { count = 0.5; ySize = -1; zSize = 0; }\n");
    page->update();
    page->update();
    EXPECT_TRUE(kind<Array>(*page, "a").pages.empty());
}

TEST_F(ArrayTest, WithoutALoadTheFirstChangeOfCountsIsFatal) {
    // k drives count at 0 while y and z are 0, so the first two updates change nothing.
    const Ref<Page> page = build("Group : k { Input = 0; }\nArray : a { count = k; ySize = 0; zSize = 0; }\n");
    Array& array = kind<Array>(*page, "a");
    page->update();
    page->update();
    // Clearing the controls stops k from writing count, so these sizes stand and form a 3 by 1 by
    // 1 box; building it needs the Load this page lacks.
    array.controls.clear();
    array.xSize = 3;
    array.ySize = 1;
    array.zSize = 1;
    expectFatal([page] { page->update(); }, "No Load command given to Array patch...", "src/vapor/array.cpp");

    // Even with zero cells, an Array left at its defaults already has a change of counts on its
    // first update, so it is fatal too.
    const Ref<Page> empty = build("Array : a { }\n", "empty.page");
    expectFatal([empty] { empty->update(); }, "No Load command given to Array patch...", "src/vapor/array.cpp");
}

TEST_F(ArrayTest, ACountBeyondTheCapWarnsOnceAndBuildsTheCap) {
    file("small.page", "Import index;\n");
    const Ref<Page> page = build("Array : a { Load(\"small.page\"); count = 1000000000; }\n");
    Array& array = kind<Array>(*page, "a");
    // A billion asked on x is cut to 100000 cells; counts and the last Index both report the
    // capped size, and its x reaches 99999.
    page->update();
    EXPECT_EQ(array.pages.size(), 100000u);
    EXPECT_EQ(array.counts[0], 100000u);
    EXPECT_EQ(array.indices.back()->output("count")->scalar()->value(), 100000);
    EXPECT_EQ(array.indices.back()->output("x")->scalar()->value(), 99999);
    // Asking beyond the cap again, over two more updates, still builds the cap, and the warning
    // text appears only once in all.
    array.xSize = 2e9f;
    page->update();
    page->update();
    EXPECT_EQ(array.pages.size(), 100000u);
    EXPECT_EQ(warnings.str(), "Warning: Array capped at 100000 cells\n");
}

// asked is the x, y, z counts handed to Array::cap, kept what cap should leave in place, and cut
// whether it reports a cut.
struct CapCase {
    uint64_t asked[3];
    uint64_t kept[3];
    bool cut;
};

// z keeps what it asks for, y is cut to what is left, then x.
TEST(ArrayCap, CutsZFirstThenYThenX) {
    // For 3, 400, 500 z keeps 500, y gets 100000 / 500 = 200, and x gets 100000 / (200 * 500) = 1.
    // For 50, 3, 1000 x gets 100000 / 3000 = 33. A zero on any axis means no cells, so nothing is
    // cut, and exactly 100000 is not a cut.
    const CapCase cases[] = {
        {{1000000000, 1, 1}, {100000, 1, 1}, true},
        {{3, 400, 500}, {1, 200, 500}, true},
        {{50, 3, 1000}, {33, 3, 1000}, true},
        {{1, 1, 4294967295}, {1, 1, 100000}, true},
        {{4294967295, 4294967295, 4294967295}, {1, 1, 100000}, true},
        {{100000, 1, 1}, {100000, 1, 1}, false},
        {{2, 50000, 1}, {2, 50000, 1}, false},
        {{0, 1000000, 1000000}, {0, 1000000, 1000000}, false},
    };
    for (const CapCase& c : cases) {
        // cap rewrites the counts in place, so each case works on its own copy.
        uint64_t counts[3] = {c.asked[0], c.asked[1], c.asked[2]};
        EXPECT_EQ(Array::cap(counts), c.cut) << c.asked[0] << " " << c.asked[1] << " " << c.asked[2];
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(counts[axis], c.kept[axis]) << c.asked[0] << " " << c.asked[1] << " " << c.asked[2];
    }
}

} // namespace
