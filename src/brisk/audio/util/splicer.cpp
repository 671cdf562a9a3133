/*
 * Splices queued sounds into one output. The game thread appends to sounds_ and pushes each
 * address onto queued_. The audio side takes one sound at a time into current_, fills the chunk
 * from it, and returns finished ones through finished_. Tick uses those entries to drop sounds
 * from the front of the list.
 */
#include "brisk/audio/util/splicer.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/sides.h"
#include "brisk/core/errors.h"

#include <algorithm>

namespace brisk {

Splicer::Splicer(uint32_t channels, uint32_t rate) : AudioStream({channels, rate}), queued_(512), finished_(512) {}

Splicer::Splicer(const Ref<AudioStream>& first) : queued_(512), finished_(512) {
    if (!first)
        BRISK_FATAL("Cannot create Splicer from NULL Sound...");
    sounds_.emplace_back(first);
    format_ = sounds_.back().format();
    queued_.push(&sounds_.back());
}

Splicer::Splicer(const Ref<AudioStream>& first, const Ref<AudioStream>& second) : Splicer(first) {
    add(second);
}

void Splicer::add(const Ref<AudioStream>& sound) {
    BRISK_GAME_SIDE();
    if (!sound)
        return;
    sounds_.emplace_back(sound, format_.channels, format_.rate, true);
    queued_.push(&sounds_.back());
}

void Splicer::tick(uint64_t) {
    BRISK_GAME_SIDE();
    Signal* done = nullptr;
    // Sounds finish in queue order, so each entry, null ones included, stands for the list's
    // front.
    while (finished_.pop(done)) {
        assert(!done || done == &sounds_.front());
        sounds_.pop_front();
    }
}

bool Splicer::exhausted() const noexcept {
    if (current_)
        return false;
    // Pops the next queued sound into current_, so asking on the audio side also advances the
    // queue.
    return !queued_.pop(current_);
}

void Splicer::finish(Signal* sound) noexcept {
    if (unreported_ == 0 && finished_.tryPush(sound))
        return;
    ++unreported_;
}

void Splicer::pull(AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    // Late reports go out first, as nulls, so tick still drops one sound per finish.
    while (unreported_ > 0 && finished_.tryPush(nullptr))
        --unreported_;

    const uint32_t channels = std::min(chunk.channels, AudioChunk::maxChannels);
    int32_t* cursors[AudioChunk::maxChannels] = {};
    std::copy_n(chunk.buffers, channels, cursors);
    uint32_t remaining = chunk.frames;

    bool ranOut = false;
    while (remaining > 0) {
        if (exhausted()) {
            ranOut = true;
            break;
        }
        AudioChunk part(chunk.process, {channels, chunk.rate}, cursors, remaining, chunk.header);
        current_->pull(part);
        // A sound not yet exhausted is taken to have filled the rest, and chunk.filled is left as
        // it is.
        if (!current_->exhausted())
            return;

        // Only frames the sound actually filled count, and the next sound starts right after them.
        const uint32_t played = std::min(part.filled, remaining);
        for (uint32_t c = 0; c < channels; ++c)
            cursors[c] += played;
        remaining -= played;
        finish(current_);
        current_ = nullptr;
    }
    // Full, with the next sound waiting.
    if (!ranOut && !exhausted())
        return;

    chunk.filled = chunk.frames - remaining;
    for (uint32_t c = 0; c < channels; ++c) {
        if (cursors[c])
            std::fill_n(cursors[c], remaining, 0);
    }
}

} // namespace brisk
