#pragma once
// The patch kind "Bang": one-shot sounds. Each time the whole-number part of
// its trigger rises it picks one of its loaded clips at random, keeping the
// clips it played most recently out of the pick, and plays it once into the
// page mixer. Main thread only.

#include "brisk/audio/clip.h"
#include "vapor/patch.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace vapor {

class Bang : public Patch {
public:
    static brisk::TypeID typeID;

    explicit Bang(Environment* environment);
    ~Bang() override;

    brisk::TypeID type() const override { return typeID; }
    // Adds one clip; false, keeping nothing, when it did not load.
    bool load(const brisk::File& file) override;
    void update() override;
    float priority() const override { return -1; }

    // The speed factor a sound plays at: the pitch shift times the rate,
    // within 0.0001 to 100.
    static float playbackRate(float semitones, float rate);

    Environment* const environment;
    // Clips that may be picked next, in load order, then in order of return.
    std::vector<brisk::AudioClip> pool;
    // Clips played most recently, the oldest first.
    std::deque<brisk::AudioClip> recent;
    // How many recent clips stay out of the pick; negative: a third of all.
    int32_t avoid = -1;
    float trigger = 0;
    float lastTrigger = 0;
    float amp = 1.0f;
    float pitch = 0;
    float rate = 1.0f;

private:
    void fire();
};

} // namespace vapor
