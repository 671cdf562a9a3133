// The PortAudio device's callback driven from a thread of its own, as
// PortAudio's is, while the game thread plays, changes and stops sounds
// through the audio module: the sounds are heard and come back, an oversize
// callback is reported once, and after warming up the callback allocates
// nothing. ThreadSanitizer runs this.

#include "support/heap_count.h"

#include "direct_device.h"

#include "audio/audio_support.h"

#include "brisk/audio/audio.h"
#include "brisk/audio/driver.h"
#include "brisk/audio/synth/oscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using brisk::Ref;
using portaudio_testing::DeviceBuffers;
using portaudio_testing::DirectDevice;

namespace {

constexpr uint32_t rate = 48000;
constexpr uint32_t capacity = 1024;
constexpr uint32_t warmUpCallbacks = 64;

// Its callbacks run on a thread it starts when the main stream opens, in
// 16-bit interleaved samples, 512 frames each but every 97th asking for
// 1500: more than the stream holds.
class CallbackThreadDevice : public DirectDevice {
public:
    CallbackThreadDevice() : DirectDevice(brisk_portaudio::Format::int16, capacity, 2, 0, rate) {}
    ~CallbackThreadDevice() override { stop(); }

    bool open(Stream& stream) override {
        if (&stream != &mainStream() || !DirectDevice::open(stream))
            return false;
        running_.store(true, std::memory_order_release);
        thread_ = std::thread([this, record = record(stream)] { callbacks(*record); });
        return true;
    }

    bool close(Stream& stream) override {
        stop();
        return DirectDevice::close(stream);
    }

    std::atomic<int32_t> loudest{0};
    std::atomic<uint64_t> callbackCount{0};
    std::atomic<uint64_t> allocationsAfterWarmUp{0};

private:
    void callbacks(brisk_portaudio::DeviceStream& record) {
        DeviceBuffers out(brisk_portaudio::Format::int16, 2, 1500);
        while (running_.load(std::memory_order_acquire)) {
            const uint64_t done = callbackCount.load(std::memory_order_relaxed);
            const uint32_t frames = done % 97 == 50 ? 1500 : 512;
            const uint64_t before = testing_support::heapAllocations();
            record.process(nullptr, out.data(), frames, 0.0, 0.0);
            if (done >= warmUpCallbacks)
                allocationsAfterWarmUp.fetch_add(testing_support::heapAllocations() - before,
                                                 std::memory_order_relaxed);
            int32_t peak = 0;
            for (uint32_t f = 0; f < frames; ++f)
                peak = std::max(peak, out.get(0, f));
            if (peak > loudest.load(std::memory_order_relaxed))
                loudest.store(peak, std::memory_order_relaxed);
            callbackCount.store(done + 1, std::memory_order_release);
            std::this_thread::yield();
        }
    }

    void stop() {
        running_.store(false, std::memory_order_release);
        if (thread_.joinable())
            thread_.join();
    }

    std::atomic<bool> running_{false};
    std::thread thread_;
};

// A constant for `length` frames, then done; it keeps no record of its
// pulls, so it allocates nothing.
class ConstantSound : public brisk::AudioStream {
public:
    ConstantSound(uint64_t length) : AudioStream({1, rate}), left_(length) {}
    bool exhausted() const noexcept override { return left_.load(std::memory_order_relaxed) == 0; }
    void pull(brisk::AudioChunk& chunk) noexcept override {
        const uint64_t left = left_.load(std::memory_order_relaxed);
        const uint32_t made = left < chunk.frames ? static_cast<uint32_t>(left) : chunk.frames;
        for (uint32_t c = 0; c < chunk.channels; ++c) {
            std::fill(chunk.buffers[c], chunk.buffers[c] + made, audio_testing::constant(c, 0));
            std::fill(chunk.buffers[c] + made, chunk.buffers[c] + chunk.frames, 0);
        }
        left_.store(left - made, std::memory_order_relaxed);
        if (left == made)
            chunk.filled = made;
    }

private:
    std::atomic<uint64_t> left_;
};

// Above the game's driver, so the audio module plays on its device.
class ThreadedDriver : public brisk::AudioDriver {
public:
    ThreadedDriver() : AudioDriver("threaded", 2.0f) {}
    bool init() override { return true; }
    bool shutdown() override { return true; }
    int32_t deviceCount() override { return 1; }
    brisk::AudioDevice* device(int32_t) override { return &device_; }

    CallbackThreadDevice device_;
};

TEST(PortAudioThreads, SoundsPlayThroughTheCallbackAndComeBack) {
    ThreadedDriver driver;
    testing::internal::CaptureStdout();
    auto built = std::make_unique<brisk::Audio>(brisk::ModuleSet(), false);
    brisk::Audio& audio = *built;
    ASSERT_EQ(audio.driver(), &driver);
    audio.scheduler()->trace = false;

    std::vector<Ref<brisk::AudioStream>> sounds;
    for (uint32_t frame = 0; frame < 400; ++frame) {
        if (frame % 4 == 0) {
            Ref<brisk::AudioStream> sound =
                frame % 8 == 0
                    ? Ref<brisk::AudioStream>(new ConstantSound(1000 + frame * 10))
                    : Ref<brisk::AudioStream>(new brisk::Oscillator(1, rate, 440.0f + frame, 0, 0.25f, 0.0f));
            audio.play(sound, frame % 8 == 0 ? 0.5f : 1.0f);
            sounds.push_back(sound);
        }
        if (frame % 12 == 6) {
            audio.volume(sounds[frame / 12], 2.0f);
            audio.stop(sounds[frame / 24]);
        }
        audio.update();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    for (const auto& sound : sounds)
        audio.stop(sound);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto held = [&] {
        return std::count_if(sounds.begin(), sounds.end(), [&](const auto& s) { return audio.has(s); });
    };
    while ((held() > 0 || driver.device_.callbackCount.load() < 2 * warmUpCallbacks) &&
           std::chrono::steady_clock::now() < deadline) {
        audio.update();
        std::this_thread::yield();
    }
    EXPECT_EQ(held(), 0);
    for (const auto& sound : sounds)
        EXPECT_EQ(sound->refCount(), 1);

    // The callbacks end with the stream; the audio module prints what they
    // left in the real-time log.
    built.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    CallbackThreadDevice& device = driver.device_;
    EXPECT_GE(device.callbackCount.load(), 2 * warmUpCallbacks);
    EXPECT_GE(device.loudest.load(), (audio_testing::constant(0, 0) / 2) >> 8) << "the sounds were heard";
    EXPECT_EQ(device.allocationsAfterWarmUp.load(), 0u);
    // When this thread falls behind the callbacks (a loaded machine), the
    // scheduler says its backlog is full: that is its answer to load, not a
    // fault of the hand-off under test.
    const std::string expected = "Direct\nOVERSIZE AUDIO CALLBACK: 1500/1024\n";
    const std::string backlog = "AUDIO FRAME BACKLOG FULL: 512 frame times, the rest wait\n";
    std::string unloaded = printed;
    for (size_t at; (at = unloaded.find(backlog)) != std::string::npos;)
        unloaded.erase(at, backlog.size());
    EXPECT_EQ(unloaded, expected) << printed;
}

} // namespace
