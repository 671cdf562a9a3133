// The game listening as a player hums into it: the test sound server's
// "mic" is the default source, the voice picks the best-rated device with
// inputs through PortAudio, and a tone made with sox is played into it while
// the game runs. Tone pages print what they read with the test-only kind.

#include "support/in_order.h"
#include "support/scratch.h"
#include "support/sound.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::GameResult;
using testing_support::inOrder;
using vapor_test::VaporRun;

namespace {

// 220 Hz, its second and third harmonics, bent 10 cents up and down every
// 0.2 s, for 3 s; then 1.5 s of silence.
bool makeHum(const std::filesystem::path& file) {
    std::string bends = " 0.2,10,0.2";
    for (int i = 0; i < 12; ++i)
        bends += i % 2 == 0 ? " 0,-20,0.2" : " 0,20,0.2";
    return testing_support::shell("sox -q -n -r 48000 -c 1 -b 16 " + file.string() +
                                  " synth 3 sine 220 sine mix 440 sine mix 660 vol 0.3 bend" + bends + " pad 0 1.5") ==
           0;
}

bool waitFor(const std::filesystem::path& log, const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (testing_support::readFile(log).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Every frame ends with the line "TestPrint: tick = 1"; the tone pages'
// lines come before it.
struct Frame {
    std::vector<float> notes;
};

std::vector<Frame> framesOf(const std::string& log) {
    std::vector<Frame> frames(1);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "TestPrint: tick = 1")
            frames.emplace_back();
        else if (line.rfind("TestPrint: note = ", 0) == 0)
            frames.back().notes.push_back(std::stof(line.substr(18)));
    }
    return frames;
}

TEST(VoiceGame, AHummedToneLivesInTonePagesUntilItStops) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    VaporRun game;
    ASSERT_TRUE(makeHum(game.dir() / "hum.wav"));
    std::filesystem::create_directory(game.dir() / "pages");
    game.write("pages/hum.page", "Cochlite : voice { Load(\"heard.page\"); }\nTestPrint { Input tick = 1; }\n");
    game.write("pages/heard.page",
               "Import tone;\n"
               "TestPrint { Input { note = tone.note; amp = tone.amp; partial = tone.partial; } }\n");

    bool played = false;
    const GameResult run =
        game.run({"#set testing.frames 360", "Vapor", "load pages/hum.page", "testing.beside"}, 60,
                 [&](const testing_support::Xvfb&) {
                     if (waitFor(game.dir() / "log", "TestPrint: tick = 1\n", std::chrono::seconds(20)))
                         played = testing_support::playInto("mic", game.dir() / "hum.wav");
                 });
    ASSERT_TRUE(played) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_FALSE(run.timedOut);

    const std::vector<Frame> frames = framesOf(run.log);
    size_t heard = 0;
    size_t notes = 0;
    size_t near = 0;
    size_t last = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        for (float note : frames[i].notes) {
            ++notes;
            near += std::fabs(note - 57.0f) <= 0.5f;
        }
        if (!frames[i].notes.empty()) {
            ++heard;
            last = i;
        }
    }
    EXPECT_GE(heard, 90u) << "at least 1.5 s of the 3 s tone\n" << run.log;
    EXPECT_GE(near, notes * 9 / 10) << "the tone pages read note 57\n" << run.log;
    EXPECT_GE(frames.size() - last, 60u) << "a second after the tone stops, no tone page runs\n" << run.log;
    EXPECT_NE(run.log.find("Resonator rack destroyed\n"), std::string::npos) << run.log;
}

// The shipped start-up file listens to the default microphone.
TEST(VoiceGame, TheShippedStartUpFileRunsTheFirstPage) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    VaporRun game;
    const std::string shipped =
        testing_support::readFile(std::filesystem::path(VAPOR_DATA_DIR).parent_path() / "bw.ini");
    ASSERT_FALSE(shipped.empty());
    game.write("bw.ini", "#set audio.dummy 1\n#set testing.frames 5\n" + shipped + "testing.beside\n");
    const GameResult run = game.run({});
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(
        inOrder(run.log, {"Preprocessing page: vapor/pages/game.page\n", ": load: Successfully built vapor page.\n",
                          "AVAILABLE AUDIO APIs: ", "[Game terminated successfully]"}))
        << run.log;
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
}

TEST(VoiceGame, WithoutAnInputDeviceTheGameStops) {
    VaporRun game;
    game.environment = testing_support::withoutSoundDevices(game.dir());
    const GameResult run = game.vapor({"load vapor/pages/game.page"}, 5);
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.errors.find("No audio input found on system!"), std::string::npos) << run.errors;
}

} // namespace
