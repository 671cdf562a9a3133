// The SDL input back-end fed with SDL events as the window would send them:
// keys by scancode, typed text, the mouse, window events turned into
// console commands, and a virtual joystick.

#include "player/test_backend.h"

#include "brisk/console/console.h"
#include "brisk/player/player.h"
#include "imp-sdl/player_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using brisk::Keyboard;
using brisk::Mouse;
using brisk::Player;
using brisk::Point;
using brisk::ProxyButton;
using testing_support::InputModules;

namespace {

// Takes the commands of one name offered to it, as their words joined by
// spaces.
class Recorder : public brisk::Module {
public:
    // The name is the only command word this recorder answers to, and lines gains one entry for
    // each command it takes, in the order they arrive.
    Recorder(const brisk::ModuleSet& modules, std::string name) : Module(modules), name(std::move(name)) {}
    void handle(brisk::Command& command) override {
        // A command of any other name returns without being marked handled, so the other recorder
        // or module offered it can still take it.
        if (!command.is(name))
            return;
        std::string line;
        // Joins the words with single spaces and no leading space, so words resize, 800, 600,
        // false become "resize 800 600 false", as WindowEventsBecomeConsoleCommands expects.
        for (const std::string& word : command.words)
            line += (line.empty() ? "" : " ") + word;
        lines.push_back(line);
        // Marks the command taken once it is recorded.
        command.setHandled();
    }
    std::string name;
    std::vector<std::string> lines;
};

// Each test attaches any virtual joysticks first, then calls build(), then pushes SDL events and
// runs player->update() to see what one frame shows.
class SDLInput : public testing::Test {
protected:
    // Joysticks attached before the back-end is made are the ones it sees.
    void SetUp() override {
        // Standard output goes into printed_ until TearDown puts the saved buffer back, so
        // printed() can read what the back-end prints, such as "Window resized: 800x600".
        savedCout_ = std::cout.rdbuf(printed_.rdbuf());
        // The joystick subsystem is started here, before any test body runs, so
        // SDL_JoystickAttachVirtual can add sticks that build() will then find.
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    }

    // The console must be in the module set before the Player is made, because making it can print
    // the stick list through that console.
    void build() {
        rig.modules.console = &console;
        // The factory hands the new back-end to Player and keeps a copy of its pointer in backEnd,
        // so tests can ask it directly, as pointerInside() is asked.
        player = std::make_unique<Player>(rig.modules, [this](Player* owner) -> brisk::PlayerImp* {
            return backEnd = new brisk::PlayerImp_SDL(owner);
        });
        // Pixels become points by dividing by 100 and flipping y, so a pointer at (40, 50) reads
        // as Point(0.4, -0.5).
        player->pixelToPoint = [](int32_t x, int32_t y) {
            return Point(static_cast<float>(x) / 100, -static_cast<float>(y) / 100);
        };
        // Window events turn into quit and resize commands, which these routes bring to the
        // program and graphics recorders.
        console.setRoutes(&program, {{"graphics", &graphics}});
        console.start();
        // Keyboard and mouse are read from the module set only after the Player exists, since the
        // back-end fills them in while it is being made.
        keyboard = rig.modules.keyboard;
        mouse = rig.modules.mouse;
        // Clears events already queued, such as those from attaching joysticks, so a test's first
        // update sees only the events the test pushes itself.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // Drops what was printed while building, so later checks of printed() see only what the
        // test's own events cause.
        printed();
    }

    void TearDown() override {
        // The Player goes first so the back-end is gone before its virtual joysticks are detached
        // and the subsystem stops; cout is put back last, after anything printed in between.
        player.reset();
        for (const int index : attached)
            SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        std::cout.rdbuf(savedCout_);
    }

    // Returns everything printed since the last call and empties the buffer, so each call sees
    // only new output.
    std::string printed() {
        std::string text = printed_.str();
        printed_.str("");
        return text;
    }

    // SDL_PushEvent returns 1 when the event is queued; an assertion failure here returns only
    // from push, and the calling test goes on.
    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // A nonzero repeat marks an auto-repeat, which the tests use to show a repeat is no press;
    // symbol stays unknown unless the test needs Return, Backspace or Delete to type.
    static void key(uint32_t type, int scancode, SDL_Keycode symbol = SDLK_UNKNOWN, uint8_t repeat = 0) {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        event.key.keysym.sym = symbol;
        push(event);
    }

