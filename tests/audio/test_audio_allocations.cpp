// The audio side allocates nothing once warmed up: the audio module on a
// device whose callbacks run on their own thread, with every heap
// allocation counted on the thread that makes it. The game thread plays,
// pauses, resumes and stops sounds, runs ahead of the device and falls
// behind it. ThreadSanitizer runs this.

#include "audio_support.h"
#include "stepped_device.h"

#include "brisk/audio/audio.h"
#include "brisk/audio/clip.h"
#include "brisk/audio/effect/amp.h"
#include "brisk/audio/effect/filter.h"
#include "brisk/audio/effect/limiter.h"
#include "brisk/audio/effect/pan.h"
#include "brisk/audio/effect/reverb.h"
#include "brisk/audio/envelope.h"
#include "brisk/audio/synth/clicker.h"
#include "brisk/audio/synth/oscillator.h"
#include "brisk/audio/util/channel_select.h"
#include "brisk/audio/util/splicer.h"
#include "brisk/audio/util/splitter.h"

#include "support/heap_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using audio_testing::SteppedDevice;
using audio_testing::SteppedDriver;
using brisk::AudioFormat;
using brisk::AudioStream;
using brisk::Ref;

namespace {

constexpr uint32_t rate = 8000;
// One game frame of samples at 40 frames a second.
constexpr uint32_t frameSamples = 200;

// A tone that runs out after `length` samples, and allocates nothing.
class Tone : public AudioStream {
public:
    Tone(AudioFormat format, uint64_t length) : AudioStream(format), length_(length) {}

    bool exhausted() const noexcept override { return played_ >= length_; }

    void pull(brisk::AudioChunk& chunk) noexcept override {
        const uint64_t left = length_ - played_;
        const uint32_t made = left < chunk.frames ? static_cast<uint32_t>(left) : chunk.frames;
        for (uint32_t c = 0; c < chunk.channels; ++c) {
            for (uint32_t i = 0; i < chunk.frames; ++i)
                chunk.buffers[c][i] = i < made ? ((played_ + i) % 50 < 25 ? 1 << 18 : -(1 << 18)) : 0;
        }
        if (made < chunk.frames)
            chunk.filled = made;
        played_ += made;
    }

private:
    uint64_t length_;
    uint64_t played_ = 0;
};

// The audio module on a stepped mono device, with the allocations of the
// callback thread published after each callback.
class AllocationRig {
public:
    AllocationRig() : driver(1, rate, frameSamples), device(driver.stepped) {
        device.afterCallback = [this] {
            audioAllocations.store(testing_support::heapAllocations(), std::memory_order_release);
        };
        testing::internal::CaptureStdout();
        audio = std::make_unique<brisk::Audio>(brisk::ModuleSet(), false);
        testing::internal::GetCapturedStdout();
        audio_testing::printedLog();
    }

    ~AllocationRig() {
        device.wait();
        testing::internal::CaptureStdout();
        audio.reset();
        testing::internal::GetCapturedStdout();
    }

    // Sounds of three kinds: in the mix's format, in stereo (a converter
    // in front) and at twice the rate (a converter and a resampler), each
    // behind an Amp; every fifth runs out by itself.
    std::vector<Ref<AudioStream>> makeSounds(uint32_t count) const {
        std::vector<Ref<AudioStream>> sounds;
        for (uint32_t i = 0; i < count; ++i) {
            const AudioFormat format = i % 3 == 0   ? AudioFormat{1, rate}
                                       : i % 3 == 1 ? AudioFormat{2, rate}
                                                    : AudioFormat{1, 2 * rate};
            const uint64_t length = i % 5 == 0 ? uint64_t(300 + 37 * i) * frameSamples : UINT64_MAX;
            sounds.push_back(new brisk::Amp(brisk::Signal(new Tone(format, length)), 0.5f));
        }
        return sounds;
    }

    // One game frame: the audio module's update, as the frame loop calls it.
    // What the audio side printed is kept.
    void update() {
        testing::internal::CaptureStdout();
        audio->update();
        printed += testing::internal::GetCapturedStdout();
    }

