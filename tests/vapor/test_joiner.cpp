// The kind "Joiner": items sorted into group pages by their JOIN value, one
// joint page per item.

#include "vapor/joiner.h"

#include "instancing.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using brisk::Ref;
using testing_support::expectFatal;
using vapor::Joiner;
using vapor::Page;
using vapor_test::InstanceTest;
using vapor_test::Item;
using vapor_test::Range;
using vapor_test::Trace;

namespace {

// The group's min and max come from a TestRange, so tests choose each new group's range by
// queueing pairs in Range::rangesToCome, which are taken in the order the groups are made.
const char* const kGroup = "TestRange : r { }\nGroup : GROUP { Input { +min = r.min; +max = r.max; } }\n";
// Also passes survive through, so a group can stay after its last item for as long as survive does
// not read zero.
const char* const kSurvivingGroup =
    "TestRange : r { }\nGroup : GROUP { Input { +min = r.min; +max = r.max; +survive = r.survive; } }\n";
// Each joint prints its item's id and its group's min as lo, so a trace shows the group an item
// sits in.
const char* const kJoint = "Import item;\nImport group;\nTestTrace { Input { id = item.id; lo = group.GROUP.min; } }\n";

class JoinerTest : public InstanceTest {
protected:
    // Builds Joiner j with the group page loaded first and the joint page second, keeping the page
    // in the fixture for add() and update(). The extra text goes inside the braces, so "dynamic =
    // 0; " sets that field.
    Joiner& joinerWith(const std::string& group, const std::string& extra = "") {
        file("group.page", group);
        file("joint.page", kJoint);
        page = build("Joiner : j { Load(\"group.page\"); Load(\"joint.page\"); " + extra + "}\n");
        return kind<Joiner>(*page, "j");
    }

    // Hands the item to j as an Export would. The returned Ref keeps it alive; once a test sets
    // its copy to nullptr, the next update treats the item as gone.
    Ref<Item> add(float id, float join) {
        const Ref<Item> item(new Item(id, join));
        EXPECT_TRUE(kind<Joiner>(*page, "j").acceptSymbol("item", item.get()));
        return item;
    }

    // Reaches the TestRange inside a group's page, so tests can change that group's min, max or
    // survive directly.
    static Range& rangeOf(const Joiner::Group& group) { return kind<Range>(*group.page, "r"); }