    static void text(const char* typed) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        // snprintf cuts the text to fit the event's fixed text field and always ends it with a
        // null.
        std::snprintf(event.text.text, sizeof event.text.text, "%s", typed);
        push(event);
    }

    // For SDL_WINDOWEVENT_RESIZED, data1 and data2 carry the new width and height; other window
    // events here leave them at zero.
    static void window(uint8_t what, int32_t data1 = 0, int32_t data2 = 0) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = what;
        event.window.data1 = data1;
        event.window.data2 = data2;
        push(event);
    }

    // Only the absolute position is set; the relative motion fields stay zero.
    static void motion(int32_t x, int32_t y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        push(event);
    }

    static void button(uint32_t type, uint8_t which) {
        SDL_Event event{};
        event.type = type;
        event.button.button = which;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        push(event);
    }

    // The keys held now, by their script names.
    std::vector<std::string> held() const {
        std::vector<std::string> names;
        for (const auto& [name, member] : Keyboard::keys()) {
            if ((keyboard->*member).get_held())
                names.push_back(name);
        }
        return names;
    }

    InputModules rig;
    // The console is made with no command-line arguments.
    brisk::Console console{rig.modules, 0, nullptr};
    Recorder program{rig.modules, "quit"};
    Recorder graphics{rig.modules, "resize"};
    std::unique_ptr<Player> player;
    brisk::PlayerImp_SDL* backEnd = nullptr;
    Keyboard* keyboard = nullptr;
    Mouse* mouse = nullptr;
    // Indices of virtual joysticks this test attached; TearDown detaches each.
    std::vector<int> attached;

private:
    std::ostringstream printed_;
    std::streambuf* savedCout_ = nullptr;
};

// A row with a null name is matched to its key by position only; its name is not checked.
struct KeyRow {
    const char* name;
    std::vector<int> scancodes;
};

// SDL's scancodes, by number, for each key of the keyboard.
std::vector<KeyRow> keyRows() {
    // Rows run in the same order as Keyboard::keys(), because EveryKeyFollowsItsScancodes pairs
    // them by index; a key with several scancodes, as control has, answers to each one.
    std::vector<KeyRow> rows = {
        {"up", {82}},
        {"down", {81}},
        {"left", {80}},
        {"right", {79}},
        {"control", {224, 228, 227, 231}},
        {"shift", {225, 229}},
        {"alt", {226, 230}},
        {"capsLock", {57}},
        {"space", {44}},
        {"tab", {43}},
        {"backspace", {42}},
        {"enter", {40}},
        {"escape", {41}},
        {"home", {74}},
        {"end", {77}},
        {"pageUp", {75}},
        {"pageDown", {78}},
        {"insert", {73}},
        {"delete", {76}},
    };
    // Function keys 1 to 12 take SDL scancodes 58 to 69.
    for (int i = 1; i <= 12; ++i)
        rows.push_back({nullptr, {57 + i}});
    // Function keys 13 to 15 take scancodes 104 to 106, which SDL keeps apart from the first
    // twelve.
    for (int i = 13; i <= 15; ++i)
        rows.push_back({nullptr, {91 + i}});
    // SDL places the 0 key after 9, at 39, while 1 to 9 take 30 to 38 below.
    rows.push_back({"_0", {39}});
    for (int i = 1; i <= 9; ++i)
        rows.push_back({nullptr, {29 + i}});
    // Letters a to z take scancodes 4 to 29.
    for (int i = 0; i < 26; ++i)
        rows.push_back({nullptr, {4 + i}});
    rows.push_back({"tilde", {53}});
    return rows;
}

