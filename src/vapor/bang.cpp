/*
 * Implements Bang's clip rotation. Load fills the pool, and update fires when the whole-number
 * part of trigger rises. Fire picks a clip, moves it through the recent queue and back into the
 * pool, then plays it pitched and amplified into the environment's mixer.
 */
#include "vapor/bang.h"

#include "brisk/audio/effect/amp.h"
#include "brisk/audio/effect/pitch.h"
#include "brisk/random/random.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace vapor {

brisk::TypeID Bang::typeID;

namespace {

using brisk::registered::member;

// Below it a sound is not worth starting.
constexpr float kSilentAmp = 0.001f;
constexpr float kSlowestRate = 0.0001f;
constexpr float kFastestRate = 100.0f;
// The resampler's mode for a one-shot sound.
constexpr int32_t kPitchMode = 2;

const bool registered = [] {
    brisk::registered::Class<Bang> c("vapor::Bang", "Produces one-shot sound effects.", 1,
                                     &brisk::registered::Class<Bang>::cannotCreate);
    c.addMember(member(&Bang::avoid, "avoid", ""))
        .addMember(member(&Bang::trigger, "trigger", ""))
        .addMember(member(&Bang::amp, "amp", ""))
        .addMember(member(&Bang::pitch, "pitch", ""))
        .addMember(member(&Bang::rate, "rate", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Bang> bangKind("Bang");

} // namespace

Bang::Bang(Environment* environment) : environment(environment) {}

// Sounds already started play on in the mixer.
Bang::~Bang() = default;

bool Bang::load(const brisk::File& file) {
    const brisk::AudioClip clip = environment->loadAudio(file);
    if (!clip.data())
        return false;
    pool.push_back(clip);
    return true;
}

void Bang::update() {
    // Example: trigger going from 0.9 to 1.2 fires once, and 1.2 to 1.9 does not. A jump from 0.5
    // to 3.5 still fires only once, and a falling trigger never fires.
    const bool rising = std::floor(trigger) > std::floor(lastTrigger);
    lastTrigger = trigger;
    if (rising)
        fire();
}

float Bang::playbackRate(float semitones, float rate) {
    return std::clamp(brisk::Semitones(semitones) * rate, kSlowestRate, kFastestRate);
}

void Bang::fire() {
    const uint32_t kept =
        avoid >= 0 ? static_cast<uint32_t>(avoid) : static_cast<uint32_t>(recent.size() + pool.size()) / 3;

    brisk::AudioClip picked;
    if (!pool.empty()) {
        const uint32_t i = environment->randomizer->get(static_cast<uint32_t>(pool.size() - 1));
        picked = pool[i];
        pool.erase(pool.begin() + i);
    } else if (!recent.empty()) {
        picked = recent.front();
        recent.pop_front();
    } else {
        // Reached only when nothing was ever loaded, since clips only move between pool and
        // recent.
        std::cout << "Bang failed: no sounds available!" << std::endl;
        return;
    }

    recent.push_back(picked);
    // The oldest recent clips return to the end of the pool until no more than kept remain. With
    // kept 0, the picked clip goes straight back.
    while (recent.size() > kept) {
        pool.push_back(recent.front());
        recent.pop_front();
    }

    // The clip has already moved through recent, so a silent trigger still advances the rotation.
    if (amp <= kSilentAmp)
        return;
    const brisk::Ref<brisk::Pitch> pitched(
        new brisk::Pitch(brisk::Signal(picked.player(false)), playbackRate(pitch, rate), kPitchMode));
    const brisk::Ref<brisk::Amp> amplified(new brisk::Amp(brisk::Signal(pitched), amp));
    environment->mixer()->play(amplified);
}

} // namespace vapor
