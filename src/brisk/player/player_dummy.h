#pragma once
// The input back-end without devices, for runs without a window and for
// tests: every control keeps its constructed state forever.

#include "brisk/player/player.h"

namespace brisk {

class PlayerImp_Dummy : public PlayerImp {
public:
    class DummyButton : public Button {
    public:
        using Button::Button;
        void update() override {}
    };

    class DummyAxis : public Axis {
    public:
        using Axis::Axis;
        void update() override {}
    };

    class DummyGamepad : public Gamepad {
    public:
        using Gamepad::Gamepad;
        void update() override {}
    };

    class DummyMouse : public Mouse {
    public:
        using Mouse::Mouse;
        void update() override {}
    };

    class DummyKeyboard : public Keyboard {
    public:
        using Keyboard::Keyboard;
        void update() override {}
    };

    // The keyboard and mouse go into the module set's storage; a module set
    // without storage gets them on the heap, and the player's own copy of the
    // module set points at them.
    explicit PlayerImp_Dummy(Player* owner);
    ~PlayerImp_Dummy() override;

    void update() override {}
    Mouse* mouse() override { return mouse_; }
    Keyboard* keyboard() override { return keyboard_; }
    uint32_t gamepadCount() override { return 0; }
    Gamepad* gamepad(uint32_t) override { return &gamepad_; }

private:
    DummyMouse* mouse_;
    DummyKeyboard* keyboard_;
    bool inModuleStorage_;
    DummyGamepad gamepad_;
};

} // namespace brisk
