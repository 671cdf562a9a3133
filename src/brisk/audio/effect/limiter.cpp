/*
 * Limits the summed level of all channels in each frame. It sums squared samples per frame into
 * scratch, turns each sum into a gain with instant attack, a hold and a linear release, then
 * scales every channel by its frame's gain. Only the end node is used, and the gain and hold count
 * carry across chunks.
 */
#include "brisk/audio/effect/limiter.h"

#include "brisk/audio/util/samples.h"
#include "brisk/core/numbers.h"

#include <algorithm>
#include <bit>

namespace brisk {

namespace {

constexpr float fullScale = 1.0f / 8388607.0f;

} // namespace

Limiter::Limiter(Signal source, const Limiter_Node& initial) : AudioEffect(std::move(source), initial) {}

void Limiter::render(AudioChunk& chunk, const Limiter_Node&, const Limiter_Node& e) noexcept {
    const uint32_t n = chunk.frames;
    const float rate = static_cast<float>(chunk.rate);
    const float holdSeconds = std::max(0.0f, e.hold * rate);
    // Clamped before conversion, since a float past the uint32 range cannot be converted; 0.05 s
    // at 48000 Hz holds 2400 frames.
    const uint32_t holdFrames = holdSeconds < 4294967296.0f ? static_cast<uint32_t>(holdSeconds) : UINT32_MAX;
    const float step = e.release / rate;
    const float threshold = e.threshold;

    source_.pull(chunk);
    if (n == 0)
        return;
    // One scratch channel of n frames holds the per-frame values; without scratch the chunk is
    // silenced rather than passed through unlimited.
    AudioChunk gains(chunk, n, {1, chunk.rate});
    if (gains.empty()) {
        chunk.silence();
        return;
    }
    // Per frame, first the squared level, then the gain; floats kept in
    // the scratch's integer cells by their bits.
    int32_t* const perFrame = gains.buffers[0];

    std::fill_n(perFrame, n, std::bit_cast<int32_t>(0.0f));
    for (uint32_t c = 0; c < chunk.channels && c < AudioChunk::maxChannels; ++c) {
        const int32_t* const samples = chunk.buffers[c];
        if (!samples)
            continue;
        for (uint32_t i = 0; i < n; ++i) {
            const float x = static_cast<float>(samples[i]) * fullScale;
            perFrame[i] = std::bit_cast<int32_t>(std::bit_cast<float>(perFrame[i]) + x * x);
        }
    }

    float g = gain_;
    for (uint32_t i = 0; i < n; ++i) {
        const float level = std::bit_cast<float>(perFrame[i]);
        if (g * g * level < threshold * threshold) {
            holdCounter_ += 1;
            if (holdCounter_ > holdFrames)
                g += step;
            g = std::min(g, threshold);
        } else {
            holdCounter_ = 0;
            // Sets the gain so the output level lands exactly on the threshold: a summed square of
            // 4 with threshold 1 gives 1/sqrt(4) = 0.5.
            g = threshold * FastInvSqrt(level);
        }
        perFrame[i] = std::bit_cast<int32_t>(g);
    }
    gain_ = g;

    for (uint32_t c = 0; c < chunk.channels && c < AudioChunk::maxChannels; ++c) {
        int32_t* const samples = chunk.buffers[c];
        if (!samples)
            continue;
        for (uint32_t i = 0; i < n; ++i)
            samples[i] = toSample(static_cast<float>(samples[i]) * std::bit_cast<float>(perFrame[i]));
    }
}

} // namespace brisk
