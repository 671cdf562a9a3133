// The input controls: ProxyButton readings through the gate, the registered
// control types, gamepad lookups and the typewriter's editing.

#include "player/test_backend.h"
#include "support/fatal.h"
#include "support/registration.h"

#include "brisk/player/player.h"
#include "brisk/reflect/member.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using brisk::Button;
using brisk::Gamepad;
using brisk::Keyboard;
using brisk::Player;
using brisk::ProxyButton;
using brisk::TypeID;
using testing_support::InputModules;
using testing_support::TestBackEnd;

namespace {

// Member order matters: rig is built first so the keyboard and mouse storage exist when player
// builds the back-end in it. input is declared before player so its nullptr initialiser runs
// before the factory stores the new back-end there; declared after player, it would wipe that
// pointer.
class Controls : public testing::Test {
protected:
    InputModules rig;
    TestBackEnd* input = nullptr;
    Player player{rig.modules, TestBackEnd::factory(input)};
};

// One gate case: the button's current and previous states, the gate for now and before, and the
// held, pressed and released results expected.
struct Reading {
    bool current, previous;
    bool gateNow, gateBefore;
    bool held, pressed, released;
};

class ProxyReading : public Controls, public testing::WithParamInterface<Reading> {};

TEST_P(ProxyReading, SeesTheButtonThroughTheGate) {
    const Reading& c = GetParam();
    testing_support::DrivenButton button(&player, "Key");
    button.current = c.current;
    button.previous = c.previous;
    // The gate is read as two flags, index 0 for now and 1 for before; the proxy keeps a pointer
    // to this array, so the array must outlive the proxy.
    const bool gate[2] = {c.gateNow, c.gateBefore};

    const ProxyButton proxy(&button, gate);
    EXPECT_EQ(proxy.get_held(), c.held);
    EXPECT_EQ(proxy.get_pressed(), c.pressed);
    EXPECT_EQ(proxy.get_released(), c.released);
    EXPECT_EQ(proxy.get_mask(), c.held);
}

// Expected values follow from gating each state: seen now is current and gateNow, seen before is
// previous and gateBefore. Held is seen now, pressed is now but not before, released is before but
// not now. For example, a button down in both frames with gate {false, true} is seen only before,
// so it reads as released.
INSTANTIATE_TEST_SUITE_P(
    Gate, ProxyReading,
    testing::Values(Reading{true, false, true, true, true, true, false},      // goes down
                    Reading{true, true, true, true, true, false, false},      // stays down
                    Reading{false, true, true, true, false, false, true},     // goes up
                    Reading{false, false, true, true, false, false, false},   // stays up
                    Reading{true, true, true, false, true, true, false},      // down while the gate opens
                    Reading{false, true, true, false, false, false, false},   // went up before the gate opened
                    Reading{true, true, false, true, false, false, true},     // down while the gate closes
                    Reading{true, false, false, true, false, false, false},   // went down after the gate closed
                    Reading{true, false, false, false, false, false, false},  // closed: a press is unseen
                    Reading{false, true, false, false, false, false, false}), // closed: a release is unseen
    [](const testing::TestParamInfo<Reading>& info) {
        // Names come from the four inputs, e.g. button10gate11 for the first case; no two cases
        // share all four, so the generated names are unique, as the test framework requires.
        const Reading& c = info.param;
        return std::string("button") + (c.current ? "1" : "0") + (c.previous ? "1" : "0") + "gate" +
               (c.gateNow ? "1" : "0") + (c.gateBefore ? "1" : "0");
    });

TEST_F(Controls, ProxyButtonWithoutButtonOrMaskReadsUp) {
    testing_support::DrivenButton button(&player, "Key");
    button.current = true;

    // A default proxy has no button and still carries defaultMask.
    ProxyButton null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.mask, ProxyButton::defaultMask);
    ProxyButton maskless(&button, nullptr);
    EXPECT_TRUE(maskless.get_held()) << "no mask given reads the button unfiltered";
    // Once its mask is cleared, a proxy whose button is down reads up in all three ways, just like
    // the proxy with no button.
    maskless.mask = nullptr;
    for (const ProxyButton* proxy : {&null, &maskless}) {
        EXPECT_FALSE(proxy->get_held());
        EXPECT_FALSE(proxy->get_pressed());
        EXPECT_FALSE(proxy->get_released());
    }
}

