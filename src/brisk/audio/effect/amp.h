#pragma once
// A gain with linear or exponential ramps between frames.

#include "brisk/audio/effect/effect.h"

#include <cstdint>

namespace brisk {

struct Amp_Node {
    // Linear; 1 leaves the signal as it is.
    float volume = 1.0f;
    // 0 linear ramps, 1 exponential ramps.
    int32_t ramp = 0;
};

// Audio thread (render): never allocates, locks or prints; gains are applied
// in place in the chunk's own buffers.
class Amp : public AudioEffect<Amp_Node> {
public:
    // The volume is kept as given: a negative one inverts the signal.
    Amp(Signal source, float volume);

    // Game thread.
    float get_volume() const { return current_.volume; }
    // Below 0 stores 0.
    void set_volume(float v);
    float get_decibels() const;
    void set_decibels(float x);
    void rampLinear() { current_.ramp = 0; }
    void rampExponential() { current_.ramp = 1; }

protected:
    void render(AudioChunk& chunk, const Amp_Node& s, const Amp_Node& e) noexcept override;
    Amp_Node interpolate(const Amp_Node& p, const Amp_Node& q, float t) const noexcept override;
};

} // namespace brisk