    Ref<Page> page;
};

// The range is closed: the values 0 and 2, on the ends of [0, 2], join the group made by 1 instead
// of making new groups. One update runs each joint once and ages the group to 1.
TEST_F(JoinerTest, TheFirstItemMakesTheFirstGroupAndAValueOnItsEndJoinsIt) {
    Range::rangesToCome() = {{0, 2}};
    Joiner& joiner = joinerWith(kGroup);
    EXPECT_TRUE(joiner.dynamic);
    EXPECT_TRUE(joiner.groups.empty());
    const Ref<Item> a = add(1, 1);
    ASSERT_EQ(joiner.groups.size(), 1u);
    const Ref<Item> b = add(2, 0);
    const Ref<Item> c = add(3, 2);
    EXPECT_EQ(joiner.groups.size(), 1u);
    EXPECT_EQ(joiner.groups.front().members, 3);
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace id=1 lo=0 #1", "trace id=2 lo=0 #1", "trace id=3 lo=0 #1"}));
    EXPECT_EQ(joiner.groups.front().age, 1);
    for (const Joiner::Joint& joint : joiner.joints)
        EXPECT_EQ(joint.frames, 1);
}

// Item 1 makes [0, 2] and item 3, outside it, makes [1, 3]. A value of 1.5 lies 0.5 from both, and
// the tie goes to the group made later.
TEST_F(JoinerTest, OfTwoEquallyNearGroupsTheLaterWins) {
    Range::rangesToCome() = {{0, 2}, {1, 3}};
    Joiner& joiner = joinerWith(kGroup);
    const Ref<Item> a = add(1, 1);
    const Ref<Item> b = add(2, 3);
    ASSERT_EQ(joiner.groups.size(), 2u);
    EXPECT_FLOAT_EQ(joiner.distance(joiner.groups.front(), 1.5f), 0.5f);
    EXPECT_FLOAT_EQ(joiner.distance(joiner.groups.back(), 1.5f), 0.5f);
    const Ref<Item> c = add(3, 1.5f);
    EXPECT_EQ(joiner.joints.back().group, &joiner.groups.back());
    EXPECT_EQ(joiner.groups.back().members, 2);
}

// With both items in one group, removing a leaves one member; removing b removes the group, its
// joints and every TestTrace.
TEST_F(JoinerTest, AGroupWithoutSurviveGoesWithItsLastItem) {
    Joiner& joiner = joinerWith(kGroup);
    Ref<Item> a = add(1, 0.5f);
    Ref<Item> b = add(2, 0.5f);
    page->update();
    a = nullptr;
    page->update();
    EXPECT_EQ(joiner.groups.size(), 1u);
    EXPECT_EQ(joiner.groups.front().members, 1);
    b = nullptr;
    page->update();
    EXPECT_TRUE(joiner.groups.empty());
    EXPECT_TRUE(joiner.joints.empty());
    EXPECT_EQ(Trace::alive(), 0);
}

// A survive of zero removes the group at once. The group made later for c keeps going with NaN in
// survive, even after c is gone, because NaN is not zero.
TEST_F(JoinerTest, AGroupWithSurviveOutlivesItsItemsUntilItReadsZero) {
    Joiner& joiner = joinerWith(kSurvivingGroup);
    Ref<Item> a = add(1, 0.5f);
    const Ref<Item> b = add(2, 0.5f);
    a = nullptr;
    page->update();
    EXPECT_EQ(joiner.joints.size(), 1u);
    EXPECT_EQ(joiner.groups.front().members, 1);

    rangeOf(joiner.groups.front()).survive.number = 0;
    page->update();
    EXPECT_TRUE(joiner.groups.empty());
    EXPECT_TRUE(joiner.joints.empty());
    EXPECT_EQ(Trace::alive(), 0);

    Ref<Item> c = add(3, 0.5f);
    rangeOf(joiner.groups.front()).survive.number = NAN;
    c = nullptr;
    page->update();
    EXPECT_EQ(joiner.groups.size(), 1u);
    EXPECT_TRUE(joiner.joints.empty());
}

// The value leaves [0, 1] before the group's first update, so the warning reports age 0, and the
// item moves to a new group [4, 6] in that same update. The old group is gone and the joint still
// counts its one frame.
TEST_F(JoinerTest, AnItemOutOfRangeInItsFirstUpdateIsReportedAndMoved) {
    Range::rangesToCome() = {{0, 1}, {4, 6}};
    Joiner& joiner = joinerWith(kGroup);
    const Ref<Item> a = add(1, 0.5f);
    a->join.number = 5;
    testing::internal::CaptureStdout();
    page->update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: group does not contain an item which was just added to it!\n"
              "  Group age: 0 (frames)\n"
              "  Group range: [0, 1]\n"
              "  Item value: 5\n");
    ASSERT_EQ(joiner.groups.size(), 1u);
    EXPECT_EQ(rangeOf(joiner.groups.front()).min.number, 4);
    EXPECT_EQ(joiner.joints.front().frames, 1);
    EXPECT_EQ(traced(), std::vector<std::string>{"trace id=1 lo=4 #1"});

    // Later moves are silent and keep the joint's count.
    Range::rangesToCome() = {{10, 20}};
    // 15 lies outside [4, 6], so a group [10, 20] is made; the joint keeps its count, which
    // reaches 2 frames.
    a->join.number = 15;
    testing::internal::CaptureStdout();
    page->update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(joiner.joints.front().frames, 2);
    EXPECT_EQ(traced(), std::vector<std::string>{"trace id=1 lo=10 #1"});
}

// 2.9 falls in b's group [2, 3], so a joins it instead of making a new one, and [0, 1], now empty,
// is removed.
TEST_F(JoinerTest, AMoveFindsAnExistingGroupAndLeavesTheOldOneWhenEmpty) {
    Range::rangesToCome() = {{0, 1}, {2, 3}};
    Joiner& joiner = joinerWith(kGroup);
    const Ref<Item> a = add(1, 0.5f);
    const Ref<Item> b = add(2, 2.5f);
    page->update();
    a->join.number = 2.9f;
    page->update();
    ASSERT_EQ(joiner.groups.size(), 1u);
    EXPECT_EQ(joiner.groups.front().members, 2);
    EXPECT_EQ(rangeOf(joiner.groups.front()).min.number, 2);
}