TEST_F(SDLInput, EveryKeyFollowsItsScancodes) {
    build();
    EXPECT_EQ(keyboard->name, "BW-SDL-Keyboard");
    EXPECT_EQ(mouse->name, "BW-SDL-Mouse");
    const std::vector<KeyRow> rows = keyRows();
    const auto& keys = Keyboard::keys();
    // Equal sizes make sure no key is left without a row of scancodes.
    ASSERT_EQ(rows.size(), keys.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        const std::string name = keys[k].first;
        if (rows[k].name) {
            ASSERT_EQ(name, rows[k].name);
        }
        const ProxyButton& proxy = keyboard->*keys[k].second;
        ASSERT_FALSE(proxy.isNull()) << name;
        // The button type follows how many scancodes feed the key: one gives SDL-KeyButton, two
        // give SDL-2KeyButton, and four, as control has, give SDL-4KeyButton.
        EXPECT_EQ(proxy.button->name, rows[k].scancodes.size() == 1   ? "SDL-KeyButton"
                                      : rows[k].scancodes.size() == 2 ? "SDL-2KeyButton"
                                                                      : "SDL-4KeyButton")
            << name;
        for (const int scancode : rows[k].scancodes) {
            key(SDL_KEYDOWN, scancode);
            player->update();
            // held() must list only this key, so no scancode reaches a second key.
            EXPECT_EQ(held(), std::vector<std::string>{name}) << scancode;
            EXPECT_TRUE(proxy.get_pressed()) << name;
            key(SDL_KEYUP, scancode);
            player->update();
            EXPECT_TRUE(proxy.get_released()) << name;
            EXPECT_TRUE(held().empty()) << scancode;
        }
    }
}

TEST_F(SDLInput, HoldingBothShiftKeysAndReleasingOneKeepsShiftDown) {
    build();
    key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
    key(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT);
    player->update();
    EXPECT_TRUE(keyboard->shift.get_pressed());
    key(SDL_KEYUP, SDL_SCANCODE_LSHIFT);
    player->update();
    // Shift stays held while either shift scancode is down and reads released only after the
    // second one goes up.
    EXPECT_TRUE(keyboard->shift.get_held());
    EXPECT_FALSE(keyboard->shift.get_pressed());
    key(SDL_KEYUP, SDL_SCANCODE_RSHIFT);
    player->update();
    EXPECT_TRUE(keyboard->shift.get_released());
}

// What a frame shows of one button: held, pressed, released.
struct Seen {
    bool held, pressed, released;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{held " << seen.held << ", pressed " << seen.pressed << ", released " << seen.released << "}";
}
Seen seen(const ProxyButton& button) {
    return {button.get_held(), button.get_pressed(), button.get_released()};
}
Seen seen(const brisk::Button& button) {
    // Pressed and released come from the frame-to-frame pair: previous false with current true
    // reads as kPressed, previous true with current false as kReleased.
    return {button.current, button.current && !button.previous, button.previous && !button.current};
}
constexpr Seen kPressed{true, true, false};
constexpr Seen kHeld{true, false, false};
constexpr Seen kReleased{false, false, true};
constexpr Seen kUp{false, false, false};

// A tap that goes down and up between two frames is held in the next frame
// and released in the one after; a held key let go and pressed again
// between two frames is up for one frame. Each frame shows one change.
TEST_F(SDLInput, ATapBetweenTwoFramesIsSeenForAFrame) {
    build();
    key(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
    key(SDL_KEYUP, SDL_SCANCODE_SPACE);
    player->update();
    // Down and up both came before this update, yet this frame shows only the press; the release
    // waits for the next update.
    EXPECT_EQ(seen(keyboard->space), kPressed);
    player->update();
    EXPECT_EQ(seen(keyboard->space), kReleased);
    player->update();
    EXPECT_EQ(seen(keyboard->space), kUp);

    key(SDL_KEYDOWN, SDL_SCANCODE_F12);
    player->update();
    EXPECT_EQ(seen(keyboard->f12), kPressed);
    key(SDL_KEYUP, SDL_SCANCODE_F12);
    key(SDL_KEYDOWN, SDL_SCANCODE_F12);
    player->update();
    // Letting go and pressing again between frames gives a released frame, then a pressed frame,
    // then held.
    EXPECT_EQ(seen(keyboard->f12), kReleased);
    player->update();
    EXPECT_EQ(seen(keyboard->f12), kPressed);
    player->update();
    EXPECT_EQ(seen(keyboard->f12), kHeld);

    // Two taps of one frame are two presses; a repeat is no press.
    key(SDL_KEYUP, SDL_SCANCODE_F12);
    key(SDL_KEYDOWN, SDL_SCANCODE_UP);
    // The repeat flag is 1 here, so this event adds no press of its own.
    key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UNKNOWN, 1);
    key(SDL_KEYUP, SDL_SCANCODE_UP);
    key(SDL_KEYDOWN, SDL_SCANCODE_UP);
    key(SDL_KEYUP, SDL_SCANCODE_UP);
    // Down, repeat, up, down, up give two presses and two releases, one change per update, then
    // the key rests up.
    const Seen taps[] = {kPressed, kReleased, kPressed, kReleased, kUp};
    for (const Seen& expected : taps) {
        player->update();
        EXPECT_EQ(seen(keyboard->up), expected);
    }
    // The F12 release queued before these taps was seen in the first of those frames, leaving F12
    // up.
    EXPECT_EQ(seen(keyboard->f12), kUp);

    // Drummed on through a long frame, every tap is seen in turn, and the
    // key ends as it was left.
    for (int i = 0; i < 5; ++i) {
        key(SDL_KEYDOWN, SDL_SCANCODE_A);
        key(SDL_KEYUP, SDL_SCANCODE_A);
    }
    key(SDL_KEYDOWN, SDL_SCANCODE_A);
    int presses = 0;
    for (int frame = 0; frame < 20; ++frame) {
        player->update();
        presses += keyboard->a.get_pressed();
    }
    // Five taps and a last press make six presses and eleven changes in all, which fit in twenty
    // frames; the last change leaves the key held.
    EXPECT_EQ(presses, 6);
    EXPECT_EQ(seen(keyboard->a), kHeld);
}

