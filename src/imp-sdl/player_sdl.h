#pragma once
// The input back-end of the SDL build. Each frame it drains SDL's event
// queue into a small raw state (keys down, mouse buttons and position, the
// text typed, whether the pointer is over the window), turns window events
// into console commands, and reads the joysticks; its key and button
// controls copy that state into the engine's input model. Main thread only:
// events are drained on the thread that made the window.

#include "brisk/player/player.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brisk {

class PlayerImp_SDL;

namespace imp_sdl {

// A key down while any of its scancodes is; a scancode past the key array
// becomes 0, which no key has.
class SDLKey : public Button {
public:
    SDLKey(Player* player, PlayerImp_SDL* backEnd, int32_t scancode)
        : SDLKey(player, backEnd, std::vector<int32_t>{scancode}) {}
    void update() override;

protected:
    SDLKey(Player* player, PlayerImp_SDL* backEnd, std::vector<int32_t> scancodes);

private:
    PlayerImp_SDL* backEnd_;
    std::vector<int32_t> scancodes_;
};

// Either of two keys, such as the two Shift keys.
class SDLDualKey : public SDLKey {
public:
    SDLDualKey(Player* player, PlayerImp_SDL* backEnd, int32_t a, int32_t b)
        : SDLKey(player, backEnd, std::vector<int32_t>{a, b}) {}
};

// Any of four keys.
class SDLQuadKey : public SDLKey {
public:
    SDLQuadKey(Player* player, PlayerImp_SDL* backEnd, int32_t a, int32_t b, int32_t c, int32_t d)
        : SDLKey(player, backEnd, std::vector<int32_t>{a, b, c, d}) {}
};

class SDLMouseButton : public Button {
public:
    SDLMouseButton(Player* player, PlayerImp_SDL* backEnd, uint8_t mask);
    void update() override;

private:
    PlayerImp_SDL* backEnd_;
    uint8_t mask_;
};

// The keyboard and mouse live in the module set's storage, which holds a
// Keyboard and a Mouse and no more: the back-end writes their text and
// pointer itself, before any control updates.
class SDLKeyboard : public Keyboard {
public:
    using Keyboard::Keyboard;
    void update() override {}
};

class SDLMouse : public Mouse {
public:
    using Mouse::Mouse;
    void update() override {}
};

// A joystick; the back-end updates its buttons, hats and axes.
class SDLStick : public Gamepad {
public:
    class JoyBut : public Button {
    public:
        using Button::Button;
        void update() override {}
    };
    class JoyAx : public Axis {
    public:
        using Axis::Axis;
        void update() override {}
    };

    SDLStick(Player* player, const std::string& name, SDL_Joystick* handle);
    void update() override {}

    // Null when it could not be opened: it then reads as released and
    // centred.
    SDL_Joystick* handle;
};

} // namespace imp_sdl

class PlayerImp_SDL : public PlayerImp {
public:
    explicit PlayerImp_SDL(Player* player);
    ~PlayerImp_SDL() override;

    void update() override;
    Mouse* mouse() override { return mouse_; }
    Keyboard* keyboard() override { return keyboard_; }
    uint32_t gamepadCount() override { return static_cast<uint32_t>(sticks_.size()); }
    Gamepad* gamepad(uint32_t index) override { return sticks_[index]; }

    // Closes what is open, then opens and lists every joystick there is.
    void openSticks();
    void closeSticks();
    bool pointerInside() const { return pointerInside_; }

    bool keyDown(int32_t scancode) const;
    uint8_t mouseButtons() const { return mouseButtons_; }

private:
    void handle(const SDL_Event& event);
    void setKey(const SDL_Keysym& key, uint8_t state);
    void updateSticks();

    imp_sdl::SDLKeyboard* keyboard_ = nullptr;
    imp_sdl::SDLMouse* mouse_ = nullptr;
    bool inModuleStorage_ = false;
    std::vector<Button*> buttons_;
    std::vector<Point> motionPath_;
    std::array<uint8_t, 512> keyStates_{};
    uint8_t mouseButtons_ = 0;
    Point pointer_;
    bool pointerInside_ = false;
    std::vector<imp_sdl::SDLStick*> sticks_;
    std::string text_;
};

} // namespace brisk
