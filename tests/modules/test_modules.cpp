#include "brisk/audio/audio.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/net/network.h"
#include "brisk/player/player.h"
#include "brisk/script/scripts.h"
#include "brisk/storage/storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

using brisk::Audio;
using brisk::Button;
using brisk::Command;
using brisk::Control;
using brisk::Graphics;
using brisk::GUI;
using brisk::Keyboard;
using brisk::ModuleSet;
using brisk::Mouse;
using brisk::Network;
using brisk::Player;
using brisk::ProxyButton;
using brisk::Scripts;

namespace {

TEST(Graphics, ScreenGeometry) {
    const Graphics graphics(ModuleSet(), false);
    EXPECT_EQ(graphics.get_top(), 0.6666667f);
    EXPECT_EQ(graphics.get_pixel(), 2.0f / 960.0f);
}

// Start-up builds every module and the frame loop calls each once; none of
// them may add lines to the log.
TEST(Modules, BuildAndOneFrameAreSilent) {
    const ModuleSet modules;
    testing::internal::CaptureStdout();
    {
        Graphics graphics(modules, false);
        Audio audio(modules, false);
        Player player(modules, false);
        graphics.display("Loading...");
        GUI gui(modules);
        Network network(modules);
        Scripts scripts(modules);

        gui.setInputLevel(3);
        audio.update();
        network.send();
        gui.update();
        graphics.update();
        network.receive();
        player.update();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Modules, AnswerNoCommand) {
    const ModuleSet modules;
    Graphics graphics(modules, false);
    Audio audio(modules, false);
    Player player(modules, false);
    for (brisk::Module* module : {static_cast<brisk::Module*>(&graphics), static_cast<brisk::Module*>(&audio),
                                  static_cast<brisk::Module*>(&player)}) {
        Command command("resize full");
        module->handle(command);
        EXPECT_FALSE(command.handled);
        EXPECT_TRUE(command.replies.empty());
    }
}

struct ProxyCase {
    uint8_t current, previous;
    uint8_t maskNow, maskBefore;
    bool pressed, held;
};

class ProxyButtonReading : public testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyButtonReading, ThroughTheMasks) {
    const ProxyCase& c = GetParam();
    Control control;
    control.mask[0] = c.maskNow;
    control.mask[1] = c.maskBefore;
    Button button(control);
    button.current = c.current;
    button.previous = c.previous;