// Shift let go before a key is struck, all between two frames: the key is
// never seen with Shift held; Ctrl held over a stroke of s is seen with it.
TEST_F(SDLInput, ModifiersKeepTheirOrderWithTheKeysStruckBetweenTwoFrames) {
    build();
    key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
    key(SDL_KEYDOWN, SDL_SCANCODE_T);
    text("T");
    key(SDL_KEYUP, SDL_SCANCODE_T);
    key(SDL_KEYUP, SDL_SCANCODE_LSHIFT);
    key(SDL_KEYDOWN, SDL_SCANCODE_H);
    text("h");
    key(SDL_KEYUP, SDL_SCANCODE_H);
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN);
    key(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN);
    std::string typed;
    bool enterWithShift = false;
    bool enter = false;
    // Six updates are enough for the four key changes queued for each letter and for Return.
    for (int frame = 0; frame < 6; ++frame) {
        player->update();
        typed += keyboard->value;
        enter = enter || keyboard->enter.get_pressed();
        enterWithShift = enterWithShift || (keyboard->enter.get_pressed() && keyboard->shift.get_held());
        EXPECT_FALSE(keyboard->h.get_pressed() && keyboard->shift.get_held()) << frame;
    }
    // T comes with Shift, h after Shift was let go, and Return types a newline because its symbol
    // is SDLK_RETURN.
    EXPECT_EQ(typed, "Th\n");
    EXPECT_TRUE(enter);
    EXPECT_FALSE(enterWithShift);

    key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL);
    key(SDL_KEYDOWN, SDL_SCANCODE_S);
    key(SDL_KEYUP, SDL_SCANCODE_S);
    key(SDL_KEYUP, SDL_SCANCODE_LCTRL);
    bool saved = false;
    for (int frame = 0; frame < 6; ++frame) {
        player->update();
        saved = saved || (keyboard->s.get_pressed() && keyboard->control.get_held());
    }
    EXPECT_TRUE(saved);
    EXPECT_TRUE(held().empty());
}

