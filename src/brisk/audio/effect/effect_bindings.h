#pragma once
// What every effect's script type shares: it binds "Audio" first, so that
// "Sound" exists; scripts hold effects by counted handles and pass one
// wherever a Sound is expected.

#include "brisk/audio/stream.h"
#include "brisk/script/bindings.h"

namespace brisk {

template <class Effect> void addScriptRef(Effect* effect) {
    effect->addRef();
}

// A count already at 0 is left alone.
template <class Effect> void releaseScriptRef(Effect* effect) {
    if (effect->refCount() > 0)
        effect->release();
}

// One more reference, held by the Sound.
template <class Effect> Ref<AudioStream> soundOf(Effect* effect) {
    return Ref<AudioStream>(effect);
}

// A new effect with the script's reference on it.
template <class Effect> Effect* forScript(Effect* effect) {
    effect->addRef();
    return effect;
}

template <class Effect>
void bindEffectType(Scripts* scripts, ScriptRegistrar& as, const char* type,
                    ScriptRegistrar::Where where = ScriptRegistrar::Where::current()) {
    scripts->bind("Audio");
    as.countedType(type, where);
    as.addRef(type, asFUNCTION(addScriptRef<Effect>), where);
    as.release(type, asFUNCTION(releaseScriptRef<Effect>), where);
    as.method(type, "Sound opImplConv() const", asFUNCTION(soundOf<Effect>), asCALL_CDECL_OBJFIRST, where);
}

} // namespace brisk