    uint64_t allocations() const {
        device.wait();
        return audioAllocations.load(std::memory_order_acquire);
    }

    bool holdsAny(const std::vector<Ref<AudioStream>>& sounds) const {
        for (const auto& sound : sounds) {
            if (audio->has(sound))
                return true;
        }
        return false;
    }

    SteppedDriver driver;
    SteppedDevice& device;
    std::unique_ptr<brisk::Audio> audio;
    std::atomic<uint64_t> audioAllocations{0};
    std::string printed;
};

TEST(AudioAllocations, NoneOnTheAudioThreadAfterWarmUp) {
    constexpr uint32_t soundCount = 200;
    constexpr uint32_t frames = 2000;
    constexpr uint32_t warmUp = 20;
    AllocationRig rig;
    ASSERT_EQ(rig.audio->device(), &rig.device);
    std::vector<Ref<AudioStream>> sounds = rig.makeSounds(soundCount);
    brisk::Audio& audio = *rig.audio;

    auto changeSome = [&](uint32_t frame) {
        const Ref<AudioStream>& paused = sounds[(frame * 7) % soundCount];
        const Ref<AudioStream>& resumed = sounds[(frame * 13 + 5) % soundCount];
        audio.pause(paused);
        audio.play(resumed, 0.25f + float(frame % 4) / 4);
        static_cast<brisk::Amp&>(*resumed).set_volume(float(frame % 8) / 8);
    };

    uint64_t warmedUp = 0;
    uint32_t stalledUntil = 0;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        if (frame < soundCount)
            audio.play(sounds[frame], 0.5f);
        else if (frame < 1000)
            changeSome(frame);
        else if (frame == 1000)
            for (const auto& sound : sounds)
                audio.stop(sound);
        else if (frame >= 1100 && frame < 1100 + soundCount)
            audio.play(sounds[frame - 1100]);
        else if (frame >= 1300 && frame < 1900)
            changeSome(frame);
        else if (frame >= 1900)
            audio.stop(sounds[frame - 1900]);

        rig.update();

        // The device stalls for 100 frames, then catches up: the game runs
        // far ahead of it. Now and then it runs ahead of the game instead.
        if (frame % 400 == 150)
            stalledUntil = frame + 100;
        if (frame < stalledUntil)
            continue;
        const uint64_t callbacks = frame == stalledUntil && frame > 0 ? 101 : frame % 300 == 50 ? 3 : 1;
        // Now and then the game thread goes on while the callbacks run, so
        // the next frame's commands and ticks overlap them.
        if (frame % 7 == 3)
            rig.device.grant(callbacks);
        else
            rig.device.run(callbacks);

        if (frame == warmUp)
            warmedUp = rig.allocations();
    }

    for (const auto& sound : sounds)
        audio.stop(sound);
    for (int frame = 0; frame < 20 && rig.holdsAny(sounds); ++frame) {
        rig.update();
        rig.device.run(1);
    }
    EXPECT_FALSE(rig.holdsAny(sounds)) << "every sound came back to the game side";
    for (const auto& sound : sounds)
        EXPECT_EQ(sound->refCount(), 1);

    EXPECT_EQ(rig.allocations() - warmedUp, 0u);
}

// More sounds than the drop queue holds, stopped at once: the ones that find
// it full wait on the audio side for room, said once through the real-time
// log, and come back a frame later; nothing grows on the audio side.
TEST(AudioAllocations, SoundsThatFindTheDropQueueFullWaitForRoom) {
    constexpr uint32_t soundCount = 600;
    AllocationRig rig;
    std::vector<Ref<AudioStream>> sounds = rig.makeSounds(soundCount);
    for (const auto& sound : sounds)
        rig.audio->play(sound);
    for (int frame = 0; frame < 5; ++frame) {
        rig.update();
        rig.device.run(1);
    }
    const uint64_t warmedUp = rig.allocations();

    for (const auto& sound : sounds)
        rig.audio->stop(sound);
    for (int frame = 0; frame < 10 && rig.holdsAny(sounds); ++frame) {
        rig.update();
        rig.device.run(1);
    }
    rig.update();
    EXPECT_FALSE(rig.holdsAny(sounds));
    EXPECT_EQ(rig.allocations() - warmedUp, 0u);
    EXPECT_NE(rig.printed.find("MIXER DROP QUEUE FULL: 88 dropped sounds wait for room\n"), std::string::npos)
        << rig.printed;
}

} // namespace

