// The game playing a page's Fennel patch: on the dummy device the page loads
// and runs; through PortAudio, what it plays is recorded from the test sound
// server's speaker, at the pitch its keys give, until its level falls to 0.

#include "vapor/synth.h"

#include "brisk/core/module.h"
#include "brisk/storage/storage.h"

#include "support/in_order.h"
#include "support/sound.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using testing_support::GameResult;
using testing_support::inOrder;
using vapor::Synth;
using vapor_test::VaporRun;

namespace {

constexpr uint32_t kRate = 44100;

// One sine in a 1 × 1 grid, in a folder beside the page, which loads it by
// a path relative to itself; its level is 0.5 for the first 60 frames (a
// second at the 60 frames a second the environment runs at), then 0.
void writeSineGame(const VaporRun& game) {
    Synth sine(1, 44100, 1, 1, 1);
    sine.unit(0, 0).game.type = Synth::Sine;
    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    std::filesystem::create_directory(game.dir() / "pages");
    sine.save(storage.file((game.dir() / "pages" / "sine.fen").string()));
    game.write("pages/fennel.page", "TestFrames : frames { }\n"
                                    "Fennel : synth {\n"
                                    "    polyphony = 1;\n"
                                    "    Load(\"sine.fen\");\n"
                                    "    Input { amp = (0.5 * (frames < 60)); key1 = 1; key1.freq = 440; }\n"
                                    "}\n"
                                    "TestPrint { Input { amp = (0.5 * (frames < 60)); } }\n");
}

TEST(FennelGame, APageLoadsItsSynthesizerAndRunsOnTheDummyDevice) {
    VaporRun game;
    writeSineGame(game);
    game.write("pages/twice.page", "Fennel : synth { Load(\"sine.fen\"); Load(\"sine.fen\"); }\n");
    const GameResult run = game.vapor({"load pages/fennel.page"}, 3);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(inOrder(run.log, {": load: Successfully built vapor page.\n", "TestPrint: amp = 0.5\n"})) << run.log;
    EXPECT_EQ(run.log.find("Warning"), std::string::npos) << run.log;

    const GameResult twice = game.vapor({"load pages/twice.page"});
    EXPECT_EQ(twice.exitCode, 1) << twice.log;
    EXPECT_NE(twice.errors.find("Fennel Load() called twice...\n\n"), std::string::npos) << twice.errors;
    EXPECT_NE(twice.errors.find("Source: src/vapor/fennel_patch.cpp"), std::string::npos) << twice.errors;
}

// Found by running the game: the page ended in an uncaught failed allocation.
TEST(FennelGame, AnAbsurdPolyphonyPlaysTheMostASynthCanAndWarnsNamingThePatch) {
    VaporRun game;
    writeSineGame(game);
    game.write("pages/many.page", "Fennel : chorus {\n"
                                  "    polyphony = 200000000;\n"
                                  "    Load(\"sine.fen\");\n"
                                  "    Input { amp = 0.5; key128 = 1; key128.freq = 440; }\n"
                                  "}\n"
                                  "TestPrint { Input { amp = 0.5; } }\n");
    const GameResult run = game.vapor({"load pages/many.page"}, 3);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(inOrder(run.log, {"Warning: Fennel patch `chorus' asks for 200000000 voices; it plays 128\n",
                                  ": load: Successfully built vapor page.\n", "TestPrint: amp = 0.5\n"}))
        << run.log;
    EXPECT_EQ(run.log.find("Warning: failed"), std::string::npos) << run.log;
}

TEST(FennelGame, TheSpeakerPlaysTheSynthesizerAtItsKeysPitchUntilItsLevelFalls) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    VaporRun game;
    writeSineGame(game);
    testing_support::Recording speaker("speaker.monitor", game.dir() / "speaker.raw", 2, kRate);
    ASSERT_TRUE(speaker.waitForBytes(4 * kRate / 10)) << "the recorder runs";

    // The game runs until F12 ends it, once the speaker has recorded the
    // note and the quiet after it that the test reads: the recording comes
    // some way behind the game.
    const GameResult run =
        game.run({"#set testing.frames 1000000", "Vapor", "load pages/fennel.page", "testing.beside"}, 30,
                 [&](const testing_support::Xvfb& screen) {
                     speaker.waitForQuiet(1.2);
                     game.end(screen);
                 });
    speaker.stop();
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("Initialized audio stream: "), std::string::npos) << run.log;

    for (uint32_t channel = 0; channel < 2; ++channel) {
        const std::vector<float> samples = speaker.channel(channel);
        const testing_support::ToneReading tone = testing_support::measureTone(samples, kRate);
        EXPECT_NEAR(tone.frequency, 440.0, 4.4) << "channel " << channel;
        EXPECT_GT(tone.unbroken, 0.8) << "channel " << channel << ": most cycles arrive whole";
        // It sounds for the 60 frames of level 0.5, and is silent after.
        EXPECT_GT(tone.seconds, 0.8) << "channel " << channel;
        EXPECT_LT(tone.seconds, 1.3) << "channel " << channel;
        EXPECT_GT(testing_support::quietAtEnd(samples, kRate), 1.2) << "channel " << channel << ": silence after";
    }
}

} // namespace
