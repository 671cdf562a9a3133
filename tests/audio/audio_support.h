#pragma once
// Sources with known samples and a way to pull a stream the way a device
// callback does, into a chunk borrowed from a scratch process.

#include "brisk/audio/chunk.h"
#include "brisk/audio/signal.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace audio_testing {

using brisk::AudioChunk;
using brisk::AudioFormat;

// Sample of channel c at source frame k.
using SampleFunction = std::function<int32_t(uint32_t c, uint64_t k)>;

inline int32_t ramp(uint32_t c, uint64_t k) {
    return static_cast<int32_t>((c + 1) * 1000 * k);
}

// Plays samples from a function for `length` frames, then runs out.
class SourceStream : public brisk::AudioStream {
public:
    SourceStream(AudioFormat format, SampleFunction sample = ramp, uint64_t length = UINT64_MAX)
        : AudioStream(format), sample_(std::move(sample)), length_(length) {}

    void tick(uint64_t frame) override { ticks.push_back(frame); }
    bool exhausted() const override { return delivered >= length_; }

    void pull(AudioChunk& chunk) noexcept override {
        headers.push_back(chunk.header);
        const uint64_t left = length_ - delivered;
        const uint32_t made = left < chunk.frames ? static_cast<uint32_t>(left) : chunk.frames;
        for (uint32_t c = 0; c < chunk.channels; ++c) {
            for (uint32_t i = 0; i < chunk.frames; ++i)
                chunk.buffers[c][i] = i < made ? sample_(c, delivered + i) : 0;
        }
        if (made < chunk.frames)
            chunk.filled = made;
        delivered += made;
    }

    uint64_t delivered = 0;
    std::vector<uint64_t> ticks;
    std::vector<AudioChunk::Header> headers;

private:
    SampleFunction sample_;
    uint64_t length_;
};

// A process that never has memory.
class EmptyProcess : public brisk::AudioProcess {
public:
    void alloc(int32_t**, uint32_t, uint32_t) noexcept override {}
    void free(int32_t**) noexcept override {}
};

inline AudioChunk::Header progress(float start, float end, uint64_t frame = 0) {
    return {frame, start, end, 0};
}

// One pull of `frames` frames from a stream or Signal, in its own format
// unless another is given; the samples per channel.
template <class Source>
std::vector<std::vector<int32_t>> pullFrom(Source& source, brisk::AudioProcess& process, uint32_t frames,
                                           AudioChunk::Header header = progress(0, 1), AudioFormat format = {}) {
    if (format.channels == 0)
        format = source.format();
    AudioChunk chunk(&process, format, nullptr, frames, header);
    source.pull(chunk);
    std::vector<std::vector<int32_t>> out;
    for (uint32_t c = 0; c < chunk.channels; ++c)
        out.emplace_back(chunk.buffers[c], chunk.buffers[c] + chunk.frames);
    return out;
}

} // namespace audio_testing