// A click between two frames presses where the pointer moved to before it,
// and each button of the mouse is tapped on its own.
TEST_F(SDLInput, AClickBetweenTwoFramesPressesWhereThePointerWent) {
    build();
    motion(10, 10);
    player->update();
    const struct {
        uint8_t sdl;
        ProxyButton Mouse::*button;
    } buttons[] = {{1, &Mouse::left}, {3, &Mouse::right}, {2, &Mouse::middle}};
    for (const auto& b : buttons) {
        motion(20, 30);
        motion(40, 50);
        button(SDL_MOUSEBUTTONDOWN, b.sdl);
        button(SDL_MOUSEBUTTONUP, b.sdl);
        player->update();
        EXPECT_EQ(seen(mouse->*b.button), kPressed) << int{b.sdl};
        // The last motion before the click, (40, 50), gives Point(0.4, -0.5) through pixelToPoint.
        EXPECT_EQ(mouse->get_pos(), Point(0.4f, -0.5f));
        player->update();
        EXPECT_EQ(seen(mouse->*b.button), kReleased) << int{b.sdl};
        motion(10, 10);
        player->update();
        for (ProxyButton Mouse::*any : {&Mouse::left, &Mouse::right, &Mouse::middle})
            EXPECT_EQ(seen(mouse->*any), kUp) << int{b.sdl};
    }

    // Pressed, moved and let go between two frames: pressed where it went
    // down, dragged to where it went up, and let go there.
    button(SDL_MOUSEBUTTONDOWN, 1);
    motion(90, 90);
    button(SDL_MOUSEBUTTONUP, 1);
    player->update();
    EXPECT_EQ(seen(mouse->left), kPressed);
    // The press is shown at the position before the motion, (10, 10), that is Point(0.1, -0.1);
    // the move to (90, 90) waits for the next frame.
    EXPECT_EQ(mouse->get_pos(), Point(0.1f, -0.1f));
    player->update();
    EXPECT_EQ(seen(mouse->left), kHeld);
    EXPECT_EQ(mouse->get_pos(), Point(0.9f, -0.9f));
    player->update();
    EXPECT_EQ(seen(mouse->left), kReleased);
    EXPECT_EQ(mouse->get_pos(), Point(0.9f, -0.9f));

    // A drag's last stretch and its release between two frames: the
    // stretch is seen held, the release in the frame after it.
    button(SDL_MOUSEBUTTONDOWN, 3);
    player->update();
    motion(50, 60);
    motion(70, 80);
    button(SDL_MOUSEBUTTONUP, 3);
    player->update();
    EXPECT_EQ(seen(mouse->right), kHeld);
    EXPECT_EQ(mouse->get_pos(), Point(0.7f, -0.8f));
    // The pointer was at (0.9, -0.9) after the last frame, so ending at (0.7, -0.8) gives a delta
    // of -0.2 across and 0.1 up.
    EXPECT_NEAR(mouse->delta.x, -0.2f, 1e-6f);
    EXPECT_NEAR(mouse->delta.y, 0.1f, 1e-6f);
    player->update();
    EXPECT_EQ(seen(mouse->right), kReleased);
    // The release frame brings no new motion, so the delta drops back to zero.
    EXPECT_EQ(mouse->delta, Point(0, 0));
}

// A joystick's buttons and hat directions, tapped between two frames.
TEST_F(SDLInput, AJoystickTapBetweenTwoFramesIsSeenForAFrame) {
    // One axis, two buttons and one hat, in the argument order naxes, nbuttons, nhats.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 1, 2, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    attached.push_back(index);
    build();
    ASSERT_EQ(player->gamepadCount(), 1u);
    // The cast assumes the first gamepad is the SDL back-end's stick type, which it is when this
    // back-end built the Player.
    auto* stick = static_cast<brisk::imp_sdl::SDLStick*>(player->gamepad(0));
    ASSERT_NE(stick->handle, nullptr);

    // Each change reaches SDL's own state, and its event, in a joystick
    // update of its own, as a device's reports would.
    SDL_JoystickSetVirtualButton(stick->handle, 1, 1);
    SDL_JoystickUpdate();
    SDL_JoystickSetVirtualButton(stick->handle, 1, 0);
    SDL_JoystickSetVirtualHat(stick->handle, 0, SDL_HAT_LEFT);
    SDL_JoystickUpdate();
    SDL_JoystickSetVirtualHat(stick->handle, 0, SDL_HAT_CENTERED);
    SDL_JoystickUpdate();
    // Both taps ended before this update, yet each is seen pressed here and released in the next
    // frame.
    player->update();
    EXPECT_EQ(seen(*stick->button(2)), kPressed);
    EXPECT_EQ(seen(*stick->hatLeft(1)), kPressed);
    EXPECT_EQ(seen(*stick->button(1)), kUp);
    EXPECT_EQ(seen(*stick->hatRight(1)), kUp);
    player->update();
    EXPECT_EQ(seen(*stick->button(2)), kReleased);
    EXPECT_EQ(seen(*stick->hatLeft(1)), kReleased);
    player->update();
    EXPECT_EQ(seen(*stick->button(2)), kUp);
    EXPECT_EQ(seen(*stick->hatLeft(1)), kUp);
}

