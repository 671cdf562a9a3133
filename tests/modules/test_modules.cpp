#include "player/test_backend.h"
#include "support/fake_clock.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/net/network.h"
#include "brisk/player/player.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using brisk::Audio;
using brisk::Command;
using brisk::Console;
using brisk::Graphics;
using brisk::GUI;
using brisk::ModuleSet;
using brisk::Network;
using brisk::Player;
using testing_support::InputModules;

namespace {

TEST(Graphics, ScreenGeometry) {
    const Graphics graphics(ModuleSet(), true);
    EXPECT_EQ(graphics.get_top(), 0.6666667f);
    EXPECT_EQ(graphics.get_pixel(), 2.0f / 960.0f);
}

// Start-up builds every module and the frame loop calls each once; only the
// graphics module's start-up lines (its text module's first) and the GUI's
// reach the log. The window and input back-ends have tests of their own
// (tests/imp-sdl); here the modules run on the headless renderer and the
// dummy input.
TEST(Modules, BuildAndOneFrameLogOnlyTheGraphicsStartUp) {
    InputModules rig;
    ModuleSet& modules = rig.modules;
    Console console(modules, 0, nullptr);
    modules.console = &console;
    brisk::Clock clock(modules, std::make_unique<testing_support::FakeClockImp>());
    modules.clock = &clock;
    testing::internal::CaptureStdout();
    {
        Graphics graphics(modules, true);
        modules.graphics = &graphics;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "char bits = 8\nText is GO.\nGraphics initializing...\nStereo: 0\nGraphics are GO.\n");
        testing::internal::CaptureStdout();
        Audio audio(modules, false);
        Player player(modules, true);
        modules.player = &player;
        graphics.display("Loading...");
        GUI gui(modules);
        Network network(modules);

        gui.setInputLevel(3);
        audio.update();
        network.send();
        gui.update();
        graphics.update();
        network.receive();
        player.update();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GUI is GO.\n");
}

// Of the modules with a prefix, only graphics answers "resize".
TEST(Modules, OnlyGraphicsAnswersResize) {
    InputModules rig;
    const ModuleSet& modules = rig.modules;
    testing::internal::CaptureStdout();
    Graphics graphics(modules, true);
    Audio audio(modules, false);
    Player player(modules, true);
    for (brisk::Module* module : {static_cast<brisk::Module*>(&audio), static_cast<brisk::Module*>(&player)}) {
        Command command("resize full");
        module->handle(command);
        EXPECT_FALSE(command.handled);
        EXPECT_TRUE(command.replies.empty());
    }
    Command command("resize full");
    graphics.handle(command);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(command.handled);
    EXPECT_EQ(command.replies, std::vector<std::string>{"Resizing to 0x0 (Fullscreen)"});
}

struct LevelCase {
    int32_t level, previousLevel;
    int requested;
    bool openNow, openBefore;
};

// The GUI and the player its gate belongs to, as the module set has them.
class GUILevels : public testing::Test {
protected:
    GUILevels() {
        rig.modules.console = &console;
        rig.modules.player = &player;
        rig.modules.clock = &clock;
        rig.modules.graphics = &graphics;
    }

    InputModules rig;
    Console console{rig.modules, 0, nullptr};
    Player player{rig.modules, true};
    brisk::Clock clock{rig.modules, std::make_unique<testing_support::FakeClockImp>()};
    Graphics graphics{rig.modules, true};
};

class GUIInputLevel : public GUILevels, public testing::WithParamInterface<LevelCase> {};

TEST_P(GUIInputLevel, OpensThePlayersGate) {
    const LevelCase& c = GetParam();
    GUI gui(rig.modules);
    gui.level = c.level;
    gui.previousLevel = c.previousLevel;

    gui.setInputLevel(c.requested);
    EXPECT_EQ(player.inputGate[0], c.openNow);
    EXPECT_EQ(player.inputGate[1], c.openBefore);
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

// The level follows the console; the gate is left open to the engine phases
// that follow the GUI's.
TEST_F(GUILevels, UpdateTakesTheLevelFromTheConsole) {
    GUI gui(rig.modules);
    EXPECT_EQ(gui.level, 1);
    console.shown = true;
    gui.update();
    EXPECT_EQ(gui.level, 3);
    EXPECT_EQ(gui.previousLevel, 1);
    EXPECT_TRUE(player.inputGate[0]);
    EXPECT_TRUE(player.inputGate[1]);

    console.shown = false;
    gui.update();
    EXPECT_EQ(gui.level, 1);
    EXPECT_EQ(gui.previousLevel, 3);
}

} // namespace
