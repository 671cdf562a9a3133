/*
 * The game thread ticks the root and queues each frame number. Each pull drains the queue down to
 * the newest number and tags the whole buffer with it, starting at progress 0 only when a new
 * frame arrived, and at 1 otherwise.
 */
#include "brisk/audio/scheduler.h"

#include "brisk/audio/util/sides.h"

namespace brisk {

AudioScheduler::Trivial::Trivial(Ref<AudioStream> root)
    : AudioScheduler(root ? root->format() : AudioFormat{}), frames_(512) {
    root_ = Signal(std::move(root));
}

void AudioScheduler::Trivial::frame() {
    BRISK_GAME_SIDE();
    root_.tick(gameFrame_);
    frames_.push(gameFrame_);
    ++gameFrame_;
}

void AudioScheduler::Trivial::pull(AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    if (chunk.empty())
        return;

    bool popped = false;
    uint64_t frame = 0;
    while (frames_.pop(frame)) {
        currentFrame_ = frame;
        popped = true;
    }

    AudioChunk view(chunk.process, chunk.format(), chunk.buffers, chunk.frames,
                    {currentFrame_, popped ? 0.0f : 1.0f, 1.0f, pulls_});
    ++pulls_;
    root_.pull(view);
}

} // namespace brisk
