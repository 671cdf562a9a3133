// The kind "Bang": when it fires, which clip it picks, and how the picked
// clip sounds in the page mixer.

#include "sound_rig.h"

#include "fixtures.h"
#include "support/sound.h"
#include "vapor/bang.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using vapor::Bang;
using vapor_test::Stored;

namespace {

// Tests the Bang kind in the sound rig: when a frame fires it, how it picks among loaded clips
// while recently played ones are held out of the pool, and what the page mixer then plays. A Bang
// with no clips prints kFailure each time it fires, and the firing tests use that line as their
// only sign of a firing. The other tests call fire to push the trigger past its next whole number
// and listenFor to pull the mixer in twentieth-second chunks.
constexpr const char* kFailure = "Bang failed: no sounds available!\n";

class BangTest : public vapor_test::SoundRig {
protected:
    // How many frames of these trigger values fired, driving the member
    // through a control as a page does; a Bang without clips says so each
    // time it fires.
    std::vector<int> firings(const std::vector<float>& triggers) {
        // No Load, so every firing prints the failure line instead of playing a clip.
        Bang* bang = load<Bang>("Bang : b { }\n", "b");
        Stored source;
        // The Stored source drives trigger through a control, as a page connection would, and each
        // frame lets the page read it.
        EXPECT_TRUE(bang->control("trigger", source.jack()));
        std::vector<int> fired;
        for (size_t i = 0; i < triggers.size(); ++i) {
            source.number = triggers[i];
            // Stdout is captured around each single frame, so a failure line is tied to the index
            // of the frame that printed it.
            testing::internal::CaptureStdout();
            frame();
            const std::string said = testing::internal::GetCapturedStdout();
            EXPECT_TRUE(said.empty() || said == kFailure) << said;
            if (said == kFailure)
                fired.push_back(static_cast<int>(i));
        }
        return fired;
    }

    // Fires once more.
    static void fire(Bang& bang) {
        // Flooring first makes the whole part rise by exactly one, even from a fractional trigger:
        // 2.4 becomes 3.
        bang.trigger = std::floor(bang.trigger) + 1;
        bang.update();
    }

