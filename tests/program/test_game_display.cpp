// The console's font, the tasks that nothing else starts and the error
// screen, in the real game run with start-up lines and read through its log.

#include "support/game_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testing_support::GameResult;
using testing_support::GameRun;

namespace {

bool has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

TEST(GameDisplay, ConsoleFontIsTheFontFileAndFontRepliesAboutBadFiles) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "font x.ttf", "font a.ttf 0", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(has(run.log, "Could not open file: resource/")) << run.log;
    EXPECT_TRUE(has(run.log, ": Could not open file: x.ttf\n")) << run.log;
    EXPECT_TRUE(has(run.log, ": font: Parameter 2 `0': Expected decimal number.\n")) << run.log;
}

TEST(GameDisplay, WithoutTheFontFileTheFigureServes) {
    GameRun game;
    std::filesystem::create_directory(game.dir() / "resource");
    std::filesystem::copy_file(std::filesystem::path(BRISK_RESOURCE_DIR) / "console.fig",
                               game.dir() / "resource" / "console.fig");
    const GameResult run = game.run({"#set audio.dummy 1", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(has(run.log, ": Could not open file: resource/Courier Prime.ttf\n")) << run.log;
    EXPECT_FALSE(has(run.log, "Could not open file: resource/console.fig")) << run.log;
}

TEST(GameDisplay, TasksListsTheKeyGeneratorAndTheBrowser) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "tasks", "testing.stop"});
    EXPECT_TRUE(has(run.log, " -keygen: An RSA key generator.\n")) << run.log;
    EXPECT_TRUE(has(run.log, " -browser: A storage browser.\n")) << run.log;
}

TEST(GameDisplay, BrowserAndKeygenRunAsTasks) {
    for (const char* task : {"keygen", "browser"}) {
        GameRun game;
        const GameResult run = game.run({"#set audio.dummy 1", "#set testing.frames 3", task, "testing.stop"});
        EXPECT_EQ(run.exitCode, 0) << task << "\n" << run.log;
        EXPECT_FALSE(run.timedOut) << task;
    }
}

// Batch runs show the screen and leave without waiting for a key.
TEST(GameDisplay, FatalErrorInARunningGameShowsTheScreenAndExitsOne) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "error boom"}, 20);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(has(run.log, "boom\n")) << run.log;
    EXPECT_TRUE(has(run.log, "Press E [exit] or S [crash].\n(graphical)\n\n")) << run.log;
    EXPECT_FALSE(has(run.log, "Type 'S' for signal")) << run.log;
    EXPECT_TRUE(has(run.errors, "Run-time Error:\nboom\n")) << run.errors;
}

} // namespace
