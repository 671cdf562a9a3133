// The audio module on a device whose callbacks run on their own thread, as
// the platform's do: the game thread plays, changes and stops sounds and
// drives the scheduler while the callback thread mixes. The hand-off is
// only through the queues; ThreadSanitizer runs this.

#include "audio_support.h"

#include "brisk/audio/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

using audio_testing::SourceStream;
using brisk::AudioDevice;
using brisk::Ref;

namespace {

// Rate and buffer length of every callback on the threaded device.
constexpr uint32_t rate = 48000;
constexpr uint32_t bufferFrames = 256;

// Its open starts a thread that renders buffer after buffer into the module until it is stopped,
// standing in for a platform callback thread.
class CallbackThreadDevice : public AudioDevice {
public:
    CallbackThreadDevice() : AudioDevice(audio_testing::deviceInfo("Threaded", 2, 0, rate, 1.0f)) {}
    // Stopping here joins the thread before the members it uses are destroyed.
    ~CallbackThreadDevice() override { stop(); }

    bool open(Stream& stream) override {
        // Only the main stream is accepted; any other stream is refused.
        if (&stream != &mainStream())
            return false;
        running_ = true;
        thread_ = std::thread([this] { callbacks(); });
        return true;
    }

    bool close(Stream&) override {
        stop();
        return true;
    }

    // Stream time counts the frames rendered so far; the acquire load pairs with the callback
    // thread's release increment.
    double streamTime(Stream&) override { return double(samples_.load(std::memory_order_acquire)) / rate; }
    double cpuLoad(Stream&) override { return 0.0; }

    // The loudest sample any callback produced.
    std::atomic<int32_t> loudest{0};

private:
    // Each pass renders one buffer with no inputs, adds its frames to the count, tracks the peak
    // of the left channel, then yields so the game thread gets to run.
    void callbacks() {
        std::vector<int32_t> left(bufferFrames), right(bufferFrames);
        int32_t* outputs[2] = {left.data(), right.data()};
        while (running_.load(std::memory_order_acquire)) {
            render(outputs, nullptr, bufferFrames, 0, 0);
            samples_.fetch_add(bufferFrames, std::memory_order_release);
            const int32_t peak = *std::max_element(left.begin(), left.end());
            // Only the callback thread writes loudest, so a relaxed load followed by a store
            // cannot lose a larger peak.
            if (peak > loudest.load(std::memory_order_relaxed))
                loudest.store(peak, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    }

    // Clears the flag and then joins; the joinable check lets a device that was never opened, or
    // was already closed, be stopped again by its destructor.
    void stop() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

    std::atomic<bool> running_{false};
    std::atomic<uint64_t> samples_{0};
    std::thread thread_;
};

// Offers its single threaded device for every index.
class ThreadedDriver : public brisk::AudioDriver {
public:
    ThreadedDriver() : AudioDriver("threaded", 1) {}
    bool init() override { return true; }
    bool shutdown() override { return true; }
    int32_t deviceCount() override { return 1; }
    AudioDevice* device(int32_t) override { return &device_; }

private:
    CallbackThreadDevice device_;
};

TEST(AudioThreads, SoundsPlayAndComeBackAcrossTheHandOff) {
    // Built before the module so the module finds it and opens its device, which starts the
    // callback thread.
    ThreadedDriver driver;
    testing::internal::CaptureStdout();
    brisk::Audio audio(brisk::ModuleSet(), false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(audio.driver(), &driver);
    audio.scheduler()->trace = false;

    std::vector<Ref<SourceStream>> sounds;
    // Over 400 frames a new sound starts every fourth frame, 100 in all, every other one at half
    // volume, each 10 frames longer than the last. At frames 6, 18, 30 and so on, sounds[frame /
    // 12] gets volume 2.0 and sounds[frame / 24] is stopped: frame 30 turns up sound 2 and stops
    // sound 1, always within the sounds started so far.
    for (uint32_t frame = 0; frame < 400; ++frame) {
        if (frame % 4 == 0) {
            Ref<SourceStream> sound = new SourceStream({1, rate}, audio_testing::constant, 1000 + frame * 10);
            audio.play(sound, frame % 8 == 0 ? 0.5f : 1.0f);
            sounds.push_back(sound);
        }
        if (frame % 12 == 6) {
            audio.volume(sounds[frame / 12], 2.0f);
            audio.stop(sounds[frame / 24]);
        }
        if (frame == 200)
            audio.set_volume(0.75f);
        audio.update();
        // Gives the callback thread time to mix between game frames.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    // A volume set on a sound that had run out added it again, paused; once
    // stopped, every sound comes back to the game side.
    for (const auto& sound : sounds)
        audio.stop(sound);
    // Keeps updating until every sound has come back from the callback side, giving up after 20
    // seconds so a lost sound fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto held = [&] {
        return std::count_if(sounds.begin(), sounds.end(), [&](const auto& s) { return audio.has(s); });
    };
    while (held() > 0 && std::chrono::steady_clock::now() < deadline) {
        audio.update();
        std::this_thread::yield();
    }
    EXPECT_EQ(held(), 0);
    // Each sound is held only by the test's vector again.
    for (const auto& sound : sounds)
        EXPECT_EQ(sound->refCount(), 1);

    // The driver's only device is a CallbackThreadDevice, so the cast holds.
    CallbackThreadDevice& device = static_cast<CallbackThreadDevice&>(*audio.device());
    // One sound at half volume under a master of at least 0.75 reaches half the constant, so any
    // such sound heard in the mix meets this bound.
    EXPECT_GE(device.loudest.load(), audio_testing::constant(0, 0) / 2) << "the sounds were heard";
}

} // namespace
