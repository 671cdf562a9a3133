/*
 * Implements the band filter. Each sample passes a one-pole low-pass at the low cut-off, then a
 * second one-pole low-pass at the high cut-off smooths that result, and their difference is the
 * output. Time constants glide geometrically from the start node to the end node across a chunk,
 * and each channel's state carries across chunks.
 */
#include "brisk/audio/effect/filter.h"

#include "brisk/audio/util/samples.h"

#include <bit>
#include <cmath>
#include <iostream>

namespace brisk {

namespace {

// 1 / (2 pi) in single precision.
constexpr float oneOverTwoPi = std::bit_cast<float>(uint32_t{0x3E22F97F});

float lowpassOf(const Filter_Node& node) noexcept {
    return node.lowpass > 0.0f ? node.lowpass : Filter::noLowpass;
}

float highpassOf(const Filter_Node& node) noexcept {
    return node.highpass > 0.0f ? node.highpass : Filter::noHighpass;
}

float checked(float f, const char* which) {
    if (std::isnan(f) || f > 1e18f) {
        std::cout << "Bad " << which << " frequency: " << f << std::endl;
        return 0.0f;
    }
    return f;
}

} // namespace

Filter::Filter(Signal source, const Filter_Node& initial) : AudioEffect(std::move(source), initial) {}

void Filter::set(float highpass, float lowpass) {
    current_.highpass = checked(highpass, "highpass");
    current_.lowpass = checked(lowpass, "lowpass");
}

void Filter::render(AudioChunk& chunk, const Filter_Node& s, const Filter_Node& e) noexcept {
    source_.pull(chunk);
    const uint32_t n = chunk.frames;
    if (n == 0)
        return;
    const float dt = 1.0f / static_cast<float>(chunk.rate);

    // A cut-off f becomes the time constant 1/(2 pi f); a cut-off of 0 or below uses noLowpass or
    // noHighpass instead.
    const float lowStart = oneOverTwoPi / lowpassOf(s);
    const float highStart = oneOverTwoPi / highpassOf(s);
    const float inverse = 1.0f / static_cast<float>(n);
    // Raised to the nth power, this ratio gives end over start, so the time constant reaches the
    // end node's value by the chunk's last sample.
    const float ratioLow = powf(oneOverTwoPi / lowpassOf(e) / lowStart, inverse);
    const float ratioHigh = powf(oneOverTwoPi / highpassOf(e) / highStart, inverse);

    const uint32_t channels = source_.format().channels;
    for (uint32_t c = 0; c < channels && c < AudioChunk::maxChannels; ++c) {
        int32_t* const samples = chunk.start(c);
        if (!samples)
            continue;
        float rcLow = lowStart;
        float rcHigh = highStart;
        float low = lowState_[c];
        float high = highState_[c];
        for (uint32_t i = 0; i < n; ++i) {
            // Smoothing factor dt/(dt+rc): at 48000 Hz with a 1000 Hz cut-off, rc is about 1.59e-4
            // and dt 2.08e-5, giving about 0.116.
            const float aLow = dt / (dt + rcLow);
            rcLow *= ratioLow;
            const float aHigh = dt / (dt + rcHigh);
            rcHigh *= ratioHigh;
            low = low + (static_cast<float>(samples[i]) - low) * aLow;
            high = high + (low - high) * aHigh;
            samples[i] = toSample(low - high);
        }
        lowState_[c] = low;
        highState_[c] = high;
    }
}

Filter_Node Filter::interpolate(const Filter_Node& p, const Filter_Node& q, float t) const noexcept {
    if (t == 0.0f)
        return p;
    if (t == 1.0f)
        return q;
    const float low = lowpassOf(p);
    const float high = highpassOf(p);
    // Geometric in frequency: a low-pass of 1000 moving to 4000 at t 0.5 gives 2000.
    return {low * powf(lowpassOf(q) / low, t), high * powf(highpassOf(q) / high, t)};
}

} // namespace brisk