TEST_F(Controls, ProxyButtonsOnOneButtonAreEqualWhateverTheirMasks) {
    testing_support::DrivenButton button(&player, "Key");
    testing_support::DrivenButton other(&player, "Other");
    const bool closed[2] = {false, false};

    // Equality compares only the button: open and copy differ in mask yet are equal, while
    // assignment still copies the mask pointer across.
    const ProxyButton open(&button, nullptr);
    ProxyButton copy;
    copy = ProxyButton(&button, closed);
    EXPECT_TRUE(copy == open);
    EXPECT_EQ(copy.mask, closed);
    EXPECT_FALSE(ProxyButton(&other, nullptr) == open);
}

struct TypeCase {
    const char* name;
    const char* parent;
    const char* description;
    std::vector<std::string> members;
    bool readable = false; // a stream may make one
};

// Splits on any whitespace, so the long key list below can be written as one string.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string word; in >> word;)
        list.push_back(word);
    return list;
}

// The Keyboard list holds 70 names in declared order, with enter at positions 11 and 12; the
// indices 12, 33, 41, 44 and 69 used in KeyDescriptionsKeepTheirStoredText land on the second
// enter, f15, 7, a and z here.
const TypeCase typeCases[] = {
    {"Control", "Aspect", "Some kind of player input.", {"name"}},
    {"Button", "Control", "A control that can be down or up, and pressed or released.", {"current", "previous"}},
    {"Axis", "Control", "A control that can vary between -1 and 1 in value.", {"current", "previous"}},
    {"Typewriter", "Control", "A control that allows text input.", {"value"}},
    {"Keyboard", "Typewriter", "A Typewriter with ProxyButtons for some common keys.",
     words("up down left right control shift alt capsLock space tab backspace enter enter home end pageUp pageDown "
           "insert del f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12 f13 f14 f15 0 1 2 3 4 5 6 7 8 9 "
           "a b c d e f g h i j k l m n o p q r s t u v w x y z")},
    {"Cursor", "Control", "A control that indicates a point in graphical space.", {"position", "delta"}},
    {"Mouse",
     "Cursor",
     "A Cursor with left, middle, right and wheel up/down buttons.",
     {"left", "right", "middle", "wheelUp", "wheelDown"}},
    {"Gamepad", "Control", "A doodad consisting of buttons, axes and POV hats.", {"buttons", "axes", "hats"}},
    {"ProxyButton",
     "NullType",
     "A Button which is a reference to another Button.  If the reference is null, ProxyButton acts as a dummy.",
     {"button"},
     true},
};

class Registered : public testing::TestWithParam<TypeCase> {};

TEST_P(Registered, AsStoredInFilesAndMessages) {
    const TypeCase& c = GetParam();
    std::vector<testing_support::RegisteredMember> members;
    for (const std::string& name : c.members)
        members.push_back({name});
    // Each member is given by name alone, and the expected id is derived from the type's name.
    testing_support::expectRegistered({.id = TypeID::fromName(c.name),
                                       .name = c.name,
                                       .description = c.description,
                                       .members = members,
                                       .parent = c.parent,
                                       .readable = c.readable});
}

INSTANTIATE_TEST_SUITE_P(Controls, Registered, testing::ValuesIn(typeCases),
                         [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST(Registered, KeyDescriptionsKeepTheirStoredText) {
    const TypeID keyboard = TypeID::fromName("Keyboard");
    const auto& members = keyboard.data()->declared;
    // Members are looked up by declared position, so a change in declaration order moves which key
    // each index lands on.
    const auto description = [&](size_t i) { return members.at(i)->description(); };
    EXPECT_EQ(description(12), "ProxyButton to the escape key.");
    EXPECT_EQ(description(33), "ProxyButton to the F15 function key.");
    EXPECT_EQ(description(41), "ProxyButton to the '7' number key.");
    EXPECT_EQ(description(44), "ProxyButton to the 'A' letter key.");
    EXPECT_EQ(description(55), "ProxyButton to the '' letter key.");
    EXPECT_EQ(description(69), "ProxyButton to the 'Z' letter key.");

    // By name, "enter" is the enter key; the escape key is only in the list.
    using KeyMember = brisk::registered::MemberPresent<Keyboard, ProxyButton>;
    const auto* enter = dynamic_cast<const KeyMember*>(keyboard.member("enter"));
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->field(), &Keyboard::enter);
    EXPECT_EQ(dynamic_cast<const KeyMember*>(members.at(12))->field(), &Keyboard::escape);
}

TEST(Registered, ProxyButtonIsReadAsANullProxy) {
    // Unlike the other controls, ProxyButton can be created, and the result is a null proxy
    // carrying defaultMask.
    std::unique_ptr<brisk::Reflected> made(TypeID::fromName("ProxyButton").create(nullptr));
    const auto* proxy = dynamic_cast<const ProxyButton*>(made.get());
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->isNull());
    EXPECT_EQ(proxy->mask, ProxyButton::defaultMask);
}

