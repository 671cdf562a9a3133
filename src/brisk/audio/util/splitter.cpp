/*
 * Lets several outputs share one source. Every copy of a Splitter holds the same Common, which
 * owns one block of `capacity` frames per channel. tick passes each game frame on to the source
 * once. pull refills the shared buffers only when a chunk's header differs from the last one seen,
 * so each output pulled for that chunk copies the same samples.
 */
#include "brisk/audio/util/splitter.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/sides.h"

#include <algorithm>

namespace brisk {

// Channels are capped at AudioChunk::maxChannels. With zero channels or zero capacity nothing is
// allocated, buffers[0] stays null and pull gives silence.
Splitter::Common::Common(Signal source, uint32_t capacity) : source(std::move(source)), capacity(capacity) {
    const uint32_t channels = std::min(this->source.format().channels, AudioChunk::maxChannels);
    if (channels == 0 || capacity == 0)
        return;
    // Channel c starts at c * capacity; for example, 2 channels with a capacity of 512 give 1024
    // samples, and channel 1 starts at offset 512.
    samples = std::make_unique<int32_t[]>(size_t(channels) * capacity);
    for (uint32_t c = 0; c < channels; ++c)
        buffers[c] = samples.get() + size_t(c) * capacity;
}

Splitter::Splitter(Signal source, uint32_t capacity) : common_(new Common(std::move(source), capacity)) {}

Splitter::Splitter(const Splitter& other) : AudioStream(), common_(other.common_) {}

void Splitter::tick(uint64_t frame) {
    BRISK_GAME_SIDE();
    Common& common = *common_;
    // lastTick starts at UINT64_MAX, so the first frame always ticks the source.
    if (frame == common.lastTick)
        return;
    common.source.tick(frame);
    common.lastTick = frame;
}

void Splitter::pull(AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    Common& common = *common_;
    if (!common.buffers[0]) {
        chunk.silence();
        return;
    }

    const AudioChunk::Header& header = chunk.header;
    // A new frame or counter means a new chunk, so the source is pulled once into the shared
    // buffers, for at most `capacity` frames.
    if (header.frame != common.lastFrame || header.counter != common.lastCounter) {
        common.lastFrame = header.frame;
        common.lastCounter = header.counter;
        common.held = std::min(chunk.frames, common.capacity);
        AudioChunk shared(chunk.process, common.source.format(), common.buffers, common.held, header);
        common.source.pull(shared);
        common.filled = shared.filled;
    }

    // For example, with 256 held and a 512-frame chunk, 256 frames are copied and frames 256 to
    // 511 are zeroed.
    const uint32_t copied = std::min(common.held, chunk.frames);
    for (uint32_t c = 0; c < chunk.channels && c < AudioChunk::maxChannels; ++c) {
        int32_t* const out = chunk.buffers[c];
        if (!out)
            continue;
        const int32_t* const in = common.buffers[c];
        if (in)
            std::copy_n(in, copied, out);
        std::fill(out + (in ? copied : 0), out + chunk.frames, 0);
    }
    // filled is limited only when the source is exhausted, and never beyond what was copied.
    if (common.source.exhausted())
        chunk.filled = std::min(common.filled, copied);
}

} // namespace brisk
