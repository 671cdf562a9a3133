// Scripts hold sounds as the value type "Sound", a counted handle to a
// stream, and reach the audio module as the global `Audio`.

#include "brisk/audio/audio.h"
#include "brisk/script/bindings.h"

#include <string>

namespace brisk {

namespace {

using Sound = Ref<AudioStream>;

// The script engine owns a value's storage, so only the destructor runs here, and the Ref drops
// its hold.
void destroySound(Sound* sound) {
    sound->~Sound();
}

// Identity, not content: two Sounds are equal only when they point at the same stream.
bool soundEquals(const Sound* self, const Sound& other) {
    return self->get() == other.get();
}

// Compared with null, a Sound is equal when it holds nothing; with another
// Sound, when both hold the same stream; with anything else, never.
bool soundEqualsAny(const Sound* self, void* other, int typeId) {
    // A type id of 0 or a null pointer is the script's null.
    if (typeId == 0 || !other)
        return !*self;
    // The Sound type id is looked up through the running script's engine, so outside script
    // execution the answer is false.
    asIScriptContext* const context = asGetActiveContext();
    if (!context || typeId != context->GetEngine()->GetTypeIdByDecl("Sound"))
        return false;
    return self->get() == static_cast<const Sound*>(other)->get();
}

// The wrappers take Sound by value, so each holds its own reference for the length of the call.
void play(Audio* audio, Sound sound) {
    audio->play(sound);
}

void playAt(Audio* audio, Sound sound, float volume) {
    audio->play(sound, volume);
}

float volumeOf(Audio* audio, Sound sound) {
    return audio->volume(sound);
}

void setVolumeOf(Audio* audio, Sound sound, float v) {
    audio->volume(sound, v);
}

void pause(Audio* audio, Sound sound) {
    audio->pause(sound);
}

void stop(Audio* audio, Sound sound) {
    audio->stop(sound);
}

bool playing(Audio* audio, Sound sound) {
    return audio->playing(sound);
}

bool has(Audio* audio, Sound sound) {
    return audio->has(sound);
}

// The module pointer goes unused because opening a stream needs only the codec registry.
Sound stream(Audio*, std::string path, bool loop) {
    return Audio::stream(path, loop);
}

Sound microphone(Audio* audio) {
    return audio->microphone();
}

int32_t AudioBindings(Scripts* scripts, asIScriptEngine* engine) {
    // A value type usable with handle syntax (ASHANDLE). CDAK tells the engine the C++ type has a
    // constructor, destructor, assignment and copy constructor. A failure is reported with this
    // file and line, and registration stops.
    if (const int32_t code =
            engine->RegisterObjectType("Sound", sizeof(Sound), asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_APP_CLASS_CDAK);
        code < 0) {
        scriptBindingFailed(code, "Sound", __FILE__, __LINE__);
        return code;
    }

    ScriptRegistrar sound(engine);
    sound.constructor("Sound", "void f()", asFUNCTION((constructScriptValue<Sound>)));
    sound.constructor("Sound", "void f(const Sound &in)", asFUNCTION((constructScriptValue<Sound, const Sound&>)));
    sound.destructor("Sound", asFUNCTION(destroySound));
    if (!sound.ok())
        return sound.result();

    ScriptRegistrar as(engine);
    // The ?&in overload takes any type, null included; the typed one is the direct Sound
    // comparison.
    as.method("Sound", "bool opEquals(?&in) const", asFUNCTION(soundEqualsAny), asCALL_CDECL_OBJFIRST);
    as.method("Sound", "bool opEquals(const Sound &in)", asFUNCTION(soundEquals), asCALL_CDECL_OBJFIRST);
    as.method("Sound", "Sound &opAssign(const Sound &in)", asMETHODPR(Sound, operator=, (const Sound&), Sound&));

    // AUDIO is the type of the one global, Audio, bound to the module in scripts->audio.
    // get_volume and set_volume call the Audio members directly; the rest go through the wrappers
    // above with the object passed first.
    as.singletonType("AUDIO");
    as.method("AUDIO", "float get_volume()", asMETHOD(Audio, get_volume));
    as.method("AUDIO", "void set_volume(float)", asMETHOD(Audio, set_volume));
    as.method("AUDIO", "void play(Sound)", asFUNCTION(play), asCALL_CDECL_OBJFIRST);
    as.method("AUDIO", "void play(Sound, float)", asFUNCTION(playAt), asCALL_CDECL_OBJFIRST);
    as.method("AUDIO", "float volume(Sound)", asFUNCTION(volumeOf), asCALL_CDECL_OBJFIRST);
    as.method("AUDIO", "void volume(Sound, float)", asFUNCTION(setVolumeOf), asCALL_CDECL_OBJFIRST);
    as.method("AUDIO", "void pause(Sound)", asFUNCTION(pause), asCALL_CDECL_OBJFIRST);
    as.method("AUDIO", "void stop(Sound)", asFUNCTION(stop), asCALL_CDECL_OBJFIRST);
    as.method("AUDIO", "bool playing(Sound)", asFUNCTION(playing), asCALL_CDECL_OBJFIRST);
    as.method("AUDIO", "bool has(Sound)", asFUNCTION(has), asCALL_CDECL_OBJFIRST);
    as.method("AUDIO", "Sound stream(string, bool loop=false)", asFUNCTION(stream), asCALL_CDECL_OBJFIRST);
    as.method("AUDIO", "Sound microphone()", asFUNCTION(microphone), asCALL_CDECL_OBJFIRST);
    as.global("AUDIO Audio", scripts->audio);
    return as.result();
}

ScriptBindings audioBindings("Audio", AudioBindings);

} // namespace

} // namespace brisk
