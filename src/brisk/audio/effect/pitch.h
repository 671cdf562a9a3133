#pragma once
// Resamples its source by a rate factor with four-point cubic interpolation,
// gliding the factor geometrically across each frame. The output lags the
// source by two frames.

#include "brisk/audio/effect/effect.h"

#include <cstdint>
#include <vector>

namespace brisk {

struct Pitch_Node {
    // Source frames consumed per output frame: 2 plays an octave up.
    float rate = 1.0f;
    // Carried along; the resampler does not read it.
    int32_t mode = 2;
};

// Audio thread (render): never allocates except from the chunk's scratch,
// never locks or prints; the source is pulled once per chunk with exactly
// the frames the chunk needs.
class Pitch : public AudioEffect<Pitch_Node> {
public:
    // Above any factor between two rates from 8 to 384 kHz; it bounds the
    // scratch a chunk asks for.
    static constexpr float maxRate = 64.0f;

    // The rate is kept as given; rendering treats a negative or NaN rate as
    // 0 and caps it at maxRate.
    Pitch(Signal source, float rate, int32_t mode);

    // Game thread.
    float get_rate() const { return current_.rate; }
    float get_note() const;
    // Below 0 stores 0.
    void set_rate(float v);
    void set_note(float x);

protected:
    void render(AudioChunk& chunk, const Pitch_Node& s, const Pitch_Node& e) noexcept override;
    Pitch_Node interpolate(const Pitch_Node& p, const Pitch_Node& q, float t) const noexcept override;

private:
    // Audio thread only: the read position's fraction and the last four
    // source frames of every channel, carried from chunk to chunk.
    float phase_ = 0.0f;
    std::vector<int32_t> history_;
};

} // namespace brisk
