// The real game on PortAudio: with the test sound server it lists the
// devices, opens its stream on the default device, and what a test-only
// task plays through the master mixer is recorded from the speaker; without
// any sound device it runs on the dummy device.

#include "support/game_run.h"
#include "support/in_order.h"
#include "support/sound.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::inOrder;

namespace {

constexpr uint32_t rate = 44100;

// 80 frames at 40 frames a second: two seconds of a sine of 440 Hz whose
// peak is half of full scale, so its RMS level is 20 log10(0.5 / sqrt 2).
TEST(PortAudioGame, WhatTheGamePlaysReachesTheSpeaker) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    GameRun game;
    testing_support::Recording speaker("speaker.monitor", game.dir() / "speaker.raw", 2, rate);
    ASSERT_TRUE(speaker.waitForBytes(4 * rate / 10)) << "the recorder runs";

    const GameResult run = game.run({"#set testing.frames 80", "testing.tone"});
    // The end of the tone reaches the recording after the game has ended,
    // later on a loaded machine: the recorder stops once half a second of
    // quiet has followed it, more than a loaded server leaves inside a sound.
    speaker.waitForQuiet(0.5);
    speaker.stop();

    EXPECT_EQ(run.exitCode, 0) << run.log;
    const std::string log = testing_support::withoutSoundLibraryLines(run.log);
    EXPECT_TRUE(
        inOrder(log, {"Initializing Audio...\nAVAILABLE AUDIO APIs: ", "  API 0 '", "  |- ",
                      "\n-------------------------\n", "Initialized audio stream: format Int32-Separated, buffer size ",
                      "Initializing Player...\n", "testing.tone: 2 channels at 44100 Hz\n",
                      "testing.tone: stops in frame ", " after 80 updates\n", "Shutting down: Audio\n"}))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\n  \\|- \\d+ [ +]\\d+o [ +]\\d+i `default'\n")))
        << "the sound server's device, the default for both directions\n"
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("Initialized audio stream: format Int32-Separated, buffer size "
                                                  "\\d+\n")))
        << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    EXPECT_EQ(log.find("OVERSIZE"), std::string::npos) << log;

    for (uint32_t channel = 0; channel < 2; ++channel) {
        const testing_support::ToneReading tone = testing_support::measureTone(speaker.channel(channel), rate);
        EXPECT_GT(tone.seconds, 1.5) << "channel " << channel;
        EXPECT_NEAR(tone.frequency, 440.0, 4.4) << "channel " << channel;
        EXPECT_NEAR(tone.level, -9.03, 1.0) << "channel " << channel;
        EXPECT_GT(tone.unbroken, 0.8) << "channel " << channel << ": most cycles arrive whole";
    }
}

// The host APIs are listed without devices, no stream opens, and the task
// plays into the dummy device's format for all its frames.
TEST(PortAudioGame, WithoutSoundDevicesTheGameRunsOnTheDummy) {
    GameRun game;
    game.environment = testing_support::withoutSoundDevices(game.dir());
    const GameResult run = game.run({"#set testing.frames 20", "testing.tone"});

    EXPECT_EQ(run.exitCode, 0) << run.log;
    const std::string log = testing_support::withoutSoundLibraryLines(run.log);
    EXPECT_TRUE(
        inOrder(log, {"Initializing Audio...\nAVAILABLE AUDIO APIs: ",
                      "\n-------------------------\n"
                      "Initializing Player...\n",
                      "testing.tone: 2 channels at 8000 Hz\n", " after 20 updates\n", "Shutting down: Audio\n"}))
        << log;
    EXPECT_EQ(log.find("  |- "), std::string::npos) << "no device\n" << log;
    EXPECT_EQ(log.find("Initialized audio stream"), std::string::npos) << log;

    // What the sound libraries said of the missing devices is in the log,
    // and none of it on the terminal.
    EXPECT_NE(run.log.find("\nALSA lib "), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("\nJACK: "), std::string::npos) << run.log;
    const std::string terminal = testing_support::readFile(run.dir / "stderr.txt");
    EXPECT_EQ(terminal.find("ALSA"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("ack"), std::string::npos) << terminal;
}

} // namespace
