#pragma once
// A device whose callbacks run on a thread of their own, as the platform's
// do, but only as many as the game thread grants: the test decides how far
// the audio side may run, and either waits for it or goes on at once while
// the callbacks run. Its clock counts the samples rendered.

#include "audio_support.h"

#include "brisk/audio/device.h"
#include "brisk/audio/driver.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace audio_testing {

class SteppedDevice : public brisk::AudioDevice {
public:
    SteppedDevice(uint32_t channels, uint32_t rate, uint32_t callbackFrames)
        : AudioDevice(deviceInfo("Stepped", channels, 0, rate, 1.0f)), rate_(rate), frames_(callbackFrames) {}
    ~SteppedDevice() override { stop(); }

    bool open(Stream& stream) override {
        if (&stream != &mainStream() || thread_.joinable())
            return false;
        running_.store(true, std::memory_order_release);
        thread_ = std::thread([this] { callbacks(); });
        return true;
    }

    bool close(Stream&) override {
        stop();
        return true;
    }

    double streamTime(Stream&) override { return double(samples_.load(std::memory_order_acquire)) / rate_; }
    double cpuLoad(Stream&) override { return 0.0; }

    // Lets the callback thread run `count` more callbacks.
    void grant(uint64_t count) { granted_.fetch_add(count, std::memory_order_release); }
    // Until every granted callback has run.
    void wait() const {
        while (done_.load(std::memory_order_acquire) < granted_.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void run(uint64_t count) {
        grant(count);
        wait();
    }

    uint32_t callbackFrames() const { return frames_; }

    // Called on the callback thread after each callback; set before the
    // stream opens.
    std::function<void()> afterCallback;

private:
    void callbacks() {
        std::vector<std::vector<int32_t>> buffers(info().outputs, std::vector<int32_t>(frames_));
        std::vector<int32_t*> outputs;
        for (auto& buffer : buffers)
            outputs.push_back(buffer.data());
        for (;;) {
            const uint64_t done = done_.load(std::memory_order_relaxed);
            if (done < granted_.load(std::memory_order_acquire)) {
                render(outputs.data(), nullptr, frames_, 0, 0);
                samples_.fetch_add(frames_, std::memory_order_release);
                if (afterCallback)
                    afterCallback();
                done_.store(done + 1, std::memory_order_release);
            } else if (running_.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            } else {
                return;
            }
        }
    }

    // Runs what was granted, then ends the thread.
    void stop() {
        running_.store(false, std::memory_order_release);
        if (thread_.joinable())
            thread_.join();
    }

    const uint32_t rate_;
    const uint32_t frames_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> granted_{0};
    std::atomic<uint64_t> done_{0};
    std::atomic<uint64_t> samples_{0};
    std::thread thread_;
};

// Offers one stepped device, so the audio module plays on it.
class SteppedDriver : public brisk::AudioDriver {
public:
    SteppedDriver(uint32_t channels, uint32_t rate, uint32_t callbackFrames)
        : AudioDriver("stepped", 1), stepped(channels, rate, callbackFrames) {}
    bool init() override { return true; }
    bool shutdown() override { return true; }
    int32_t deviceCount() override { return 1; }
    brisk::AudioDevice* device(int32_t) override { return &stepped; }

    SteppedDevice stepped;
};

} // namespace audio_testing
