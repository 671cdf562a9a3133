#include "brisk/audio/chunk.h"

#include "brisk/core/errors.h"

#include <algorithm>

namespace brisk {

AudioChunk::AudioChunk(AudioProcess* process, AudioFormat format, int32_t** buffers, uint32_t frames,
                       const Header& header) noexcept
    : header(header), process(process), channels(format.channels), rate(format.rate), frames(frames) {
    if (channels == 0 || channels > maxChannels)
        BRISK_FATAL("Invalid channel count in AudioChunk!");

    if (buffers) {
        std::copy(buffers, buffers + channels, this->buffers);
        return;
    }
    borrow();
}

AudioChunk::AudioChunk(const AudioChunk& like, uint32_t frames) noexcept : AudioChunk(like, frames, like.format()) {}

// A scratch chunk may have no channels at all (the format of an empty
// source): it takes nothing and stays empty. More than eight would overrun
// the buffer table.
AudioChunk::AudioChunk(const AudioChunk& like, uint32_t frames, AudioFormat format) noexcept
    : header(like.header), process(like.process), channels(format.channels), rate(format.rate), frames(frames) {
    if (channels > maxChannels)
        BRISK_FATAL("Invalid channel count in AudioChunk!");
    borrow();
}

AudioChunk::~AudioChunk() {
    if (ownsBuffers)
        process->free(buffers);
}

void AudioChunk::borrow() noexcept {
    ownsBuffers = true;
    if (process)
        process->alloc(buffers, frames, channels);
    if (!buffers[0]) {
        ownsBuffers = false;
        frames = 0;
    }
}

void AudioChunk::silence() const noexcept {
    for (uint32_t c = 0; c < channels && c < maxChannels; ++c) {
        if (buffers[c])
            std::fill(buffers[c], buffers[c] + frames, 0);
    }
}

} // namespace brisk
