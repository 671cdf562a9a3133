// The development tasks in the real game: listed by `tasks`, started from a
// start-up line, run for some frames beside the task that ends the run.

#include "support/game_run.h"
#include "support/in_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::inOrder;

namespace {

TEST(CochliteGame, TasksListsTheFourTools) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "tasks", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    // In the order of registration; the console wraps the long line.
    for (const char* line : {":  -cochlite.chart: A chart of the consonant intervals.\n",
                             ":  -cochlite.filters: A test harness for filtering logic.\n",
                             ":  -cochlite.response: Frequency response test harness.\n",
                             ":  -cochlite.watershed: A model for watershed used for minimum finding in \n"
                             ":     cochlite.\n"}) {
        EXPECT_TRUE(inOrder(run.log, {": Runnable tasks:  (switch with RUN <task>)\n", line})) << line << run.log;
    }
}

TEST(CochliteGame, EachToolRunsForSomeFrames) {
    for (const char* task :
         {"cochlite.chart", "cochlite.filters", "cochlite.response", "cochlite.watershed", "testing.simulator"}) {
        GameRun game;
        const GameResult run = game.run({"#set audio.dummy 1", "#set testing.frames 10", task, "testing.stop"});
        EXPECT_EQ(run.exitCode, 0) << task << '\n' << run.log;
        EXPECT_TRUE(run.errors.empty()) << run.errors;
        EXPECT_TRUE(inOrder(run.log, {std::string("Running task `") + task + "'...", "testing.stop: first update",
                                      "[Game terminated successfully]"}))
            << task << '\n'
            << run.log;
    }
}

} // namespace