// With dynamic set to 0, a value of 50 outside the joined group causes no warning and no new
// group, and the joint counts both frames.
TEST_F(JoinerTest, WithoutDynamicItemsStayWhereTheyJoined) {
    Joiner& joiner = joinerWith(kGroup, "dynamic = 0; ");
    EXPECT_FALSE(joiner.dynamic);
    const Ref<Item> a = add(1, 0.5f);
    a->join.number = 50;
    testing::internal::CaptureStdout();
    page->update();
    page->update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(joiner.groups.size(), 1u);
    EXPECT_EQ(joiner.joints.front().frames, 2);
}

// NaN holds no group's range: each update moves it to a new one, and the
// one it left goes in the same update.
TEST_F(JoinerTest, AnItemThatIsNotANumberMovesEveryUpdate) {
    // The first group is remembered by address, to show that the group left after the update is a
    // different one.
    Joiner& joiner = joinerWith(kGroup);
    const Ref<Item> a = add(1, NAN);
    const Joiner::Group* first = &joiner.groups.front();
    testing::internal::CaptureStdout();
    page->update();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("  Item value: nan\n"), std::string::npos) << printed;
    ASSERT_EQ(joiner.groups.size(), 1u);
    EXPECT_NE(&joiner.groups.front(), first);
    EXPECT_EQ(joiner.groups.front().age, 1);
}

// An item whose page is gone while its value is out of range leaves with
// its joint; nothing is built for it.
TEST_F(JoinerTest, AGoneItemOutOfRangeIsDroppedNotMoved) {
    // The item page exports itself, with JOIN 0.5 and id 8, to whatever symbol j it is given.
    file("item.page", "Import j;\nGroup : JOIN { Input = 0.5; }\nGroup : id { Input = 8; }\nExport this -> j.item;\n");
    Joiner& joiner = joinerWith(kGroup);
    // Built by hand so that its Export reaches this Joiner through the symbol j.
    Ref<Page> itemPage(new Page(nullptr));
    itemPage->host = &host;
    itemPage->acceptSymbol("j", &joiner);
    ASSERT_TRUE(itemPage->load(storage.file((scratch_ / "item.page").string())));
    page->update();
    // A max of 0.25 puts 0.5 out of range just as the item's page goes, so the next update drops
    // the item instead of moving it.
    rangeOf(joiner.groups.front()).max.number = 0.25f;
    itemPage = nullptr;
    page->update();
    EXPECT_TRUE(joiner.joints.empty());
    EXPECT_TRUE(joiner.groups.empty());
    EXPECT_EQ(traced(), std::vector<std::string>{"trace id=8 lo=0 #1"});
}

// The empty page fails with a warning of its own and does not fill a slot. Group and joint then
// take the two slots, and the second load of group.page is refused while the first stays as the
// source.
TEST_F(JoinerTest, ThirdLoadIsRefused) {
    file("group.page", kGroup);
    file("joint.page", kJoint);
    file("empty.page", "");
    page = build(
        "Joiner : j { Load(\"empty.page\"); Load(\"group.page\"); Load(\"joint.page\"); Load(\"group.page\"); }\n");
    Joiner& joiner = kind<Joiner>(*page, "j");
    const std::string refused = "Warning: failed to load patch file `" + (scratch_ / "group.page").string() + "'\n";
    EXPECT_NE(warnings.str().find("empty.page"), std::string::npos) << warnings.str();
    EXPECT_NE(warnings.str().find(refused), std::string::npos) << warnings.str();
    EXPECT_EQ(joiner.source.page.path(), (scratch_ / "group.page").string());
    EXPECT_EQ(joiner.jointSource.page.path(), (scratch_ / "joint.page").string());
}

// loads counts the Load lines: 0 for none, 1 for the group page only, 2 for group and joint. join
// chooses an Item, which has a JOIN output, or a Range, which has none.
struct FatalCase {
    const char* label;
    const char* group;
    int loads;
    bool join;
    const char* message;
};