TEST(Registered, ControlsAreNeverReadFromAStream) {
    // Each of these is registered as not readable, and creating any of them is fatal with the same
    // message.
    for (const char* name : {"Control", "Button", "Axis", "Typewriter", "Keyboard", "Cursor", "Mouse", "Gamepad"}) {
        SCOPED_TRACE(name);
        testing_support::expectFatal([name] { TypeID::fromName(name).create(nullptr); },
                                     "This type cannot be deserialized.");
    }
}

enum class Part { Button, HatUp, HatDown, HatLeft, HatRight, Axis };

struct PadCase {
    size_t buttons, hatEntries, axes;
    Part part;
    uint32_t index;
    int slot; // into the part's list; -1 for the gamepad's dummy
};

const brisk::Control* lookUp(const Gamepad& pad, Part part, uint32_t index) {
    switch (part) {
    case Part::Button:
        return pad.button(index);
    case Part::HatUp:
        return pad.hatUp(index);
    case Part::HatDown:
        return pad.hatDown(index);
    case Part::HatLeft:
        return pad.hatLeft(index);
    case Part::HatRight:
        return pad.hatRight(index);
    case Part::Axis:
        return pad.axis(index);
    }
    // Reached only by a Part value outside the enum, since every named value returns from the
    // switch.
    return nullptr;
}

class GamepadLookup : public Controls, public testing::WithParamInterface<PadCase> {};

// Indices count from one: button 1 is buttons[0], and 0 or anything past the count gives the
// dummy. Hat entries come in fours ordered up, down, left, right, so hat 2 down is entry 4 + 1 = 5
// and hat 2 right is 7; three entries make no whole hat. Hat lookups that miss answer noButton,
// and axis lookups answer noAxis.
TEST_P(GamepadLookup, CountsFromOneAndAnswersDummiesOutOfRange) {
    const PadCase& c = GetParam();
    const Gamepad* pad = input->addGamepad(c.buttons, c.hatEntries, c.axes);

    const brisk::Control* found = lookUp(*pad, c.part, c.index);
    if (c.slot < 0) {
        // The dummies are compared by address and by name, so a lookup returning some other
        // control with the right name would still fail.
        EXPECT_EQ(found, c.part == Part::Axis ? static_cast<brisk::Control*>(pad->noAxis) : pad->noButton);
        EXPECT_EQ(found->name, c.part == Part::Axis ? "No Axis" : "No Button");
    } else if (c.part == Part::Button) {
        EXPECT_EQ(found, pad->buttons[c.slot]);
    } else if (c.part == Part::Axis) {
        EXPECT_EQ(found, pad->axes[c.slot]);
    } else {
        EXPECT_EQ(found, pad->hats[c.slot]);
    }
}

std::string padName(const testing::TestParamInfo<PadCase>& info) {
    const PadCase& c = info.param;
    const char* parts[] = {"button", "hatUp", "hatDown", "hatLeft", "hatRight", "axis"};
    return parts[static_cast<int>(c.part)] + std::to_string(c.index) + "Of" + std::to_string(c.buttons) + "_" +
           std::to_string(c.hatEntries) + "_" + std::to_string(c.axes);
}

