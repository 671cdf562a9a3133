#pragma once
// Sources with known samples and a way to pull a stream the way a device
// callback does, into a chunk borrowed from a scratch process; a device and
// a driver whose callbacks and clock the test drives.

#include "brisk/audio/chunk.h"
#include "brisk/audio/device.h"
#include "brisk/audio/driver.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/realtime_log.h"
#include "brisk/audio/util/sides.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio_testing {

using brisk::AudioChunk;
using brisk::AudioFormat;

// Sample of channel c at source frame k.
using SampleFunction = std::function<int32_t(uint32_t c, uint64_t k)>;

inline int32_t ramp(uint32_t c, uint64_t k) {
    return static_cast<int32_t>((c + 1) * 1000 * k);
}

// Plays samples from a function for `length` frames, then runs out; the
// pull that runs it out says how many frames it made.
class SourceStream : public brisk::AudioStream {
public:
    SourceStream(AudioFormat format, SampleFunction sample = ramp, uint64_t length = UINT64_MAX)
        : AudioStream(format), sample_(std::move(sample)), length_(length) {}

    void tick(uint64_t frame) override { ticks.push_back(frame); }
    bool exhausted() const noexcept override { return delivered >= length_; }

    void pull(AudioChunk& chunk) noexcept override {
        headers.push_back(chunk.header);
        const uint64_t left = length_ - delivered;
        const uint32_t made = left < chunk.frames ? static_cast<uint32_t>(left) : chunk.frames;
        for (uint32_t c = 0; c < chunk.channels; ++c) {
            for (uint32_t i = 0; i < chunk.frames; ++i)
                chunk.buffers[c][i] = i < made ? sample_(c, delivered + i) : 0;
        }
        delivered += made;
        if (exhausted())
            chunk.filled = made;
    }

    uint64_t delivered = 0;
    std::vector<uint64_t> ticks;
    std::vector<AudioChunk::Header> headers;

private:
    SampleFunction sample_;
    uint64_t length_;
};

inline int32_t constant(uint32_t, uint64_t) {
    return 1 << 20;
}

// Writes nothing and records every chunk it is asked for: its header and
// length.
class Recorder : public brisk::AudioStream {
public:
    struct Pull {
        AudioChunk::Header header;
        uint32_t frames;
    };

    explicit Recorder(AudioFormat format) : AudioStream(format) {}
    void tick(uint64_t frame) override { ticks.push_back(frame); }
    void pull(AudioChunk& chunk) noexcept override { pulls.push_back({chunk.header, chunk.frames}); }

    std::vector<uint64_t> ticks;
    std::vector<Pull> pulls;
};

inline brisk::AudioDevice::Info deviceInfo(const std::string& name, uint32_t outputs, uint32_t inputs,
                                           uint32_t rate = 48000, float rating = 0.0f) {
    brisk::AudioDevice::Info info;
    info.name = name;
    info.api = "Test";
    info.rating = rating;
    info.outputs = outputs;
    info.inputs = inputs;
    info.rate = rate;
    return info;
}

// A device whose callbacks the test makes and whose clock it sets.
class FakeDevice : public brisk::AudioDevice {
public:
    explicit FakeDevice(const Info& info) : AudioDevice(info) {}

    bool open(Stream&) override {
        ++opens;
        return accept;
    }
    bool close(Stream&) override {
        ++closes;
        return true;
    }
    double streamTime(Stream&) override { return time.load(std::memory_order_acquire); }
    double cpuLoad(Stream&) override { return load; }

    // One callback of the main stream with its output and input channels;
    // the output samples per channel.
    std::vector<std::vector<int32_t>> callback(uint32_t frames, const std::vector<std::vector<int32_t>>& in = {}) {
        std::vector<std::vector<int32_t>> out(mainStream().outputs, std::vector<int32_t>(frames, -1));
        std::vector<std::vector<int32_t>> input = in;
        std::vector<int32_t*> outputs, inputs;
        for (auto& buffer : out)
            outputs.push_back(buffer.data());
        for (auto& buffer : input)
            inputs.push_back(buffer.data());
        render(outputs.empty() ? nullptr : outputs.data(), inputs.empty() ? nullptr : inputs.data(), frames, 0, 0);
        return out;
    }

    std::atomic<double> time{0.0};
    double load = 0.0;
    bool accept = true;
    int opens = 0;
    int closes = 0;
};

// Owns its devices from construction; counts how it is started and stopped.
class FakeDriver : public brisk::AudioDriver {
public:
    FakeDriver(const std::string& name, float priority, const std::vector<brisk::AudioDevice::Info>& infos = {})
        : AudioDriver(name, priority) {
        for (const auto& info : infos)
            devices.push_back(std::make_unique<FakeDevice>(info));
    }

    bool init() override {
        ++inits;
        return true;
    }
    bool shutdown() override {
        ++shutdowns;
        return true;
    }
    int32_t deviceCount() override { return static_cast<int32_t>(devices.size()); }
    brisk::AudioDevice* device(int32_t index) override { return devices[index].get(); }

    std::vector<std::unique_ptr<FakeDevice>> devices;
    int inits = 0;
    int shutdowns = 0;
};

// A process that never has memory.
class EmptyProcess : public brisk::AudioProcess {
public:
    void alloc(int32_t**, uint32_t, uint32_t) noexcept override {}
    void free(int32_t**) noexcept override {}
};

// What the audio side wrote into the real-time log since it was last
// printed, as the game thread prints it. Taking it also clears the log.
inline std::string printedLog() {
    testing::internal::CaptureStdout();
    brisk::realtimeLog().print();
    return testing::internal::GetCapturedStdout();
}

inline AudioChunk::Header progress(float start, float end, uint64_t frame = 0) {
    return {frame, start, end, 0};
}

// One pull of `frames` frames from a stream or Signal, in its own format
// unless another is given, with the calling thread on the audio side; the
// samples per channel.
template <class Source>
std::vector<std::vector<int32_t>> pullFrom(Source& source, brisk::AudioProcess& process, uint32_t frames,
                                           AudioChunk::Header header = progress(0, 1), AudioFormat format = {}) {
    const brisk::AudioSide side;
    const brisk::NoDenormals noDenormals;
    if (format.channels == 0)
        format = source.format();
    AudioChunk chunk(&process, format, nullptr, frames, header);
    source.pull(chunk);
    std::vector<std::vector<int32_t>> out;
    for (uint32_t c = 0; c < chunk.channels; ++c)
        out.emplace_back(chunk.buffers[c], chunk.buffers[c] + chunk.frames);
    return out;
}

// One pull into buffers of the test's own, from a process that never has
// scratch to lend; every sample starts at `fill`.
template <class Source>
std::vector<std::vector<int32_t>> pullWithoutScratch(Source& source, uint32_t frames, AudioFormat format = {},
                                                     int32_t fill = 9, AudioChunk::Header header = progress(0, 1)) {
    const brisk::AudioSide side;
    const brisk::NoDenormals noDenormals;
    if (format.channels == 0)
        format = source.format();
    EmptyProcess none;
    std::vector<std::vector<int32_t>> out(format.channels, std::vector<int32_t>(frames, fill));
    int32_t* buffers[AudioChunk::maxChannels] = {};
    for (uint32_t c = 0; c < format.channels; ++c)
        buffers[c] = out[c].data();
    AudioChunk chunk(&none, format, buffers, frames, header);
    source.pull(chunk);
    return out;
}

} // namespace audio_testing
