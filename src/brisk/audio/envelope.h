#pragma once
// Follows the level of a sound: rectifies it, band-limits it through a
// Filter, and once per game frame posts the last filtered sample of the
// first channel to the game side, which keeps a ring of recent readings.
// What it delivers to whoever pulls it is the rectified, filtered signal.

#include "brisk/audio/effect/filter.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/util/ring_queue.h"

#include <cstdint>
#include <memory>

namespace brisk {

// Audio thread (pull): never allocates, locks, waits or prints; a reading
// that finds the queue full (a game side that has not ticked for 512 frames)
// is dropped.
class Envelope : public AudioStream {
public:
    struct Level {
        // Low 32 bits of the frame number of the chunk that ended the frame.
        uint32_t frame = 0;
        // Full scale is 1.
        float level = 0.0f;
    };

    // The band runs from a quarter of the frequency to the frequency;
    // without a history nothing is posted.
    Envelope(Signal source, float frequency, uint32_t historyLength);

    AudioFormat format() const noexcept override { return source_.format(); }
    // Game thread: ticks the source and the filter and collects the
    // readings posted since the last tick.
    void tick(uint64_t frame) override;
    bool exhausted() const noexcept override { return source_.exhausted(); }
    void pull(AudioChunk& chunk) noexcept override;

    // Game thread. The reading after the last one handed out, negative ones
    // as 0; false when there is none newer.
    bool next(float& level);
    // The newest reading as it came, and how many frames old it is; 0
    // without a history.
    float level() const;
    int32_t age() const;

private:
    Signal source_;
    Ref<Filter> filter_;
    Signal filtered_;
    RingQueue<Level> queue_;
    const uint32_t historyLength_;
    // Game side.
    std::unique_ptr<Level[]> history_;
    uint32_t writeIndex_ = 0;
    uint32_t readIndex_ = 0;
    uint32_t lastFrame_ = 0;
};

} // namespace brisk
