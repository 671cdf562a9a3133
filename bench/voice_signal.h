#pragma once
// The signals the auditory model is measured on: a hummed voice (a harmonic
// tone with vibrato over a little noise) and steady harmonic tones, in
// engine samples (24-bit values, full scale 8388607), made the same way
// every run.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace voice_bench {

inline constexpr double twoPi = 6.283185307179586;

// Harmonics at 1/k up to 8 or a third of the rate, 0.4 of full scale at
// the peak of a plain sum.
struct Tone {
    double frequency;
    // Vibrato depth in semitones and rate in Hz.
    double vibratoDepth = 0.0;
    double vibratoRate = 5.5;
    // Noise level relative to full scale (uniform white).
    double noise = 0.0;
};

inline std::vector<int32_t> render(const Tone& tone, uint32_t rate, double seconds, uint32_t seed = 1) {
    const uint64_t count = static_cast<uint64_t>(seconds * rate);
    std::vector<int32_t> samples(count);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    int harmonics = 0;
    double norm = 0.0;
    while (harmonics < 8 && (harmonics + 1) * tone.frequency < rate / 3.0) {
        ++harmonics;
        norm += 1.0 / harmonics;
    }
    double phase = 0.0;
    for (uint64_t i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        const double semitones = tone.vibratoDepth * std::sin(twoPi * tone.vibratoRate * t);
        phase += twoPi * tone.frequency * std::pow(2.0, semitones / 12.0) / rate;
        double x = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            x += std::sin(k * phase) / k;
        x = 0.4 * x / norm + tone.noise * white(random);
        samples[i] = static_cast<int32_t>(std::lround(x * 8388607.0));
    }
    return samples;
}

// The voice: 196 Hz with a vibrato of a third of a semitone at 5.5 Hz over
// noise 40 dB below full scale.
inline Tone voice() {
    return Tone{196.0, 0.33, 5.5, 0.01};
}

} // namespace voice_bench
