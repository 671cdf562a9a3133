// Timeline regions: depth, weight and coordinate values, the groups and
// outputs a rebuild makes, the axis inputs, and the ".tl" file's bytes.

#include "fixtures.h"
#include "support/fatal.h"
#include "support/scratch.h"

#include "brisk/storage/storage.h"
#include "vapor/timeline.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using brisk::Ref;
using vapor::Jack;
using vapor::Timeline;
using vapor_test::Stored;
using Coord = vapor::Timeline::Group::Coord;

namespace {

// Checks the timeline's arithmetic and its file form. A Range turns one axis value into a depth
// and two coordinates, a Region folds its ranges into a weight, and rebuildGroups gathers regions
// by label into groups that publish seven outputs per label. update() is when axis inputs and the
// global gain are read, so tests add regions, rebuild, then set values and update. The range and
// region helpers build plain values, Driven wires two Stored sources to axes 0 and 1, and Bytes
// spells out the little-endian records a saved ".tl" must equal.
Timeline::Range range(uint32_t axis, float bot, float lo, float hi, float top) {
    Timeline::Range r;
    r.axis = axis;
    r.bot = bot;
    r.lo = lo;
    r.hi = hi;
    r.top = top;
    return r;
}

// Takes the bounds by value and moves them in, so callers can pass a braced list of range()
// results; an empty list gives a region with no ranges, which weighs 1.
Timeline::Region region(const std::string& label, std::vector<Timeline::Range> bounds) {
    Timeline::Region r(label);
    r.bounds = std::move(bounds);
    return r;
}

// A timeline whose axes read the stored values after an update.
struct Driven {
    // Binds the Stored sources to axes 0 and 1 through setAxis; their numbers are read only at the
    // next update, which is why at() always ends with one.
    Driven() {
        timeline->setAxis(0, x.jack());
        timeline->setAxis(1, y.jack());
    }
    void at(float xValue, float yValue = 0) {
        x.number = xValue;
        y.number = yValue;
        timeline->update();
    }
    // A missing name records a failure and yields NaN, so the caller's comparison fails too
    // instead of reading the map's end; a found output is read as a Scalar.
    float output(const std::string& name) const {
        const auto found = timeline->outputs.find(name);
        EXPECT_NE(found, timeline->outputs.end()) << name;
        return found == timeline->outputs.end() ? NAN : static_cast<vapor::Scalar*>(found->second)->value();
    }

