#pragma once
// The parameter hand-off of the graph's generators, the same as the
// effects': the game thread edits `current`, each frame tick pushes a copy,
// and the audio side takes one per frame start and glides across the
// frame's chunks.

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/realtime_log.h"
#include "brisk/audio/util/ring_queue.h"
#include "brisk/audio/util/sides.h"

#include <cstdint>

namespace brisk {

// Audio thread (pull, render, interpolate): never allocates, locks, waits
// or prints; a starved queue is reported through the real-time log.
template <class State> class AudioSynth : public AudioStream {
public:
    AudioSynth(uint32_t channels, uint32_t rate, const State& initial)
        : AudioStream({channels, rate}), current_(initial), queue_(512), previous_(initial), next_(initial),
          interpolated_(initial) {}

    // Game thread: one state per frame for the audio side.
    void tick(uint64_t frame) override {
        queue_.push(current_);
        hook(frame);
    }

    // Audio thread: a chunk that opens a frame takes the frame's state.
    void pull(AudioChunk& chunk) noexcept override {
        BRISK_AUDIO_SIDE();
        const AudioChunk::Header& header = chunk.header;
        if (header.start == 0.0f) {
            previous_ = next_;
            if (!queue_.pop(next_))
                realtimeLog().line("SYNTH QUEUE STARVED");
        }

        const State before = interpolated_;
        const State* end = &next_;
        if (header.end != 1.0f) {
            interpolated_ = interpolate(previous_, next_, header.end);
            end = &interpolated_;
        }
        const State* start = header.start == 0.0f ? &previous_ : &before;

        render(chunk, *start, *end);
    }

protected:
    // Audio thread: one chunk, from state s to state e.
    virtual void render(AudioChunk& chunk, const State& s, const State& e) noexcept = 0;
    // After every tick, on the game thread.
    virtual void hook(uint64_t /*frame*/) {}
    // Audio thread: the state at progress t (0 to 1) of the way from p to q.
    virtual State interpolate(const State& p, const State& q, float t) const noexcept = 0;

    // Game thread only.
    State current_;
    RingQueue<State> queue_;
    // Audio thread only.
    State previous_;
    State next_;
    State interpolated_;
};

} // namespace brisk
