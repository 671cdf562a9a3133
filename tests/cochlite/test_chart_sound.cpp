// The consonance chart plays what it shows: in the game's window, the left
// button held on the fifth 3/2 sounds its two tones through PortAudio into
// the test sound server's speaker, where they are recorded, and letting go
// silences them.

#include "support/game_run.h"
#include "support/game_window.h"
#include "support/sound.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::GameWindow;
using testing_support::Screenshot;
using testing_support::Xvfb;

namespace {

constexpr uint32_t rate = 44100;

// One run of the game in which the button is held on the fifth.
struct Hold {
    GameResult run;
    std::vector<float> recorded;
    double heldAtLeast = 0;
    double heldAtMost = 0;
};

Hold holdTheFifth() {
    Hold hold;
    GameRun game;
    testing_support::Recording speaker("speaker.monitor", game.dir() / "speaker.raw", 1, rate);
    EXPECT_TRUE(speaker.waitForBytes(2 * rate / 10)) << "the recorder runs";

    // 3/2 in the chart of limit 29: across by its size in semitones over
    // those of 29/1, up from the top of the chart by those of its term 3.
    const double s = 12 * std::log2(29.0);
    const float fifthX = static_cast<float>(12 * std::log2(1.5) / s);
    const float fifthY = static_cast<float>(0.8 * GameWindow::top - 12 * std::log2(3.0) / s);
    hold.run = game.run({"cochlite.chart"}, 60, [&](const Xvfb& screen) {
        const GameWindow window(game, screen);
        ASSERT_TRUE(window.found());
        ASSERT_TRUE(game.waitForLog("Running task `cochlite.chart'"));
        window.shotWhen([&](const Screenshot& shot) {
            return testing_support::near(shot, window.pixel(fifthX, fifthY), {255, 255, 255}, 30);
        });

        // Away from every interval the button sounds nothing.
        window.moveTo(0.5f, 0.9f * GameWindow::top);
        window.buttonDown();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        window.buttonUp();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));

        // Held at least from when xdotool is done pressing until it starts
        // letting go, at most from its start to its end.
        window.moveTo(fifthX, fifthY);
        const auto before = std::chrono::steady_clock::now();
        window.buttonDown();
        const auto pressed = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const auto letting = std::chrono::steady_clock::now();
        window.buttonUp();
        const auto after = std::chrono::steady_clock::now();
        hold.heldAtLeast = std::chrono::duration<double>(letting - pressed).count();
        hold.heldAtMost = std::chrono::duration<double>(after - before).count();
        // The game still runs while the release silences the tones: it ends
        // once the recording has been quiet for longer than the silence
        // judged after the release, however late the frame that saw the
        // release and the server bring the end of the tones.
        speaker.waitForQuiet(0.6);
        window.end();
    });
    // What the game played up to its end comes through the server after it:
    // the recorder runs on for 0.2 s of sound more.
    speaker.waitForBytes(speaker.bytes() + 2 * rate / 5);
    speaker.stop();
    hold.recorded = speaker.channel(0);
    return hold;
}

testing_support::ToneReading toneOf(const Hold& hold, double frequency) {
    return testing_support::measureTone(testing_support::bandPass(hold.recorded, rate, frequency, 30), rate);
}

TEST(ChartSound, HoldingTheButtonOnAFifthSoundsItsTwoTones) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";

    // A machine under heavy load can drop so much of the sound on its way
    // through the server that few cycles arrive whole; such a recording
    // says nothing about the chart, so the hold is tried again, up to five
    // times (three tries in a row came through broken while the suite ran
    // on eight cores). A chart that breaks its own tones breaks every try.
    Hold hold;
    for (int tries = 0; tries < 5; ++tries) {
        hold = holdTheFifth();
        if (toneOf(hold, 440).unbroken > 0.8 && toneOf(hold, 660).unbroken > 0.8)
            break;
        std::printf("try %d: the recording came through broken, trying again\n", tries + 1);
    }

    EXPECT_FALSE(hold.run.timedOut);
    EXPECT_EQ(hold.run.exitCode, 0) << hold.run.log;
    EXPECT_EQ(hold.run.errors, "");
    EXPECT_NE(hold.run.log.find("Initialized audio stream"), std::string::npos) << hold.run.log;

    const std::vector<float>& recorded = hold.recorded;
    // It sounded once, about as long as the button was held on the fifth
    // (the frame that sees the button, and the sound's way through the
    // server, add some jitter at either end), and fell silent when it was
    // let go. A machine under load drops some of the sound on its way: a
    // gap shorter than the pause between the presses is such a loss.
    std::vector<std::pair<size_t, size_t>> sounded;
    const size_t gap = rate * 2 / 5;
    for (size_t i = 0; i < recorded.size(); ++i) {
        if (std::fabs(recorded[i]) <= 0.01f)
            continue;
        if (sounded.empty() || i - sounded.back().second > gap)
            sounded.emplace_back(i, i);
        sounded.back().second = i;
    }
    ASSERT_EQ(sounded.size(), 1u);
    const double seconds = static_cast<double>(sounded[0].second - sounded[0].first) / rate;
    EXPECT_GT(seconds, hold.heldAtLeast - 0.25);
    EXPECT_LT(seconds, hold.heldAtMost + 0.4);
    EXPECT_GT(static_cast<double>(recorded.size() - sounded[0].second) / rate, 0.4) << "silent after the release";

    for (const double frequency : {440.0, 660.0}) {
        const testing_support::ToneReading tone = toneOf(hold, frequency);
        EXPECT_NEAR(tone.frequency, frequency, frequency * 0.01) << frequency;
        EXPECT_GT(tone.seconds, hold.heldAtLeast - 0.25) << frequency;
        EXPECT_GT(tone.unbroken, 0.8) << frequency << ": most cycles arrive whole";
    }
}

} // namespace