// Text of the frames: what was typed, 8 for Backspace, 127 for Delete and
// a newline for Return, each repeat included; one key struck a frame.
TEST_F(SDLInput, TypedTextOfOneFrame) {
    build();
    text("a");
    text("b");
    key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN);
    player->update();
    // a, b and Backspace's 8 share this frame; the Return struck after Backspace waits for the
    // next one.
    EXPECT_EQ(keyboard->value, std::string("ab\b"));
    player->update();
    EXPECT_EQ(keyboard->value, std::string("\n"));

    key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    key(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN);
    player->update();
    // Key releases type nothing.
    EXPECT_EQ(keyboard->value, "");

    // These bytes are passed through unchanged, ahead of the 127 from Delete and the 8 from the
    // repeated Backspace.
    text("\xC3\xA9");
    key(SDL_KEYDOWN, SDL_SCANCODE_DELETE, SDLK_DELETE);
    key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 1);
    // Keypad Enter adds no newline to the text and never holds the enter key, as the loop below
    // checks.
    key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER);
    std::string typed;
    for (int frame = 0; frame < 4; ++frame) {
        player->update();
        typed += keyboard->value;
        EXPECT_FALSE(keyboard->enter.get_held()) << frame;
    }
    EXPECT_EQ(typed, std::string("\xC3\xA9\x7F\b"));
}

// A line ends its frame's text: a held Return's repeats, and text that
// comes without a key of its own, each wait for the next frame.
TEST_F(SDLInput, TextTypedAfterALineEndComesInTheNextFrame) {
    build();
    text("x");
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN);
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, 1);
    text("a");
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, 1);
    key(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN);
    text("b");
    // x ends with Return's newline; each repeat ends a frame of its own, and a closes the third
    // frame with the last repeat; b, typed after the key went up, comes alone, then nothing.
    const std::string frames[] = {"x\n", "\n", "a\n", "b", ""};
    for (const std::string& expected : frames) {
        player->update();
        EXPECT_EQ(keyboard->value, expected);
    }
}

// What a key does happens in a frame before the next key's text: a key
// that opens a prompt or hides the console, struck and followed at once by
// typing, shows in a frame of its own, and each typed key's text comes in
// the frame that presses it.
TEST_F(SDLInput, TextTypedAfterAKeyComesInTheFramesAfterIt) {
    build();
    key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL);
    key(SDL_KEYDOWN, SDL_SCANCODE_O);
    key(SDL_KEYUP, SDL_SCANCODE_O);
    key(SDL_KEYUP, SDL_SCANCODE_LCTRL);
    for (const char* letter : {"n", "o"}) {
        const SDL_Scancode code = *letter == 'n' ? SDL_SCANCODE_N : SDL_SCANCODE_O;
        key(SDL_KEYDOWN, code);
        text(letter);
        key(SDL_KEYUP, code);
    }
    player->update();
    EXPECT_TRUE(keyboard->o.get_pressed() && keyboard->control.get_held());
    // Ctrl+O types nothing, and its frame carries none of the text typed after it.
    EXPECT_EQ(keyboard->value, "");
    player->update();
    EXPECT_TRUE(keyboard->n.get_pressed());
    EXPECT_EQ(keyboard->value, "n");
    player->update();
    EXPECT_TRUE(keyboard->o.get_pressed());
    // Control was let go before n was struck, so it is no longer held when o's second stroke is
    // seen.
    EXPECT_FALSE(keyboard->control.get_held());
    EXPECT_EQ(keyboard->value, "o");
    player->update();
    EXPECT_TRUE(held().empty());
}

// Scancodes past the key array change no key; the symbol still types.
TEST_F(SDLInput, ScancodesOf512AndAboveAreIgnored) {
    build();
    // The symbol still types a newline while the out-of-range scancode changes no key.
    for (const int scancode : {512, 600, 100000}) {
        key(SDL_KEYDOWN, scancode, SDLK_RETURN);
        player->update();
        EXPECT_TRUE(held().empty()) << scancode;
        EXPECT_EQ(keyboard->value, "\n");
        key(SDL_KEYUP, scancode);
        player->update();
    }
    // 511 is the last index inside the key array, yet no key is mapped to it, so nothing is held.
    key(SDL_KEYDOWN, 511);
    player->update();
    EXPECT_TRUE(held().empty());
}

