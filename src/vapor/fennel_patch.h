#pragma once
// The kind "Fennel": a page plays a Fennel synthesizer through it. Its Load
// statement names the ".fen" settings file; the inputs give the overall
// level and pan and, per voice, a key amplitude and a frequency. The Pan
// over the synthesizer waits paused in the page mixer while the level is 0.
// Main thread only.

#include "brisk/audio/effect/pan.h"
#include "vapor/patch.h"
#include "vapor/synth.h"

#include <cstdint>
#include <vector>

namespace vapor {

class FennelPatch : public Patch {
public:
    static brisk::TypeID typeID;

    // Amplitudes below this are silence.
    static constexpr float kQuiet = 0.001f;

    struct Key {
        Input* amp;
        Input* freq;
    };

    explicit FennelPatch(Environment* environment);
    ~FennelPatch() override;

    brisk::TypeID type() const override { return typeID; }
    bool load(const brisk::File& file) override;
    void update() override;
    float priority() const override { return -1.0f; }

    Environment* environment;
    brisk::Ref<Synth> synth;
    brisk::Ref<brisk::Pan> pan;
    bool silent = false;
    // The voices the next load makes; above Synth::kMaxPolyphony it makes
    // that many and warns.
    int32_t polyphony = 5;
    int32_t keyCount = 0;
    std::vector<Key> keys;
};

} // namespace vapor
