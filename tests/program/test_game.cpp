// The real game, run in a fresh directory with start-up lines, read back
// through the "log" it writes.

#include "support/game_run.h"
#include "support/in_order.h"
#include "support/slowdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::inOrder;

namespace {

const std::string dashes33(33, '-');

std::vector<std::string> memoryReport() {
    return {"---------------\nActive Memory: 0 B\n---------------\n---------------\n"};
}

TEST(Game, StartsUpAndShutsDownInOrder) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "quit"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.timedOut);

    std::vector<std::string> lines = memoryReport();
    for (const char* line :
         {"Instantiating game...\n", "Initializing Console...\n", "Console is GO.\n", "Initializing Program...\n",
          "Initializing Universe...\n", "Initializing Clock...\n", "Initializing Random...\n",
          "Initializing Storage...\n", "Initializing Graphics...\n", "Initializing Audio...\n",
          "Initializing Player...\n", "    (showing preloader)\n", "Initializing GUI...\n", "GUI is GO.\n",
          "Initializing Network...\n", "Initializing Scripts...\n", "All modules are GO.\n"})
        lines.push_back(line);
    lines.push_back(dashes33 + "\nBriskEngine / Project: Harbor\nEarly Development Version.\nBuilt on or after ");
    lines.push_back("\n" + dashes33 + "\nBriskEngine is GO.\n");
    for (const char* line : {"LITTLE ENDIAN\nLITTLE ENDIAN FLOAT\n\nRunning game...\n", "Shutting down Briskengine..\n",
                             "Task Modules shut down.\n"})
        lines.push_back(line);
    for (const char* name : {"Scripts", "GUI", "Console", "Graphics", "Audio", "Network", "Player", "Clock",
                             "Randomizer", "Universe", "Storage", "Program"})
        lines.push_back(std::string("Shutting down: ") + name + "\n");
    lines.push_back("Briskengine shutdown complete.\n");
    lines.push_back(memoryReport()[0] + "\n\n[Game terminated successfully]\n");
    EXPECT_TRUE(inOrder(run.log, lines)) << run.log;
    EXPECT_EQ(run.log.find("\n: "), std::string::npos) << run.log;

    // The build date reads as "Mar 15 2014, 09:42:25".
    const size_t built = run.log.find("Built on or after ");
    const std::string stamp = run.log.substr(built + 18, run.log.find('\n', built) - built - 18);
    EXPECT_EQ(stamp.size(), 21u) << stamp;
    EXPECT_EQ(stamp.substr(11, 2), ", ");
}

TEST(Game, RepliesReachTheLogWhenTheConsoleUpdates) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "run", "run missing.txt", "foo", "get x", "set A 1", "get a",
                                     "get A", "tasks", "fps a", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    for (const char* line :
         {": run: Proper format is RUN <task> or RUN <script>.as\n",
          ": run: Couldn't find task `missing.txt'; enter TASKS for a list...\n",
          ": Unrecognized command `foo' -- if confused try 'help'.\n", ": get: <NULL>\n", ": get: 1\n",
          ": Runnable tasks:  (switch with RUN <task>)\n", ":  -testing.stop: Ends a test run after some frames.\n",
          ": fps: Parameter-list should be <FPS:int>\n"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << run.log;
    // "get a" came before "get A": the lower-case name was never set.
    EXPECT_TRUE(inOrder(run.log, {": get: <NULL>\n", ": get: <NULL>\n", ": get: 1\n"})) << run.log;
}

TEST(Game, TaskFromAStartUpLineFirstRunsInFrameTwo) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.log.find("testing.stop: first update in frame 2\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[Game terminated successfully]"), std::string::npos);
}

TEST(Game, StartUpLinesComeFromBwIniOnlyWithoutArguments) {
    GameRun game;
    game.write("bw.ini", "#set audio.dummy 1\r\nset x 5\r\n\r\nget x\r\ntesting.stop\r\n");
    GameResult run = game.run({});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find(": get: 5\n"), std::string::npos) << run.log;

    run = game.run({"#set audio.dummy 1", "get x", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.log.find(": get: <NULL>\n"), std::string::npos) << run.log;
}

// Start-up lines nested 16000 conditions deep, as a hand-made or damaged
// "bw.ini" may hold them, run in seconds (more under the sanitizers or on
// a loaded machine) and end the game normally.
TEST(Game, DeeplyNestedStartUpLinesRunAndEnd) {
    std::string nest;
    for (int i = 0; i < 16000; ++i)
        nest += "if platform linux ";
    GameRun game;
    game.write("bw.ini", "#" + nest + "set audio.dummy 1\n" + nest + "get audio.dummy\n" + nest + "testing.stop\n");
    const auto start = std::chrono::steady_clock::now();
    GameResult run = game.run({}, 60);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10) * testing_support::kSanitizerSlowdown);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.log.find(": get: 1\n"), std::string::npos) << run.log.substr(0, 2000);

    game.write("bw.ini", "#set audio.dummy 1\n" + nest + "quit\n");
    run = game.run({}, 60);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.log.find("[Game terminated successfully]"), std::string::npos);
}

TEST(Game, ProgramCommandsThatEndTheRun) {
    struct Case {
        std::vector<std::string> lines;
        int exitCode;
        const char* error;
        bool shutdownLines;
    } cases[] = {
        {{"crash"}, 1, "Signal raised: Memory Access Violation (11)\n", false},
        // A stack overflow reaches the fatal sink too: it runs on a stack of its own.
        {{"testing.overflow"}, 1, "Run-time Error:\nSignal raised: Memory Access Violation (11)\n", false},
        {{"error two words"}, 1, "Run-time Error:\ntwo\n", false},
        {{"error"}, 1, "Console received error command...\n", false},
        {{"forcequit"}, 0, nullptr, false},
        {{"quit"}, 0, nullptr, true},
        // A task queued at start-up never starts; it still goes at shutdown.
        {{"testing.stop", "quit"}, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        GameRun game;
        std::vector<std::string> lines = {"#set audio.dummy 1"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        const GameResult run = game.run(lines);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.lines[0] << "\n" << run.log;
        if (c.error) {
            EXPECT_NE(run.errors.find(c.error), std::string::npos) << c.lines[0] << "\n" << run.errors;
        }
        EXPECT_EQ(run.log.find("Shutting down Briskengine..") != std::string::npos, c.shutdownLines) << c.lines[0];
    }
}

} // namespace
