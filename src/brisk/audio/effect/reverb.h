#pragma once
// A room's early reflections, set up as delay taps from the room size and
// the speed of sound. Rendering passes the source through unchanged: the
// taps are built but not yet applied.

#include "brisk/audio/effect/effect.h"

#include <cstdint>
#include <vector>

namespace brisk {

// Audio thread (render): never allocates, locks or prints.
class Reverb : public AudioEffect<int32_t> {
public:
    static constexpr float speedOfSound = 343.0f;

    Reverb(Signal source, float dry, float reflections, float roomSize);

    // Game thread: the taps of a room of that size, or of one echo.
    void setupRoom(float dry, float reflections, float roomSize);
    void setupEcho(float distance, float gain);
    // Only the silent tap at delay 0.
    void reset();
    // Gains add up on a delay that already has a tap.
    void addTap(uint32_t frames, float gain);
    void addTapSeconds(float seconds, float gain);

    // Delays in samples of the interleaved two-channel line; gains in fixed
    // point, 32768 for 1.
    const std::vector<int32_t>& tapDelays() const { return tapDelays_; }
    const std::vector<int32_t>& tapGains() const { return tapGains_; }
    size_t lineLength() const { return line_.size(); }

protected:
    void render(AudioChunk& chunk, const int32_t&, const int32_t&) noexcept override { source_.pull(chunk); }
    int32_t interpolate(const int32_t&, const int32_t& q, float) const noexcept override { return q; }

private:
    std::vector<int32_t> tapDelays_;
    std::vector<int32_t> tapGains_;
    std::vector<int16_t> line_;
    int32_t position_ = 0;
};

} // namespace brisk
