#pragma once
// Impulses: one sample at the start of every chunk.

#include "brisk/audio/synth/synth.h"

namespace brisk {

struct _ClickerState {
    // Sent with the frame it was set in only: the hook clears it after each
    // tick.
    float impulse = 0.0f;
    // Added at the start of every chunk.
    float repeat = 0.0f;
};

// Audio thread (render): never allocates, locks or prints.
class Clicker : public AudioSynth<_ClickerState> {
public:
    Clicker(uint32_t channels, uint32_t rate) : AudioSynth(channels, rate, {}) {}

    // Game thread.
    _ClickerState& state() { return current_; }

protected:
    void render(AudioChunk& chunk, const _ClickerState& s, const _ClickerState& e) noexcept override;
    void hook(uint64_t) override { current_.impulse = 0.0f; }
    _ClickerState interpolate(const _ClickerState& p, const _ClickerState& q, float t) const noexcept override {
        return t == 0.0f ? p : q;
    }
};

} // namespace brisk