    // The page mixer over the next `seconds`.
    std::vector<float> listenFor(double seconds) {
        std::vector<float> all;
        // Each chunk is a twentieth of a second, e.g. 2400 frames at 48000 Hz, and chunks are
        // taken until their total reaches seconds.
        const uint32_t chunk = rate() / 20;
        for (double heard = 0; heard < seconds; heard += 0.05) {
            const std::vector<float> part = listen(chunk);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
};

TEST_F(BangTest, FiresWhenTheWholePartOfTheTriggerRises) {
    // 1.0 fires because its whole part rises from 0 to 1, then 1.7 does not and 2.4 does; in the
    // second run 5.0 fires on the first frame, and after 3.0 falls, 4.5 fires at whole part 4.
    EXPECT_EQ(firings({0.2f, 0.9f, 1.0f, 1.7f, 2.4f}), (std::vector<int>{2, 4}));
    EXPECT_EQ(firings({5.0f, 3.0f, 4.5f, 4.9f, 12.0f, -3.0f}), (std::vector<int>{0, 2, 4}))
        << "falling never fires; a jump of several fires once";
}

TEST_F(BangTest, LoadsEveryClipThatDecodesAndWarnsOfTheOthers) {
    put("broken.ogg", "not a sound");
    Bang* bang = load<Bang>("Bang : b { Load(\"ping.ogg\"); Load(\"missing.ogg\"); Load(\"broken.ogg\"); "
                            "Load(\"ping.ogg\"); }\n",
                            "b");
    ASSERT_TRUE(bang);
    // Failed loads only warn on the console and leave the page built, quoting each missing or
    // undecodable file name.
    const std::string warnings = console->output.str();
    EXPECT_NE(warnings.find("Warning: failed to load patch file `"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("missing.ogg'"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("broken.ogg'"), std::string::npos) << warnings;
    ASSERT_EQ(bang->pool.size(), 2u) << "the same file twice is the same cached clip, loaded twice";
    EXPECT_EQ(bang->pool[0].data(), bang->pool[1].data());
    // recent fills only as clips are played.
    EXPECT_TRUE(bang->recent.empty());
}

TEST_F(BangTest, ThreeClipsNeverPlayTwiceInARow) {
    for (const char* name : {"a.ogg", "b.ogg", "c.ogg"})
        std::filesystem::copy_file("ping.ogg", name);
    // amp = 0 keeps the firings silent while the picks still happen.
    Bang* bang = load<Bang>("Bang : b { Load(\"a.ogg\"); Load(\"b.ogg\"); Load(\"c.ogg\"); amp = 0; }\n", "b");
    ASSERT_EQ(bang->pool.size(), 3u);
    std::set<const void*> played;
    const void* last = nullptr;
    for (int i = 0; i < 60; ++i) {
        fire(*bang);
        // The clip just played moves to recent and out of the pool, so the next pick is one of the
        // other two; 60 firings must still reach all three.
        ASSERT_EQ(bang->recent.size(), 1u) << "a third of three clips stays out";
        ASSERT_EQ(bang->pool.size(), 2u);
        const void* now = bang->recent.back().data().get();
        EXPECT_NE(now, last) << i;
        played.insert(now);
        last = now;
    }
    EXPECT_EQ(played.size(), 3u);
}

TEST_F(BangTest, AvoidingMoreThanThereAreRepeatsTheOldest) {
    for (const char* name : {"a.ogg", "b.ogg"})
        std::filesystem::copy_file("ping.ogg", name);
    // avoid asks to hold out more clips than exist: with one clip the pool empties after each
    // pick, yet that clip is picked again.
    Bang* one = load<Bang>("Bang : one { Load(\"a.ogg\"); avoid = 5; amp = 0; }\n", "one");
    const void* only = one->pool[0].data().get();
    for (int i = 0; i < 4; ++i) {
        fire(*one);
        EXPECT_EQ(one->recent.back().data().get(), only);
        EXPECT_TRUE(one->pool.empty());
    }

    Bang* two = load<Bang>("Bang : two { Load(\"a.ogg\"); Load(\"b.ogg\"); avoid = 5; amp = 0; }\n", "two");
    fire(*two);
    fire(*two);
    // With two clips and avoid 5, each pick repeats the oldest clip in recent, so picks go first,
    // second, first.
    const void* first = two->recent[0].data().get();
    const void* second = two->recent[1].data().get();
    for (int i = 0; i < 3; ++i) {
        fire(*two);
        EXPECT_EQ(two->recent.back().data().get(), i % 2 == 0 ? first : second) << i;
    }
}

TEST_F(BangTest, SilentAmpsPickWithoutPlaying) {
    std::filesystem::copy_file("ping.ogg", "b.ogg");
    // avoid = 0 keeps both clips in the pool. Amps of 0.001 and 0 play nothing, while 0.0011 is
    // heard at a peak between 0.0002 and 0.001.
    Bang* bang = load<Bang>("Bang : b { Load(\"ping.ogg\"); Load(\"b.ogg\"); avoid = 0; amp = 0.001; }\n", "b");
    listenFor(0.1);
    fire(*bang);
    EXPECT_EQ(bang->pool.size(), 2u);
    EXPECT_EQ(peak(listenFor(0.3)), 0.0f);
    bang->amp = 0;
    fire(*bang);
    EXPECT_EQ(peak(listenFor(0.3)), 0.0f);
    bang->amp = 0.0011f;
    fire(*bang);
    const float heard = peak(listenFor(0.3));
    EXPECT_GT(heard, 0.0002f);
    EXPECT_LT(heard, 0.001f);
}

struct RateCase {
    float pitch;
    float rate;
    float expected;
};

TEST(BangRate, IsThePitchShiftTimesTheRateWithinBounds) {
    // The rate is 2^(pitch / 12) times rate, held between 0.0001 and 100: 12 semitones doubles it,
    // 12 at rate 0.5 gives 1, -400 and any rate at or below 0 hit the floor, and 500 hits the
    // ceiling.
    for (const RateCase& c :
         {RateCase{0, 1, 1}, RateCase{12, 1, 2}, RateCase{-12, 1, 0.5f}, RateCase{12, 0.5f, 1},
          RateCase{-400, 1, 0.0001f}, RateCase{0, 500, 100}, RateCase{0, 0, 0.0001f}, RateCase{0, -2, 0.0001f}})
        EXPECT_NEAR(Bang::playbackRate(c.pitch, c.rate), c.expected, c.expected * 1e-5f)
            << "pitch " << c.pitch << " rate " << c.rate;
}

// The clip is a 440 Hz tone: an octave up it sounds at 880 Hz, for half as
// long.
TEST_F(BangTest, PlaysThePickedClipOncePitched) {
    Bang* bang = load<Bang>("Bang : b { Load(\"ping.ogg\"); }\n", "b");
    for (const float semitones : {0.0f, 12.0f}) {
        bang->pitch = semitones;
        fire(*bang);
        // 0.6 s covers the whole quarter-second clip at either pitch.
        const std::vector<float> heard = listenFor(0.6);
        const testing_support::ToneReading tone = testing_support::measureTone(heard, rate(), 0.02);
        const double expected = 440 * std::pow(2.0, semitones / 12);
        EXPECT_NEAR(tone.frequency, expected, expected * 0.01) << semitones;
        // The tone lasts 0.25 s at 440 Hz, scaled by 440 over the measured pitch: 0.125 s an
        // octave up.
        EXPECT_NEAR(tone.seconds, 0.25 * 440 / expected, 0.03) << semitones;
        EXPECT_GT(tone.unbroken, 0.9);
    }
}

} // namespace
