#pragma once
// The unit of work of AudioStream::pull, and the scratch providers chunks
// borrow their buffers from.

#include "brisk/audio/stream.h"

#include <cstdint>

namespace brisk {

// Lends chunk buffers on the audio thread. alloc fills the first `channels`
// entries of `buffers`, or leaves them untouched when it cannot; free takes
// back an allocation by its first buffer.
class AudioProcess {
public:
    virtual ~AudioProcess() = default;
    virtual void alloc(int32_t** buffers, uint32_t frames, uint32_t channels) noexcept = 0;
    virtual void free(int32_t** buffers) noexcept = 0;
};

// Audio thread: takes memory only from its process, never locks or waits.
// Lives for one pull or less, on the stack of whoever calls pull.
class AudioChunk {
public:
    static constexpr uint32_t maxChannels = 8;

    struct Header {
        uint64_t frame = 0;
        // Progress through the game frame at the chunk's first sample and at
        // its end: 0 opens the frame, 1 ends it; a chunk past the frame's
        // end carries 1 and 1.
        float start = 0.0f;
        float end = 1.0f;
        uint64_t counter = 0;
    };

    // With buffers the chunk uses the first `channels` of them; without, it
    // borrows buffers from the process. A chunk the process could not serve
    // is empty: frames 0, no buffers.
    AudioChunk(AudioProcess* process, AudioFormat format, int32_t** buffers, uint32_t frames,
               const Header& header) noexcept;
    // Scratch like another chunk, in its format or in another.
    AudioChunk(const AudioChunk& like, uint32_t frames) noexcept;
    AudioChunk(const AudioChunk& like, uint32_t frames, AudioFormat format) noexcept;
    ~AudioChunk();
    AudioChunk(const AudioChunk&) = delete;
    AudioChunk& operator=(const AudioChunk&) = delete;

    // The first sample of a channel and one past its last; null, with a
    // warning, for a channel the chunk has no buffer for.
    int32_t* start(uint32_t channel) const noexcept;
    int32_t* end(uint32_t channel) const noexcept;

    AudioFormat format() const noexcept { return {channels, rate}; }
    bool empty() const noexcept { return buffers[0] == nullptr; }
    // Zeroes every buffer the chunk has.
    void silence() const noexcept;

    Header header;
    AudioProcess* process;
    bool ownsBuffers = false;
    uint32_t channels;
    uint32_t rate;
    uint32_t filled = 0;
    int32_t* buffers[maxChannels] = {};
    uint32_t frames;

private:
    void borrow() noexcept;
};

} // namespace brisk