    Stored x;
    Stored y;
    Ref<Timeline> timeline = new Timeline;
};

struct DepthCase {
    float bot, lo, hi, top;
    float x;
    float depth;
};

// Depth is 0 at and outside bot and top, rises linearly over bot..lo, holds 1 over lo..hi and
// falls over hi..top: with 0, 10, 20, 30 the value 5 gives 5 / 10 = 0.5, and 25 gives 0.5. A
// zero-width ramp makes a hard edge that counts as outside exactly on it but as 1 just inside, and
// the all-5 range has depth 0 everywhere.
TEST(TimelineRange, DepthRisesHoldsAndFalls) {
    // The floats next to each hard edge on its inner side, showing that a zero-width ramp jumps
    // straight to full depth.
    const float below20 = std::nextafter(20.0f, 0.0f);
    const float above10 = std::nextafter(10.0f, 20.0f);
    const DepthCase cases[] = {
        {0, 10, 20, 30, -5, 0}, {0, 10, 20, 30, 0, 0},   {0, 10, 20, 30, 5, 0.5f},     {0, 10, 20, 30, 10, 1},
        {0, 10, 20, 30, 15, 1}, {0, 10, 20, 30, 20, 1},  {0, 10, 20, 30, 25, 0.5f},    {0, 10, 20, 30, 30, 0},
        {0, 10, 20, 30, 40, 0}, {10, 10, 20, 30, 10, 0}, {10, 10, 20, 30, above10, 1}, {0, 10, 20, 20, below20, 1},
        {0, 10, 20, 20, 20, 0}, {5, 5, 5, 5, 4, 0},      {5, 5, 5, 5, 5, 0},           {5, 5, 5, 5, 6, 0},
    };
    for (const DepthCase& c : cases)
        EXPECT_FLOAT_EQ(range(0, c.bot, c.lo, c.hi, c.top).depth(c.x), c.depth)
            << c.bot << " " << c.lo << " " << c.hi << " " << c.top << " at " << c.x;
}

// Outer maps bot..top and Inner maps lo..hi onto -1..1 without clamping: for 0, 10, 20, 30 the
// outer centre is 15 with half-width 15, so 45 gives (45 - 15) / 15 = 2; the inner centre is 15
// with half-width 5, so 25 gives 2.
TEST(TimelineRange, CoordinatesMapTheExtentsToMinusOneAndOne) {
    const Timeline::Range wide = range(0, 0, 10, 20, 30);
    EXPECT_FLOAT_EQ(wide.coord(0, Coord::Outer), -1);
    EXPECT_FLOAT_EQ(wide.coord(15, Coord::Outer), 0);
    EXPECT_FLOAT_EQ(wide.coord(30, Coord::Outer), 1);
    EXPECT_FLOAT_EQ(wide.coord(45, Coord::Outer), 2);
    EXPECT_FLOAT_EQ(wide.coord(10, Coord::Inner), -1);
    EXPECT_FLOAT_EQ(wide.coord(25, Coord::Inner), 2);

    // With lo equal to hi the inner span has no width: its centre reads 0, and any value to either
    // side reads -1 or 1, as 9 and 11 show.
    const Timeline::Range point = range(0, 0, 10, 10, 30);
    EXPECT_FLOAT_EQ(point.coord(10, Coord::Inner), 0);
    EXPECT_FLOAT_EQ(point.coord(11, Coord::Inner), 1);
    EXPECT_FLOAT_EQ(point.coord(9, Coord::Inner), -1);
}

// At x = y = 5 each 0, 10, 20, 30 range has depth 0.5. The expected weights fit one minus the
// length of the vector of (1 - depth) over the region's ranges: (0.5, 0.5) gives 1 - sqrt(0.5),
// 0.5 alone gives 0.5, no ranges give 1, and a depth of 0 on any axis gives 0.
TEST(TimelineRegion, WeightFallsWithDistanceFromTheInterior) {
    Driven d;
    d.at(5, 5);
    const Timeline& t = *d.timeline;
    // Depth 0.5 on both axes: 1 - sqrt(0.5).
    EXPECT_NEAR(region("A", {range(0, 0, 10, 20, 30), range(1, 0, 10, 20, 30)}).weight(t), 0.2929f, 1e-4f);
    EXPECT_FLOAT_EQ(region("A", {range(0, 0, 10, 20, 30)}).weight(t), 0.5f);
    EXPECT_FLOAT_EQ(region("A", {}).weight(t), 1);
    // x = 5 sits at lo of the first range, depth 1, but y = 5 lies below bot 6 of the second,
    // depth 0, and that one zero takes the whole weight to 0.
    EXPECT_FLOAT_EQ(region("A", {range(0, 0, 5, 20, 30), range(1, 6, 10, 20, 30)}).weight(t), 0);
    // An axis the timeline does not have counts as depth 0.
    EXPECT_FLOAT_EQ(region("A", {range(7, -100, -50, 50, 100)}).weight(t), 0);
    // Coordinates on an absent axis, and those of a region with no ranges, also read 0.
    EXPECT_FLOAT_EQ(region("A", {range(7, -100, -50, 50, 100)}).coord(t, 7, Coord::Outer), 0);
    EXPECT_FLOAT_EQ(region("A", {}).coord(t, 0, Coord::Outer), 0);
}

// Both A regions weigh 0.4 at x = 4, 4 of the 10 units up their rising ramp, so the tie goes to
// the first added, which regions.find returns. Its outputs use its own extents: outer centre 15
// and half 15, inner half 5; the second region would have given an outer centre of 25.
TEST(TimelineGroup, TheEarlierOfEqualRegionsWinsAndGlobalScales) {
    Driven d;
    Timeline& t = *d.timeline;
    // Both weigh 0.4 at x = 4; their outer coordinates differ.
    t.add(region("A", {range(0, 0, 10, 20, 30)}));
    t.add(region("A", {range(0, 0, 10, 40, 50)}));
    t.add(region("B", {range(0, 100, 110, 120, 130)}));
    // Outputs exist only after rebuildGroups, and carry values only after an update, so the
    // rebuild comes before d.at.
    t.rebuildGroups();
    d.at(4);

    const Timeline::Region* chosen = nullptr;
    EXPECT_FLOAT_EQ(t.groups.at("A").bestRegion(&chosen), 0.4f);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen, &t.regions.find("A")->second);
    EXPECT_FLOAT_EQ(d.output("A.x"), (4.0f - 15) / 15);
    EXPECT_FLOAT_EQ(d.output("A.inner.x"), (4.0f - 15) / 5);

