// Clips: sounds decoded once into blocks, through the converting sound
// handle, and played by players that loop or run out.

#include "audio_support.h"

#include "brisk/audio/clip.h"
#include "brisk/audio/util/scratch.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

using audio_testing::pullFrom;
using audio_testing::SourceStream;
using brisk::AudioClip;
using brisk::AudioStream;
using brisk::Ref;
using brisk::ScratchStack;
using testing_support::expectFatal;

namespace {

using Samples = std::vector<std::vector<int32_t>>;

// Loads the source and takes what the loader printed.
float loadQuietly(AudioClip& clip, const Ref<AudioStream>& source, float seconds, std::string* printed = nullptr) {
    // Captures stdout only around the load, so the text of the load alone is returned.
    testing::internal::CaptureStdout();
    const float answer = clip.load(source, seconds);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed)
        *printed = out;
    return answer;
}

// Everything a player gives, pulled in chunks of `frames` until it runs out.
Samples playOut(AudioStream& player, uint32_t frames) {
    ScratchStack stack;
    Samples all(player.format().channels);
    // Pulls until the player is exhausted, so it would not return for a player that never runs
    // out; looping players are pulled directly instead.
    while (!player.exhausted()) {
        const Samples chunk = pullFrom(player, stack, frames);
        for (size_t c = 0; c < chunk.size(); ++c)
            all[c].insert(all[c].end(), chunk[c].begin(), chunk[c].end());
    }
    return all;
}

TEST(AudioClip, LoadsPartOfASourceOnceAndPlaysItBack) {
    // The third argument is the sample size the clip is built with; BrokenInvariantsAreFatal shows
    // 0 and 4 are refused.
    AudioClip clip(1, 8000, 2);
    Ref<SourceStream> source = new SourceStream({1, 8000}, audio_testing::ramp, 80000);
    std::string printed;
    // 2.5 seconds at 8000 Hz is 20000 frames, taken from a source four times as long.
    EXPECT_EQ(loadQuietly(clip, source, 2.5f, &printed), 2.5f);
    EXPECT_EQ(printed, "loaded 20000 samples.\n");
    EXPECT_EQ(clip.data()->frames, 20000u);
    // The source is read in blocks of 1024 frames: 19 of them make 19456, and a last block of 544
    // brings the total to exactly 20000, so nothing beyond the asked length is pulled.
    EXPECT_EQ(source->delivered, 20000u) << "19 whole blocks and a last one of 544";
    // A clip that already holds data refuses a second load with -1.
    EXPECT_EQ(loadQuietly(clip, new SourceStream({1, 8000}), 1.0f), -1.0f);

    Ref<AudioStream> player = clip.player(false);
    EXPECT_EQ(player->format(), (brisk::AudioFormat{1, 8000}));
    // Seven pulls of 3000 give 21000 frames: the 20000 loaded ones, then 1000 zeros padding the
    // last chunk, after which the player is exhausted.
    const Samples played = playOut(*player, 3000);
    ASSERT_EQ(played[0].size(), 21000u);
    for (uint32_t k = 0; k < 21000; ++k) {
        if (played[0][k] != (k < 20000 ? audio_testing::ramp(0, k) : 0))
            FAIL() << "frame " << k << " is " << played[0][k];
    }
}

TEST(AudioClip, KeepsEveryFrameOfASourceThatRunsOutThroughAConversion) {
    struct Case {
        const char* what;
        brisk::AudioFormat source;
        uint64_t length;
        brisk::AudioFormat clip;
        uint32_t frames;
    };
    // A length of zero seconds loads until the source runs out. 2048 frames fills exactly two
    // blocks of 1024, and halving the rate from 16000 to 8000 Hz turns 1000 source frames into
    // 500.
    const Case cases[] = {
        {"mono into stereo", {1, 8000}, 1000, {2, 8000}, 1000},
        {"ending on a block's end", {1, 8000}, 2048, {1, 8000}, 2048},
        {"ending on a block's end, into stereo", {1, 8000}, 2048, {2, 8000}, 2048},
        {"stereo at twice the rate into mono", {2, 16000}, 1000, {1, 8000}, 500},
    };
    for (const Case& c : cases) {
        AudioClip clip(c.clip.channels, c.clip.rate, 2);
        std::string printed;
        loadQuietly(clip, new SourceStream(c.source, audio_testing::ramp, c.length), 0.0f, &printed);
        EXPECT_EQ(clip.data()->frames, c.frames) << c.what;
        EXPECT_EQ(printed, "loaded " + std::to_string(c.frames) + " samples.\n") << c.what;
    }

    // The samples come through the conversion unchanged: every channel
    // copies the mono source.
    AudioClip stereo(2, 8000, 3);
    loadQuietly(stereo, new SourceStream({1, 8000}, audio_testing::ramp, 1000), 0.0f);
    Ref<AudioStream> player = stereo.player(false);
    const Samples played = playOut(*player, 1000);
    for (uint32_t k = 0; k < 1000; ++k) {
        EXPECT_EQ(played[0][k], audio_testing::ramp(0, k));
        EXPECT_EQ(played[1][k], audio_testing::ramp(0, k));
    }
}

