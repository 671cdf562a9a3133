/*
 * Registers the "Fennel" patch kind and drives a Synth from a page's inputs. The constructor adds
 * the "amp" and "pan" inputs. load, allowed once, caps the voice count, builds a one-channel Synth
 * at the page mixer's rate, adds a key and a frequency input per voice and sets a Pan over the
 * Synth, paused. update, each frame, sets level and pan, feeds every voice, and pauses or resumes
 * the Pan in the mixer as the level reaches or leaves zero.
 */
#include "vapor/fennel_patch.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/host.h"
#include "vapor/page.h"
#include "vapor/registry.h"

#include <string>

namespace vapor {

brisk::TypeID FennelPatch::typeID;

namespace {

constexpr float kDefaultFrequency = 440.0f;

// Polyphony is the only member registered, and cannotCreate is given as the creator.
const bool fennelRegistered = [] {
    brisk::registered::Class<FennelPatch> c("vapor::FennelPatch", "The vapor interace to the fennel synthesizer.", 1,
                                            &brisk::registered::Class<FennelPatch>::cannotCreate);
    c.addMember(brisk::registered::member(&FennelPatch::polyphony, "polyphony", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<FennelPatch> fennelKind("Fennel");

// An input with no Scalar bound yields the fallback, so unbound keys stay silent at 440 Hz.
float valueOr(const Patch::Input& input, float fallback) {
    const Scalar* const source = input.scalar();
    return source ? source->value() : fallback;
}

// The name the page declared the patch under.
std::string nameOf(const Patch& patch) {
    // Searches the parent page's symbols for this patch's address; with no parent, or no match,
    // the placeholder text is returned.
    if (patch.parent) {
        for (const auto& [name, symbol] : patch.parent->symbols) {
            if (symbol == &patch)
                return name;
        }
    }
    return "(unnamed Fennel)";
}

} // namespace

FennelPatch::FennelPatch(Environment* environment) : environment(environment) {
    inputs.emplace("amp", Input{Scalar::typeID, nullptr});
    inputs.emplace("pan", Input{Scalar::typeID, nullptr});
}

// The environment lets go of its page mixer before its pages; a patch that
// outlives the mixer has nothing to leave.
FennelPatch::~FennelPatch() {
    const brisk::Ref<brisk::Mixer> mixer = environment->mixer();
    if (pan && mixer)
        mixer->stop(pan);
}

bool FennelPatch::load(const brisk::File& file) {
    if (pan)
        BRISK_FATAL("Fennel Load() called twice...");
    // Polyphony is copied at load time, so changing it later does not change the voice count. A
    // value above Synth::kMaxPolyphony is cut down to that maximum after a warning through the
    // page's host.
    keyCount = polyphony;
    if (keyCount > Synth::kMaxPolyphony) {
        PageHost& host = parent ? parent->findHost() : PageHost::standalone();
        host.warn("Warning: Fennel patch `" + nameOf(*this) + "' asks for " + std::to_string(polyphony) +
                  " voices; it plays " + std::to_string(Synth::kMaxPolyphony));
        keyCount = Synth::kMaxPolyphony;
    }

    const brisk::Ref<brisk::Mixer> mixer = environment->mixer();
    const int32_t rate = static_cast<int32_t>(mixer->format().rate);
    synth = new Synth(file, 1, rate, keyCount);

    for (int32_t n = 1; n <= keyCount; ++n) {
        const std::string name = "key" + std::to_string(n);
        Input& amp = inputs.emplace(name, Input{Scalar::typeID, nullptr}).first->second;
        Input& freq = inputs.emplace(portName(name, "freq"), Input{Scalar::typeID, nullptr}).first->second;
        keys.push_back(Key{&amp, &freq});
    }

    // The Pan starts paused with silent set, so the first update with a level above zero calls
    // play.
    pan = new brisk::Pan(synth, 0.0f, 0.0f);
    mixer->pause(pan);
    silent = true;
    return true;
}

void FennelPatch::update() {
    if (!pan)
        return;

    // Levels below kQuiet snap to 0, so near-silence counts as silence for the pause below.
    float a = inputValue("amp", 0.0f);
    if (a < kQuiet)
        a = 0.0f;
    pan->set_level(a);
    pan->set_pan(inputValue("pan", 0.0f));

    for (int32_t i = 0; i < keyCount; ++i)
        synth->key(i, valueOr(*keys[i].amp, 0.0f), valueOr(*keys[i].freq, kDefaultFrequency), true);

    // The level's ramp to zero plays out for a frame before the pause.
    const bool silentNow = a == 0.0f;
    // The mixer is only touched when the previous frame was silent. For example, at a = 0.5 then
    // 0, the first silent frame only records silent, and the next silent frame pauses. A nonzero
    // level after silence plays at once.
    if (silent) {
        if (silentNow)
            environment->mixer()->pause(pan);
        else
            environment->mixer()->play(pan);
    }
    silent = silentNow;
}

} // namespace vapor
