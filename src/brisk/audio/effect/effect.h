#pragma once
// The frame-synchronised parameter hand-off shared by every effect. The game
// thread edits `current`; each frame tick pushes a copy of it to the audio
// side, which takes one copy per frame start and glides from the previous
// frame's node to the current one across the frame's chunks, so a parameter
// set 40 times a second does not click.

#include "brisk/audio/chunk.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/util/realtime_log.h"
#include "brisk/audio/util/ring_queue.h"
#include "brisk/audio/util/sides.h"

#include <cstdint>

namespace brisk {

// Audio thread (pull, render, interpolate): never allocates except from the
// chunk's scratch, never locks, waits or prints; a starved queue is reported
// through the real-time log.
template <class Node> class AudioEffect : public AudioStream {
public:
    AudioEffect(Signal source, const Node& initial)
        : source_(std::move(source)), current_(initial), queue_(512), previous_(initial), next_(initial),
          interpolated_(initial) {}

    AudioFormat format() const noexcept override { return source_.format(); }
    // Audio thread.
    bool exhausted() const noexcept override { return source_.exhausted(); }

    // Game thread: one node per frame for the audio side.
    void tick(uint64_t frame) override {
        source_.tick(frame);
        queue_.push(current_);
        hook(frame);
    }

    // Audio thread: a chunk that opens a frame takes the frame's node.
    void pull(AudioChunk& chunk) noexcept override {
        BRISK_AUDIO_SIDE();
        const AudioChunk::Header& header = chunk.header;
        if (header.start == 0.0f) {
            previous_ = next_;
            if (!queue_.pop(next_))
                realtimeLog().line("AUDIO EFFECT QUEUE STARVED");
        }

        const Node before = interpolated_;
        const Node* end = &next_;
        if (header.end != 1.0f) {
            interpolated_ = interpolate(previous_, next_, header.end);
            end = &interpolated_;
        }

        const Node* start = &before;
        if (header.start == 1.0f)
            start = &next_;
        else if (header.start == 0.0f)
            start = &previous_;

        render(chunk, *start, *end);
    }

protected:
    // Audio thread: the effect's processing of one chunk, gliding from s to
    // e.
    virtual void render(AudioChunk& chunk, const Node& s, const Node& e) noexcept = 0;
    // After every tick, on the game thread.
    virtual void hook(uint64_t /*frame*/) {}
    // Audio thread: the node at progress t (0 to 1) of the way from p to q.
    virtual Node interpolate(const Node& p, const Node& q, float t) const noexcept = 0;

    Signal source_;
    // Game thread only.
    Node current_;
    RingQueue<Node> queue_;
    // Audio thread only.
    Node previous_;
    Node next_;
    Node interpolated_;
};

} // namespace brisk