TEST_F(SDLInput, TheMouseFollowsThePointerAndItsButtons) {
    build();
    motion(10, 20);
    motion(30, 40);
    player->update();
    // sweep keeps every position the pointer passed in the frame, in order; pos is the last one.
    EXPECT_EQ(mouse->sweep, (std::vector<Point>{Point(0.1f, -0.2f), Point(0.3f, -0.4f)}));
    EXPECT_EQ(mouse->get_pos(), Point(0.3f, -0.4f));
    // The first delta is measured from the origin, so it equals the first frame's final position.
    EXPECT_EQ(mouse->get_delta(), Point(0.3f, -0.4f));
    motion(50, 40);
    player->update();
    // The delta is the frame's final position less the last one: (0.5, -0.4) less (0.3, -0.4) is
    // (0.2, 0).
    EXPECT_EQ(mouse->get_delta(), Point(0.5f, -0.4f) - Point(0.3f, -0.4f));
    player->update();
    EXPECT_TRUE(mouse->sweep.empty());
    EXPECT_EQ(mouse->get_delta(), Point(0, 0));

    const struct {
        uint8_t sdl;
        ProxyButton Mouse::*button;
    } buttons[] = {{1, &Mouse::left}, {3, &Mouse::right}, {2, &Mouse::middle}};
    for (const auto& b : buttons) {
        button(SDL_MOUSEBUTTONDOWN, b.sdl);
        player->update();
        EXPECT_TRUE((mouse->*b.button).get_pressed()) << int{b.sdl};
        int down = 0;
        for (ProxyButton Mouse::*other : {&Mouse::left, &Mouse::right, &Mouse::middle})
            down += (mouse->*other).get_held();
        EXPECT_EQ(down, 1) << int{b.sdl};
        button(SDL_MOUSEBUTTONUP, b.sdl);
        player->update();
        EXPECT_TRUE((mouse->*b.button).get_released()) << int{b.sdl};
    }
    // Button numbers past the three known ones, here 9 and 255, press no mouse button.
    for (const uint8_t beyond : {uint8_t{9}, uint8_t{255}}) {
        button(SDL_MOUSEBUTTONDOWN, beyond);
        player->update();
    }
    for (ProxyButton Mouse::*any : {&Mouse::left, &Mouse::right, &Mouse::middle})
        EXPECT_FALSE((mouse->*any).get_held());
    // No wheel buttons are made by this back-end.
    EXPECT_TRUE(mouse->wheelUp.isNull());
    EXPECT_TRUE(mouse->wheelDown.isNull());
}

TEST_F(SDLInput, ThePointerIsInsideFromEnteringToLeaving) {
    build();
    // The pointer counts as outside until an enter event or a motion arrives.
    EXPECT_FALSE(backEnd->pointerInside());
    window(SDL_WINDOWEVENT_ENTER);
    player->update();
    EXPECT_TRUE(backEnd->pointerInside());
    window(SDL_WINDOWEVENT_LEAVE);
    player->update();
    EXPECT_FALSE(backEnd->pointerInside());
    motion(1, 1);
    player->update();
    EXPECT_TRUE(backEnd->pointerInside());
    window(SDL_WINDOWEVENT_LEAVE);
    button(SDL_MOUSEBUTTONUP, 1);
    player->update();
    // A leave followed by a button release in the same frame still ends the frame inside.
    EXPECT_TRUE(backEnd->pointerInside());
}

TEST_F(SDLInput, WindowEventsBecomeConsoleCommands) {
    build();
    window(SDL_WINDOWEVENT_RESIZED, 800, 600);
    player->update();
    EXPECT_EQ(printed(), "Window resized: 800x600\n");
    EXPECT_EQ(graphics.lines, std::vector<std::string>{"resize 800 600 false"});

    // A zero size still prints and sends a resize, while the move event adds no command.
    window(SDL_WINDOWEVENT_RESIZED, 0, 0);
    window(SDL_WINDOWEVENT_MOVED, 5, 5);
    player->update();
    EXPECT_EQ(printed(), "Window resized: 0x0\n");
    EXPECT_EQ(graphics.lines.back(), "resize 0 0 false");
    EXPECT_TRUE(program.lines.empty());

    // Closing the window and SDL_QUIT each send their own quit command.
    window(SDL_WINDOWEVENT_CLOSE);
    player->update();
    EXPECT_EQ(program.lines, std::vector<std::string>{"quit"});
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    player->update();
    EXPECT_EQ(program.lines, (std::vector<std::string>{"quit", "quit"}));
}

