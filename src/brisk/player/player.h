#pragma once
// The player module and its keyboard and mouse. Until the input back-end
// lands, every key and mouse button is an unbound proxy: never held, never
// pressed.

#include "brisk/program/module.h"

#include <cstdint>

namespace brisk {

// An input device as far as the GUI's input level reaches it: whether input
// is open to the code running now, this frame [0] and last frame [1].
struct Control {
    uint8_t mask[2] = {1, 1};
};

// A key or button of a control: its state this frame and last frame.
struct Button {
    explicit Button(Control& owner) : control(owner) {}

    Control& control;
    uint8_t current = 0;
    uint8_t previous = 0;
};

// A reference to a Button, read through its control's masks; without a
// Button it reads as up.
class ProxyButton {
public:
    ProxyButton() = default;
    explicit ProxyButton(Button* target) : button(target) {}

    // Down this frame and up last frame, each as the masks allow.
    bool get_pressed() const;
    bool get_held() const;

    Button* button = nullptr;
};

struct Keyboard {
    ProxyButton f4, f8, f9, f10, f11, f12;
    ProxyButton alt, tilde, shift, control;
    ProxyButton enter, escape, home, end, del;
    ProxyButton up, down, pageUp, pageDown;
    ProxyButton e, q, s, t, space;
};

struct Mouse {
    ProxyButton left;
};

class Player : public Module {
public:
    // Constructs the keyboard and mouse in the storage the module set reserved.
    Player(const ModuleSet& modules, bool useDummy);
    // Ends the keyboard and mouse; their storage stays the module set's.
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void update() override;
    void handle(Command& command) override;
};

} // namespace brisk
