/*
 * Turns SDL input into the player's keyboard, mouse and gamepad state. The constructor builds the
 * keyboard and mouse (in the player's own storage when it has some, else on the heap) and one
 * Button per key row and mouse button, each wrapped in a ProxyButton on the player's input mask.
 * Each update drains SDL's event queue into the switch rows keys_, mouseButtons_ and each stick's
 * switches, stopping at the first event that does not fit the frame and holding it over as the
 * next frame's first. The Buttons then read those rows through keyDown and mouseButtons, and
 * updateSticks copies the stick switches and axes into the gamepads.
 */
#include "imp-sdl/player_sdl.h"

#include "brisk/console/console.h"

#include <cstring>
#include <iostream>
#include <new>

namespace brisk {

namespace imp_sdl {

namespace {

// One keyboard member and the scancodes that drive it; the member shows held while any of them is
// down.
struct KeyRow {
    ProxyButton Keyboard::*key;
    std::vector<int32_t> scancodes;
};

// In the order of the keyboard's members. Control is either Ctrl key or
// either system key; only the main Return key is enter; digits are the
// main row's, not the keypad's.
std::vector<KeyRow> keyTable() {
    std::vector<KeyRow> rows = {
        {&Keyboard::up, {SDL_SCANCODE_UP}},
        {&Keyboard::down, {SDL_SCANCODE_DOWN}},
        {&Keyboard::left, {SDL_SCANCODE_LEFT}},
        {&Keyboard::right, {SDL_SCANCODE_RIGHT}},
        {&Keyboard::control, {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI}},
        {&Keyboard::shift, {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT}},
        {&Keyboard::alt, {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT}},
        {&Keyboard::capsLock, {SDL_SCANCODE_CAPSLOCK}},
        {&Keyboard::space, {SDL_SCANCODE_SPACE}},
        {&Keyboard::tab, {SDL_SCANCODE_TAB}},
        {&Keyboard::backspace, {SDL_SCANCODE_BACKSPACE}},
        {&Keyboard::enter, {SDL_SCANCODE_RETURN}},
        {&Keyboard::escape, {SDL_SCANCODE_ESCAPE}},
        {&Keyboard::home, {SDL_SCANCODE_HOME}},
        {&Keyboard::end, {SDL_SCANCODE_END}},
        {&Keyboard::pageUp, {SDL_SCANCODE_PAGEUP}},
        {&Keyboard::pageDown, {SDL_SCANCODE_PAGEDOWN}},
        {&Keyboard::insert, {SDL_SCANCODE_INSERT}},
        {&Keyboard::del, {SDL_SCANCODE_DELETE}},
    };
    // The function keys are split in two runs: F1 to F12 count up from SDL_SCANCODE_F1, and F13 to
    // F15 from SDL_SCANCODE_F13.
    ProxyButton Keyboard::*const functionKeys[] = {&Keyboard::f1,  &Keyboard::f2,  &Keyboard::f3,  &Keyboard::f4,
                                                   &Keyboard::f5,  &Keyboard::f6,  &Keyboard::f7,  &Keyboard::f8,
                                                   &Keyboard::f9,  &Keyboard::f10, &Keyboard::f11, &Keyboard::f12,
                                                   &Keyboard::f13, &Keyboard::f14, &Keyboard::f15};
    // For example i = 13 gives SDL_SCANCODE_F13 + 1, the F14 key.
    for (int32_t i = 0; i < 15; ++i)
        rows.push_back({functionKeys[i], {i < 12 ? SDL_SCANCODE_F1 + i : SDL_SCANCODE_F13 + (i - 12)}});
    ProxyButton Keyboard::*const digits[] = {&Keyboard::_0, &Keyboard::_1, &Keyboard::_2, &Keyboard::_3, &Keyboard::_4,
                                             &Keyboard::_5, &Keyboard::_6, &Keyboard::_7, &Keyboard::_8, &Keyboard::_9};
    // SDL orders the main row 1 to 9 and then 0, so 0 is taken on its own and i = 5 becomes
    // SDL_SCANCODE_1 + 4, the 5 key.
    for (int32_t i = 0; i < 10; ++i)
        rows.push_back({digits[i], {i == 0 ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + (i - 1)}});
    ProxyButton Keyboard::*const letters[] = {
        &Keyboard::a, &Keyboard::b, &Keyboard::c, &Keyboard::d, &Keyboard::e, &Keyboard::f, &Keyboard::g,
        &Keyboard::h, &Keyboard::i, &Keyboard::j, &Keyboard::k, &Keyboard::l, &Keyboard::m, &Keyboard::n,
        &Keyboard::o, &Keyboard::p, &Keyboard::q, &Keyboard::r, &Keyboard::s, &Keyboard::t, &Keyboard::u,
        &Keyboard::v, &Keyboard::w, &Keyboard::x, &Keyboard::y, &Keyboard::z};
    // SDL's letter scancodes run A to Z without gaps, so letter i is SDL_SCANCODE_A + i.
    for (int32_t i = 0; i < 26; ++i)
        rows.push_back({letters[i], {SDL_SCANCODE_A + i}});
    rows.push_back({&Keyboard::tilde, {SDL_SCANCODE_GRAVE}});
    return rows;
}

// One scancode gives the plain name, two the dual one; any other count, 0 and 3 included, gets the
// four-key name.
const char* keyName(size_t scancodes) {
    return scancodes == 1 ? "SDL-KeyButton" : scancodes == 2 ? "SDL-2KeyButton" : "SDL-4KeyButton";
}

} // namespace

SDLKey::SDLKey(Player* player, PlayerImp_SDL* backEnd, std::vector<int32_t> scancodes)
    : Button(player, keyName(scancodes.size())), backEnd_(backEnd), scancodes_(std::move(scancodes)) {
    // Scancodes outside 0 to 511 are replaced by 0, which keyDown reads as the row's first switch,
    // rather than being kept out of range.
    for (int32_t& scancode : scancodes_) {
        if (scancode < 0 || scancode > 511)
            scancode = 0;
    }
}

// The previous frame's reading moves to previous before current is rebuilt as the OR of all the
// key's scancodes.
void SDLKey::update() {
    previous = current;
    current = false;
    for (const int32_t scancode : scancodes_)
        current = current || backEnd_->keyDown(scancode);
}

SDLMouseButton::SDLMouseButton(Player* player, PlayerImp_SDL* backEnd, uint8_t mask)
    : Button(player, "BW-SDL-MouseButton"), backEnd_(backEnd), mask_(mask) {}

// The mask is one bit of mouseButtons(), where bit b stands for SDL button b + 1.
void SDLMouseButton::update() {
    previous = current;
    current = (backEnd_->mouseButtons() & mask_) != 0;
}

SDLStick::SDLStick(Player* player, const std::string& name, SDL_Joystick* handle)
    : Gamepad(player, name), handle(handle) {}

} // namespace imp_sdl

using imp_sdl::SDLKeyboard;
using imp_sdl::SDLMouse;
using imp_sdl::SDLStick;

// The module set reserves exactly a Keyboard and a Mouse.
static_assert(sizeof(SDLKeyboard) == sizeof(Keyboard));
// The constructor builds these classes in place in the player's keyboard and mouse storage, so
// they must be no larger than the base types.
static_assert(sizeof(SDLMouse) == sizeof(Mouse));

PlayerImp* PlayerImp::create(Player* player) {
    return new PlayerImp_SDL(player);
}

// inModuleStorage_ is true only when the player already holds both a keyboard and a mouse; the
// destructor relies on it to know whether to delete or merely destroy them.
PlayerImp_SDL::PlayerImp_SDL(Player* owner) : PlayerImp(owner), inModuleStorage_(owner->mouse && owner->keyboard) {
    // SDL drops a click that comes within a few milliseconds of the window
    // taking the focus, as it reads them: behind a slow frame that is any
    // click queued together with the focus the window takes when it opens,
    // or when it is given the keyboard. Every click counts.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The joystick subsystem is started before openSticks, which asks it how many sticks there
    // are.
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    openSticks();
    SDL_StartTextInput();

    // Placement new reuses the player's storage; the else branch owns the heap objects and points
    // the player at them until the destructor clears the pointers.
    if (inModuleStorage_) {
        keyboard_ = ::new (static_cast<void*>(owner->keyboard)) SDLKeyboard(owner, "BW-SDL-Keyboard");
        mouse_ = ::new (static_cast<void*>(owner->mouse)) SDLMouse(owner, "BW-SDL-Mouse");
    } else {
        keyboard_ = new SDLKeyboard(owner, "BW-SDL-Keyboard");
        mouse_ = new SDLMouse(owner, "BW-SDL-Mouse");
        owner->keyboard = keyboard_;
        owner->mouse = mouse_;
    }

    // Each row's scancode count picks the button type: four for Control, two for Shift and Alt,
    // one for the rest.
    for (const auto& [key, scancodes] : imp_sdl::keyTable()) {
        Button* button = nullptr;
        if (scancodes.size() == 4)
            button = new imp_sdl::SDLQuadKey(owner, this, scancodes[0], scancodes[1], scancodes[2], scancodes[3]);
        else if (scancodes.size() == 2)
            button = new imp_sdl::SDLDualKey(owner, this, scancodes[0], scancodes[1]);
        else
            button = new imp_sdl::SDLKey(owner, this, scancodes[0]);
        buttons_.push_back(button);
        keyboard_->*key = ProxyButton(button, owner->inputMask);
    }

    // SDL numbers the buttons left 1, middle 2, right 3.
    const std::pair<ProxyButton Mouse::*, uint8_t> mouseButtons[] = {
        {&Mouse::left, 1}, {&Mouse::right, 4}, {&Mouse::middle, 2}};
    // The masks follow mouseButtons(): left (SDL 1) is bit 0 = 1, middle (SDL 2) is bit 1 = 2,
    // right (SDL 3) is bit 2 = 4.
    for (const auto& [member, mask] : mouseButtons) {
        Button* button = new imp_sdl::SDLMouseButton(owner, this, mask);
        buttons_.push_back(button);
        mouse_->*member = ProxyButton(button, owner->inputMask);
    }
}

// The sticks close before the joystick subsystem quits, and the buttons are deleted before the
// keyboard and mouse that hold proxies to them.
PlayerImp_SDL::~PlayerImp_SDL() {
    closeSticks();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    for (Button* button : buttons_)
        delete button;
    // Objects in the player's storage are only destroyed, since the memory is not ours; heap ones
    // are deleted and the player's pointers cleared.
    if (inModuleStorage_) {
        keyboard_->~SDLKeyboard();
        mouse_->~SDLMouse();
    } else {
        delete keyboard_;
        delete mouse_;
        player->keyboard = nullptr;
        player->mouse = nullptr;
    }
}

void PlayerImp_SDL::openSticks() {
    // Closing first lets openSticks run again without leaking or doubling the sticks.
    closeSticks();
    const int count = static_cast<int16_t>(SDL_NumJoysticks());
    std::cout << "Sticks:" << std::endl;
    for (int i = 0; i < count; ++i) {
        SDL_Joystick* handle = SDL_JoystickOpen(i);
        const char* name = SDL_JoystickNameForIndex(i);
        // A stick whose open failed is still listed, with no buttons, axes or hats; stick() skips
        // it and updateSticks keeps it at rest.
        auto* stick = new SDLStick(player, name ? name : "", handle);
        if (handle) {
            for (int b = 0; b < SDL_JoystickNumButtons(handle); ++b)
                stick->buttons.push_back(new SDLStick::JoyBut(player, "joybut"));
            for (int a = 0; a < SDL_JoystickNumAxes(handle); ++a)
                stick->axes.push_back(new SDLStick::JoyAx(player, "joyax"));
            // Each hat becomes four buttons in kHatDirections order, so hat h's directions are
            // hats[4h] to hats[4h + 3], and its switches use the same indices.
            for (int h = 0; h < SDL_JoystickNumHats(handle); ++h) {
                for (const char* direction : {"joyhatup", "joyhatdown", "joyhatleft", "joyhatright"})
                    stick->hats.push_back(new SDLStick::JoyBut(player, direction));
            }
        }
        // The switch rows are sized to match the buttons just made, which fits and setHat check
        // against.
        if (handle) {
            stick->id = SDL_JoystickInstanceID(handle);
            stick->buttonSwitches = imp_sdl::Switches(stick->buttons.size());
            stick->hatSwitches = imp_sdl::Switches(stick->hats.size());
        }
        std::cout << "  #" << i << ": " << stick->name << std::endl;
        sticks_.push_back(stick);
    }
}

// Handles are closed only where the open succeeded.
void PlayerImp_SDL::closeSticks() {
    for (SDLStick* stick : sticks_) {
        if (stick->handle)
            SDL_JoystickClose(stick->handle);
        delete stick;
    }
    sticks_.clear();
}

namespace {

// SDL puts the eight modifier scancodes together, left and right Ctrl, Shift, Alt and GUI, from
// LCTRL to RGUI.
bool isModifier(uint32_t scancode) {
    return scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI;
}

// A scancode past SDL's own is no value of its enumeration: read it as the
// number it is.
uint32_t scancodeOf(const SDL_Keysym& key) {
    // memcpy takes the raw bits of the enumeration, so a scancode beyond SDL's list is kept as its
    // plain number and then dropped by the bounds checks.
    uint32_t scancode = 0;
    static_assert(sizeof scancode == sizeof key.scancode);
    std::memcpy(&scancode, &key.scancode, sizeof scancode);
    return scancode;
}

// The order matches the four buttons openSticks makes per hat: up, down, left, right.
constexpr uint8_t kHatDirections[] = {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT};

} // namespace

// A negative or too large scancode reads as up rather than indexing past the row.
bool PlayerImp_SDL::keyDown(int32_t scancode) const {
    return scancode >= 0 && static_cast<size_t>(scancode) < keys_.size() && keys_.held(static_cast<size_t>(scancode));
}

// Gathers the row into a mask whose bit b is button index b, the form SDLMouseButton tests.
uint8_t PlayerImp_SDL::mouseButtons() const {
    uint8_t bits = 0;
    for (size_t b = 0; b < mouseButtons_.size(); ++b) {
        if (mouseButtons_.held(b))
            bits |= static_cast<uint8_t>(1u << b);
    }
    return bits;
}

// Per-frame state is reset first: the motion path, the text and the flags that fits checks are
// about this frame's events only.
void PlayerImp_SDL::update() {
    motionPath_.clear();
    text_.clear();
    keys_.newFrame();
    mouseButtons_.newFrame();
    for (SDLStick* stick : sticks_) {
        stick->buttonSwitches.newFrame();
        stick->hatSwitches.newFrame();
    }
    othersChanged_ = false;
    modifierTapped_ = false;
    keyStruck_ = false;
    draggedButtons_ = 0;

    SDL_Event event;
    // An event held over from the last frame is handled first, so events are never reordered.
    bool got = holdingOver_;
    if (holdingOver_)
        event = heldOver_;
    holdingOver_ = false;
    if (!got)
        got = SDL_PollEvent(&event) != 0;
    while (got) {
        // The first event that does not fit ends this frame's draining and waits, untouched, as
        // the next frame's first.
        if (!fits(event)) {
            heldOver_ = event;
            holdingOver_ = true;
            break;
        }
        handle(event);
        got = SDL_PollEvent(&event) != 0;
    }

    // Stick state is read after the events, so a polled reading is as fresh as the frame.
    SDL_JoystickUpdate();
    updateSticks();

    keyboard_->value = text_;
    // The delta is taken before position is overwritten: from (10, 10) to a pointer at (13, 7)
    // gives (3, -3).
    mouse_->delta = pointer_ - mouse_->position;
    mouse_->position = pointer_;
    mouse_->sweep = motionPath_;
}

// Maps an event to the switch it moves: the row, the index and whether it goes down; events that
// move none, or are out of range, give an empty change with no row.
PlayerImp_SDL::Change PlayerImp_SDL::changeOf(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const uint32_t scancode = scancodeOf(event.key.keysym);
        if (scancode < keys_.size())
            return {&keys_, scancode, event.type == SDL_KEYDOWN};
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL numbers buttons from 1, so button 3 (right) becomes index 2.
        if (event.button.button >= 1 && event.button.button <= mouseButtons_.size())
            return {&mouseButtons_, event.button.button - 1u, event.type == SDL_MOUSEBUTTONDOWN};
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (SDLStick* pad = stick(event.jbutton.which)) {
            if (event.jbutton.button < pad->buttonSwitches.size())
                return {&pad->buttonSwitches, event.jbutton.button, event.type == SDL_JOYBUTTONDOWN};
        }
        break;
    default:
        break;
    }
    return {};
}

