// Which side of the audio hand-off a thread plays: the main thread is the
// game side, except while it renders the dummy device; a device's callback
// thread is the audio side. Debug builds assert it at the graph's entry
// points.

#include "audio_support.h"

#include "brisk/audio/device.h"
#include "brisk/audio/mixer.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/sides.h"

#include <gtest/gtest.h>

#include <thread>
#include <type_traits>
#include <utility>

using brisk::AudioStream;
using brisk::Ref;

namespace {

// Running out is asked on the audio side, inside a pull, where nothing may
// throw.
static_assert(noexcept(std::declval<const AudioStream&>().exhausted()));
static_assert(noexcept(std::declval<const brisk::Signal&>().exhausted()));

// Records the side it is pulled on.
class SideProbe : public AudioStream {
public:
    explicit SideProbe(brisk::AudioFormat format) : AudioStream(format) {}
    void tick(uint64_t) override { tickedOnAudioSide = brisk::onAudioSide(); }
    void pull(brisk::AudioChunk& chunk) noexcept override {
        ++pulls;
        pulledOnAudioSide = brisk::onAudioSide() && !brisk::onGameSide();
        chunk.silence();
    }
    int pulls = 0;
    bool pulledOnAudioSide = false;
    bool tickedOnAudioSide = false;
};

TEST(AudioSides, TheMainThreadIsTheGameSideOutsideARender) {
    EXPECT_TRUE(brisk::onGameSide());
    EXPECT_FALSE(brisk::onAudioSide());
    {
        const brisk::AudioSide outer;
        const brisk::AudioSide inner;
        EXPECT_TRUE(brisk::onAudioSide());
        EXPECT_FALSE(brisk::onGameSide());
    }
    EXPECT_TRUE(brisk::onGameSide()) << "scopes nest and unwind";
}

TEST(AudioSides, ACallbackThreadIsTheAudioSide) {
    bool audio = false, game = true;
    std::thread callback([&] {
        audio = brisk::onAudioSide();
        game = brisk::onGameSide();
    });
    callback.join();
    EXPECT_TRUE(audio);
    EXPECT_FALSE(game);
}

// The dummy renders inside the game's frame: the root it plays is ticked and
// pulled on the audio side, and the game side returns with the pump.
TEST(AudioSides, TheDummyRendersOnTheAudioSide) {
    brisk::AudioDevice::Dummy dummy(audio_testing::deviceInfo("Dummy", 2, 0, 8000), 16);
    Ref<SideProbe> probe = new SideProbe({2, 8000});
    ASSERT_TRUE(dummy.play(probe, 0));
    dummy.pump();
    EXPECT_EQ(probe->pulls, 1);
    EXPECT_TRUE(probe->pulledOnAudioSide);
    EXPECT_TRUE(probe->tickedOnAudioSide) << "the device ticks the root it plays from its callback";
    EXPECT_TRUE(brisk::onGameSide());
}

// In debug builds a pull on the game side or a mixer command on the audio
// side stops the program.
TEST(AudioSides, DebugBuildsAssertTheSideOfEntryPoints) {
#ifdef NDEBUG
    GTEST_SKIP() << "the checks are compiled into debug builds only";
#else
    Ref<brisk::Mixer> mixer = new brisk::Mixer(1, 8000, false);
    EXPECT_DEATH(
        {
            brisk::ScratchStack stack;
            brisk::AudioChunk chunk(&stack, {1, 8000}, nullptr, 4, audio_testing::progress(0, 1));
            mixer->pull(chunk);
        },
        "called on the game side");
    EXPECT_DEATH(
        {
            const brisk::AudioSide side;
            mixer->setVolume(0.5f);
        },
        "called on the audio side");
#endif
}

} // namespace