    // No region of B has weight: nothing is chosen, Coords read 0.
    EXPECT_FLOAT_EQ(t.groups.at("B").bestRegion(&chosen), 0);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_FLOAT_EQ(d.output("B.x"), 0);

    // At 16 both A ranges are inside lo..hi, so A weighs 1 before any gain, and the first region
    // still supplies the coordinates.
    d.at(16);
    Stored gain(0.5f);
    // The false flag connects to the existing "global" input rather than making a new one; a true
    // flag with a taken name is refused, as the axis test shows.
    ASSERT_TRUE(t.connectInput("global", gain.jack(), false));
    EXPECT_FLOAT_EQ(d.output("A"), 1) << "global applies from the next update";
    t.update();
    EXPECT_FLOAT_EQ(d.output("A"), 1 * 0.5f);
    // The new source value is seen at the next update and passes straight through: the group
    // output is weight times global, with no clamp to 1.
    gain.number = 2;
    t.update();
    EXPECT_FLOAT_EQ(d.output("A"), 2) << "not clamped";
    EXPECT_FLOAT_EQ(d.output("A.x"), (16.0f - 15) / 15) << "coordinates are not scaled";
}

// The gain source is destroyed at the end of the inner block after one update has read 0.5 from
// it; later updates, and then connecting an empty jack, leave global at that last value instead of
// going back to 1.
TEST(TimelineGroup, GlobalKeepsItsLastValueWhenTheSourceGoes) {
    Driven d;
    Timeline& t = *d.timeline;
    t.add(region("A", {}));
    t.rebuildGroups();
    {
        Stored gain(0.5f);
        ASSERT_TRUE(t.connectInput("global", gain.jack(), false));
        t.update();
    }
    t.update();
    EXPECT_FLOAT_EQ(t.global, 0.5f);
    EXPECT_FLOAT_EQ(d.output("A"), 0.5f);
    EXPECT_TRUE(t.connectInput("global", Ref<Jack>(), false));
    t.update();
    EXPECT_FLOAT_EQ(t.global, 0.5f);
}

// A new timeline has exactly the inputs x_axis, y_axis and global, zero axis values, a global of
// 1, and no outputs until regions are added and groups rebuilt. Axis names past the first two
// follow y<index>_axis, so index 10 gives "y10_axis".
TEST(TimelinePatch, StartsWithTwoAxesAndGlobal) {
    const Ref<Timeline> t = new Timeline;
    EXPECT_EQ(t->inputs.size(), 3u);
    for (const char* name : {"x_axis", "y_axis", "global"})
        EXPECT_NE(t->inputs.find(name), t->inputs.end()) << name;
    EXPECT_EQ(t->axes.size(), 2u);
    EXPECT_EQ(t->axisValues, std::vector<float>({0, 0}));
    EXPECT_FLOAT_EQ(t->global, 1);
    EXPECT_TRUE(t->outputs.empty());
    EXPECT_EQ(Timeline::axisName(0), "x_axis");
    EXPECT_EQ(Timeline::axisName(1), "y_axis");
    EXPECT_EQ(Timeline::axisName(2), "y2_axis");
    EXPECT_EQ(Timeline::axisName(10), "y10_axis");
}

