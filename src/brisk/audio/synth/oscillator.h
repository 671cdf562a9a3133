#pragma once
// A sine, square, triangle or sawtooth wave. Amplitude and frequency change
// at frame boundaries; the phase runs on across chunks.

#include "brisk/audio/synth/synth.h"

#include <cstdint>

namespace brisk {

struct _OscillatorState {
    // 1 is full scale.
    float amplitude = 0.0f;
    // In Hz.
    float frequency = 440.0f;
    float spare = 0.0f;
};

// Audio thread (render): never allocates, locks or prints.
class Oscillator : public AudioSynth<_OscillatorState> {
public:
    enum Waveform : int32_t { Sine = 0, Square = 1, Triangle = 2, Sawtooth = 3 };

    // One channel whatever the count asked for; copies fill any others a
    // chunk has. A waveform above 3 plays silence.
    Oscillator(uint32_t channels, uint32_t rate, float frequency, int32_t waveform, float amplitude, float phase);

    // Game thread.
    _OscillatorState& state() { return current_; }

protected:
    void render(AudioChunk& chunk, const _OscillatorState& s, const _OscillatorState& e) noexcept override;
    _OscillatorState interpolate(const _OscillatorState&, const _OscillatorState& q, float) const noexcept override {
        return q;
    }

private:
    int32_t waveform_;
    // Audio thread only: the position in the cycle, which spans -1 to 1.
    float phase_;
};

} // namespace brisk
