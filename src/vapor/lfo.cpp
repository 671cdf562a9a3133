/*
 * Registers the LFO kind with its four reflected fields and gives it one Scalar input and one
 * output, both named "default". Each update writes the shaped wave into that output.
 */
#include "vapor/lfo.h"

#include "brisk/core/numbers.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/registry.h"

#include <cmath>

namespace vapor {

brisk::TypeID LFO::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::member;

const bool lfoRegistered = [] {
    Class<LFO> c("vapor::LFO", "Low-frequency oscillator.", 1, &Class<LFO>::cannotCreate);
    c.addMember(member(&LFO::phase, "phase", ""))
        .addMember(member(&LFO::curve, "curve", ""))
        .addMember(member(&LFO::low, "low", ""))
        .addMember(member(&LFO::high, "high", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<LFO> lfoKind("LFO");

} // namespace

LFO::LFO(Environment* environment) : environment(environment) {
    inputs.emplace("default", Input{Scalar::typeID, nullptr});
    outputs.emplace("default", &out);
}

// Where the sine is 0 the sign counts as negative, so a square wave sits at
// `low` there.
void LFO::update() {
    const float u = inputValue("default", 0);
    const float s = sinf((phase + u) * brisk::TWO_PI);
    const float sign = s > 0 ? 0.5f : -0.5f;
    // The exponent is twice curve: 0.5 gives |s|, so the output is a plain sine; 0 gives 1 for
    // every s, a square wave; larger values narrow the peaks.
    const float m = powf(fabsf(s), curve + curve);
    out.number = low + (m * sign + 0.5f) * (high - low);
}

} // namespace vapor