// Decides whether the event may be handled in this frame or must wait for the next, so that each
// frame shows one coherent set of presses.
bool PlayerImp_SDL::fits(const SDL_Event& event) {
    // A line ends its frame's text: what is typed after a Return (after a
    // held Return's repeat too) is read in the next frame, not dropped with
    // the rest of an ended line.
    if ((event.type == SDL_TEXTINPUT || event.type == SDL_KEYDOWN) && text_.find('\n') != std::string::npos)
        return false;
    if (event.type == SDL_MOUSEMOTION) {
        // A press is seen where it was made; the pointer moves on in the
        // next frame.
        for (size_t b = 0; b < mouseButtons_.size(); ++b) {
            if (mouseButtons_.changed(b))
                return false;
        }
        return true;
    }
    if (event.type == SDL_JOYHATMOTION) {
        const SDLStick* pad = stick(event.jhat.which);
        // Hat h's four directions begin at index 4h; a hat past the switches fits, and setHat
        // later ignores it.
        const size_t first = size_t{event.jhat.hat} * 4;
        if (!pad || first + 3 >= pad->hatSwitches.size())
            return true;
        bool changes = false;
        for (size_t d = 0; d < 4; ++d) {
            const bool down = (event.jhat.value & kHatDirections[d]) != 0;
            if (!pad->hatSwitches.fits(first + d, down))
                return false;
            changes = changes || pad->hatSwitches.level(first + d) != down;
        }
        // A hat that changes some direction waits once a modifier was tapped, like any other
        // change.
        return !changes || !modifierTapped_;
    }
    const Change change = changeOf(event);
    // An event that changes nothing, or moves no switch, never holds the frame back.
    if (!change.row || change.row->level(change.index) == change.down)
        return true;
    // A drag's last stretch is seen with the button still held, and the
    // release where it ended in the next frame.
    if (change.row == &mouseButtons_ && !change.down && (draggedButtons_ >> change.index & 1u) != 0)
        return false;
    // The row itself may refuse another change of this switch within the frame.
    if (!change.row->fits(change.index, change.down))
        return false;
    // Whatever changed before a modifier in this frame changed with the
    // modifier as it was; a modifier let go in this frame still shows held
    // in it.
    if (change.row == &keys_ && isModifier(static_cast<uint32_t>(change.index)))
        return !othersChanged_;
    // One key struck a frame: the frame's text is then that key's own, and
    // what a key does (a prompt opened, the console hidden) is done before
    // the next key's text is read.
    if (change.row == &keys_ && change.down && keyStruck_)
        return false;
    // After a modifier tap, later changes wait so that they are not read with the modifier's
    // state.
    return !modifierTapped_;
}

