/*
 * Scales the two channels of a stereo signal by separate gains, gliding from the frame's start
 * node to its end node. It converts between those gains and the pan and level the game sees: a pan
 * p gives the left side 1 - p and the right 1 + p, each clamped to 0..1, times the level.
 */
#include "brisk/audio/effect/pan.h"

#include "brisk/audio/util/samples.h"

#include <algorithm>
#include <cmath>

namespace brisk {

namespace {

float leftOf(float pan) {
    return std::clamp(1.0f - pan, 0.0f, 1.0f);
}

float rightOf(float pan) {
    return std::clamp(1.0f + pan, 0.0f, 1.0f);
}

} // namespace

Pan::Pan(const Ref<AudioStream>& source, float pan, float level)
    : AudioEffect(Signal(source, 2, 0, true), Pan_Node{level * leftOf(pan), level * rightOf(pan), 0}) {}

float Pan::get_pan() const {
    const float left = std::fabs(current_.left);
    const float right = std::fabs(current_.right);
    if (left == right)
        return 0.0f;
    // Recovers the pan from the gain ratio: left 1 and right 0.5 give 0.5 - 1 = -0.5, which leftOf
    // and rightOf map back to 1 and 0.5.
    if (left > right)
        return current_.right / current_.left - 1.0f;
    return 1.0f - current_.left / current_.right;
}

float Pan::get_level() const {
    return std::fabs(current_.left) > std::fabs(current_.right) ? current_.left : current_.right;
}

void Pan::set_pan(float p) {
    // The level and pan are read before either gain is overwritten, since both are derived from
    // the current pair.
    const float level = get_level();
    current_.left = level * leftOf(p);
    current_.right = level * rightOf(p);
}

void Pan::set_level(float l) {
    const float pan = get_pan();
    current_.left = leftOf(pan) * l;
    current_.right = rightOf(pan) * l;
}

void Pan::render(AudioChunk& chunk, const Pan_Node& s, const Pan_Node& e) noexcept {
    source_.pull(chunk);
    int32_t* const left = chunk.start(0);
    int32_t* const right = chunk.start(1);
    const uint32_t n = chunk.frames;
    if (!left || !right || n == 0)
        return;

    if (s.left == e.left && s.right == e.right) {
        for (uint32_t i = 0; i < n; ++i) {
            left[i] = toSample(static_cast<float>(left[i]) * s.left);
            right[i] = toSample(static_cast<float>(right[i]) * s.right);
        }
        return;
    }

    float gainLeft = s.left;
    float gainRight = s.right;
    const float inverse = 1.0f / static_cast<float>(n);
    // The geometric glide needs each side's two gains nonzero and of one sign; otherwise both
    // sides ramp linearly.
    if (e.ramp != 0 && s.left * e.left > 0.0f && s.right * e.right > 0.0f) {
        const float factorLeft = powf(e.left / s.left, inverse);
        const float factorRight = powf(e.right / s.right, inverse);
        for (uint32_t i = 0; i < n; ++i) {
            gainLeft *= factorLeft;
            left[i] = toSample(static_cast<float>(left[i]) * gainLeft);
            gainRight *= factorRight;
            right[i] = toSample(static_cast<float>(right[i]) * gainRight);
        }
        return;
    }

    const float stepLeft = (e.left - s.left) / static_cast<float>(n);
    const float stepRight = (e.right - s.right) / static_cast<float>(n);
    // The step is added before each sample, so the last sample gets exactly the end node's gains.
    for (uint32_t i = 0; i < n; ++i) {
        gainLeft += stepLeft;
        left[i] = toSample(static_cast<float>(left[i]) * gainLeft);
        gainRight += stepRight;
        right[i] = toSample(static_cast<float>(right[i]) * gainRight);
    }
}

Pan_Node Pan::interpolate(const Pan_Node& p, const Pan_Node& q, float t) const noexcept {
    if (q.ramp != 0 && p.left * q.left > 0.0f && p.right * q.right > 0.0f)
        return {p.left * powf(q.left / p.left, t), p.right * powf(q.right / p.right, t), 0};
    return {p.left + (q.left - p.left) * t, p.right + (q.right - p.right) * t, 0};
}

} // namespace brisk
