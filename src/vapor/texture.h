#pragma once
// The patch kind "Texture": one sound file played in the page mixer, looping
// when it is held in memory, with volume, pitch and speed from its inputs
// "amp", "pitch" and "rate". The file's name carries the notes the sound
// holds (drone_CEG.ogg holds C, E and G); the sound is moved by the shift of
// -6 to +5 semitones that best puts those notes in a scale while keeping
// some wanted notes. A silent Texture is paused in the mixer. Main thread
// only.

#include "brisk/audio/effect/amp.h"
#include "brisk/audio/effect/pitch.h"
#include "brisk/audio/mixer.h"
#include "brisk/audio/signal.h"
#include "vapor/patch.h"

#include <cstdint>
#include <set>
#include <string>

namespace vapor {

class Texture : public Patch {
public:
    static brisk::TypeID typeID;

    // Pitch classes, C = 0.
    using Notes = std::set<int32_t>;

    explicit Texture(Environment* environment);
    ~Texture() override;

    brisk::TypeID type() const override { return typeID; }
    // A second load is fatal; false, with nothing made, when the file gives
    // no sound.
    bool load(const brisk::File& file) override;
    void update() override;
    float priority() const override { return -1; }

    // Upper-case letters A to G, each lowered by a 'b' after it or raised by
    // a '#'; anything else only separates them.
    static Notes parseNotes(const std::string& text);
    // The shift that fits the sound's notes best; a fit that leaves notes
    // off the scale or wanted notes out is reported on standard output.
    static float fit(const Notes& sound, const std::string& scale, const std::string& wanted);

    Environment* const environment;
    // Held from the load on: the environment lets go of its page mixer
    // before it destroys its pages.
    brisk::Ref<brisk::Mixer> mixer;
    brisk::Signal source;
    brisk::Ref<brisk::Amp> amplifier;
    brisk::Ref<brisk::Pitch> pitchEffect;
    // The volume set at the last update was 0.
    bool silent = false;
    bool fitPending = true;
    std::string streamName;
    std::string fitScale = "GbAbBbDbEb";
    std::string fitNotes;
    float fitShift = 0;
    // Non-zero: the file plays once as a stream instead of looping from
    // memory.
    int32_t stream = 0;

private:
    void tryFit();
};

} // namespace vapor
