#pragma once
// An input back-end that a test drives: the keys and mouse buttons it binds
// are buttons the test holds down or lets go, the text it types arrives at
// the next player update, and so do pointer positions. Built like a platform
// back-end, in the module set's keyboard and mouse storage, so the module set
// must reserve it.
//
//   TestBackEnd* input = nullptr;
//   Player player(modules, TestBackEnd::factory(input));
//   input->key(&Keyboard::f6).down = true;
//   player.update(); // f6 is pressed now

#include "brisk/player/player.h"
#include "brisk/universe/universe.h"

#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace testing_support {

// A universe and reserved keyboard and mouse storage, as the program's module
// set has them. Whatever is built on it goes first.
class InputModules {
public:
    InputModules() {
        modules.keyboard = static_cast<brisk::Keyboard*>(::operator new(sizeof(brisk::Keyboard)));
        modules.mouse = static_cast<brisk::Mouse*>(::operator new(sizeof(brisk::Mouse)));
        universe_ = std::make_unique<brisk::Universe>(modules);
        modules.universe = universe_.get();
    }
    ~InputModules() {
        universe_.reset();
        ::operator delete(modules.mouse);
        ::operator delete(modules.keyboard);
    }
    InputModules(const InputModules&) = delete;
    InputModules& operator=(const InputModules&) = delete;

    brisk::ModuleSet modules;

private:
    std::unique_ptr<brisk::Universe> universe_;
};

// Its next state is whatever the test set; the player's update moves it in.
class DrivenButton : public brisk::Button {
public:
    using Button::Button;
    void update() override {
        previous = current;
        current = down;
    }
    bool down = false;
};

class DrivenAxis : public brisk::Axis {
public:
    using Axis::Axis;
    void update() override {
        previous = current;
        current = next;
    }
    float next = 0;
};

class TestBackEnd : public brisk::PlayerImp {
public:
    // Subclasses built in the module set's storage carry no fields; the
    // back-end writes their state from its own update.
    class TestKeyboard : public brisk::Keyboard {
    public:
        using Keyboard::Keyboard;
        void update() override {}
    };

    class TestMouse : public brisk::Mouse {
    public:
        using Mouse::Mouse;
        void update() override {}
    };

    class TestGamepad : public brisk::Gamepad {
    public:
        using Gamepad::Gamepad;
        void update() override {}
    };

    static brisk::Player::BackEndFactory factory(TestBackEnd*& made) {
        return [&made](brisk::Player* player) -> brisk::PlayerImp* { return made = new TestBackEnd(player); };
    }

    explicit TestBackEnd(brisk::Player* owner)
        : PlayerImp(owner), keyboard_(::new (static_cast<void*>(owner->keyboard)) TestKeyboard(owner, "Test Keyboard")),
          mouse_(::new (static_cast<void*>(owner->mouse)) TestMouse(owner, "Test Mouse")) {}

    ~TestBackEnd() override {
        for (brisk::Gamepad* pad : gamepads)
            delete pad;
        for (const auto& [member, button] : keys_)
            delete button;
        for (const auto& [member, button] : mouseButtons_)
            delete button;
        keyboard_->~TestKeyboard();
        mouse_->~TestMouse();
    }

    // The button behind a key, bound through the player's gate the first time.
    DrivenButton& key(brisk::ProxyButton brisk::Keyboard::*member) { return bind(keys_, *keyboard_, member); }
    DrivenButton& mouseButton(brisk::ProxyButton brisk::Mouse::*member) { return bind(mouseButtons_, *mouse_, member); }

    // A gamepad with the given number of buttons, hat entries and axes.
    TestGamepad* addGamepad(size_t buttonCount, size_t hatEntries, size_t axisCount) {
        auto* pad = new TestGamepad(player, "Test Gamepad");
        for (size_t i = 0; i < buttonCount; ++i)
            pad->buttons.push_back(new DrivenButton(player, "Test Gamepad Button"));
        for (size_t i = 0; i < hatEntries; ++i)
            pad->hats.push_back(new DrivenButton(player, "Test Gamepad Hat"));
        for (size_t i = 0; i < axisCount; ++i)
            pad->axes.push_back(new DrivenAxis(player, "Test Gamepad Axis"));
        gamepads.push_back(pad);
        return pad;
    }

    void update() override {
        keyboard_->value = typed;
        typed.clear();
        mouse_->delta = pointer - mouse_->position;
        mouse_->position = pointer;
        mouse_->sweep = {pointer};
    }
    brisk::Mouse* mouse() override { return mouse_; }
    brisk::Keyboard* keyboard() override { return keyboard_; }
    uint32_t gamepadCount() override { return static_cast<uint32_t>(gamepads.size()); }
    brisk::Gamepad* gamepad(uint32_t index) override { return gamepads[index]; }

    // Typed since the last update; the keyboard's text at the next.
    std::string typed;
    // Where the pointer is; the mouse's position at the next update.
    brisk::Point pointer;
    std::vector<brisk::Gamepad*> gamepads;

private:
    template <class Device>
    DrivenButton& bind(std::vector<std::pair<brisk::ProxyButton Device::*, DrivenButton*>>& bound,
                       std::type_identity_t<Device>& device, brisk::ProxyButton Device::*member) {
        for (const auto& [boundMember, button] : bound) {
            if (boundMember == member)
                return *button;
        }
        auto* button = new DrivenButton(player, "Test Button");
        device.*member = brisk::ProxyButton(button, player->inputMask);
        bound.emplace_back(member, button);
        return *button;
    }

    TestKeyboard* keyboard_;
    TestMouse* mouse_;
    std::vector<std::pair<brisk::ProxyButton brisk::Keyboard::*, DrivenButton*>> keys_;
    std::vector<std::pair<brisk::ProxyButton brisk::Mouse::*, DrivenButton*>> mouseButtons_;
};

} // namespace testing_support
