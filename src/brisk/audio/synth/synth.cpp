/*
 * Renders two generators for the AudioSynth hand-off. Clicker writes one impulse into the first
 * frame of each channel and leaves the rest silent. Oscillator computes channel 0 from a phase it
 * keeps in [-1, 1) between chunks, then copies that channel to the others. Both read only the end
 * state, so a parameter change applies to a whole chunk at once.
 */
#include "brisk/audio/synth/clicker.h"
#include "brisk/audio/synth/oscillator.h"

#include "brisk/audio/util/samples.h"
#include "brisk/core/numbers.h"

#include <algorithm>
#include <cmath>

namespace brisk {

void Clicker::render(AudioChunk& chunk, const _ClickerState&, const _ClickerState& e) noexcept {
    chunk.silence();
    if (chunk.frames == 0)
        return;
    // Repeat and impulse add up: a sum of 1.0 gives 8388607, and toSample saturates anything past
    // the int32 range.
    const int32_t click = toSample((e.repeat + e.impulse) * 8388607.0f);
    for (uint32_t c = 0; c < chunk.channels && c < AudioChunk::maxChannels; ++c) {
        if (chunk.buffers[c])
            chunk.buffers[c][0] = click;
    }
}

Oscillator::Oscillator(uint32_t, uint32_t rate, float frequency, int32_t waveform, float amplitude, float phase)
    : AudioSynth(1, rate, {amplitude, frequency, 0.0f}), waveform_(waveform), phase_(phase) {}

namespace {

template <class Shape> float run(int32_t* out, uint32_t n, float phase, float step, float scale, Shape shape) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = toSample(shape(phase) * scale);
        phase = phase + step;
        // Wraps back into [-1, 1): 0.9 plus a step of 0.2 is 1.1, which truncates to 1, so the
        // phase becomes -0.9.
        phase = phase - 2.0f * truncf(phase);
    }
    return phase;
}

} // namespace

void Oscillator::render(AudioChunk& chunk, const _OscillatorState&, const _OscillatorState& e) noexcept {
    int32_t* const out = chunk.start(0);
    if (!out)
        return;
    const uint32_t n = chunk.frames;

    // fmod first: subtracting 2 at a time from a huge phase would never end.
    float phase = fmodf(phase_, 2.0f);
    while (phase >= 1.0f)
        phase -= 2.0f;
    while (phase < -1.0f)
        phase += 2.0f;
    // Phase covers 2 per cycle: 440 Hz at 48000 gives a step of about 0.0183, which is one cycle
    // every 109 samples.
    const float step = e.frequency / static_cast<float>(format_.rate) * 2.0f;
    const float scale = e.amplitude * 8388607.0f;

    switch (waveform_) {
    case Sine:
        phase = run(out, n, phase, step, scale, [](float x) { return sinf(x * PI); });
        break;
    case Square:
        phase = run(out, n, phase, step, scale, [](float x) { return x < 0.0f ? -1.0f : 1.0f; });
        break;
    case Triangle:
        phase = run(out, n, phase, step, scale, [](float x) { return 2.0f * fabsf(x) - 1.0f; });
        break;
    case Sawtooth:
        phase = run(out, n, phase, step, scale, [](float x) { return x; });
        break;
    default:
        std::fill_n(out, n, 0);
        break;
    }
    phase_ = phase;

    for (uint32_t c = std::min(chunk.channels, AudioChunk::maxChannels) - 1; c >= 1; --c) {
        if (chunk.buffers[c])
            std::copy_n(out, n, chunk.buffers[c]);
    }
}

} // namespace brisk
