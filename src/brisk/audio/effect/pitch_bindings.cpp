// Scripts change the pitch of sounds, as a rate factor or in semitones.

#include "brisk/audio/effect/effect_bindings.h"
#include "brisk/audio/effect/pitch.h"

namespace brisk {

namespace {

using Sound = Ref<AudioStream>;

// Rate 1 plays the sound at its own speed; mode 2 matches what makePitchAt passes.
Pitch* makePitch(Sound sound) {
    return forScript(new Pitch(Signal(sound), 1.0f, 2));
}

// Registered under the same factory name as makePitch, so a script picks it by passing a rate,
// e.g. Pitch(s, 2.0) for an octave up.
Pitch* makePitchAt(Sound sound, float rate) {
    return forScript(new Pitch(Signal(sound), rate, 2));
}

int32_t bindPitch(Scripts* scripts, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);
    bindEffectType<Pitch>(scripts, as, "Pitch");
    as.factory("Pitch", "Pitch@ f(Sound)", asFUNCTION(makePitch));
    as.factory("Pitch", "Pitch@ f(Sound,float)", asFUNCTION(makePitchAt));
    // Scripts use p.rate and p.note; both read current_.rate, so setting one changes the other.
    as.method("Pitch", "float get_rate() property", asMETHOD(Pitch, get_rate));
    as.method("Pitch", "float get_note() property", asMETHOD(Pitch, get_note));
    as.method("Pitch", "void set_rate(float) property", asMETHOD(Pitch, set_rate));
    as.method("Pitch", "void set_note(float) property", asMETHOD(Pitch, set_note));
    // The same conversions set_note and get_note use, so scripts can turn a semitone offset into a
    // rate and back.
    as.function("float Semitones(float)", asFUNCTION(Semitones));
    as.function("float ToSemitones(float)", asFUNCTION(ToSemitones));
    return as.result();
}

ScriptBindings pitchBindings("Audio_Pitch", bindPitch);

} // namespace

} // namespace brisk
