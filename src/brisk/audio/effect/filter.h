#pragma once
// A band between a high-pass and a low-pass cut-off: a one-pole low-pass,
// minus a second, slower one-pole low-pass of its output. The cut-offs glide
// geometrically across each frame.

#include "brisk/audio/effect/effect.h"

namespace brisk {

struct Filter_Node {
    // In Hz; 0 or below means none.
    float lowpass = 0.0f;
    float highpass = 0.0f;
};

// Audio thread (render): never allocates, locks or prints; filters in place
// in the chunk's own buffers.
class Filter : public AudioEffect<Filter_Node> {
public:
    // The cut-offs that stand for "none": far above and below any band.
    static constexpr float noLowpass = 20480000.0f;
    static constexpr float noHighpass = 0.01953125f;

    Filter(Signal source, const Filter_Node& initial);

    // Game thread. A cut-off that is not a number or is above 10^18 is
    // reported on standard output and turned off.
    void set(float highpass, float lowpass);
    void lowpassOnly(float f) { set(0.0f, f); }
    void highpassOnly(float f) { set(f, 0.0f); }
    void bypass() { set(0.0f, 0.0f); }

protected:
    void render(AudioChunk& chunk, const Filter_Node& s, const Filter_Node& e) noexcept override;
    Filter_Node interpolate(const Filter_Node& p, const Filter_Node& q, float t) const noexcept override;

private:
    // Audio thread only: each channel's two stages, kept from chunk to chunk.
    float lowState_[8] = {};
    float highState_[8] = {};
};

} // namespace brisk
