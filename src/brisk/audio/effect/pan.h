#pragma once
// Places a two-channel signal between left and right with a gain for each
// side, ramping linearly or exponentially between frames. Pan and level are
// not stored: they are read from the two gains.

#include "brisk/audio/effect/effect.h"

#include <cstdint>

namespace brisk {

struct Pan_Node {
    float left = 1.0f;
    float right = 1.0f;
    // 0 linear ramps, 1 exponential ramps.
    int32_t ramp = 0;
};

// Audio thread (render): never allocates, locks or prints; gains are applied
// in place in the chunk's own buffers.
class Pan : public AudioEffect<Pan_Node> {
public:
    // The sound is taken in two channels at its own rate, converted when it
    // has another count.
    Pan(const Ref<AudioStream>& source, float pan, float level);

    // Game thread. The pan runs from -1 (left) to 1 (right); the level is the
    // louder side's gain.
    float get_pan() const;
    float get_level() const;
    float get_left() const { return current_.left; }
    float get_right() const { return current_.right; }
    void set_pan(float p);
    void set_level(float l);
    void set_left(float v) { current_.left = v; }
    void set_right(float v) { current_.right = v; }
    void rampLinear() { current_.ramp = 0; }
    void rampExponential() { current_.ramp = 1; }

protected:
    void render(AudioChunk& chunk, const Pan_Node& s, const Pan_Node& e) noexcept override;
    Pan_Node interpolate(const Pan_Node& p, const Pan_Node& q, float t) const noexcept override;
};

} // namespace brisk
