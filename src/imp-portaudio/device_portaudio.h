#pragma once
// A PortAudio device and the streams it opens. Each open stream keeps one
// block of 24-bit samples per direction, sized once for the largest callback
// it expects, and converts PortAudio's samples into it and out of it around
// the engine's render.

#include "brisk/audio/device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brisk_portaudio {

class Device;

// PortAudio's sample-format bits.
namespace Format {
constexpr uint32_t int32 = 0x00000002;
constexpr uint32_t int24 = 0x00000004;
constexpr uint32_t int16 = 0x00000008;
constexpr uint32_t int8 = 0x00000010;
constexpr uint32_t nonInterleaved = 0x80000000;
} // namespace Format

// The formats a stream is opened with, in the order they are tried.
inline constexpr uint32_t formats[] = {Format::int32 | Format::nonInterleaved, Format::int32,
                                       Format::int16 | Format::nonInterleaved, Format::int16};

// One PortAudio stream of a device. Opened and closed on the game thread.
// Audio thread (process): never allocates, locks, waits or prints; its one
// message, once per stream, goes through the real-time log.
class DeviceStream {
public:
    static constexpr uint32_t minCapacity = 1024;
    static constexpr uint32_t maxCapacity = 16384;

    DeviceStream(brisk::AudioDevice::Stream& stream, Device& device) noexcept;
    // Stops and closes the PortAudio stream, if one was opened.
    ~DeviceStream();
    DeviceStream(const DeviceStream&) = delete;
    DeviceStream& operator=(const DeviceStream&) = delete;

    // Opens and starts PortAudio's stream on the device with the engine
    // stream's channels and rate, in the first format of the table that the
    // device accepts. False, with the reason printed, when it cannot.
    bool open(int32_t deviceIndex, double inputLatency, double outputLatency);
    // Sizes the channel buffers for callbacks of up to `capacity` frames in
    // `format`, for the engine stream's channels.
    void allocate(uint32_t format, uint32_t capacity);

    // Audio thread: one callback of `frames` frames. Renders at most the
    // capacity; output frames beyond it are zeroed. `inputTime` is when the
    // first input frame was captured (0 when unknown): an input-only
    // callback that arrives more than `inputLagLimit` seconds after it is
    // dropped unheard, and so are the ones after it until one arrives within
    // `inputLagResume`.
    void process(const void* input, void* output, uint32_t frames, double currentTime, double outputTime,
                 double inputTime = 0.0) noexcept;

    // An input that a loaded machine reads late piles up in the host's
    // buffer, and what listens to it would answer seconds behind the player;
    // dropping what is this late lets it catch up at once.
    static constexpr double inputLagLimit = 0.2;
    // A lag that hovers about the limit would chop the input every few
    // milliseconds, and what listens to it would hear no note at all: one
    // drop brings the lag well under the limit instead.
    static constexpr double inputLagResume = 0.1;

    // Seconds of PortAudio's stream time; 0 without a stream.
    double time() const;
    double cpuLoad() const;

    brisk::AudioDevice::Stream& stream() const noexcept { return *stream_; }
    uint32_t format() const noexcept { return format_; }
    uint32_t capacity() const noexcept { return capacity_; }

    // The frames of a latency in seconds at a rate, truncated, within
    // [minCapacity, maxCapacity].
    static uint32_t capacityFor(double latency, double rate) noexcept;
    // The sample type, with "-Separated" for non-interleaved formats.
    static std::string formatName(uint32_t format);
    // Asks `open` for each format of the table in turn while it answers
    // PortAudio's "sample format not supported"; stores the last format
    // asked for and returns the last answer.
    static int32_t openFirstFormat(const std::function<int32_t(uint32_t format)>& open, uint32_t& format);

private:
    brisk::AudioDevice::Stream* const stream_;
    Device* const device_;
    void* handle_ = nullptr;
    bool started_ = false;
    uint32_t format_ = 0;
    uint32_t capacity_ = 0;
    uint32_t inputs_ = 0;
    uint32_t outputs_ = 0;
    std::unique_ptr<int32_t[]> inputBlock_;
    std::unique_ptr<int32_t[]> outputBlock_;
    std::unique_ptr<int32_t*[]> inputTable_;
    std::unique_ptr<int32_t*[]> outputTable_;
    // Audio thread only.
    bool oversizeReported_ = false;
    // Frames dropped in the current run of late input callbacks.
    uint64_t lateFrames_ = 0;
    bool dropping_ = false;
};

// One device of a PortAudio host API. It holds at most one stream with
// outputs and one input-only stream; an engine stream with output channels
// takes the first slot. Its streams are opened, closed and asked on the game
// thread.
// Audio thread (render, from its streams' callbacks): never allocates,
// locks, waits or prints.
class Device : public brisk::AudioDevice {
public:
    Device(const Info& info, int32_t index);
    // Stops and closes both streams.
    ~Device() override;

    bool open(Stream& stream) override;
    bool close(Stream& stream) override;
    double streamTime(Stream& stream) override;
    double cpuLoad(Stream& stream) override;

    // PortAudio's global index of the device.
    int32_t index() const noexcept { return index_; }

protected:
    std::unique_ptr<DeviceStream>& slot(const Stream& stream) noexcept { return stream.outputs > 0 ? output_ : input_; }

private:
    int32_t index_;
    std::unique_ptr<DeviceStream> input_;
    std::unique_ptr<DeviceStream> output_;
};

} // namespace brisk_portaudio
