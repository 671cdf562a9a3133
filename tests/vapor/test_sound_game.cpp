// The sound kinds in the game as a player hears them: a page of a Bang, a
// Texture and a Midi plays through PortAudio into the test sound server and
// is recorded from the speaker; and the same page loaded from the console,
// typed into the game's window.

#include "speaker.h"
#include "support/game_run.h"
#include "support/in_order.h"
#include "support/sound.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using testing_support::GameResult;
using testing_support::Xvfb;
using vapor_test::VaporRun;

namespace {

constexpr uint32_t kRate = 44100;

// A ping every second from the real-time seconds of the test build, over a
// pad of C moved to D flat at half volume, an octave up from the third
// second on; and a Midi patch, which finds no device here.
constexpr const char* kPage = "TestSeconds : clock { }\n"
                              "Bang : ping { Load(\"ping.ogg\"); trigger = clock; }\n"
                              "Group : level { Input { +amp = 0.5; } }\n"
                              "Texture : pad {\n"
                              "    Input { amp = level.amp; pitch = ((clock >= 3) * 12); }\n"
                              "    Load(\"pad_C.ogg\");\n"
                              "}\n"
                              "Midi : knobs { }\n";

void putSounds(const VaporRun& game) {
    game.write("sounds.page", kPage);
    for (const char* name : {"ping.ogg", "pad_C.ogg"})
        std::filesystem::copy_file(std::filesystem::path(VAPOR_TEST_SOUNDS) / name, game.dir() / name);
}

// The power of the samples at the frequency (Goertzel), per sample.
double power(const std::vector<float>& samples, size_t from, size_t to, double frequency) {
    const double k = 2 * std::cos(2 * M_PI * frequency / kRate);
    double a = 0;
    double b = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i) {
        const double next = samples[i] + k * a - b;
        b = a;
        a = next;
    }
    const double n = static_cast<double>(to - from);
    return (a * a + b * b - k * a * b) / (n * n);
}

// The strongest frequency between low and high, to a tenth of a hertz.
double strongest(const std::vector<float>& samples, size_t from, size_t to, double low, double high) {
    double best = low;
    double most = -1;
    for (double f = low; f <= high; f += 0.1) {
        const double p = power(samples, from, to, f);
        if (p > most) {
            most = p;
            best = f;
        }
    }
    return best;
}

size_t firstLoud(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.01f)
            return i;
    }
    return samples.size();
}

// Where 440 Hz starts sounding, in seconds from `from`, read in 40 ms
// windows: narrow enough in frequency to leave the loop out. A ping lasts a
// quarter second; what sounds again within half a second of an onset (a
// recording may lose a few milliseconds under load) is the same ping.
std::vector<double> pingOnsets(const std::vector<float>& samples, size_t from) {
    const size_t window = kRate / 25;
    std::vector<double> onsets;
    for (size_t at = from; at + window <= samples.size(); at += window) {
        const double when = static_cast<double>(at - from) / kRate;
        if (power(samples, at, at + window, 440) > 0.01 && (onsets.empty() || when > onsets.back() + 0.5))
            onsets.push_back(when);
    }
    return onsets;
}

struct PingRun {
    GameResult run;
    std::vector<float> heard;
    size_t start = 0;
    std::vector<double> onsets;

    // Whether every ping arrived within 0.15 s of its second, and the loop
    // came through at its two pitches (sound a loaded machine lost on its
    // way reads off pitch).
    bool onTime() const {
        if (onsets.size() < 4 || onsets.size() > 6 || start + 5 * kRate >= heard.size())
            return false;
        if (std::fabs(strongest(heard, start + kRate / 4, start + 5 * kRate / 2, 250, 300) - 277.18) > 277.18 * 0.01 ||
            std::fabs(strongest(heard, start + 7 * kRate / 2, start + 5 * kRate, 500, 600) - 554.37) > 554.37 * 0.01)
            return false;
        for (size_t i = 0; i < onsets.size(); ++i) {
            if (std::fabs(onsets[i] - (1.0 + static_cast<double>(i))) > 0.15)
                return false;
        }
        return true;
    }
};

PingRun playPings() {
    PingRun ping;
    VaporRun game;
    putSounds(game);
    testing_support::Recording speaker("speaker.monitor", game.dir() / "speaker.raw", 2, kRate);
    EXPECT_TRUE(speaker.waitForBytes(4 * kRate / 10)) << "the recorder runs";

    ping.run = game.run({"#set testing.frames 330", "Vapor", "load sounds.page", "testing.beside"});
    // The game's last sound reaches the recording some way behind it: the
    // recording is read once it has gone quiet after that.
    speaker.waitForQuiet(0.3);
    speaker.stop();
    ping.heard = speaker.channel(0);
    ping.start = firstLoud(ping.heard);
    if (ping.start < ping.heard.size())
        ping.onsets = pingOnsets(ping.heard, ping.start);
    return ping;
}

