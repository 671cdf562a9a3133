#pragma once
// Plays a list of sounds one after another, sample-exact, inside one
// stream. The game side owns the list; the audio side takes the sounds in
// order from one queue and hands back each finished one through another, to
// be released on the game thread.

#include "brisk/audio/signal.h"
#include "brisk/audio/util/ring_queue.h"

#include <cstdint>
#include <list>

namespace brisk {

// Audio thread (pull, exhausted): never allocates, locks, waits or prints;
// a finished sound that finds the queue back full is counted and reported
// at a later pull.
class Splicer : public AudioStream {
public:
    Splicer(uint32_t channels, uint32_t rate);
    // In the first sound's format; fatal for a null one.
    explicit Splicer(const Ref<AudioStream>& first);
    Splicer(const Ref<AudioStream>& first, const Ref<AudioStream>& second);

    // Game thread: queues a sound, converted to the splicer's format; a null
    // one is ignored.
    void add(const Ref<AudioStream>& sound);

    // Game thread: releases the sounds the audio side finished. The sounds
    // themselves are not ticked.
    void tick(uint64_t frame) override;
    // Audio thread: false while a sound is playing or queued.
    bool exhausted() const noexcept override;
    void pull(AudioChunk& chunk) noexcept override;

    // Game thread: sounds added and not yet released.
    uint32_t held() const { return static_cast<uint32_t>(sounds_.size()); }

private:
    void finish(Signal* sound) noexcept;

    // Game side: every sound added and not yet finished, in order; list
    // nodes never move, so the audio side may hold their addresses.
    std::list<Signal> sounds_;
    mutable RingQueue<Signal*> queued_;
    // One entry per finished sound, oldest first; null for one reported
    // late.
    RingQueue<Signal*> finished_;

    // Audio side.
    mutable Signal* current_ = nullptr;
    uint32_t unreported_ = 0;
};

} // namespace brisk
