// The debug kinds on the headless environment: "Keyboard", whose outputs
// follow keys the test's input back-end holds, and "PrintOut", whose text
// and placement are read back from the scene.

#include "brisk/player/controls.h"
#include "brisk/reflect/examine.h"
#include "vapor/debug_display.h"
#include "vapor/debug_keys.h"

#include "fixtures.h"
#include "kind_rig.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using brisk::Keyboard;
using brisk::Ref;
using vapor::DebugDisplay;
using vapor::DebugKeys;
using vapor_test::KindTest;
using vapor_test::Stored;

namespace {

// make<Kind> casts the made patch to its concrete class, giving a null Ref if the kind builds
// something else. hold sets a key on the test's input back-end and updates the player so the new
// state reaches the keyboard. warnings returns everything the console has collected so far.
class DebugKinds : public KindTest {
protected:
    template <class Kind> Ref<Kind> make(const std::string& kind) const {
        return Ref<Kind>(dynamic_cast<Kind*>(KindTest::make(kind).get()));
    }

    void hold(brisk::ProxyButton Keyboard::*key, bool down) {
        input->key(key).down = down;
        player->update();
    }

    std::string warnings() const { return console->output.str(); }
};

// One expected row of reflection data: the kind name, the registered class name, its description,
// and each member's name and string value in reflection order.
struct KindClass {
    const char* kind;
    const char* className;
    const char* description;
    std::vector<std::pair<std::string, std::string>> members;
};

// For each kind, the test looks the class up by name and checks its description and version. It
// then checks that the kind builds that class and that the members appear in order with their
// default values. Each member must have an empty description, be saved and synced, and start at
// version 1. Creating the class from nullptr is fatal with the given message.
TEST_F(DebugKinds, TheClassesTheirKindNamesAndMembers) {
    const KindClass classes[] = {
        {"Keyboard", "vapor::DebugKeys", "Debug keyboard for vapor environment", {}},
        {"PrintOut",
         "vapor::DebugDisplay",
         "Prints values to the screen.",
         {{"depth", "-1e+06"}, {"size", "8"}, {"visible", "1"}, {"r", "1"}, {"g", "1"}, {"b", "1"}, {"a", "1"}}},
    };
    for (const KindClass& c : classes) {
        const brisk::TypeID type = brisk::TypeID::fromName(c.className);
        ASSERT_FALSE(type.isNull()) << c.className;
        EXPECT_EQ(type.description(), c.description);
        EXPECT_EQ(type.version(), 1u);
        const Ref<vapor::Patch> patch = KindTest::make(c.kind);
        EXPECT_EQ(patch->type(), type);
        const brisk::Examine examined(*patch);
        std::vector<std::pair<std::string, std::string>> members;
        // Walks the members in the order reflection reports them, reading each one's value as
        // text.
        for (std::string name = examined.firstMember(); examined.moreMembers(); name = examined.nextMember())
            members.emplace_back(name, examined.member(name).toString());
        EXPECT_EQ(members, c.members) << c.className;
        for (const auto& [name, value] : c.members) {
            const brisk::Reflected::Member* member = type.member(name);
            EXPECT_EQ(member->description(), "") << name;
            EXPECT_TRUE(member->saved() && member->synced()) << name;
            EXPECT_EQ(member->initialVersion(), 1u) << name;
        }
        testing_support::expectFatal([type] { type.create(nullptr); }, "This type cannot be deserialized.");
    }
    EXPECT_EQ(make<DebugKeys>("Keyboard")->priority(), 100);
    EXPECT_EQ(make<DebugDisplay>("PrintOut")->priority(), 0);
}

// Builds the 70 expected key names in keyboard order: 19 named keys, f1 to f15, the digits 0 to 9
// and the letters a to z (19 + 15 + 10 + 26).
std::vector<std::string> keyNames() {
    std::vector<std::string> names = {"up",       "down",   "left",     "right",     "control", "shift",  "alt",
                                      "capsLock", "space",  "tab",      "backspace", "enter",   "escape", "home",
                                      "end",      "pageUp", "pageDown", "insert",    "del"};
    for (int i = 1; i <= 15; ++i)
        names.push_back("f" + std::to_string(i));
    for (char c = '0'; c <= '9'; ++c)
        names.emplace_back(1, c);
    for (char c = 'a'; c <= 'z'; ++c)
        names.emplace_back(1, c);
    return names;
}

// The keys vector follows keyNames order, and outputs maps each name to that same scalar, compared
// by raw pointer. Index 8 is space, counting up, down, left, right, control, shift, alt and
// capsLock first.
TEST_F(DebugKinds, KeyboardOffersEveryKeyInTheKeyboardsOrder) {
    const Ref<DebugKeys> keys = make<DebugKeys>("Keyboard");
    const std::vector<std::string> expected = keyNames();
    ASSERT_EQ(expected.size(), 70u);
    ASSERT_EQ(keys->keys.size(), 70u);
    EXPECT_EQ(keys->outputs.size(), 70u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keys->keys[i]->describe(), "Key: " + expected[i]);
        ASSERT_EQ(keys->outputs.count(expected[i]), 1u) << expected[i];
        EXPECT_EQ(keys->outputs.at(expected[i]), keys->keys[i].get()) << expected[i];
    }
    EXPECT_EQ(keys->outputs.count("tilde"), 0u) << "the keyboard does not reflect it";
    EXPECT_EQ(keys->outputs.count("value"), 0u) << "typed text is no key";
    EXPECT_EQ(keys->outputs.count("name"), 0u);

