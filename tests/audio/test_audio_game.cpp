// The real game's audio module: console replies reach the log once the
// console updates, so each run lasts a frame.

#include "support/game_run.h"
#include "support/in_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::inOrder;

namespace {

// Without a registered driver the game runs on the dummy device, exactly as
// when "audio.dummy" is set.
TEST(AudioGame, VolumeAndHushReplyInTheLog) {
    for (const bool dummySet : {true, false}) {
        GameRun game;
        std::vector<std::string> lines = {"volume 2", "volume x", "volume", "audio volume .5", "hush", "testing.stop"};
        if (dummySet)
            lines.insert(lines.begin(), "#set audio.dummy 1");
        const GameResult run = game.run(lines);
        EXPECT_EQ(run.exitCode, 0) << run.log;
        EXPECT_TRUE(
            inOrder(run.log, {"Initializing Audio...\nInitializing Player...\n", ": Master volume changed to 2\n",
                              ": volume: ERROR: 'volume' expects a decimal number.\n",
                              ": volume: ERROR: usage is 'volume <vol>'\n", ": Master volume changed to 0.5\n",
                              ": hush: Mum's the word!\n", "Shutting down: Audio\nShutting down: Network\n"}))
            << run.log;
        EXPECT_EQ(run.log.find("audio: "), std::string::npos) << "the trace is off";
    }
}

} // namespace