namespace {

// Every kind of node in one mix, its parameters changed every frame, sounds
// added to a splicer as it plays them: once warmed up, the callback thread
// allocates nothing.
TEST(AudioAllocations, NoneInTheNodesAfterWarmUp) {
    AllocationRig rig;
    brisk::Audio& audio = *rig.audio;

    brisk::AudioClip clip(1, rate, 2);
    testing::internal::CaptureStdout();
    clip.load(new Tone({1, rate}, 3 * frameSamples + 17), 0.0f);
    testing::internal::GetCapturedStdout();

    Ref<brisk::Oscillator> oscillator = new brisk::Oscillator(1, rate, 220.0f, 0, 0.5f, 0.0f);
    Ref<brisk::Clicker> clicker = new brisk::Clicker(2, rate);
    Ref<brisk::Filter> filter = new brisk::Filter(brisk::Signal(oscillator), brisk::Filter_Node{2000.0f, 50.0f});
    Ref<brisk::Pan> pan = new brisk::Pan(new Tone({1, rate}, UINT64_MAX), 0.0f, 1.0f);
    Ref<brisk::Limiter> limiter = new brisk::Limiter(brisk::Signal(pan), brisk::Limiter_Node{0.5f, 0.5f, 0.05f});
    const int32_t swapped[] = {1, 0};
    Ref<brisk::ChannelSelect> select = new brisk::ChannelSelect(brisk::Signal(clicker), swapped, 2);
    Ref<brisk::Splitter> left = new brisk::Splitter(brisk::Signal(new Tone({2, 2 * rate}, UINT64_MAX)), 512);
    Ref<brisk::Splitter> right = left->split();
    Ref<brisk::Envelope> envelope = new brisk::Envelope(brisk::Signal(right), 100.0f, 16);
    Ref<brisk::Reverb> reverb = new brisk::Reverb(brisk::Signal(clip.player(true)), 1.0f, 0.5f, 5.0f);
    Ref<brisk::Splicer> splicer = new brisk::Splicer(1, rate);
    const std::vector<Ref<AudioStream>> sounds = {filter, limiter, select, left, envelope, reverb, splicer};
    for (const auto& sound : sounds)
        audio.play(sound, 0.25f);

    constexpr uint32_t frames = 1200;
    uint64_t warmedUp = 0;
    uint32_t readings = 0;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        oscillator->state().frequency = 220.0f + float(frame % 50);
        clicker->state().repeat = float(frame % 3) / 4;
        clicker->state().impulse = frame % 7 == 0 ? 0.5f : 0.0f;
        filter->set(float(frame % 40) + 20.0f, 3000.0f - float(frame % 500));
        pan->set_pan(float(frame % 9) / 4 - 1);
        pan->set_level(frame % 2 ? 0.5f : 1.0f);
        if (frame % 3 == 0)
            splicer->add(new Tone({1, rate}, 50 + frame % 300));
        float level = 0.0f;
        while (envelope->next(level))
            ++readings;

        rig.update();
        if (frame % 7 == 3)
            rig.device.grant(1);
        else
            rig.device.run(frame % 100 == 50 ? 3 : 1);
        if (frame == 20)
            warmedUp = rig.allocations();
    }
    EXPECT_EQ(rig.allocations() - warmedUp, 0u);
    EXPECT_EQ(rig.printed.find("STARVED"), std::string::npos) << rig.printed;
    EXPECT_GT(readings, frames / 2);

    for (const auto& sound : sounds)
        audio.stop(sound);
    for (int frame = 0; frame < 20 && rig.holdsAny(sounds); ++frame) {
        rig.update();
        rig.device.run(1);
    }
    EXPECT_FALSE(rig.holdsAny(sounds));
}

} // namespace
