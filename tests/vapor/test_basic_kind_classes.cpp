// The kinds' names, reflected classes and members as pages and the console
// see them.

#include "brisk/reflect/examine.h"
#include "brisk/reflect/reflect.h"

#include "kind_rig.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brisk::TypeID;
using vapor_test::KindTest;

namespace {

// Checks each table row against the class registry. Every kind name in a row must make a patch of
// the named reflected class, with its description and version one. Reflection must list that
// patch's members in exactly the given order, with the given defaults. Each expected member must
// also be found on the class, saved, synced, undescribed and at initial version one, and creating
// the class from a stream must be fatal. The simple shapes start with eleven shared members, and
// each adds its own after them, under a parent class no kind name reaches.
struct Member {
    const char* name;
    double value;
};

struct KindClass {
    std::vector<const char*> kinds;
    const char* className;
    const char* description;
    std::vector<Member> members;
};

void PrintTo(const KindClass& c, std::ostream* os) {
    *os << c.className;
}

// The eleven members every simple shape starts with, in reflection order; scale and the four color
// channels default to 1, the rest to 0.
const std::vector<Member> simpleShape = {{"depth", 0}, {"blendMode", 0}, {"x", 0}, {"y", 0}, {"z", 0}, {"ori", 0},
                                         {"scale", 1}, {"r", 1},         {"g", 1}, {"b", 1}, {"a", 1}};

// The shared shape members followed by one shape's own, matching the order its class lists them.
std::vector<Member> shapeWith(const std::vector<Member>& own) {
    std::vector<Member> all = simpleShape;
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

// A row with several kind names lists aliases, and every alias must make the same class.
// Background has no position or scale, and its defaults are a depth of 1000000 and opaque black.
const KindClass kindClasses[] = {
    {{"Circle"},
     "vapor::Circle",
     "Draws a circle to the screen.",
     shapeWith({{"radius", 1}, {"fill", 1}, {"sides", 36}})},
    {{"Rectangle"},
     "vapor::Rectangle",
     "Draws a rectangle to the screen.",
     shapeWith({{"width", 0}, {"height", 0}, {"fill", 1}})},
    {{"Line"}, "vapor::Line", "Draws a line to the screen.", shapeWith({{"x2", 0}, {"y2", 0}})},
    {{"Background"},
     "vapor::Background",
     "Covers the screen in a solid color or image.",
     {{"depth", 1000000}, {"r", 0}, {"g", 0}, {"b", 0}, {"a", 1}}},
    {{"Picture", "Image"},
     "vapor::Picture",
     "Displays a raster image.",
     {{"x", 0},
      {"y", 0},
      {"xv", 0},
      {"yv", 0},
      {"ori", 0},
      {"scale", 1},
      {"scaleMode", 0},
      {"blendMode", 0},
      {"depth", 0},
      {"r", 1},
      {"g", 1},
      {"b", 1},
      {"a", 1}}},
    {{"Color"}, "vapor::Color", "Computes colors in various models.", {{"model", 0}}},
    {{"Curve", "Smooth"},
     "vapor::Curve",
     "Groups variables and smooths them out.",
     {{"initialize", 0}, {"linear", 0}, {"up", 0}, {"down", 0}, {"damp", 0}, {"damp2", 1}}},
    {{"Variables"}, "vapor::Variables", "A group of variables which are re-evaluated each frame.", {}},
    {{"Total", "Statistics", "Stats"},
     "vapor::Total",
     "A totaling of numerical inputs.  Useful with dynamic instantiation...",
     {}},
    {{"LFO"}, "vapor::LFO", "Low-frequency oscillator.", {{"phase", 0}, {"curve", 0.5}, {"low", 0}, {"high", 1}}},
    {{"Timer"}, "vapor::Timer", "Counts seconds since sequence start.", {}},
};

class BasicKindClass : public KindTest, public testing::WithParamInterface<KindClass> {};

TEST_P(BasicKindClass, EveryNameMakesTheClassWithItsMembersInOrder) {
    const KindClass& c = GetParam();
    const TypeID type = TypeID::fromName(c.className);
    ASSERT_FALSE(type.isNull());
    EXPECT_EQ(type.description(), c.description);
    EXPECT_EQ(type.version(), 1u);

    for (const char* kind : c.kinds) {
        const brisk::Ref<vapor::Patch> patch = make(kind);
        EXPECT_EQ(patch->type(), type) << kind;

        std::vector<std::string> names;
        const brisk::Examine examined(*patch);
        // Walks the members as Examine presents them: firstMember, then nextMember while
        // moreMembers holds.
        for (std::string name = examined.firstMember(); examined.moreMembers(); name = examined.nextMember())
            names.push_back(name);
        ASSERT_EQ(names.size(), c.members.size()) << kind;
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i], c.members[i].name) << kind;
            // Defaults are compared as numbers parsed from each member's string form, so int or
            // enum members match values such as 0 or 36.
            EXPECT_EQ(std::stod(examined.member(names[i]).toString()), c.members[i].value) << kind << ' ' << names[i];
        }
    }

    for (const Member& expected : c.members) {
        const brisk::Reflected::Member* member = type.member(expected.name);
        ASSERT_TRUE(member) << expected.name;
        EXPECT_EQ(member->description(), "") << expected.name;
        EXPECT_TRUE(member->saved()) << expected.name;
        EXPECT_TRUE(member->synced()) << expected.name;
        EXPECT_EQ(member->initialVersion(), 1u) << expected.name;
    }
}

TEST_P(BasicKindClass, ReadingOneFromAStreamIsFatal) {
    const TypeID type = TypeID::fromName(GetParam().className);
    // Creating the class from a null stream must abort with this message.
    testing_support::expectFatal([type] { type.create(nullptr); }, "This type cannot be deserialized.");
}

INSTANTIATE_TEST_SUITE_P(Kinds, BasicKindClass, testing::ValuesIn(kindClasses), [](const auto& info) {
    // Skips the seven characters of "vapor::", naming each case by its bare class, e.g. Circle.
    std::string name = info.param.className + 7;
    return name;
});

TEST(BasicKindClasses, TheShapesShareTheirParentClass) {
    const TypeID parent = TypeID::fromName("vapor::SimpleShape");
    ASSERT_FALSE(parent.isNull());
    EXPECT_EQ(parent.description(), "Parent class for various simple shapes.");
    for (const char* name : {"vapor::Circle", "vapor::Rectangle", "vapor::Line"})
        EXPECT_EQ(TypeID::fromName(name).parent(), parent) << name;
    // SimpleShape is a reflected class, but the registry has no kind of that name.
    EXPECT_EQ(vapor::PatchRegistry::table().count("SimpleShape"), 0u);
}

} // namespace
