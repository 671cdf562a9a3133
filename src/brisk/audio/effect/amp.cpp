/*
 * Applies the Amp's gain in place, gliding from the frame's start node to its end node either
 * linearly or geometrically. It also gives the effect base the node at any point part way through
 * a frame.
 */
#include "brisk/audio/effect/amp.h"

#include "brisk/audio/util/samples.h"

#include <cmath>

namespace brisk {

Amp::Amp(Signal source, float volume) : AudioEffect(std::move(source), Amp_Node{volume, 0}) {}

void Amp::set_volume(float v) {
    current_.volume = v < 0.0f ? 0.0f : v;
}

float Amp::get_decibels() const {
    return ToDecibels(current_.volume);
}

void Amp::set_decibels(float x) {
    current_.volume = Decibels(x);
}

void Amp::render(AudioChunk& chunk, const Amp_Node& s, const Amp_Node& e) noexcept {
    source_.pull(chunk);

    const uint32_t n = chunk.frames;
    if (n == 0)
        return;
    // A geometric glide needs both volumes nonzero and of one sign; otherwise it falls back to
    // linear. With s 0.5, e 2 and 4 frames, the factor is the fourth root of 4, giving gains 0.71,
    // 1, 1.41, 2.
    const bool exponential = e.ramp != 0 && s.volume * e.volume > 0.0f;
    const float factor = exponential ? powf(e.volume / s.volume, 1.0f / static_cast<float>(n)) : 1.0f;
    const float step = (e.volume - s.volume) / static_cast<float>(n);

    const uint32_t channels = source_.format().channels;
    for (uint32_t c = 0; c < channels && c < AudioChunk::maxChannels; ++c) {
        int32_t* const samples = chunk.start(c);
        if (!samples)
            continue;

        if (s.volume == e.volume) {
            for (uint32_t i = 0; i < n; ++i)
                samples[i] = toSample(static_cast<float>(samples[i]) * s.volume);
        } else if (exponential) {
            float gain = s.volume;
            for (uint32_t i = 0; i < n; ++i) {
                gain *= factor;
                samples[i] = toSample(static_cast<float>(samples[i]) * gain);
            }
        } else {
            // The gain is applied before it steps, so the last sample stops one step short of e;
            // with s 0, e 1 and 4 frames the gains are 0, 0.25, 0.5, 0.75.
            float gain = s.volume;
            for (uint32_t i = 0; i < n; ++i) {
                samples[i] = toSample(static_cast<float>(samples[i]) * gain);
                gain += step;
            }
        }
    }
}

Amp_Node Amp::interpolate(const Amp_Node& p, const Amp_Node& q, float t) const noexcept {
    if (q.ramp != 0 && p.volume * q.volume > 0.0f)
        return {p.volume * powf(q.volume / p.volume, t), 1};
    return {p.volume + (q.volume - p.volume) * t, 0};
}

} // namespace brisk