    const ProxyButton proxy(&button);
    EXPECT_EQ(proxy.get_pressed(), c.pressed);
    EXPECT_EQ(proxy.get_held(), c.held);
}

INSTANTIATE_TEST_SUITE_P(Masks, ProxyButtonReading,
                         testing::Values(ProxyCase{1, 0, 1, 1, true, true},    // just went down
                                         ProxyCase{1, 1, 1, 1, false, true},   // kept down
                                         ProxyCase{0, 1, 1, 1, false, false},  // just went up
                                         ProxyCase{0, 0, 1, 1, false, false},  // up
                                         ProxyCase{1, 0, 0, 1, false, false},  // closed now
                                         ProxyCase{1, 1, 1, 0, true, true},    // opened now while down
                                         ProxyCase{1, 1, 0, 1, false, false},  // closed now while down
                                         ProxyCase{1, 1, 0, 0, false, false}), // closed throughout
                         [](const testing::TestParamInfo<ProxyCase>& info) {
                             const ProxyCase& c = info.param;
                             return "state" + std::to_string(c.current) + std::to_string(c.previous) + "mask" +
                                    std::to_string(c.maskNow) + std::to_string(c.maskBefore);
                         });

TEST(ProxyButton, UnboundIsNeverPressedOrHeld) {
    const ProxyButton proxy;
    EXPECT_EQ(proxy.button, nullptr);
    EXPECT_FALSE(proxy.get_pressed());
    EXPECT_FALSE(proxy.get_held());
}

constexpr ProxyButton Keyboard::*keys[] = {
    &Keyboard::f4,       &Keyboard::f8,    &Keyboard::f9,    &Keyboard::f10,     &Keyboard::f11,   &Keyboard::f12,
    &Keyboard::alt,      &Keyboard::tilde, &Keyboard::shift, &Keyboard::control, &Keyboard::enter, &Keyboard::escape,
    &Keyboard::home,     &Keyboard::end,   &Keyboard::del,   &Keyboard::up,      &Keyboard::down,  &Keyboard::pageUp,
    &Keyboard::pageDown, &Keyboard::e,     &Keyboard::q,     &Keyboard::s,       &Keyboard::t,     &Keyboard::space,
};

// The module set reserves raw storage for the keyboard and mouse as the
// program does; the player builds them there and ends them without freeing.
TEST(Player, BuildsKeyboardAndMouseInReservedStorage) {
    ModuleSet modules;
    modules.keyboard = static_cast<Keyboard*>(::operator new(sizeof(Keyboard)));
    modules.mouse = static_cast<Mouse*>(::operator new(sizeof(Mouse)));

    for (int round = 0; round < 2; ++round) {
        std::memset(static_cast<void*>(modules.keyboard), 0xA5, sizeof(Keyboard));
        std::memset(static_cast<void*>(modules.mouse), 0xA5, sizeof(Mouse));

        auto* player = new Player(modules, false);
        for (const auto key : keys) {
            EXPECT_EQ((modules.keyboard->*key).button, nullptr);
            EXPECT_FALSE((modules.keyboard->*key).get_pressed());
        }
        EXPECT_EQ(modules.mouse->left.button, nullptr);
        EXPECT_FALSE(modules.mouse->left.get_held());
        delete player;
    }

    ::operator delete(modules.mouse);
    ::operator delete(modules.keyboard);
}

struct LevelCase {
    int32_t level, previousLevel;
    int requested;
    bool openNow, openBefore;
};

class GUIInputLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(GUIInputLevel, OpensTheGate) {
    const LevelCase& c = GetParam();
    GUI gui{ModuleSet()};
    gui.level = c.level;
    gui.previousLevel = c.previousLevel;

    gui.setInputLevel(c.requested);
    EXPECT_EQ(gui.inputGate[0], c.openNow);
    EXPECT_EQ(gui.inputGate[1], c.openBefore);
    EXPECT_EQ(gui.level, c.level);
    EXPECT_EQ(gui.previousLevel, c.previousLevel);
}

INSTANTIATE_TEST_SUITE_P(Levels, GUIInputLevel,
                         testing::Values(LevelCase{1, 1, 3, true, true},    // engine phases
                                         LevelCase{1, 1, 1, true, true},    // tasks with nothing above them
                                         LevelCase{1, 1, 0, false, false},  // level 0 opens nothing
                                         LevelCase{3, 3, 1, false, false},  // console shown: tasks see no keys
                                         LevelCase{3, 3, 3, true, true},    // the console's own phase
                                         LevelCase{3, 1, 1, false, true},   // console just shown
                                         LevelCase{1, 3, 1, true, false},   // console just hidden
                                         LevelCase{2, 2, 1, false, false}), // focused element
                         [](const testing::TestParamInfo<LevelCase>& info) {
                             const LevelCase& c = info.param;
                             return "level" + std::to_string(c.level) + std::to_string(c.previousLevel) + "at" +
                                    std::to_string(c.requested);
                         });

TEST(GUI, UpdateCarriesTheLevelIntoTheNextFrame) {
    GUI gui{ModuleSet()};
    EXPECT_EQ(gui.level, 1);
    gui.level = 3;
    gui.update();
    EXPECT_EQ(gui.previousLevel, 3);
}

TEST(Scripts, TestScriptsCannotRunYet) {
    Scripts scripts{ModuleSet()};
    brisk::Storage storage{ModuleSet()};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scripts.runTestScript(storage.file("startup.as")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Scripts are not available in this build.\n");
}

} // namespace