TEST(AudioClip, RefusesWhatItCannotLoad) {
    AudioClip none;
    // A clip built without a format refuses loading with -2 and gives no player.
    EXPECT_EQ(none.load(new SourceStream({1, 8000}), 1.0f), -2.0f);
    EXPECT_FALSE(none.player(true));

    AudioClip played(1, 8000, 1);
    Ref<AudioStream> early = played.player(true);
    // Once a player exists, loading is refused with -1.
    EXPECT_EQ(played.load(new SourceStream({1, 8000}), 1.0f), -1.0f) << "a player exists";

    // A stream another owner holds cannot be converted: nothing is loaded.
    Ref<SourceStream> owned = new SourceStream({1, 8000}, audio_testing::ramp, 100);
    // A second holder of the stream, so the clip cannot wrap it in a conversion and loads nothing.
    const brisk::Signal owner(owned);
    AudioClip clip(1, 8000, 2);
    std::string printed;
    EXPECT_EQ(loadQuietly(clip, owned, 0.0f, &printed), 0.0f);
    EXPECT_EQ(printed, "loaded 0 samples.\n");
}

TEST(AudioClip, LoopingPlayerWrapsInsideAChunkAndNeverRunsOut) {
    AudioClip clip(1, 8000, 2);
    loadQuietly(clip, new SourceStream({1, 8000}, audio_testing::ramp, 1500), 0.0f);
    Ref<AudioStream> player = clip.player(true);
    ScratchStack stack;

    // The clip is 1500 frames long. The second chunk starts at frame 1024, reaches the clip's last
    // frame, 1499, at index 475, wraps to frame 0 at index 476, and ends at frame 1023 - 476 =
    // 547.
    const Samples first = pullFrom(*player, stack, 1024);
    const Samples second = pullFrom(*player, stack, 1024);
    EXPECT_EQ(first[0][1023], audio_testing::ramp(0, 1023));
    EXPECT_EQ(second[0][0], audio_testing::ramp(0, 1024));
    EXPECT_EQ(second[0][475], audio_testing::ramp(0, 1499));
    EXPECT_EQ(second[0][476], audio_testing::ramp(0, 0)) << "wrapped inside the second chunk";
    EXPECT_EQ(second[0][1023], audio_testing::ramp(0, 547));
    // Ten more chunks after wrapping and the looping player has still not run out.
    for (int i = 0; i < 10; ++i)
        pullFrom(*player, stack, 1024);
    EXPECT_FALSE(player->exhausted());
}

TEST(AudioClip, PlayerOfAnEmptyClipPlaysSilenceAndNeverRunsOut) {
    for (const bool loop : {true, false}) {
        AudioClip clip(2, 8000, 2);
        Ref<SourceStream> source = new SourceStream({2, 8000}, audio_testing::ramp, 0);
        EXPECT_EQ(loadQuietly(clip, source, 0.0f), 0.0f);
        Ref<AudioStream> player = clip.player(loop);
        ScratchStack stack;
        for (int i = 0; i < 3; ++i) {
            const brisk::AudioSide side;
            // The buffer is filled with 7 first so the test can see the pull overwrite every
            // sample with zero.
            brisk::AudioChunk chunk(&stack, {2, 8000}, nullptr, 256, audio_testing::progress(0, 1));
            std::fill_n(chunk.buffers[0], 256, 7);
            player->pull(chunk);
            // Nothing of the empty clip is written, yet the whole buffer is cleared and the
            // player, looping or not, never reports running out.
            EXPECT_EQ(chunk.filled, 0u);
            EXPECT_EQ(std::count(chunk.buffers[0], chunk.buffers[0] + 256, 0), 256) << loop;
        }
        EXPECT_FALSE(player->exhausted()) << loop;
    }
}

TEST(AudioClip, PlayerThatRunsOutSaysHowFarItGot) {
    AudioClip clip(1, 8000, 2);
    loadQuietly(clip, new SourceStream({1, 8000}, audio_testing::ramp, 1500), 0.0f);
    Ref<AudioStream> player = clip.player(false);
    ScratchStack stack;
    const brisk::AudioSide side;
    // A chunk the player fills completely leaves filled at 0; the pull in which the 1500-frame
    // clip ends reports the 476 frames left after the first 1024, and the pull after that reports
    // 0 again, with the player now exhausted.
    for (const uint32_t expected : {0u, 476u, 0u}) {
        brisk::AudioChunk chunk(&stack, {1, 8000}, nullptr, 1024, audio_testing::progress(0, 1));
        player->pull(chunk);
        EXPECT_EQ(chunk.filled, expected);
    }
    EXPECT_TRUE(player->exhausted());
    // The loaded clip counts as one user and each player adds one; dropping the player gives its
    // count back.
    EXPECT_EQ(clip.data()->users.load(), 2u) << "loaded, and one player";
    player = nullptr;
    EXPECT_EQ(clip.data()->users.load(), 1u);
}

TEST(AudioClip, BrokenInvariantsAreFatal) {
    // Sample sizes of 0 and 4 both end the program with the clip's message.
    for (const uint16_t size : {0, 4}) {
        expectFatal([size] { AudioClip clip(1, 8000, size); }, "AudioClip created with invalid sample size...",
                    "src/brisk/audio/clip.cpp");
    }
    // A player needs a clip; a null one is fatal.
    expectFatal([] { AudioClip::Player player(nullptr, false); }, "Tried to create AudioClip::Player from null clip!",
                "src/brisk/audio/clip.cpp");
}

} // namespace
