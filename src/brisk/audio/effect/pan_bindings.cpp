// Scripts place sounds between left and right.

#include "brisk/audio/effect/effect_bindings.h"
#include "brisk/audio/effect/pan.h"

namespace brisk {

namespace {

using Sound = Ref<AudioStream>;

// Script factory behind Pan(s), Pan(s, p) and Pan(s, p, l); the new Pan goes through forScript
// before the engine gets it.
Pan* makePan(Sound sound, float pan, float level) {
    return forScript(new Pan(sound, pan, level));
}

int32_t bindPan(Scripts* scripts, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);
    bindEffectType<Pan>(scripts, as, "Pan");
    // Omitted arguments arrive as pan 0.0 and level 1.0, so Pan(s) keeps both defaults.
    as.factory("Pan", "Pan@ f(Sound, float p=0.0f, float l=1.0f)", asFUNCTION(makePan));
    // The property keyword joins each get_/set_ pair into one script property, so scripts write
    // p.pan, p.level, p.left and p.right.
    as.method("Pan", "float get_pan() property", asMETHOD(Pan, get_pan));
    as.method("Pan", "float get_level() property", asMETHOD(Pan, get_level));
    as.method("Pan", "float get_left() property", asMETHOD(Pan, get_left));
    as.method("Pan", "float get_right() property", asMETHOD(Pan, get_right));
    as.method("Pan", "void set_pan(float) property", asMETHOD(Pan, set_pan));
    as.method("Pan", "void set_level(float) property", asMETHOD(Pan, set_level));
    as.method("Pan", "void set_left(float) property", asMETHOD(Pan, set_left));
    as.method("Pan", "void set_right(float) property", asMETHOD(Pan, set_right));
    as.method("Pan", "void rampLinear()", asMETHOD(Pan, rampLinear));
    as.method("Pan", "void rampExponential()", asMETHOD(Pan, rampExponential));
    return as.result();
}

ScriptBindings panBindings("Audio_Pan", bindPan);

} // namespace

} // namespace brisk
