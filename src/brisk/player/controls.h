#pragma once
// The input model: every control is a universe aspect on an entity of its
// own, so the player refreshes them all in one walk of the Control domain.
// Buttons and axes keep this frame's and last frame's value, from which
// readers derive presses and releases without events. Keyboards and mice hold
// ProxyButtons, read through the player's input gate, so the console and a
// focused widget take keys from the game without anyone polling a focus flag.
// Main thread only.

#include "brisk/geometry/2d.h"
#include "brisk/universe/universe.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brisk {

class Module;
class Player;

class Control : public Universe::Aspect {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // On a new entity of the player's universe that carries the name.
    Control(Player* player, const std::string& name);

    // Refreshes the control from the platform's state, once per frame.
    virtual void update() = 0;

    Player* player;
    std::string name;
};

class Button : public Control {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Button(Player* player, const std::string& name) : Control(player, name) {}

    bool current = false;
    bool previous = false;
};

class Axis : public Control {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Axis(Player* player, const std::string& name) : Control(player, name) {}

    float current = 0;
    float previous = 0;
};

// A reference to a Button seen through a two-byte gate: [0] applies to this
// frame, [1] to last frame. Without a Button it reads as up.
class ProxyButton : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // Two open bytes; the mask of every ProxyButton built without one.
    static const bool defaultMask[2];

    ProxyButton() = default;
    ProxyButton(Button* button, const bool* mask) : button(button), mask(mask ? mask : defaultMask) {}

    // The mask does not take part: two gates onto one Button are one key.
    bool operator==(const ProxyButton& other) const { return button == other.button; }

    bool isNull() const { return button == nullptr; }
    bool get_held() const { return heldNow(); }
    bool get_pressed() const { return heldNow() && !heldBefore(); }
    bool get_released() const { return heldBefore() && !heldNow(); }
    bool get_mask() const { return heldNow(); }

    Button* button = nullptr;
    const bool* mask = defaultMask;

private:
    bool heldNow() const { return button && mask && mask[0] && button->current; }
    bool heldBefore() const { return button && mask && mask[1] && button->previous; }
};

// Text typed since the last frame: UTF-8, with 8 for each Backspace, 127 for
// each Delete and 10 for each Return. Not gated: every reader sees it.
class Typewriter : public Control {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Typewriter(Player* player, const std::string& name) : Control(player, name) {}

    // Applies the typed text to a one-line edit; true when Return ends it.
    // (A frame's text ends at its Return: what follows comes in the next.)
    bool editLine(std::string& line) const;
    // Applies the typed text to multi-line text, line ends included.
    void edit(std::string& text) const;
    int32_t count(char c) const;

    std::string value;
};

class Keyboard : public Typewriter {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Keyboard(Player* player, const std::string& name) : Typewriter(player, name) {}

    // Every key with its script name, in declaration order.
    static const std::vector<std::pair<std::string, ProxyButton Keyboard::*>>& keys();

    ProxyButton up, down, left, right;
    ProxyButton control, shift, alt, capsLock;
    ProxyButton space, tab, backspace, enter, escape;
    ProxyButton home, end, pageUp, pageDown, insert, del;
    ProxyButton f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15;
    ProxyButton _0, _1, _2, _3, _4, _5, _6, _7, _8, _9;
    ProxyButton a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z;
    ProxyButton tilde;
};

// Runs the action of each of the owner's hot keys whose key was just pressed
// on this keyboard while its blocking key is not held, in the table's order.
void pressHotKeys(const Keyboard& keyboard, const Module* owner);

// A point in the graphics viewport's space.
class Cursor : public Control {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Cursor(Player* player, const std::string& name) : Control(player, name) {}

    Point get_pos() const { return position; }
    Point get_delta() const { return delta; }

    Point position;
    // Movement since last frame.
    Point delta;
    // The positions passed through during the frame, in order.
    std::vector<Point> sweep;
};

class Mouse : public Cursor {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Mouse(Player* player, const std::string& name) : Cursor(player, name) {}

    ProxyButton left, right, middle, wheelUp, wheelDown;
};

// Owns its buttons, hats and axes. Accessors count from 1; an index out of
// range, 0 included, answers the gamepad's own "No Button" or "No Axis", so
// no reader ever gets null. Not gated.
class Gamepad : public Control {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Gamepad(Player* player, const std::string& name);
    ~Gamepad() override;

    uint32_t buttonCount() const { return static_cast<uint32_t>(buttons.size()); }
    Button* button(uint32_t index) const;
    uint32_t hatCount() const { return static_cast<uint32_t>(hats.size() / 4); }
    Button* hatUp(uint32_t index) const { return hatButton(index, 0); }
    Button* hatDown(uint32_t index) const { return hatButton(index, 1); }
    Button* hatLeft(uint32_t index) const { return hatButton(index, 2); }
    Button* hatRight(uint32_t index) const { return hatButton(index, 3); }
    uint32_t axisCount() const { return static_cast<uint32_t>(axes.size()); }
    Axis* axis(uint32_t index) const;

    std::vector<Button*> buttons;
    // Four per POV hat: up, down, left, right.
    std::vector<Button*> hats;
    std::vector<Axis*> axes;
    Button* noButton;
    Axis* noAxis;

private:
    Button* hatButton(uint32_t index, uint32_t direction) const;
};

} // namespace brisk
