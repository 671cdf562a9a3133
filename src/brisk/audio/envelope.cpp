/*
 * Envelope's two sides. On the audio thread, pull rectifies the source in place and pulls the
 * chunk through filtered_. At the chunk that ends a frame, it posts the first channel's last value
 * to the queue. On the game thread, tick ticks the source and filter and moves queued readings
 * into the history ring. There, writeIndex_ marks the newest reading and readIndex_ the last one
 * that next handed out.
 */
#include "brisk/audio/envelope.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/sides.h"

#include <cstdlib>

namespace brisk {

Envelope::Envelope(Signal source, float frequency, uint32_t historyLength)
    : source_(std::move(source)), filter_(new Filter(Signal(new HackStream(source_.format())), Filter_Node{})),
      queue_(512), historyLength_(historyLength) {
    filter_->set(0.25f * frequency, frequency);
    filtered_ = Signal(filter_);
    if (historyLength_ > 0)
        history_ = std::make_unique<Level[]>(historyLength_);
}

void Envelope::tick(uint64_t frame) {
    BRISK_GAME_SIDE();
    source_.tick(frame);
    filtered_.tick(frame);
    lastFrame_ = static_cast<uint32_t>(frame);
    if (!history_)
        return;
    Level reading;
    while (queue_.pop(reading)) {
        // With historyLength 3, at most two readings wait unread; a third moves readIndex_ on,
        // losing the oldest.
        writeIndex_ = (writeIndex_ + 1) % historyLength_;
        history_[writeIndex_] = reading;
        // The oldest unread reading makes room.
        if (readIndex_ == writeIndex_)
            readIndex_ = (readIndex_ + 1) % historyLength_;
    }
}

void Envelope::pull(AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    source_.pull(chunk);
    const uint32_t channels = source_.format().channels;
    for (uint32_t c = 0; c < channels && c < AudioChunk::maxChannels; ++c) {
        int32_t* const samples = chunk.buffers[c];
        if (!samples)
            continue;
        for (uint32_t i = 0; i < chunk.frames; ++i)
            samples[i] = samples[i] == INT32_MIN ? INT32_MAX : std::abs(samples[i]);
    }
    filtered_.pull(chunk);

    if (historyLength_ > 0 && chunk.header.end == 1.0f && chunk.frames > 0 && chunk.buffers[0]) {
        const float last = static_cast<float>(chunk.buffers[0][chunk.frames - 1]) / 8388607.0f;
        queue_.tryPush({static_cast<uint32_t>(chunk.header.frame), last});
    }
}

bool Envelope::next(float& level) {
    if (readIndex_ == writeIndex_)
        return false;
    readIndex_ = (readIndex_ + 1) % historyLength_;
    const float reading = history_[readIndex_].level;
    level = reading < 0.0f ? 0.0f : reading;
    return true;
}

float Envelope::level() const {
    return history_ ? history_[writeIndex_].level : 0.0f;
}

int32_t Envelope::age() const {
    // Subtracting in uint32_t keeps the age right when the low 32 bits of the frame number wrap.
    return history_ ? static_cast<int32_t>(lastFrame_ - history_[writeIndex_].frame) : 0;
}

} // namespace brisk
