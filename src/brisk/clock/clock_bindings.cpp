// Scripts read game and real time through the global `Clock`.

#include "brisk/clock/clock.h"
#include "brisk/script/bindings.h"

namespace brisk {

namespace {

// Scripts see the low 32 bits of the frame count.
uint32_t framesOf(const Clock* clock) {
    // Only the low 32 bits survive the cast, so a count of 4294967301 reads as 5 in a script.
    return static_cast<uint32_t>(clock->get_frames());
}

// Builds the script type CLOCK with one registrar and binds the script global `Clock` to
// scripts->clock. The registrar's combined status is returned.
int32_t bindClock(Scripts* scripts, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);
    as.singletonType("CLOCK");
    as.method("CLOCK", "uint32 get_framerate() property", asMETHOD(Clock, get_framerate));
    as.method("CLOCK", "void set_framerate(uint32) property", asMETHOD(Clock, set_framerate));
    as.method("CLOCK", "uint32 get_FPS() property", asMETHOD(Clock, get_FPS));
    as.method("CLOCK", "float get_time() property", asMETHOD(Clock, get_time));
    as.method("CLOCK", "float get_delta() property", asMETHOD(Clock, get_delta));
    as.method("CLOCK", "float get_realTime() property", asMETHOD(Clock, get_realTime));
    // framesOf is a free function, so asCALL_CDECL_OBJFIRST hands it the Clock object as its first
    // parameter.
    as.method("CLOCK", "uint32 get_frames() property", asFUNCTION(framesOf), asCALL_CDECL_OBJFIRST);
    as.method("CLOCK", "float get_frameTaken() property", asMETHOD(Clock, get_frameTaken));
    as.method("CLOCK", "void sleep(float)", asMETHOD(Clock, sleep));
    // asMETHODPR selects each interval overload by its parameter list, because the name alone
    // matches both.
    as.method("CLOCK", "bool interval(float)", asMETHODPR(Clock, interval, (float) const, bool));
    as.method("CLOCK", "bool interval(float, float)", asMETHODPR(Clock, interval, (float, float) const, bool));
    as.global("CLOCK Clock", scripts->clock);
    return as.result();
}

// Sits in an unnamed namespace and is referred to nowhere else here, so its part is played by
// construction at static initialization with the name Clock and bindClock.
ScriptBindings clockBindings("Clock", bindClock);

} // namespace

} // namespace brisk