TEST(SoundGame, PingsEverySecondOverTheLoopThroughTheSpeaker) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    // A machine under heavy load can lose most of a quarter-second ping on
    // its way through the server, so that it seems to start late: such a
    // recording says nothing of the game's timing, and the run is tried
    // again, up to three times. A game that pings off its second does so in
    // every try.
    PingRun ping;
    for (int tries = 0; tries < 3; ++tries) {
        ping = playPings();
        if (ping.onTime())
            break;
        std::printf("try %d: the pings came through off time, trying again\n", tries + 1);
    }
    const GameResult& run = ping.run;

    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(testing_support::inOrder(run.log,
                                         {"Initialized audio stream: ", "Loading audio: `", "ping.ogg",
                                          "Loading audio: `", "pad_C.ogg", ": load: Successfully built vapor page.\n"}))
        << run.log;
    EXPECT_EQ(run.log.find("Warning"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("WARN"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("MIDI DEVICE"), std::string::npos) << run.log;

    const std::vector<float>& heard = ping.heard;
    const size_t start = ping.start;
    ASSERT_LT(start + 5 * kRate, heard.size()) << "five seconds of sound";

    const double loop = strongest(heard, start + kRate / 4, start + 5 * kRate / 2, 250, 300);
    EXPECT_NEAR(loop, 277.18, 277.18 * 0.01) << "C moved to D flat";
    const double octave = strongest(heard, start + 7 * kRate / 2, start + 5 * kRate, 500, 600);
    EXPECT_NEAR(octave, 554.37, 554.37 * 0.01) << "an octave up";

    const std::vector<double>& onsets = ping.onsets;
    ASSERT_GE(onsets.size(), 4u) << "pings at 1, 2, 3 and 4 seconds";
    EXPECT_LE(onsets.size(), 6u);
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i], 1.0 + static_cast<double>(i), 0.15) << i;
}

bool has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

// Typed into the console as a player would. A loaded machine can drop
// sound on its way through the test sound server: the run is tried again,
// up to three times, while the loop reads off its pitch; every check is
// made on the last try.
TEST(SoundGame, APageLoadedFromTheConsolePlaysItsLoop) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        VaporRun game;
        putSounds(game);
        testing_support::Recording speaker("speaker.monitor", game.dir() / "speaker.raw", 2, kRate);
        ASSERT_TRUE(speaker.waitForBytes(4 * kRate / 10)) << "the recorder runs";

        const GameResult run = game.run({"terminal on", "Vapor"}, 60, [&](const Xvfb& screen) {
            const std::string window = screen.findWindow("<brisk>");
            ASSERT_FALSE(window.empty());
            ASSERT_TRUE(game.waitForLog("Running task `Vapor'"));
            screen.xdotool({"windowfocus", "--sync", window});
            // While a task runs the console hides until tilde shows it.
            screen.holdKey(
                window, "asciitilde", [] { return false; }, 0.3);
            screen.xdotool({"type", "--delay", "60", "load sounds.page"});
            screen.holdKey(
                window, "Return", [&game] { return has(game.log(), ": load: "); }, 10);
            // The part of the loop the test reads, as the recording comes.
            vapor_test::waitForSound(speaker, kRate, 1.5);
            // The console over the running page, with the line and its
            // answer, once it has held still above the prompt's blinking
            // caret.
            const auto [left, top] = screen.position(window);
            const testing_support::Region aboveThePrompt{static_cast<uint32_t>(left), static_cast<uint32_t>(top), 960,
                                                         600};
            const auto backdrop = [x = static_cast<uint32_t>(left + 900),
                                   y = static_cast<uint32_t>(top + 40)](const testing_support::Screenshot& shot) {
                return shot.green(x, y) > shot.red(x, y) + 10;
            };
            screen.settledShot(backdrop, 10, aboveThePrompt).savePng(testing_support::artifact("sound-kinds-console"));
            screen.holdKey(
                window, "F12", [&game] { return has(game.log(), "Shutting down Briskengine.."); }, 10);
        });
        speaker.stop();

        const std::vector<float> heard = speaker.channel(0);
        const size_t start = firstLoud(heard);
        const bool sounded = start + 3 * kRate / 2 < heard.size();
        const double loop = sounded ? strongest(heard, start + kRate / 4, start + 3 * kRate / 2, 250, 300) : 0.0;
        if (attempt < 3 && run.exitCode == 0 && sounded && std::fabs(loop - 277.18) > 277.18 * 0.01)
            continue;

        EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
        EXPECT_TRUE(has(run.log, ": load: Successfully built vapor page.\n")) << run.log;
        EXPECT_EQ(run.log.find("Warning"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("WARN"), std::string::npos) << run.log;
        ASSERT_TRUE(sounded) << "the loop sounds";
        EXPECT_NEAR(loop, 277.18, 277.18 * 0.01) << "try " << attempt;
        return;
    }
}

} // namespace