// Lets gtest name a failing case by its label.
void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.label;
}

class JoinerFatal : public JoinerTest, public testing::WithParamInterface<FatalCase> {};

// The build succeeds in every case; the fatal report comes only when the first item is accepted.
TEST_P(JoinerFatal, EndsTheProgramAtTheFirstItem) {
    const FatalCase& c = GetParam();
    file("group.page", c.group);
    file("joint.page", kJoint);
    std::string loads;
    if (c.loads > 0)
        loads += "Load(\"group.page\"); ";
    if (c.loads > 1)
        loads += "Load(\"joint.page\"); ";
    page = build("Joiner : j { " + loads + "}\n");
    Joiner& joiner = kind<Joiner>(*page, "j");
    // A Range with no parent stands in for a patch that has no JOIN output.
    const Ref<vapor::Patch> item =
        c.join ? Ref<vapor::Patch>(new Item(1, 0.5f)) : Ref<vapor::Patch>(new Range(nullptr));
    expectFatal([&joiner, item] { joiner.acceptSymbol("item", item.get()); }, c.message, "src/vapor/joiner.cpp");
}

const FatalCase fatalCases[] = {
    {"NoLoad", kGroup, 0, true, "No Joint source given to Joiner patch..."},
    {"OnlyGroup", kGroup, 1, true, "No Joint source given to Joiner patch..."},
    {"NoJoin", kGroup, 2, false, "Patch exported to Joiner lacks JOIN output."},
    {"NoMax", "Group : GROUP { Input { +min = 0; } }\n", 2, true,
     "Joiner's group page must output these scalars:\nGROUP.min and GROUP.max"},
    {"NoMin", "Group : GROUP { Input { +max = 1; } }\n", 2, true,
     "Joiner's group page must output these scalars:\nGROUP.min and GROUP.max"},
};

// Uses each case's label as its test name.
INSTANTIATE_TEST_SUITE_P(Joiner, JoinerFatal, testing::ValuesIn(fatalCases),
                         [](const auto& info) { return std::string(info.param.label); });

// With no Load at all, making a group directly ends the program.
TEST_F(JoinerTest, AGroupPageAloneIsFatalWithoutItsSource) {
    page = build("Joiner : j { }\n");
    Joiner& joiner = kind<Joiner>(*page, "j");
    expectFatal([&joiner] { joiner.newGroup(); }, "No Group source given to Joiner patch...", "src/vapor/joiner.cpp");
}

// Clearing the group page's children takes away r, whose values GROUP.min and GROUP.max read, so
// the next update cannot read the range.
TEST_F(JoinerTest, AGroupWhoseRangeStopsWorkingIsFatal) {
    Joiner& joiner = joinerWith(kGroup);
    const Ref<Item> a = add(1, 0.5f);
    Joiner::Group& group = joiner.groups.front();
    group.page->children.clear();
    expectFatal([&joiner] { joiner.update(); }, "Joiner group's min/max values stopped working!",
                "src/vapor/joiner.cpp");
}

// JOIN is present but its output is a Plain rather than a scalar.
TEST_F(JoinerTest, AJoinThatIsNoScalarIsFatal) {
    Joiner& joiner = joinerWith(kGroup);
    const Ref<vapor::Patch> item(new Range(nullptr));
    vapor_test::Plain plain;
    item->outputs.emplace("JOIN", &plain);
    expectFatal([&joiner, item] { joiner.acceptSymbol("item", item.get()); },
                "Patch given to Joiner has non-scalar JOIN", "src/vapor/joiner.cpp");
}

// The Joiner accepts a symbol named group itself; after that, accepting an item ends the program
// with the joint page's refusal to import group.
TEST_F(JoinerTest, AnImportTheJointRefusesIsFatal) {
    Joiner& joiner = joinerWith(kGroup);
    const Ref<Item> a(new Item(1, 0.5f));
    EXPECT_TRUE(joiner.acceptSymbol("group", a.get()));
    expectFatal([&joiner, a] { joiner.acceptSymbol("item", a.get()); },
                "Joiner page refused to import symbol `group'...", "src/vapor/joiner.cpp");
}

} // namespace
