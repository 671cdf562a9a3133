/*
 * Registers the Timer kind and, on each update, reads rate and reset, zeroes the count on a
 * nonzero reset, then adds the clock delta times frameStep times rate.
 */
#include "vapor/timer.h"

#include "brisk/clock/clock.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID Timer::typeID;

namespace {

using brisk::registered::Class;

const bool timerRegistered = [] {
    Class<Timer> c("vapor::Timer", "Counts seconds since sequence start.", 1, &Class<Timer>::cannotCreate);
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Timer> timerKind("Timer");

} // namespace

Timer::Timer(Environment* environment) : environment(environment) {
    inputs.emplace("rate", Input{Scalar::typeID, nullptr});
    inputs.emplace("reset", Input{Scalar::typeID, nullptr});
    // Both names map to the same Out, so they always read one value.
    outputs.emplace("default", &out);
    outputs.emplace("time", &out);
}

void Timer::update() {
    const float rate = inputValue("rate", 1);
    const float reset = inputValue("reset", 0);
    if (reset != 0)
        out.seconds = 0;
    // Example: a delta of 0.016 with frameStep 1 and rate 2 adds 0.032, also on a reset frame,
    // since the reset comes first.
    const long double frame = static_cast<long double>(environment->clock->get_delta()) * environment->frameStep;
    out.seconds = static_cast<float>(out.seconds + frame * rate);
}

} // namespace vapor