TEST(TimelinePatch, AxisInputsConnectAndGrow) {
    const Ref<Timeline> t = new Timeline;
    Stored x(3);
    Stored extra(7);
    vapor_test::Plain plain;

    EXPECT_TRUE(t->setAxis(0, x.jack()));
    EXPECT_FLOAT_EQ(t->axisValue(0), 0) << "until the next update";
    t->update();
    EXPECT_FLOAT_EQ(t->axisValue(0), 3);
    EXPECT_EQ(t->axisScalar(0), &x);

    // Asking for axis 5 when two exist appends just one axis, index 2, named y2_axis; no y5_axis
    // appears, and the new axis reads 0 until an update pulls 7 from its source.
    EXPECT_TRUE(t->setAxis(5, extra.jack()));
    EXPECT_EQ(t->axisCount(), 3u);
    EXPECT_NE(t->inputs.find("y2_axis"), t->inputs.end());
    EXPECT_EQ(t->inputs.find("y5_axis"), t->inputs.end());
    EXPECT_FLOAT_EQ(t->axisValue(2), 0);
    t->update();
    EXPECT_FLOAT_EQ(t->axisValue(2), 7);

    // A new input under a name that exists, or without a jack, is refused;
    // so is anything that is not a Scalar.
    EXPECT_FALSE(t->connectInput("x_axis", extra.jack(), true));
    EXPECT_FALSE(t->connectInput("fresh", Ref<Jack>(), true));
    EXPECT_FALSE(t->connectInput("x_axis", plain.jack(), false));
    EXPECT_FALSE(t->connectInput("nothing", extra.jack(), false));
    EXPECT_EQ(t->axisCount(), 3u);

    // An empty jack leaves the axis in place, reading 0.
    EXPECT_TRUE(t->connectInput("x_axis", Ref<Jack>(), false));
    EXPECT_NE(t->inputs.find("x_axis"), t->inputs.end());
    // The axis keeps pointing at the same input entry, so the input and the axis stay paired even
    // with no source behind them.
    EXPECT_EQ(t->axes[0], &t->inputs.find("x_axis")->second);
    t->update();
    EXPECT_FLOAT_EQ(t->axisValue(0), 0);
    EXPECT_EQ(t->axisScalar(0), nullptr);

    // A gone source reads 0 too.
    {
        // brief is destroyed at the block's end; the next update finds no source and reads 0, not
        // the last value 9, unlike the global gain, which keeps its last value.
        Stored brief(9);
        EXPECT_TRUE(t->setAxis(1, brief.jack()));
        t->update();
        EXPECT_FLOAT_EQ(t->axisValue(1), 9);
    }
    t->update();
    EXPECT_FLOAT_EQ(t->axisValue(1), 0);
}

// Two regions labelled A share one group, so two labels make 2 × 7 = 14 outputs: the group itself,
// .x and .y as the very objects of .outer.x and .outer.y, and .inner.x and .inner.y. Inner outputs
// describe themselves by label and axis name.
TEST(TimelinePatch, RebuildMakesSevenOutputsPerName) {
    const Ref<Timeline> t = new Timeline;
    Timeline::Region& first = t->add(region("A", {range(0, 0, 1, 2, 3)}));
    Timeline::Region& second = t->add(region("A", {range(0, 5, 6, 7, 8)}));
    t->add(region("B", {}));
    t->rebuildGroups();

    EXPECT_EQ(t->outputs.size(), 14u);
    for (const char* key : {"A", "B"})
        for (const char* suffix : {"", ".x", ".y", ".outer.x", ".outer.y", ".inner.x", ".inner.y"})
            EXPECT_NE(t->outputs.find(std::string(key) + suffix), t->outputs.end()) << key << suffix;
    EXPECT_EQ(t->outputs.at("A.x"), t->outputs.at("A.outer.x"));
    EXPECT_EQ(t->outputs.at("A.y"), t->outputs.at("A.outer.y"));
    EXPECT_NE(t->outputs.at("A.x"), t->outputs.at("A.inner.x"));
    EXPECT_EQ(t->outputs.at("A"), &t->groups.at("A"));
    EXPECT_EQ(t->outputs.at("A.inner.y")->describe(), "A y_axis");
    EXPECT_EQ(t->outputs.at("B")->describe(), "B");

    // Jacks taken before the removals show whether rebuildGroups keeps or drops the objects behind
    // them: onA loses its wave only when the last A region goes, and onB keeps the same wave, so a
    // surviving label's outputs are not recreated.
    const Ref<Jack> onA = t->output("A");
    const Ref<Jack> onB = t->output("B.inner.x");
    const vapor::Wave* const b = onB->wave();

    t->remove(first);
    t->rebuildGroups();
    EXPECT_EQ(t->outputs.size(), 14u);
    EXPECT_NE(onA->wave(), nullptr) << "group A stays while a region carries its name";

    t->remove(second);
    t->rebuildGroups();
    EXPECT_EQ(t->outputs.size(), 7u);
    EXPECT_EQ(t->outputs.find("A.inner.y"), t->outputs.end());
    EXPECT_EQ(onA->wave(), nullptr);
    EXPECT_EQ(onB->wave(), b);
}

