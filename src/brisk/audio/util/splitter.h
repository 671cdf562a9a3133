#pragma once
// Lets several consumers pull the same source: every output of one Splitter
// shares a buffer, and the source is pulled once per distinct chunk, known
// by its header's frame and counter.

#include "brisk/audio/signal.h"

#include <cstdint>
#include <memory>

namespace brisk {

// Audio thread (pull): never allocates, locks, waits or prints. Every output
// of one Splitter must be pulled on the same audio thread, since they share
// the buffers.
class Splitter : public AudioStream {
public:
    // The source is served up to `capacity` frames per pull.
    Splitter(Signal source, uint32_t capacity);
    // Another output on the same source.
    Splitter(const Splitter& other);
    Ref<Splitter> split() const { return new Splitter(*this); }

    AudioFormat format() const noexcept override { return common_->source.format(); }
    // Game thread: all outputs together tick the source once per frame.
    void tick(uint64_t frame) override;
    bool exhausted() const noexcept override { return common_->source.exhausted(); }
    // Frames beyond the capacity, and channels the source does not have, are
    // silence.
    void pull(AudioChunk& chunk) noexcept override;

private:
    struct Common : RefCounted {
        Common(Signal source, uint32_t capacity);

        Signal source;
        uint32_t capacity;
        // Game side.
        uint64_t lastTick = UINT64_MAX;
        // Audio side: the chunk last pulled from the source, and the frames
        // it left in the buffers.
        uint64_t lastFrame = UINT64_MAX;
        uint64_t lastCounter = UINT64_MAX;
        uint32_t held = 0;
        uint32_t filled = 0;
        std::unique_ptr<int32_t[]> samples;
        int32_t* buffers[8] = {};
    };

    Ref<Common> common_;
};

} // namespace brisk