void PlayerImp_SDL::handle(const SDL_Event& event) {
    Console* console = player->console;
    const Change change = changeOf(event);
    // The flags are raised only when set reports a change, so a repeated key-down leaves them
    // alone.
    if (change.row && change.row->set(change.index, change.down)) {
        // A modifier counts as tapped once its held reading no longer matches the event just
        // taken, as for a release that the frame still shows held.
        if (change.row == &keys_ && isModifier(static_cast<uint32_t>(change.index))) {
            modifierTapped_ = modifierTapped_ || keys_.held(change.index) != change.down;
        } else {
            othersChanged_ = true;
            keyStruck_ = keyStruck_ || (change.row == &keys_ && change.down);
        }
    }
    switch (event.type) {
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_RESIZED: {
            const std::string width = std::to_string(event.window.data1);
            const std::string height = std::to_string(event.window.data2);
            std::cout << "Window resized: " << width << "x" << height << std::endl;
            if (console)
                console->execute("graphics resize " + width + " " + height + " false");
            break;
        }
        case SDL_WINDOWEVENT_ENTER:
            pointerInside_ = true;
            break;
        case SDL_WINDOWEVENT_LEAVE:
            pointerInside_ = false;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // As the program's terminate does.
            if (console)
                console->execute("program quit");
            break;
        default:
            break;
        }
        break;
    case SDL_QUIT:
        if (console)
            console->execute("program quit");
        break;
    // Text input brings no control keys, so Backspace, Delete and Return are added to the text as
    // '\b', 127 and '\n'.
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_BACKSPACE)
            text_ += '\b';
        else if (event.key.keysym.sym == SDLK_DELETE)
            text_ += static_cast<char>(127);
        else if (event.key.keysym.sym == SDLK_RETURN)
            text_ += '\n';
        break;
    case SDL_TEXTINPUT:
        text_ += event.text.text;
        break;
    // The pointer goes through the player's pixelToPoint when it has one, else the raw pixel
    // coordinates are used.
    case SDL_MOUSEMOTION:
        pointerInside_ = true;
        pointer_ = player->pixelToPoint ? player->pixelToPoint(event.motion.x, event.motion.y)
                                        : Point(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        motionPath_.push_back(pointer_);
        // A button held during a motion is marked dragged, which makes fits hold its release for
        // the next frame.
        for (size_t b = 0; b < mouseButtons_.size(); ++b) {
            if (mouseButtons_.level(b))
                draggedButtons_ |= static_cast<uint8_t>(1u << b);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        pointerInside_ = true;
        break;
    case SDL_JOYHATMOTION:
        if (SDLStick* pad = stick(event.jhat.which))
            setHat(*pad, event.jhat.hat, event.jhat.value);
        break;
    default:
        break;
    }
}

