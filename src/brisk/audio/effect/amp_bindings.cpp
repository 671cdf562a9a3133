// Scripts build Amps over sounds and set their volume in linear gain or in
// decibels.

#include "brisk/audio/effect/amp.h"
#include "brisk/audio/effect/effect_bindings.h"

namespace brisk {

namespace {

using Sound = Ref<AudioStream>;

// forScript adds the reference that the returned script handle owns; this one-argument factory
// starts at unit gain.
Amp* makeAmp(Sound sound) {
    return forScript(new Amp(Signal(sound), 1.0f));
}

Amp* makeAmpAt(Sound sound, float volume) {
    return forScript(new Amp(Signal(sound), volume));
}

int32_t bindAmp(Scripts* scripts, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);
    // The counted type, its reference functions and the Sound conversion are registered first, so
    // the factories and methods below attach to a known type.
    bindEffectType<Amp>(scripts, as, "Amp");
    as.factory("Amp", "Amp@ f(Sound)", asFUNCTION(makeAmp));
    as.factory("Amp", "Amp@ f(Sound,float)", asFUNCTION(makeAmpAt));
    as.method("Amp", "float get_volume() property", asMETHOD(Amp, get_volume));
    as.method("Amp", "float get_decibels() property", asMETHOD(Amp, get_decibels));
    as.method("Amp", "void set_volume(float) property", asMETHOD(Amp, set_volume));
    as.method("Amp", "void set_decibels(float) property", asMETHOD(Amp, set_decibels));
    as.method("Amp", "void rampLinear()", asMETHOD(Amp, rampLinear));
    as.method("Amp", "void rampExponential()", asMETHOD(Amp, rampExponential));
    // Registered as free functions, so scripts can convert between decibels and linear gain
    // without an Amp.
    as.function("float Decibels(float)", asFUNCTION(Decibels));
    as.function("float ToDecibels(float)", asFUNCTION(ToDecibels));
    return as.result();
}

// A namespace-scope object, built before main, that names bindAmp under "Audio_Amp".
ScriptBindings ampBindings("Audio_Amp", bindAmp);

} // namespace

} // namespace brisk
