#pragma once
// The input back-end of the SDL build. Each frame it drains SDL's event
// queue into a small raw state (keys down, mouse buttons and position, the
// text typed, whether the pointer is over the window), turns window events
// into console commands, and reads the joysticks; its key and button
// controls copy that state into the engine's input model. Main thread only:
// events are drained on the thread that made the window.
//
// A frame takes the events in the order they came, and ends early, leaving
// the rest to the next frame, where it could not show them as they came: a
// key or button that goes down and up between two frames (a quick stroke, a
// touchpad's tap, xdotool) reads as held in one frame and released in the
// next, and a modifier, such as Shift, never reads as held for a key struck
// after it was let go.

#include "brisk/player/player.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace brisk {

class PlayerImp_SDL;

namespace imp_sdl {

// A row of keys or buttons, fed with their downs and ups in order and read
// once a frame. Within a frame each may go down and up once (a tap, held
// for this frame); a further change has to wait for the next frame.
class Switches {
public:
    explicit Switches(size_t count) : level_(count, false), change_(count, None) {}

    size_t size() const { return level_.size(); }
    // Whether the change can be shown in the frame being gathered.
    bool fits(size_t i, bool down) const {
        if (down == level_[i])
            return true;
        return change_[i] == None || (change_[i] == WentDown && !down);
    }
    // True when the switch changed.
    bool set(size_t i, bool down) {
        if (down == level_[i])
            return false;
        level_[i] = down;
        change_[i] = change_[i] == WentDown ? Tapped : down ? WentDown : WentUp;
        return true;
    }
    bool level(size_t i) const { return level_[i]; }
    bool changed(size_t i) const { return change_[i] != None; }
    // As the frame shows it: a tap is held for its frame.
    bool held(size_t i) const { return level_[i] || change_[i] == Tapped; }
    // A tap is let go in the frame after its own, as a change of that frame.
    void newFrame() {
        for (Change& change : change_)
            change = change == Tapped ? WentUp : None;
    }

private:
    enum Change : uint8_t { None, WentDown, WentUp, Tapped };
    std::vector<bool> level_;
    std::vector<Change> change_;
};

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
    SDL_JoystickID id = -1;
    // As `buttons` and `hats`: four for each hat.
    Switches buttonSwitches{0};
    Switches hatSwitches{0};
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

    // As this frame shows them.
    bool keyDown(int32_t scancode) const;
    uint8_t mouseButtons() const;

private:
    // Whether the event can be shown in the frame being gathered; when not,
    // the frame ends before it.
    bool fits(const SDL_Event& event);
    void handle(const SDL_Event& event);
    // The change the event makes to a key or button: its row and place, or
    // no row.
    struct Change {
        imp_sdl::Switches* row = nullptr;
        size_t index = 0;
        bool down = false;
    };
    Change changeOf(const SDL_Event& event);
    imp_sdl::SDLStick* stick(SDL_JoystickID id) const;
    void setHat(imp_sdl::SDLStick& stick, size_t hat, uint8_t bits);
    void updateSticks();

    imp_sdl::SDLKeyboard* keyboard_ = nullptr;
    imp_sdl::SDLMouse* mouse_ = nullptr;
    bool inModuleStorage_ = false;
    std::vector<Button*> buttons_;
    std::vector<Point> motionPath_;
    imp_sdl::Switches keys_{512};
    imp_sdl::Switches mouseButtons_{8};
    // The event a frame ended before, first in the next.
    SDL_Event heldOver_{};
    bool holdingOver_ = false;
    // Whether a key or button other than the modifiers (Shift, Ctrl, Alt,
    // the system key) changed in this frame, and whether a modifier went
    // down and up in it, which the frame shows held.
    bool othersChanged_ = false;
    bool modifierTapped_ = false;
    // A key other than a modifier went down in this frame.
    bool keyStruck_ = false;
    // The mouse buttons held while the pointer moved in this frame.
    uint8_t draggedButtons_ = 0;
    Point pointer_;
    bool pointerInside_ = false;
    std::vector<imp_sdl::SDLStick*> sticks_;
    std::string text_;
};

} // namespace brisk