TEST_F(SDLInput, AVirtualJoystickWithOneHatGivesFourHatButtons) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 3, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    attached.push_back(index);
    const std::string name = SDL_JoystickNameForIndex(index);
    build();
    ASSERT_EQ(player->gamepadCount(), 1u);
    auto* stick = static_cast<brisk::imp_sdl::SDLStick*>(player->gamepad(0));
    ASSERT_NE(stick->handle, nullptr);
    EXPECT_EQ(stick->name, name);
    EXPECT_EQ(stick->buttonCount(), 3u);
    EXPECT_EQ(stick->axisCount(), 2u);
    EXPECT_EQ(stick->hatCount(), 1u);
    ASSERT_EQ(stick->hats.size(), 4u);
    const char* directions[] = {"joyhatup", "joyhatdown", "joyhatleft", "joyhatright"};
    for (size_t h = 0; h < 4; ++h)
        EXPECT_EQ(stick->hats[h]->name, directions[h]);
    EXPECT_EQ(stick->button(1)->name, "joybut");
    EXPECT_EQ(stick->axis(1)->name, "joyax");

    // One hat reading of up and right sets both the up and right hat buttons.
    SDL_JoystickSetVirtualHat(stick->handle, 0, SDL_HAT_UP | SDL_HAT_RIGHT);
    SDL_JoystickSetVirtualButton(stick->handle, 1, 1);
    SDL_JoystickSetVirtualAxis(stick->handle, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick->handle, 1, 32767);
    player->update();
    EXPECT_TRUE(stick->hatUp(1)->current);
    EXPECT_FALSE(stick->hatDown(1)->current);
    EXPECT_FALSE(stick->hatLeft(1)->current);
    EXPECT_TRUE(stick->hatRight(1)->current);
    EXPECT_FALSE(stick->button(1)->current);
    EXPECT_TRUE(stick->button(2)->current);
    EXPECT_EQ(stick->axis(1)->current, -1.0f);
    // Axis values are divided by 32768, so -32768 gives exactly -1 and 32767 gives just under 1.
    EXPECT_EQ(stick->axis(2)->current, 32767.0f / 32768.0f);

    SDL_JoystickSetVirtualHat(stick->handle, 0, SDL_HAT_LEFTDOWN);
    SDL_JoystickSetVirtualButton(stick->handle, 1, 0);
    player->update();
    EXPECT_FALSE(stick->hatUp(1)->current);
    // previous keeps last frame's reading, so the hat's up button reads as just released.
    EXPECT_TRUE(stick->hatUp(1)->previous);
    EXPECT_TRUE(stick->hatDown(1)->current);
    EXPECT_TRUE(stick->hatLeft(1)->current);
    EXPECT_TRUE(stick->button(2)->previous);
    EXPECT_FALSE(stick->button(2)->current);
}

TEST_F(SDLInput, SticksAreListedWhenTheBackEndStarts) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 1, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    attached.push_back(index);
    rig.modules.console = &console;
    // Making the Player here prints the list of sticks found, which the cout capture holds for the
    // check below.
    player = std::make_unique<Player>(rig.modules, false);
    EXPECT_EQ(printed(), "Sticks:\n  #0: " + std::string(SDL_JoystickNameForIndex(index)) + "\n");
}

size_t controlsIn(brisk::Universe& universe) {
    size_t count = 0;
    // Counts every Aspect in the Control domain of the given universe.
    universe.domain(brisk::Control::typeID)->forEach([&](brisk::Universe::Aspect*) { ++count; });
    return count;
}

TEST_F(SDLInput, EveryControlLeavesWithTheBackEnd) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 1, 1, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    attached.push_back(index);
    build();
    // The keyboard, mouse and the stick's buttons, axis and hat buttons together come to more than
    // 71 controls.
    EXPECT_GT(controlsIn(*rig.modules.universe), 71u);
    player.reset();
    // Resetting the Player removes every control it added to the universe.
    EXPECT_EQ(controlsIn(*rig.modules.universe), 0u);

    // A module set without keyboard and mouse storage: the back-end keeps
    // its own.
    brisk::ModuleSet bare;
    brisk::Universe universe(bare);
    bare.universe = &universe;
    {
        // With no keyboard or mouse storage in the module set, the back-end still gives the Player
        // a keyboard of its own.
        Player alone(bare, false);
        ASSERT_NE(alone.keyboard, nullptr);
        EXPECT_EQ(alone.keyboard->name, "BW-SDL-Keyboard");
        alone.update();
    }
    // The back-end's own keyboard takes all its controls with it when the Player goes out of
    // scope.
    EXPECT_EQ(controlsIn(universe), 0u);
}

} // namespace