// A region labelled "Dawn.x" wants an output name that Dawn's group already gives to its outer X
// coordinate; Dawn, first both by insertion and by key, keeps that entry.
TEST(TimelinePatch, ANameTakenFirstKeepsItsOutput) {
    const Ref<Timeline> t = new Timeline;
    t->add(region("Dawn", {}));
    t->add(region("Dawn.x", {}));
    t->rebuildGroups();
    EXPECT_EQ(t->outputs.at("Dawn.x"), &t->groups.at("Dawn").coord(0, Coord::Outer));

    // Dropping the later name leaves the earlier group's entries alone.
    t->remove(t->regions.find("Dawn.x")->second);
    t->rebuildGroups();
    EXPECT_EQ(t->outputs.size(), 7u);
    EXPECT_EQ(t->outputs.at("Dawn.x"), &t->groups.at("Dawn").coord(0, Coord::Outer));
}

// remove finds its region by address: a copy with the same label and bounds is not the stored
// element, and the call ends the program with the message checked here.
TEST(TimelinePatch, RemovingARegionItDoesNotHoldIsFatal) {
    testing_support::expectFatal(
        [] {
            const Ref<Timeline> t = new Timeline;
            t->add(region("A", {}));
            const Timeline::Region copy = t->regions.find("A")->second;
            t->remove(copy);
        },
        "Timeline::remove : Region not found in timeline!");
}

