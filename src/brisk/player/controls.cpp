/*
 * Registers the input control classes with the reflection system and implements the controls'
 * non-inline behaviour. A static initializer enters each control class after its parent, and lists
 * the keyboard's keys from one table so that script names and reflected names stay in declaration
 * order. Typewriter turns a frame's typed bytes into line edits, pressHotKeys matches the hot-key
 * table against a keyboard's keys by script name, and Gamepad owns and deletes its buttons, hats,
 * axes and its two fallback controls.
 */
#include "brisk/player/controls.h"

#include "brisk/core/hot_keys.h"
#include "brisk/player/player.h"
#include "brisk/player/player_dummy.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <functional>

namespace brisk {

TypeID Control::typeID;
TypeID Button::typeID;
TypeID Axis::typeID;
TypeID Typewriter::typeID;
TypeID Keyboard::typeID;
TypeID Cursor::typeID;
TypeID Mouse::typeID;
TypeID Gamepad::typeID;
TypeID ProxyButton::typeID;

// Both bytes open: a ProxyButton built with this mask passes its Button's current and previous
// state through unchanged.
const bool ProxyButton::defaultMask[2] = {true, true};

namespace {

// Pairs the name scripts and hot keys use with the Keyboard field it reads; keys() and
// registration both walk the table by index.
struct KeyRecord {
    const char* scriptName;
    ProxyButton Keyboard::*member;
};

// In the order of the declarations; the script and reflected names follow it.
const KeyRecord keyRecords[] = {
    {"up", &Keyboard::up},
    {"down", &Keyboard::down},
    {"left", &Keyboard::left},
    {"right", &Keyboard::right},
    {"control", &Keyboard::control},
    {"shift", &Keyboard::shift},
    {"alt", &Keyboard::alt},
    {"capsLock", &Keyboard::capsLock},
    {"space", &Keyboard::space},
    {"tab", &Keyboard::tab},
    {"backspace", &Keyboard::backspace},
    {"enter", &Keyboard::enter},
    {"escape", &Keyboard::escape},
    {"home", &Keyboard::home},
    {"end", &Keyboard::end},
    {"pageUp", &Keyboard::pageUp},
    {"pageDown", &Keyboard::pageDown},
    {"insert", &Keyboard::insert},
    {"delete", &Keyboard::del},
    {"f1", &Keyboard::f1},
    {"f2", &Keyboard::f2},
    {"f3", &Keyboard::f3},
    {"f4", &Keyboard::f4},
    {"f5", &Keyboard::f5},
    {"f6", &Keyboard::f6},
    {"f7", &Keyboard::f7},
    {"f8", &Keyboard::f8},
    {"f9", &Keyboard::f9},
    {"f10", &Keyboard::f10},
    {"f11", &Keyboard::f11},
    {"f12", &Keyboard::f12},
    {"f13", &Keyboard::f13},
    {"f14", &Keyboard::f14},
    {"f15", &Keyboard::f15},
    {"_0", &Keyboard::_0},
    {"_1", &Keyboard::_1},
    {"_2", &Keyboard::_2},
    {"_3", &Keyboard::_3},
    {"_4", &Keyboard::_4},
    {"_5", &Keyboard::_5},
    {"_6", &Keyboard::_6},
    {"_7", &Keyboard::_7},
    {"_8", &Keyboard::_8},
    {"_9", &Keyboard::_9},
    {"a", &Keyboard::a},
    {"b", &Keyboard::b},
    {"c", &Keyboard::c},
    {"d", &Keyboard::d},
    {"e", &Keyboard::e},
    {"f", &Keyboard::f},
    {"g", &Keyboard::g},
    {"h", &Keyboard::h},
    {"i", &Keyboard::i},
    {"j", &Keyboard::j},
    {"k", &Keyboard::k},
    {"l", &Keyboard::l},
    {"m", &Keyboard::m},
    {"n", &Keyboard::n},
    {"o", &Keyboard::o},
    {"p", &Keyboard::p},
    {"q", &Keyboard::q},
    {"r", &Keyboard::r},
    {"s", &Keyboard::s},
    {"t", &Keyboard::t},
    {"u", &Keyboard::u},
    {"v", &Keyboard::v},
    {"w", &Keyboard::w},
    {"x", &Keyboard::x},
    {"y", &Keyboard::y},
    {"z", &Keyboard::z},
    {"tilde", &Keyboard::tilde},
};

// The keys before the function keys, as stored: the escape key went in under
// "enter" and the delete key under "del", and saved data keeps those names.
const std::pair<const char*, const char*> namedKeys[] = {
    {"up", "ProxyButton to up-arrow key."},      {"down", "ProxyButton to down-arrow key."},
    {"left", "ProxyButton to left-arrow key."},  {"right", "ProxyButton to right-arrow key."},
    {"control", "ProxyButton to control keys."}, {"shift", "ProxyButton to the shift keys."},
    {"alt", "ProxyButton to the alt keys."},     {"capsLock", "ProxyButton to caps lock."},
    {"space", "ProxyButton to the spacebar."},   {"tab", "ProxyButton to the tab key."},
    {"backspace", "ProxyButton to backspace."},  {"enter", "ProxyButton to enter/return."},
    {"enter", "ProxyButton to the escape key."}, {"home", "ProxyButton to the home key."},
    {"end", "ProxyButton to the end key."},      {"pageUp", "ProxyButton to Page-Up."},
    {"pageDown", "ProxyButton to Page-Down."},   {"insert", "ProxyButton to the insert key."},
    {"del", "ProxyButton to the delete key."},
};

// The table must hold exactly 19 named keys, 15 function keys, 10 digits, 26 letters and the
// tilde, 71 in all, or the build fails, so storedKey's index arithmetic always lands on the
// matching key.
constexpr size_t kNamedKeys = std::size(namedKeys);
constexpr size_t kFunctionKeys = 15;
constexpr size_t kDigitKeys = 10;
constexpr size_t kLetterKeys = 26;
static_assert(std::size(keyRecords) == kNamedKeys + kFunctionKeys + kDigitKeys + kLetterKeys + 1);

// The reflected name and description of key i; the tilde key is not stored.
std::pair<std::string, std::string> storedKey(size_t i) {
    if (i < kNamedKeys)
        return namedKeys[i];
    // Index arithmetic after the named keys: i = 19 becomes 0 here, giving "f1" and "ProxyButton
    // to the F1 function key."
    i -= kNamedKeys;
    if (i < kFunctionKeys) {
        const std::string number = std::to_string(i + 1);
        return {"f" + number, "ProxyButton to the F" + number + " function key."};
    }
    // For example, i = 34 is 15 after the named keys and 0 after the function keys, so it yields
    // the digit "0".
    i -= kFunctionKeys;
    if (i < kDigitKeys) {
        const std::string digit(1, static_cast<char>('0' + i));
        return {digit, "ProxyButton to the '" + digit + "' number key."};
    }
    // Whatever remains is a letter: i = 44 reduces to 0, giving "a" with the description letter
    // 'A'.
    i -= kDigitKeys;
    const std::string letter(1, static_cast<char>('a' + i));
    // The stored description of "l" has lost its letter; it stays as saved.
    const std::string shown = letter == "l" ? "" : std::string(1, static_cast<char>('A' + i));
    return {letter, "ProxyButton to the '" + shown + "' letter key."};
}

using registered::enter;
using registered::member;

// Controls are made by their owners only, never read from a stream.
template <class C> registered::Class<C> controlClass(const char* name, const char* description, TypeID* parent) {
    // Every control class is registered with cannotCreate, so reflection can describe controls but
    // cannot construct them itself.
    registered::Class<C> c(name, description, 1, &registered::Class<C>::cannotCreate);
    c.addParent(parent);
    return c;
}

// Runs once during static initialization, before main; the boolean result is never read.
const bool controlsRegistered = [] {
    auto control = controlClass<Control>("Control", "Some kind of player input.", &Universe::Aspect::typeID);
    control.addMember(member(&Control::name, "name", "The name of this control."));
    enter(control);

    auto button =
        controlClass<Button>("Button", "A control that can be down or up, and pressed or released.", &Control::typeID);
    button.addMember(member(&Button::current, "current", "Whether the button is down this frame."))
        .addMember(
            member(&Button::previous, "previous", "Whether the button was down last frame, for press/release checks."));
    enter(button);

    auto axis = controlClass<Axis>("Axis", "A control that can vary between -1 and 1 in value.", &Control::typeID);
    axis.addMember(member(&Axis::current, "current", "The current position."))
        .addMember(member(&Axis::previous, "previous", "Last frame's position."));
    enter(axis);

    auto typewriter = controlClass<Typewriter>("Typewriter", "A control that allows text input.", &Control::typeID);
    typewriter.addMember(member(&Typewriter::value, "value", "The text entered into the Typewriter this frame."));
    enter(typewriter);

    auto keyboard =
        controlClass<Keyboard>("Keyboard", "A Typewriter with ProxyButtons for some common keys.", &Typewriter::typeID);
    // Stops one short of the end, so the 70 keys before the tilde are registered and the tilde is
    // left out.
    for (size_t i = 0; i + 1 < std::size(keyRecords); ++i) {
        const auto [name, description] = storedKey(i);
        keyboard.addMember(member(keyRecords[i].member, name, description));
    }
    enter(keyboard);

    auto cursor =
        controlClass<Cursor>("Cursor", "A control that indicates a point in graphical space.", &Control::typeID);
    cursor.addMember(member(&Cursor::position, "position", "The position of the Cursor."))
        .addMember(
            member(&Cursor::delta, "delta", "The relative change in the Cursor's position since the last frame."));
    enter(cursor);

    auto mouse =
        controlClass<Mouse>("Mouse", "A Cursor with left, middle, right and wheel up/down buttons.", &Cursor::typeID);
    mouse.addMember(member(&Mouse::left, "left", "A ProxyButton to the Mouse's left button."))
        .addMember(member(&Mouse::right, "right", "A ProxyButton to the Mouse's right button."))
        .addMember(member(&Mouse::middle, "middle", "A ProxyButton to the Mouse's middle button."))
        .addMember(
            member(&Mouse::wheelUp, "wheelUp", "A ProxyButton representing upward movement of the Mouse's wheel."))
        .addMember(member(&Mouse::wheelDown, "wheelDown",
                          "A ProxyButton representing downward movement of the Mouse's wheel."));
    enter(mouse);

    auto gamepad =
        controlClass<Gamepad>("Gamepad", "A doodad consisting of buttons, axes and POV hats.", &Control::typeID);
    gamepad.addMember(member(&Gamepad::buttons, "buttons", "This gamepad's buttons, in order."))
        .addMember(member(&Gamepad::axes, "axes", "This gamepad's axes, in order."))
        .addMember(member(&Gamepad::hats, "hats", "This gamepad's POV hats, represented as sets of four buttons."));
    enter(gamepad);

    // Registered directly without cannotCreate, unlike the control classes, and with no parent.
    registered::Class<ProxyButton> proxy(
        "ProxyButton",
        "A Button which is a reference to another Button.  If the reference is null, ProxyButton acts as a dummy.", 1);
    proxy.addMember(member(&ProxyButton::button, "button", "The Button, if any, to which this is a proxy."));
    enter(proxy);

    return true;
}();

} // namespace

// Each control gets a new entity in its player's universe named after the control, so owner must
// be non-null and already have a universe.
Control::Control(Player* owner, const std::string& controlName)
    : Aspect(owner->universe->createEntity(controlName)), player(owner), name(controlName) {}

// Byte 8 removes one byte from the line, 127 is dropped, and a 10 or 13 returns true at once,
// leaving the remaining bytes of value unapplied in this call. For example, value "ab", 8, 10, "c"
// applied to "x" leaves "xa" and returns true.
bool Typewriter::editLine(std::string& line) const {
    for (const char typed : value) {
        if (typed == 8) {
            if (!line.empty())
                line.pop_back();
        } else if (typed == 10 || typed == 13) {
            return true;
        } else if (typed != 127) {
            line += typed;
        }
    }
    return false;
}

// Unlike editLine, line ends 10 and 13 are appended as text, and zero bytes are dropped along with
// 127.
void Typewriter::edit(std::string& text) const {
    for (const char typed : value) {
        if (typed == 8) {
            if (!text.empty())
                text.pop_back();
        } else if (typed != 127 && typed != 0) {
            text += typed;
        }
    }
}

// Counts one character in this frame's text, for example count(10) for the number of Returns
// typed.
int32_t Typewriter::count(char c) const {
    int32_t found = 0;
    for (const char typed : value)
        found += typed == c;
    return found;
}

// Built once on first call from keyRecords, so it holds all 71 keys, the tilde included, under
// their script names such as "delete" and "escape".
const std::vector<std::pair<std::string, ProxyButton Keyboard::*>>& Keyboard::keys() {
    static const std::vector<std::pair<std::string, ProxyButton Keyboard::*>> all = [] {
        std::vector<std::pair<std::string, ProxyButton Keyboard::*>> list;
        for (const KeyRecord& key : keyRecords)
            list.emplace_back(key.scriptName, key.member);
        return list;
    }();
    return all;
}

void pressHotKeys(const Keyboard& keyboard, const Module* owner) {
    // Collected first: an action may add or drop keys.
    std::vector<std::function<void()>> pressed;
    // Only hot keys registered by this owner are considered.
    for (const HotKey& hotKey : HotKeys::table()) {
        if (hotKey.owner != owner)
            continue;
        bool keyPressed = false;
        bool blocked = false;
        // A hot key whose key or unlessHeld matches no script name in keys() is never triggered or
        // never blocked, respectively.
        for (const auto& [name, member] : Keyboard::keys()) {
            if (name == hotKey.key && (keyboard.*member).get_pressed())
                keyPressed = true;
            // The blocking key counts when held, not only when just pressed; an empty unlessHeld
            // never blocks.
            if (!hotKey.unlessHeld.empty() && name == hotKey.unlessHeld && (keyboard.*member).get_held())
                blocked = true;
        }
        if (keyPressed && !blocked)
            pressed.push_back(hotKey.action);
    }
    // Actions run in table order, and only after the whole table has been scanned.
    for (const std::function<void()>& action : pressed)
        action();
}

// The fallback controls are created eagerly, each on a universe entity of its own, so the
// accessors can return them without checking for null.
Gamepad::Gamepad(Player* owner, const std::string& gamepadName)
    : Control(owner, gamepadName), noButton(new PlayerImp_Dummy::DummyButton(owner, "No Button")),
      noAxis(new PlayerImp_Dummy::DummyAxis(owner, "No Axis")) {}

// The gamepad owns every control it points to and deletes each one; hats hold four Buttons per
// hat, each deleted separately.
Gamepad::~Gamepad() {
    delete noButton;
    delete noAxis;
    for (Button* b : buttons)
        delete b;
    for (Button* b : hats)
        delete b;
    for (Axis* a : axes)
        delete a;
}

Button* Gamepad::button(uint32_t index) const {
    // One-based: with 3 buttons, index 3 reads buttons[2], while 0 or 4 answers noButton.
    return index >= 1 && index <= buttons.size() ? buttons[index - 1] : noButton;
}

Axis* Gamepad::axis(uint32_t index) const {
    return index >= 1 && index <= axes.size() ? axes[index - 1] : noAxis;
}

Button* Gamepad::hatButton(uint32_t index, uint32_t direction) const {
    // The product is taken in 64 bits so that a very large index cannot wrap around and pass the
    // check. With 8 hat buttons, index 2 passes because 8 ≤ 8, and the result is hats[4 +
    // direction]. The public accessors pass only directions 0 to 3.
    if (index < 1 || uint64_t{index} * 4 > hats.size())
        return noButton;
    return hats[(index - 1) * 4 + direction];
}

} // namespace brisk
