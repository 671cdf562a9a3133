/*
 * Load converts the source through a Signal on the game thread, writing each chunk straight into
 * new 1024-sample blocks. Players walk those chains on the audio thread. Data's users count gates
 * load: load runs only at zero and leaves one behind, and each Player adds one while alive.
 */
#include "brisk/audio/clip.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/sides.h"
#include "brisk/core/errors.h"

#include <algorithm>
#include <iostream>

namespace brisk {

AudioClip::Data::Data(uint32_t channels, uint32_t rate, uint16_t bytesPerSample)
    : channels(channels), rate(rate), bytesPerSample(bytesPerSample) {}

AudioClip::Data::~Data() {
    for (Block* block : first) {
        while (block)
            delete std::exchange(block, block->next);
    }
}

AudioClip::AudioClip(uint32_t channels, uint32_t rate, uint16_t bytesPerSample) {
    if (bytesPerSample == 0 || bytesPerSample > 3)
        BRISK_FATAL("AudioClip created with invalid sample size...");
    data_ = new Data(channels, rate, bytesPerSample);
}

float AudioClip::load(const Ref<AudioStream>& source, float seconds) {
    BRISK_GAME_SIDE();
    if (!data_)
        return -2.0f;
    Data& clip = *data_;
    if (clip.users.load() != 0)
        return -1.0f;

    Signal conv(source, clip.channels, clip.rate, true);
    const uint32_t channels = std::min(clip.channels, AudioChunk::maxChannels);
    if (!clip.first[0]) {
        for (uint32_t c = 0; c < channels; ++c)
            clip.first[c] = clip.last[c] = new Block;
    }

    // The frame count has 32 bits, and so has the limit.
    const double most = double(UINT32_MAX - clip.frames);
    // Clamped in floating point before the cast, so a huge request cannot wrap: 1.5 s at 44100 Hz
    // asks for 66150 frames, and 0 or less asks for all the room left.
    const double wanted = seconds > 0.0f ? double(seconds * static_cast<float>(clip.rate)) : most;
    const uint32_t limit = static_cast<uint32_t>(std::min(wanted, most));
    ScratchHeap heap;
    uint32_t loaded = 0;
    // Each round fills one block per channel in place, the chunk's buffers being the blocks. 66150
    // frames take 64 full blocks and a 65th of 614.
    for (uint64_t index = 0;; ++index) {
        const uint32_t n = std::min(blockSamples, limit - loaded);
        int32_t* buffers[AudioChunk::maxChannels] = {};
        for (uint32_t c = 0; c < channels; ++c)
            buffers[c] = clip.last[c]->samples;
        AudioChunk chunk(&heap, {clip.channels, clip.rate}, buffers, n, {index, 0.0f, 1.0f, index});
        conv.tick(index);
        {
            // The conversion is rendered here, on the game thread, as a
            // device would render it.
            const AudioSide side;
            const NoDenormals noDenormals;
            conv.pull(chunk);
        }

        const bool done = conv.exhausted();
        // Once the source is exhausted, only what it filled counts: ending 300 frames into a block
        // adds 300.
        const uint32_t got = done ? std::min(chunk.filled, n) : n;
        clip.frames += got;
        loaded += got;
        if (n < blockSamples || done || loaded >= limit)
            break;
        // The next block is added only when another round follows, so the last block of a chain
        // may be partly filled.
        for (uint32_t c = 0; c < channels; ++c)
            clip.last[c] = clip.last[c]->next = new Block;
    }

    clip.users += 1;
    std::cout << "loaded " << loaded << " samples." << std::endl;
    return static_cast<float>(loaded) / static_cast<float>(clip.rate);
}

Ref<AudioStream> AudioClip::player(bool loop) const {
    if (!data_)
        return {};
    return new Player(data_, loop);
}

AudioClip::Player::Player(const Ref<Data>& clip, bool loop) : clip_(clip), loop_(loop) {
    if (!clip_)
        BRISK_FATAL("Tried to create AudioClip::Player from null clip!");
    clip_->users += 1;
}

AudioClip::Player::~Player() {
    clip_->users -= 1;
}

AudioFormat AudioClip::Player::format() const noexcept {
    return {clip_->channels, clip_->rate};
}

bool AudioClip::Player::exhausted() const noexcept {
    return !current_[0] && position_ != 0;
}

void AudioClip::Player::pull(AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    const Data& clip = *clip_;
    const uint32_t channels = std::min({clip.channels, chunk.channels, AudioChunk::maxChannels});
    if (!current_[0] && position_ == 0)
        std::copy_n(clip.first, AudioChunk::maxChannels, current_);

    uint32_t written = 0;
    bool ended = false;
    // A clip with no frames has nothing to loop over.
    while (written < chunk.frames && current_[0] && clip.frames > 0) {
        const uint32_t offset = position_ % blockSamples;
        // Bounded by the chunk's room, the block's rest and the clip's rest. At position 1000 with
        // 256 frames wanted, 24 come from this block and 232 from the next.
        const uint32_t n = std::min({chunk.frames - written, blockSamples - offset, clip.frames - position_});
        for (uint32_t c = 0; c < channels; ++c) {
            if (chunk.buffers[c])
                std::copy_n(current_[c]->samples + offset, n, chunk.buffers[c] + written);
        }
        written += n;
        position_ += n;

        if (position_ < clip.frames) {
            // The block is left only when it has been fully read and more of the clip follows.
            // Entries for absent channels stay null.
            if (offset + n == blockSamples) {
                for (uint32_t c = 0; c < AudioChunk::maxChannels; ++c)
                    current_[c] = current_[c] ? current_[c]->next : nullptr;
            }
        } else if (loop_) {
            position_ = 0;
            std::copy_n(clip.first, AudioChunk::maxChannels, current_);
        } else {
            ended = true;
            break;
        }
    }
    if (written == chunk.frames && !ended)
        return;

    // Only a short or ended chunk gets here. The tail is zeroed and filled records the real count.
    // A player that does not loop drops its blocks, which is what exhausted then reports.
    for (uint32_t c = 0; c < chunk.channels && c < AudioChunk::maxChannels; ++c) {
        if (chunk.buffers[c])
            std::fill(chunk.buffers[c] + written, chunk.buffers[c] + chunk.frames, 0);
    }
    chunk.filled = written;
    if (!loop_)
        std::fill(std::begin(current_), std::end(current_), nullptr);
}

} // namespace brisk
