#include "brisk/audio/effect/pitch.h"

#include "brisk/audio/util/samples.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace brisk {

namespace {

float playable(float rate) noexcept {
    if (!(rate > 0.0f))
        return 0.0f;
    return std::min(rate, Pitch::maxRate);
}

// The rate steps through a chunk of n frames from s towards e. A rate of 0
// has no geometric glide: the start rate then holds until the frame ends.
struct Glide {
    float rate;
    float ratio;

    Glide(float s, float e, uint32_t n) noexcept : rate(playable(s)), ratio(1.0f) {
        const float end = playable(e);
        if (rate > 0.0f && end > 0.0f && end != rate)
            ratio = powf(end / rate, 1.0f / static_cast<float>(n));
    }

    // Moves the position on by one output frame; returns the whole source
    // frames passed.
    uint32_t advance(float& position) noexcept {
        position += rate;
        rate *= ratio;
        // The position is never negative, so truncation is the floor.
        const uint32_t whole = static_cast<uint32_t>(position);
        position -= static_cast<float>(whole);
        return whole;
    }
};

} // namespace

Pitch::Pitch(Signal source, float rate, int32_t mode)
    : AudioEffect(std::move(source), Pitch_Node{rate, mode}), history_(4 * size_t(source_.format().channels), 0) {}

float Pitch::get_note() const {
    return ToSemitones(current_.rate);
}

void Pitch::set_rate(float v) {
    current_.rate = v < 0.0f ? 0.0f : v;
}

void Pitch::set_note(float x) {
    current_.rate = Semitones(x);
}

void Pitch::render(AudioChunk& chunk, const Pitch_Node& s, const Pitch_Node& e) noexcept {
    const uint32_t n = chunk.frames;
    if (n == 0)
        return;

    // The read position walks once per chunk and every channel replays the
    // walk, so all stay aligned. Each step depends on the one before, which
    // makes the walk the slowest part; it is kept in scratch as the source
    // frames passed and the fraction t at every output frame.
    AudioChunk walk(chunk, n, {2, chunk.rate});
    if (walk.empty()) {
        chunk.silence();
        return;
    }
    int32_t* const steps = walk.buffers[0];
    int32_t* const fractions = walk.buffers[1];
    uint64_t frames = 0;
    float end = phase_;
    Glide glide(s.rate, e.rate, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t step = glide.advance(end);
        steps[i] = static_cast<int32_t>(step);
        fractions[i] = std::bit_cast<int32_t>(end);
        frames += step;
    }
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX - 4));

    AudioChunk scratch(chunk, count + 4, source_.format());
    if (scratch.empty() || count != frames) {
        chunk.silence();
        return;
    }

    const uint32_t channels = scratch.channels;
    const uint32_t remembered = static_cast<uint32_t>(history_.size() / 4);
    int32_t* view[AudioChunk::maxChannels] = {};
    for (uint32_t c = 0; c < channels; ++c) {
        int32_t* const samples = scratch.buffers[c];
        if (c < remembered)
            std::copy_n(history_.data() + 4 * c, 4, samples);
        else
            std::fill_n(samples, 4, 0);
        view[c] = samples + 4;
    }
    // The source frames that really arrived, when it ran out.
    uint32_t real = count;
    {
        AudioChunk fresh(chunk.process, scratch.format(), view, count, chunk.header);
        source_.pull(fresh);
        if (source_.exhausted())
            real = fresh.filled;
    }
    for (uint32_t c = 0; c < channels && c < remembered; ++c)
        std::copy_n(scratch.buffers[c] + count, 4, history_.data() + 4 * c);

    for (uint32_t c = 0; c < channels; ++c) {
        int32_t* const out = chunk.start(c);
        if (!out)
            continue;
        const int32_t* read = scratch.buffers[c];
        for (uint32_t i = 0; i < n; ++i) {
            read += steps[i];
            const float t = std::bit_cast<float>(fractions[i]);
            // The coefficients are exact in double and rounded once.
            const double p0 = read[0], p1 = read[1], p2 = read[2], p3 = read[3];
            const float c1 = static_cast<float>(0.5 * (p2 - p0));
            const float c2 = static_cast<float>(p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3);
            const float c3 = static_cast<float>(0.5 * (p3 - p0) + 1.5 * (p1 - p2));
            out[i] = toSample(static_cast<float>(p1) + t * (c1 + t * (c2 + t * c3)));
        }
    }
    phase_ = end;

    // Out of input: the frames made from what arrived are those whose read
    // position needed no more than that, and the rest is silence.
    if (source_.exhausted()) {
        uint32_t made = 0;
        for (uint64_t needed = 0; made < n; ++made) {
            needed += static_cast<uint32_t>(steps[made]);
            if (needed > real)
                break;
        }
        chunk.filled = made;
        for (uint32_t c = 0; c < channels; ++c) {
            if (chunk.buffers[c])
                std::fill(chunk.buffers[c] + made, chunk.buffers[c] + n, 0);
        }
    }
}

Pitch_Node Pitch::interpolate(const Pitch_Node& p, const Pitch_Node& q, float t) const noexcept {
    const float from = playable(p.rate);
    const float to = playable(q.rate);
    if (from == 0.0f || to == 0.0f)
        return {from, q.mode};
    return {from * powf(to / from, t), q.mode};
}

} // namespace brisk