// Finds the open stick with SDL's instance id, or null.
SDLStick* PlayerImp_SDL::stick(SDL_JoystickID id) const {
    for (SDLStick* stick : sticks_) {
        if (stick->handle && stick->id == id)
            return stick;
    }
    return nullptr;
}

// A hat past the stick's switches is ignored; each of the four directions changed marks
// othersChanged_. For example, SDL_HAT_UP|SDL_HAT_LEFT sets indices 4h (up) and 4h + 2 (left) and
// clears the other two.
void PlayerImp_SDL::setHat(SDLStick& stick, size_t hat, uint8_t bits) {
    if (hat * 4 + 3 >= stick.hatSwitches.size())
        return;
    for (size_t d = 0; d < 4; ++d) {
        if (stick.hatSwitches.set(hat * 4 + d, (bits & kHatDirections[d]) != 0))
            othersChanged_ = true;
    }
}

void PlayerImp_SDL::updateSticks() {
    // With joystick events switched off (SDL_JoystickEventState) only the
    // state read here is left, a frame at a time.
    const bool polled = SDL_JoystickEventState(SDL_QUERY) != SDL_ENABLE;
    for (SDLStick* stick : sticks_) {
        for (Button* button : stick->buttons)
            button->previous = button->current;
        for (Button* button : stick->hats)
            button->previous = button->current;
        for (Axis* axis : stick->axes)
            axis->previous = axis->current;

        if (!stick->handle) {
            for (Button* button : stick->buttons)
                button->current = false;
            for (Button* button : stick->hats)
                button->current = false;
            for (Axis* axis : stick->axes)
                axis->current = 0;
            continue;
        }
        for (size_t b = 0; b < stick->buttons.size(); ++b) {
            // When events are off, the switch is set from a direct read; otherwise the events
            // already set it.
            if (polled)
                stick->buttonSwitches.set(b, SDL_JoystickGetButton(stick->handle, static_cast<int>(b)) != 0);
            stick->buttons[b]->current = stick->buttonSwitches.held(b);
        }
        // Axes are scaled by 1/32768, so -32768 gives -1.0 and 32767 about 0.99997.
        for (size_t a = 0; a < stick->axes.size(); ++a)
            stick->axes[a]->current =
                static_cast<float>(SDL_JoystickGetAxis(stick->handle, static_cast<int>(a))) * (1.0f / 32768.0f);
        // A hat is read once, at its first index, and that read sets all four switches that its
        // direction buttons then copy.
        for (size_t h = 0; h < stick->hats.size(); ++h) {
            if (polled && h % 4 == 0)
                setHat(*stick, h / 4, SDL_JoystickGetHat(stick->handle, static_cast<int>(h / 4)));
            stick->hats[h]->current = stick->hatSwitches.held(h);
        }
    }
}

} // namespace brisk
