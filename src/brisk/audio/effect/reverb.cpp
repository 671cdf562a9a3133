/*
 * Builds a Reverb's delay taps and delay line on the game thread. Each setup starts from reset,
 * then adds a tap at delay 0 for the direct sound and taps whose delays come from seconds times
 * the format's rate. Taps on one delay merge by summing their gains, and the line grows by
 * doubling until it is at least the longest delay.
 */
#include "brisk/audio/effect/reverb.h"

#include "brisk/audio/util/samples.h"

#include <algorithm>

namespace brisk {

Reverb::Reverb(Signal source, float dry, float reflections, float roomSize) : AudioEffect(std::move(source), 0) {
    setupRoom(dry, reflections, roomSize);
}

void Reverb::reset() {
    tapDelays_.assign(1, 0);
    tapGains_.assign(1, 0);
    // Only a line shorter than 32 is refilled, so the doubling in addTap starts from at least 32;
    // doubling an empty line would never grow it.
    if (line_.size() < 32) {
        position_ = 0;
        line_.insert(line_.end(), 32, 0);
    }
}

void Reverb::addTap(uint32_t frames, float gain) {
    const int32_t delay = static_cast<int32_t>(std::min<uint64_t>(uint64_t(frames) * 2, INT32_MAX));
    while (line_.size() < static_cast<size_t>(delay)) {
        const size_t length = line_.size();
        line_.resize(2 * length);
        std::copy_n(line_.begin(), length, line_.begin() + std::ptrdiff_t(length));
    }

    const auto found = std::find(tapDelays_.begin(), tapDelays_.end(), delay);
    if (found != tapDelays_.end()) {
        int32_t& tap = tapGains_[size_t(found - tapDelays_.begin())];
        tap = toSample(gain * 32768.0f + static_cast<float>(tap));
        return;
    }
    tapDelays_.push_back(delay);
    tapGains_.push_back(toSample(gain * 32768.0f));
}

void Reverb::addTapSeconds(float seconds, float gain) {
    const float frames = std::max(0.0f, seconds * static_cast<float>(format().rate));
    addTap(frames < 2147483648.0f ? static_cast<uint32_t>(frames) : INT32_MAX, gain);
}

void Reverb::setupRoom(float dry, float reflections, float roomSize) {
    reset();
    // Reset left a gain-0 tap at delay 0, so this merges into it and sets its gain to dry times
    // 32768.
    addTap(0, dry);
    const float crossing = roomSize / speedOfSound;
    // With roomSize 10 at 48000 Hz, crossing is about 0.02915 s, giving 199.9 frames, truncated to
    // 199, so a delay of 398 samples.
    addTapSeconds(crossing * 0.14286f, reflections * -0.2f);
    addTapSeconds(crossing * 0.40138f, reflections * 0.3f);
    addTapSeconds(crossing * 0.38797f, reflections * 0.1f);
    addTapSeconds(crossing * 0.67191f, reflections * -0.4f);
    addTapSeconds(crossing, reflections * 0.1f);
}

void Reverb::setupEcho(float distance, float gain) {
    reset();
    addTap(0, 1.0f);
    addTapSeconds(distance / speedOfSound, gain);
}

} // namespace brisk
