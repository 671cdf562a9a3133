// The game listening as a player hums into it: the test sound server's
// "mic" is the default source, the voice picks the best-rated device with
// inputs through PortAudio, and a tone made with sox is played into it while
// the game runs. Tone pages print what they read with the test-only kind;
// the shipped tone page answers on screen and through the "speaker".

#include "game_window.h"
#include "support/in_order.h"
#include "support/scratch.h"
#include "support/sound.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

using testing_support::GameResult;
using testing_support::inOrder;
using testing_support::Screenshot;
using testing_support::Xvfb;
using vapor_test::VaporRun;
using vapor_test::Window;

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

// Pixels of that colour in a line a few pixels thin, across or up, around
// the figure's place above the disc at x: a filled disc has no such pixels,
// since beside each of its pixels lies another across and another up.
int thinLinePixels(const Window& window, const Screenshot& shot, float x, const int rgb[3]) {
    const auto is = [&](float px, float py) { return window.near(shot, px, py, rgb[0], rgb[1], rgb[2], 20); };
    const float gap = 6.0f / 480;
    int found = 0;
    for (float py = -0.25f; py < 0.1f; py += 1.0f / 480) {
        for (float px = x - 0.2f; px < x + 0.2f; px += 1.0f / 480) {
            if (!is(px, py))
                continue;
            const bool across = !is(px - gap, py) && !is(px + gap, py);
            const bool up = !is(px, py - gap) && !is(px, py + gap);
            found += across || up;
        }
    }
    return found;
}

// The README's run command as a player tries it: the shipped start-up file,
// the window and the sound device, and the hum played into the microphone.
// While the tone lasts the tone page draws its disc over the sky with its
// harmonograph figure above, and plays its sine at the tone's pitch; a
// second after the tone stops all are gone.
TEST(VoiceGame, TheShippedGameAnswersAHumWithADiscAFigureAndASine) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    constexpr uint32_t kRate = 44100;
    VaporRun game;
    ASSERT_TRUE(makeHum(game.dir() / "hum.wav"));
    const std::string shipped =
        testing_support::readFile(std::filesystem::path(VAPOR_DATA_DIR).parent_path() / "bw.ini");
    ASSERT_FALSE(shipped.empty());
    game.write("bw.ini", "#set testing.frames 480\n" + shipped + "testing.beside\n");
    const std::filesystem::path recorded = game.dir() / "speaker.raw";
    testing_support::Recording speaker("speaker.monitor", recorded, 2, kRate);
    ASSERT_TRUE(speaker.waitForBytes(4 * kRate / 10)) << "the recorder runs";

    // Note 57 (220 Hz) is an eighth of a unit left of the centre; its colour
    // is hue 0.75 at saturation 0.8 and value 1.
    const float discX = -0.125f;
    const float discY = -0.35f;
    const int violet[3] = {153, 51, 255};
    const int sky[3] = {5, 8, 31};
    Window window;
    Screenshot during;
    Screenshot after;
    bool played = false;
    uintmax_t recordedWhenPlayed = 0;
    const GameResult run = game.run({}, 60, [&](const Xvfb& screen) {
        window.find(screen);
        if (!game.waitForLog(": load: Successfully built vapor page.\n"))
            return;
        std::thread hum([&] {
            played = testing_support::playInto("mic", game.dir() / "hum.wav");
            std::error_code ignored;
            recordedWhenPlayed = std::filesystem::file_size(recorded, ignored);
        });
        during = window.waitFor(screen, [&](const Screenshot& shot) {
            return window.near(shot, discX, discY, violet[0], violet[1], violet[2], 20);
        });
        hum.join();
        // The hum ends in 1.5 s of silence: the tone stopped that long ago.
        after = screen.screenshot();
    });
    speaker.stop();
    ASSERT_TRUE(played) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
    ASSERT_EQ(during.width, 1280u);
    ASSERT_EQ(after.width, 1280u);
    EXPECT_TRUE(during.savePng(testing_support::artifact("tone-page-during")));
    EXPECT_TRUE(after.savePng(testing_support::artifact("tone-page-after")));

    EXPECT_TRUE(window.near(during, discX, discY, violet[0], violet[1], violet[2], 20)) << "the disc";
    EXPECT_TRUE(window.near(during, discX, discY + 0.05f, violet[0], violet[1], violet[2], 20)) << "inside the disc";
    for (const auto& [x, y] : {std::pair{-0.6f, -0.35f}, std::pair{0.4f, -0.35f}, std::pair{-0.6f, -0.6f}})
        EXPECT_TRUE(window.near(during, x, y, sky[0], sky[1], sky[2]))
            << "the sky beside the disc at " << x << ", " << y;
    for (const auto& [x, y] : {std::pair{discX, discY}, std::pair{discX, discY + 0.05f}})
        EXPECT_TRUE(window.near(after, x, y, sky[0], sky[1], sky[2]))
            << "the sky where the disc was at " << x << ", " << y;
    const int figureDuring = thinLinePixels(window, during, discX, violet);
    EXPECT_GT(figureDuring, 60) << "the tone's harmonograph figure above its disc";
    EXPECT_LT(thinLinePixels(window, after, discX, violet), figureDuring / 10) << "the figure gone with the tone";

    // Half a semitone either side of 220 Hz.
    const double low = 220.0 * std::pow(2.0, -1.0 / 24);
    const double high = 220.0 * std::pow(2.0, 1.0 / 24);
    // When the hum had played, the recording had reached 1.5 s past the
    // tone's end; a second past it lies half a second before that.
    ASSERT_GT(recordedWhenPlayed / 4, size_t(kRate));
    const size_t toneGone = recordedWhenPlayed / 4 - size_t(kRate / 2);
    for (uint32_t channel = 0; channel < 2; ++channel) {
        const std::vector<float> samples = speaker.channel(channel);
        const testing_support::ToneReading tone = testing_support::measureTone(samples, kRate);
        EXPECT_GT(tone.frequency, low) << "channel " << channel;
        EXPECT_LT(tone.frequency, high) << "channel " << channel;
        EXPECT_GT(tone.unbroken, 0.8) << "channel " << channel << ": most cycles arrive whole";
        EXPECT_GT(tone.seconds, 1.5) << "channel " << channel << ": it sounds while the 3 s tone lasts";
        EXPECT_LT(tone.seconds, 4.0) << "channel " << channel;
        // From a second after the tone stops to the end of the run.
        ASSERT_GT(samples.size(), toneGone + kRate / 2) << "channel " << channel;
        float loudest = 0;
        for (size_t i = toneGone; i < samples.size(); ++i)
            loudest = std::max(loudest, std::fabs(samples[i]));
        EXPECT_LT(loudest, 0.01f) << "channel " << channel << ": silence a second after the tone";
    }
}

TEST(VoiceGame, WithoutAnInputDeviceTheGameStops) {
    VaporRun game;
    game.environment = testing_support::withoutSoundDevices(game.dir());
    const GameResult run = game.vapor({"load vapor/pages/game.page"}, 5);
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.errors.find("No audio input found on system!"), std::string::npos) << run.errors;
}

} // namespace
