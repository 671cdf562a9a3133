#pragma once
// A peak limiter across all channels: instant attack, a hold time, then a
// linear release, one gain per frame of samples.

#include "brisk/audio/effect/effect.h"

#include <cstdint>

namespace brisk {

struct Limiter_Node {
    // The highest output level as a fraction of full scale, and the highest
    // gain.
    float threshold = 1.0f;
    // Gain regained per second once the hold has passed.
    float release = 0.5f;
    // Seconds the gain holds after the level last reached the threshold.
    float hold = 0.05f;
};

// Audio thread (render): never allocates except from the chunk's scratch,
// never locks or prints; without scratch it plays silence.
class Limiter : public AudioEffect<Limiter_Node> {
public:
    // The node keeps its constructed values.
    Limiter(Signal source, const Limiter_Node& initial);

protected:
    void render(AudioChunk& chunk, const Limiter_Node& s, const Limiter_Node& e) noexcept override;
    Limiter_Node interpolate(const Limiter_Node&, const Limiter_Node& q, float) const noexcept override { return q; }

private:
    // Audio thread only, carried across chunks.
    uint32_t holdCounter_ = 0;
    float gain_ = 1.0f;
};

} // namespace brisk