INSTANTIATE_TEST_SUITE_P(Indices, GamepadLookup,
                         testing::Values(PadCase{2, 0, 0, Part::Button, 0, -1}, PadCase{2, 0, 0, Part::Button, 1, 0},
                                         PadCase{2, 0, 0, Part::Button, 2, 1}, PadCase{2, 0, 0, Part::Button, 3, -1},
                                         PadCase{0, 3, 0, Part::HatUp, 1, -1}, PadCase{0, 8, 0, Part::HatUp, 1, 0},
                                         PadCase{0, 8, 0, Part::HatLeft, 1, 2}, PadCase{0, 8, 0, Part::HatDown, 2, 5},
                                         PadCase{0, 8, 0, Part::HatRight, 2, 7},
                                         PadCase{0, 8, 0, Part::HatRight, 0, -1}, PadCase{0, 8, 0, Part::HatUp, 3, -1},
                                         PadCase{0, 0, 1, Part::Axis, 0, -1}, PadCase{0, 0, 1, Part::Axis, 1, 0},
                                         PadCase{0, 0, 1, Part::Axis, 2, -1}),
                         padName);

TEST_F(Controls, GamepadCountsHatsInFours) {
    // Eleven hat entries make 11 / 4 = 2 whole hats; the three left over do not count.
    const Gamepad* pad = input->addGamepad(3, 11, 2);
    EXPECT_EQ(pad->buttonCount(), 3u);
    EXPECT_EQ(pad->hatCount(), 2u);
    EXPECT_EQ(pad->axisCount(), 2u);
}

struct EditCase {
    const char* name;
    std::string before;
    std::string typed;
    std::string after;
    bool ended;
};

class EditLine : public Controls, public testing::WithParamInterface<EditCase> {};

// player.update runs the back-end's update, which moves typed into the keyboard's text and clears
// it, so editLine sees exactly this case's text.
TEST_P(EditLine, AppliesThisFramesText) {
    const EditCase& c = GetParam();
    input->typed = c.typed;
    player.update();

    std::string line = c.before;
    EXPECT_EQ(rig.modules.keyboard->editLine(line), c.ended);
    EXPECT_EQ(line, c.after);
}

std::string editName(const testing::TestParamInfo<EditCase>& info) {
    return info.param.name;
}

// editLine appends plain bytes, removes one per backspace and stops at the first \n or \r,
// dropping what follows and returning true: on x, ab\bc\nd gives xac. The split literal keeps c
// from being read as part of the hex escape; the \x7f byte is skipped and three backspaces clear
// abc.
INSTANTIATE_TEST_SUITE_P(Typed, EditLine,
                         testing::Values(EditCase{"ReturnEndsTheLine", "x", "ab\bc\nd", "xac", true},
                                         EditCase{"BackspaceOnEmpty", "", "\b", "", false},
                                         EditCase{"DeleteIgnored", "ab",
                                                  "\x7f"
                                                  "c\b\b\b",
                                                  "", false},
                                         EditCase{"CarriageReturnEndsTheLine", "", "a\rb", "a", true},
                                         EditCase{"NothingTyped", "line", "", "line", false},
                                         EditCase{"Utf8Appended", "", "\xc3\xa9", "\xc3\xa9", false}),
                         editName);

class EditText : public Controls, public testing::WithParamInterface<EditCase> {};

TEST_P(EditText, KeepsLineEnds) {
    const EditCase& c = GetParam();
    input->typed = c.typed;
    player.update();

    // edit differs from editLine by keeping line ends and the text after them, so the same input
    // on x gives xac\nd.
    std::string text = c.before;
    rig.modules.keyboard->edit(text);
    EXPECT_EQ(text, c.after);
}

// The zero byte needs the explicit length 5, since a plain literal would end at it; delete and
// zero are dropped while \r is kept.
INSTANTIATE_TEST_SUITE_P(Typed, EditText,
                         testing::Values(EditCase{"LineEndsKept", "x", "ab\bc\nd", "xac\nd", false},
                                         EditCase{"DeleteAndZeroSkipped", "", std::string("a\x7f\0b\r", 5), "ab\r",
                                                  false},
                                         EditCase{"BackspaceOnEmpty", "", "\b", "", false}),
                         editName);

TEST_F(Controls, TypewriterCountsACharacterInThisFramesText) {
    input->typed = "\n\nab\n";
    player.update();
    // count looks only at this frame's text: the second update, with nothing typed, leaves an
    // empty text and a count of 0.
    EXPECT_EQ(rig.modules.keyboard->count('\n'), 3);
    EXPECT_EQ(rig.modules.keyboard->count('c'), 0);

    player.update();
    EXPECT_EQ(rig.modules.keyboard->count('\n'), 0);
}

} // namespace
