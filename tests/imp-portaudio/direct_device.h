#pragma once
// A PortAudio device whose streams are the driver's own records, built
// without PortAudio: the test picks the sample format and the capacity and
// makes the callbacks itself, as PortAudio's thread would, with buffers laid
// out as PortAudio lays them out for the format.

#include "audio/audio_support.h"

#include "imp-portaudio/device_portaudio.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace portaudio_testing {

class DirectDevice : public brisk_portaudio::Device {
public:
    DirectDevice(uint32_t format, uint32_t capacity, uint32_t outputs, uint32_t inputs, uint32_t rate = 48000)
        : Device(audio_testing::deviceInfo("Direct", outputs, inputs, rate, 1.0f), -1), format_(format),
          capacity_(capacity) {}

    bool open(Stream& stream) override {
        std::unique_ptr<brisk_portaudio::DeviceStream>& held = slot(stream);
        if (held)
            return false;
        held = std::make_unique<brisk_portaudio::DeviceStream>(stream, *this);
        held->allocate(format_, capacity_);
        ++opens;
        return true;
    }

    // What the engine stream opened; null when its slot is empty.
    brisk_portaudio::DeviceStream* record(const Stream& stream) { return slot(stream).get(); }

    int opens = 0;

private:
    uint32_t format_;
    uint32_t capacity_;
};

// One direction of a callback in a PortAudio format: frames of interleaved
// samples, or one buffer per channel behind a table of pointers.
class DeviceBuffers {
public:
    DeviceBuffers(uint32_t format, uint32_t channels, uint32_t frames, int32_t fill = 0)
        : wide_((format & brisk_portaudio::Format::int32) != 0),
          interleaved_((format & brisk_portaudio::Format::nonInterleaved) == 0), channels_(channels), frames_(frames) {
        if (wide_)
            wide32_.assign(size_t(channels) * frames, fill);
        else
            narrow_.assign(size_t(channels) * frames, static_cast<int16_t>(fill));
        for (uint32_t c = 0; c < channels; ++c)
            table_.push_back(wide_ ? static_cast<void*>(&wide32_[size_t(c) * frames])
                                   : static_cast<void*>(&narrow_[size_t(c) * frames]));
    }

    // What PortAudio would hand the callback.
    void* data() {
        if (!interleaved_)
            return table_.data();
        return wide_ ? static_cast<void*>(wide32_.data()) : static_cast<void*>(narrow_.data());
    }

    int32_t get(uint32_t channel, uint32_t frame) const {
        return wide_ ? wide32_[at(channel, frame)] : narrow_[at(channel, frame)];
    }

    void set(uint32_t channel, uint32_t frame, int32_t sample) {
        if (wide_)
            wide32_[at(channel, frame)] = sample;
        else
            narrow_[at(channel, frame)] = static_cast<int16_t>(sample);
    }

    uint32_t frames() const { return frames_; }

private:
    size_t at(uint32_t channel, uint32_t frame) const {
        return interleaved_ ? size_t(frame) * channels_ + channel : size_t(channel) * frames_ + frame;
    }

    bool wide_;
    bool interleaved_;
    uint32_t channels_;
    uint32_t frames_;
    std::vector<int32_t> wide32_;
    std::vector<int16_t> narrow_;
    std::vector<void*> table_;
};

// Pulls a microphone into each chunk it is pulled for: set it once the
// stream that carries the input is open. Single-threaded tests only.
class MicrophoneCopy : public brisk::AudioStream {
public:
    explicit MicrophoneCopy(brisk::AudioFormat format) : AudioStream(format) {}

    void pull(brisk::AudioChunk& chunk) noexcept override {
        if (microphone)
            microphone->pull(chunk);
        else
            chunk.silence();
        std::vector<std::vector<int32_t>> samples;
        for (uint32_t c = 0; c < chunk.channels; ++c)
            samples.emplace_back(chunk.buffers[c], chunk.buffers[c] + chunk.frames);
        pulls.push_back(samples);
    }

    brisk::Ref<brisk::AudioStream> microphone;
    // Per pull, per channel.
    std::vector<std::vector<std::vector<int32_t>>> pulls;
};

} // namespace portaudio_testing