    // Each key is a clamped scalar from 0 to 1 with a step of 0.0001, formatted as a percentage.
    const vapor::Scalar& space = *keys->keys[8];
    EXPECT_EQ(space.describe(), "Key: space");
    EXPECT_TRUE(space.isA(vapor::Scalar::Clamped::typeID));
    EXPECT_EQ(space.bottom(), 0);
    EXPECT_EQ(space.span(), 1);
    EXPECT_EQ(space.limit(), 1);
    EXPECT_EQ(space.step(), 0.0001f);
    EXPECT_EQ(space.format(1, 1), vapor::Scalar::formatPercentage(1, 1));
}

// A held key reads 1 as soon as it is read, even before the page has stepped. Releasing it reads 0
// again.
TEST_F(DebugKinds, AKeyReadsOneWhileHeldFromTheFirstPullOn) {
    vapor::Page* page = load("Keyboard : keys { }\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(read(*page, "keys.space"), 0);
    hold(&Keyboard::space, true);
    EXPECT_EQ(read(*page, "keys.space"), 1) << "enabled before its first update";
    EXPECT_EQ(read(*page, "keys.a"), 0);
    step();
    EXPECT_EQ(read(*page, "keys.space"), 1);
    hold(&Keyboard::space, false);
    EXPECT_EQ(read(*page, "keys.space"), 0);

    // Escape and Enter are two keys, whatever name saved data files escape
    // under.
    hold(&Keyboard::escape, true);
    EXPECT_EQ(read(*page, "keys.escape"), 1);
    EXPECT_EQ(read(*page, "keys.enter"), 0);
    hold(&Keyboard::escape, false);
    hold(&Keyboard::enter, true);
    EXPECT_EQ(read(*page, "keys.escape"), 0);
    EXPECT_EQ(read(*page, "keys.enter"), 1);
}

// In tab mode every key reads 0 after a step, even while space and 5 are held. Leaving tab mode
// and stepping brings the held keys back to 1. The key member _5 shows up as output "5".
TEST_F(DebugKinds, InTabModeEveryKeyReadsZero) {
    vapor::Page* page = load("Keyboard : keys { }\n");
    ASSERT_TRUE(page);
    auto& keys = child<DebugKeys>(*page, "keys");
    hold(&Keyboard::space, true);
    hold(&Keyboard::_5, true);
    environment->tabMode = true;
    step();
    for (const auto& key : keys.keys)
        EXPECT_EQ(key->value(), 0) << key->describe();
    environment->tabMode = false;
    step();
    EXPECT_EQ(read(*page, "keys.space"), 1);
    EXPECT_EQ(read(*page, "keys.5"), 1);
}

// Lines follow connection order, and each number uses its own source's format. The plain values
// come out as 2.5000, -42.000 and 123.40. A destroyed source prints ?!?. The clamped source joins
// the existing "default" input with false and prints as a percentage.
TEST_F(DebugKinds, PrintOutWritesEachNumberInItsOwnFormatInConnectionOrder) {
    const Ref<DebugDisplay> print = make<DebugDisplay>("PrintOut");
    Stored speed(2.5f);
    Stored low(-42);
    Stored high(123.4f);
    vapor_test::StoredAs<vapor::Scalar::Clamped> share(0.25f);
    auto gone = std::make_unique<Stored>(1);
    ASSERT_TRUE(print->connectInput("speed", speed, true));
    ASSERT_TRUE(print->connectInput("low", low, true));
    ASSERT_TRUE(print->connectInput("gone", *gone, true));
    ASSERT_TRUE(print->connectInput("high", high, true));
    ASSERT_TRUE(print->connectInput("default", share, false));
    gone.reset();
    EXPECT_EQ(print->text(), "speed = 2.5000\nlow = -42.000\ngone = ?!?\nhigh = 123.40\ndefault = " +
                                 vapor::Scalar::formatPercentage(0.25f, 1) + "\n");
}

// The script connects default once. The second default connection, the repeated +x and the
// undeclared speed each print a warning. The text then lists default before x, both from v.x.
// Calling connectInput directly also refuses a non-scalar and a null jack, leaving inputs empty.
TEST_F(DebugKinds, PrintOutRefusesAllButOnePlainConnectionAndRepeatedNames) {
    vapor::Page* page = load("Variables : v { Input { +x = 1; } }\n"
                             "PrintOut : print {\n"
                             "    Input = v.x;\n"
                             "    Input = 2;\n"
                             "    Input { +x = v.x; +x = 3; speed = 4; }\n"
                             "}\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(child<DebugDisplay>(*page, "print").text(), "default = 1.0000\nx = 1.0000\n");
    for (const char* refused : {"connect to input default", "add new input x", "connect to input speed"})
        EXPECT_NE(warnings().find(std::string("Warning: failed to ") + refused + " in patch print"), std::string::npos)
            << refused << "\n"
            << warnings();

    const Ref<DebugDisplay> print = make<DebugDisplay>("PrintOut");
    vapor_test::Plain plain;
    EXPECT_FALSE(print->connectInput("p", plain, true));
    EXPECT_FALSE(print->connectInput("q", Ref<vapor::Jack>(), true));
    EXPECT_TRUE(print->inputs.empty());
}

// Each PrintOut draws one view at its depth member of -1e+06, holding a single text child. That
// child sits at the screen's upper-left corner with a scale of size times one pixel: 8 and 16
// pixels.
TEST_F(DebugKinds, PrintOutDrawsAtTheUpperLeftCornerScaledBySize) {
    vapor::Page* page = load("PrintOut : print { Input { +speed = 2.5; } }\n"
                             "PrintOut : large { size = 16; Input { +speed = 2.5; } }\n");
    ASSERT_TRUE(page);
    step();
    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 2u);
    const float pixel = graphics->get_pixel();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(drawn[i].first, -1000000);
        const brisk::View& view = drawn[i].second;
        ASSERT_EQ(view.data->children.size(), 1u);
        const brisk::Transform& text = view.data->children.begin()->second.get_position();
        EXPECT_EQ(text.t, graphics->get_upperLeft());
        EXPECT_FLOAT_EQ(text.s.scale, (i == 0 ? 8 : 16) * pixel);
    }
}

// Only a visible value of exactly 0 hides the text, so NaN still draws. Views are rebuilt on each
// step, which is why every change shows after the next step.
TEST_F(DebugKinds, PrintOutDrawsNothingWhileVisibleIsZero) {
    vapor::Page* page = load("PrintOut : print { visible = 0; Input { +speed = 2.5; } }\n");
    ASSERT_TRUE(page);
    auto& print = child<DebugDisplay>(*page, "print");
    step();
    EXPECT_TRUE(views().empty());
    print.visible = 1;
    step();
    EXPECT_EQ(views().size(), 1u);
    print.visible = NAN;
    step();
    EXPECT_EQ(views().size(), 1u) << "NaN is not 0";
    print.visible = 0;
    step();
    EXPECT_TRUE(views().empty());
}

} // namespace