// Builds the bytes a file must hold.
class Bytes {
public:
    Bytes& u8(uint8_t v) {
        text_.push_back(static_cast<char>(v));
        return *this;
    }
    // Multi-byte values go least significant byte first through little().
    Bytes& u16(uint16_t v) { return little(v, 2); }
    Bytes& u32(uint32_t v) { return little(v, 4); }
    Bytes& u64(uint64_t v) { return little(v, 8); }
    // Floats are written as their raw IEEE-754 bit pattern, so values such as -1 and 0.5 are
    // compared bit for bit.
    Bytes& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
    // Each character is sign-extended through int8_t to a 32-bit word, so a byte of 0x80 or above
    // becomes a word with its upper bits set; a zero word ends the string, and an empty string is
    // that word alone.
    Bytes& str(const std::string& s) {
        for (const char c : s)
            u32(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
        return u32(0);
    }
    // The magic text without a terminator, then the 32-bit value 3.
    Bytes& header() {
        text_ += "BriskEngineSerial";
        return u32(3);
    }
    const std::string& text() const { return text_; }

private:
    Bytes& little(uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            u8(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::string text_;
};

// The type-name hashes as the files carry them: a file written once stays
// readable only while these stay.
constexpr uint64_t kTimelineHash = 5035715512758392790u;
constexpr uint64_t kRegionHash = 4108109110816405500u;
constexpr uint64_t kRangeHash = 3990383823693531180u;

class TimelineFile : public testing_support::ScratchTest {
protected:
    // Streams the timeline's pointer into a new file and reads the whole file back through the
    // scratch fixture, so tests compare exact bytes.
    std::string write(const Timeline& t, const std::string& name) {
        storage_.file(name).openWrite() << &t;
        return get(name);
    }

    // modules_ is declared before storage_, so it is constructed first and is ready when storage_
    // is built from it.
    brisk::ModuleSet modules_;
    brisk::Storage storage_{modules_};
};

TEST_F(TimelineFile, TypeHashesAreThoseOfTheNames) {
    EXPECT_EQ(Timeline::typeID.hash(), kTimelineHash);
    EXPECT_EQ(Timeline::Region::typeID.hash(), kRegionHash);
    EXPECT_EQ(Timeline::Range::typeID.hash(), kRangeHash);
}

// 40 = 21 for the magic text and its 3, then 1 for '+', 2, 8 for the timeline hash, 4, and 4 for
// the region count, which is 0 here and 2 in the golden file below.
TEST_F(TimelineFile, AnEmptyTimelineIsFortyBytes) {
    const Ref<Timeline> t = new Timeline;
    const std::string bytes = write(*t, "empty.tl");
    EXPECT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes, Bytes().header().u8('+').u16(1).u64(kTimelineHash).u32(1).u32(0).text());
}

// A value's type index is written with its record at first use only; later
// values of the type carry nothing of it.
TEST_F(TimelineFile, TwoRegionsMatchTheGoldenBytes) {
    const Ref<Timeline> t = new Timeline;
    t->add(region("B", {range(1, 0.5f, 1, 2, 4), range(0, -1, 0, 0, 1)}));
    t->add(region("A", {range(0, 0, 1, 2, 3)}));
    const std::string bytes = write(*t, "two.tl");

    // Regions are written in key order, so A comes first though B was added first. Each region is
    // its key string, then its record; the first region and the first range bring a 16-bit index
    // and type hash along, while B and its two ranges carry only label, range count, axis and four
    // floats.
    Bytes golden;
    golden.header().u8('+').u16(1).u64(kTimelineHash).u32(1).u32(2);
    golden.str("A").u16(2).u64(kRegionHash).u32(1).str("A").u32(1);
    golden.u16(3).u64(kRangeHash).u32(1).u32(0).f32(0).f32(1).f32(2).f32(3);
    golden.str("B").str("B").u32(2);
    golden.u32(1).f32(0.5f).f32(1).f32(2).f32(4);
    golden.u32(0).f32(-1).f32(0).f32(0).f32(1);
    EXPECT_EQ(bytes, golden.text());

    // Loading and writing again must give the same bytes, and load itself rebuilds the groups: 2
    // labels × 7 outputs.
    const Ref<Timeline> read = new Timeline;
    ASSERT_TRUE(read->load(storage_.file("two.tl")));
    EXPECT_EQ(write(*read, "again.tl"), bytes);
    EXPECT_EQ(read->outputs.size(), 14u) << "reading rebuilds the groups";
}

// Three regions share the key "Same"; reading back keeps them in the order written, 3, 1, 2, not
// sorted by their values.
TEST_F(TimelineFile, EqualKeysReadBackInFileOrder) {
    const Ref<Timeline> t = new Timeline;
    for (float at : {3.0f, 1.0f, 2.0f})
        t->add(region("Same", {range(0, at, at, at, at)}));
    write(*t, "same.tl");

    const Ref<Timeline> read = new Timeline;
    ASSERT_TRUE(read->load(storage_.file("same.tl")));
    std::vector<float> order;
    for (const auto& [key, stored] : read->regions) {
        EXPECT_EQ(key, "Same");
        order.push_back(stored.bounds.at(0).bot);
    }
    EXPECT_EQ(order, std::vector<float>({3, 1, 2}));
}

TEST_F(TimelineFile, LoadReplacesTheRegions) {
    const Ref<Timeline> file = new Timeline;
    file->add(region("C", {}));
    file->add(region("D", {}));
    write(*file, "cd.tl");

    const Ref<Timeline> t = new Timeline;
    t->add(region("A", {}));
    t->rebuildGroups();
    const Ref<Jack> onA = t->output("A");
    // t already has group A and a jack on it; the load drops A's region, its group and its
    // outputs, so the jack loses its wave, and rebuilds for C and D, 14 outputs.
    ASSERT_TRUE(t->load(storage_.file("cd.tl")));
    EXPECT_EQ(t->regions.size(), 2u);
    EXPECT_EQ(t->regions.count("A"), 0u);
    EXPECT_EQ(t->groups.count("A"), 0u);
    EXPECT_EQ(onA->wave(), nullptr);
    EXPECT_EQ(t->outputs.size(), 14u);
    EXPECT_NE(t->outputs.find("C.inner.y"), t->outputs.end());
    EXPECT_NE(t->outputs.find("D"), t->outputs.end());
}

// A folder named like a timeline file and a name with no file both make load return false, leaving
// the one region and its seven outputs.
TEST_F(TimelineFile, WhatIsNoRegularFileLoadsNothing) {
    std::filesystem::create_directory("folder.tl");
    const Ref<Timeline> t = new Timeline;
    t->add(region("A", {}));
    t->rebuildGroups();
    EXPECT_FALSE(t->load(storage_.file("folder.tl")));
    EXPECT_FALSE(t->load(storage_.file("missing.tl")));
    EXPECT_EQ(t->regions.size(), 1u);
    EXPECT_EQ(t->outputs.size(), 7u);
}

// A file whose root object is a Region, not a Timeline, ends the program when loaded. The lambda
// builds its own storage and captures only a copy of the path, so it uses nothing else of the
// fixture.
TEST_F(TimelineFile, ARootOfAnotherClassIsFatal) {
    const Ref<Timeline::Region> other = new Timeline::Region("A");
    storage_.file("region.tl").openWrite() << other.get();
    const std::filesystem::path path = scratch_ / "region.tl";
    testing_support::expectFatal(
        [path] {
            const brisk::ModuleSet modules;
            brisk::Storage storage(modules);
            const Ref<Timeline> t = new Timeline;
            t->load(storage.file(path.string()));
        },
        "Deserialized pointer is of incorrect type!");
}

} // namespace
