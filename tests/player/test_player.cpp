// The player module: the dummy back-end, the per-frame refresh of every
// control, gamepads and MIDI devices. The input gate as the GUI drives it is
// tested with the GUI.

#include "player/test_backend.h"

#include "brisk/console/console.h"
#include "brisk/player/player.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using brisk::Keyboard;
using brisk::Mouse;
using brisk::Player;
using brisk::ProxyButton;
using testing_support::InputModules;
using testing_support::TestBackEnd;

namespace {

// Visits each aspect in the universe's Control domain once and counts it; the dummy test calls
// this after deleting the player to check that no control outlives it.
size_t controlsInUniverse(brisk::Universe& universe) {
    size_t count = 0;
    universe.domain(brisk::Control::typeID)->forEach([&](brisk::Universe::Aspect*) { ++count; });
    return count;
}

// The bool parameter goes straight into the Player constructor; the suite below is instantiated
// only with true.
class DummyBackEnd : public testing::TestWithParam<bool> {};

// The dummy back-end; the platform's is tested with SDL (tests/imp-sdl).
TEST_P(DummyBackEnd, KeepsEveryControlAtRest) {
    InputModules rig;
    // Made with new so the test can delete it before counting controls, while the rig and its
    // universe live on.
    auto* player = new Player(rig.modules, GetParam());
    Keyboard* keyboard = rig.modules.keyboard;
    Mouse* mouse = rig.modules.mouse;
    EXPECT_EQ(keyboard->name, "No Keyboard");
    EXPECT_EQ(mouse->name, "No Mouse");

    // Several updates, so the checks hold after repeated refreshes and not only straight after
    // construction.
    for (int frame = 0; frame < 3; ++frame)
        player->update();

    for (const auto& [name, key] : Keyboard::keys()) {
        // keys() pairs each key's name with a member pointer into Keyboard; the name is streamed
        // into each failure to say which key broke.
        const ProxyButton& proxy = keyboard->*key;
        EXPECT_TRUE(proxy.isNull()) << name;
        EXPECT_FALSE(proxy.get_held() || proxy.get_pressed() || proxy.get_released()) << name;
    }
    for (ProxyButton Mouse::*button : {&Mouse::left, &Mouse::right, &Mouse::middle, &Mouse::wheelUp, &Mouse::wheelDown})
        EXPECT_TRUE((mouse->*button).isNull());
    EXPECT_EQ(keyboard->value, "");
    EXPECT_EQ(mouse->get_pos(), brisk::Point(0, 0));

    // With a count of zero, gamepad(0) still answers a non-null fallback, which the next lines
    // check has no buttons, hats or axes yet answers button(1) and axis(1) at rest.
    EXPECT_EQ(player->gamepadCount(), 0u);
    const brisk::Gamepad* pad = player->gamepad(0);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->name, "No Gamepad");
    EXPECT_EQ(pad->buttonCount() + pad->hatCount() + pad->axisCount(), 0u);
    EXPECT_FALSE(pad->button(1)->current);
    EXPECT_EQ(pad->axis(1)->current, 0.0f);

    EXPECT_EQ(player->midiDeviceCount(), 0);
    // With no MIDI devices, index 0 must answer something that tests false.
    EXPECT_FALSE(player->midiDevice(0));

    delete player;
    // Runs after the delete, so it counts only what the player's destructor left in the universe.
    EXPECT_EQ(controlsInUniverse(*rig.modules.universe), 0u) << "every control left with the player";
}

// The name generator maps true to "Dummy" and false to "Platform" for the test names.
INSTANTIATE_TEST_SUITE_P(Chosen, DummyBackEnd, testing::Values(true), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Dummy" : "Platform");
});

// Without storage in the module set the dummy's keyboard and mouse are the
// player's own.
TEST(DummyBackEnd, WithoutReservedStorageThePlayerHoldsItsOwn) {
    // The module set holds only the universe here, which must be set before the player is built
    // from it.
    brisk::ModuleSet modules;
    brisk::Universe universe(modules);
    modules.universe = &universe;

    Player player(modules, true);
    ASSERT_NE(player.keyboard, nullptr);
    ASSERT_NE(player.mouse, nullptr);
    EXPECT_EQ(player.keyboard->name, "No Keyboard");
    player.update();
    // Nothing drives f12, so one update must not report it pressed.
    EXPECT_FALSE(player.keyboard->f12.get_pressed());
}

class Frames : public testing::Test {
protected:
    InputModules rig;
    TestBackEnd* input = nullptr;
    // Members are initialised in declaration order, so rig and input already exist when this
    // initialiser uses them.
    Player player{rig.modules, TestBackEnd::factory(input)};
};

// Each update samples the key; a reading holds for the whole next frame.
TEST_F(Frames, AKeyIsPressedInItsFirstFrameAndReleasedInTheFrameAfter) {
    // One row per update: the key state driven before it, then the held, pressed and released
    // states expected after it.
    struct Frame {
        bool down;
        bool held, pressed, released;
    };
    // Frame 0 goes down, so held and pressed; frames 1 and 2 stay down, held only; frame 3 comes
    // up, released; frame 4 is at rest; frames 5 and 6 press and release on consecutive frames.
    const Frame frames[] = {
        {true, true, true, false},   {true, true, false, false},   {true, true, false, false},
        {false, false, false, true}, {false, false, false, false}, {true, true, true, false},
        {false, false, false, true},
    };
    testing_support::DrivenButton& key = input->key(&Keyboard::f6);
    const ProxyButton& f6 = rig.modules.keyboard->f6;

    for (size_t i = 0; i < std::size(frames); ++i) {
        key.down = frames[i].down;
        player.update();
        EXPECT_EQ(f6.get_held(), frames[i].held) << "frame " << i;
        EXPECT_EQ(f6.get_pressed(), frames[i].pressed) << "frame " << i;
        EXPECT_EQ(f6.get_released(), frames[i].released) << "frame " << i;
    }
}

TEST_F(Frames, GamepadsComeFromTheBackEndAndTheFallbackPastThem) {
    // button() and axis() answer base types; the casts reach the driven types to set what the
    // back-end reports at the next update.
    brisk::Gamepad* pad = input->addGamepad(1, 0, 1);
    static_cast<testing_support::DrivenButton*>(pad->button(1))->down = true;
    static_cast<testing_support::DrivenAxis*>(pad->axis(1))->next = -0.5f;
    // Both gate entries are closed to show that the gamepad's readings still come through.
    player.inputGate[0] = false;
    player.inputGate[1] = false;
    player.update();

    EXPECT_EQ(player.gamepadCount(), 1u);
    EXPECT_EQ(player.gamepad(0), pad);
    // Index 1 is past the back-end's only pad, so it answers the fallback rather than that pad.
    EXPECT_EQ(player.gamepad(1)->name, "No Gamepad");
    EXPECT_NE(player.gamepad(1), pad);
    // Gamepads are not gated.
    EXPECT_TRUE(pad->button(1)->current);
    EXPECT_EQ(pad->axis(1)->current, -0.5f);
}

} // namespace
