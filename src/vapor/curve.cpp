/*
 * Registers the Curve kind under two page names and smooths each named input every frame.
 * connectInput makes one State per new name, with outputs for its value and its delta, or points
 * an existing State at a new source. update then eases every State toward its source's current
 * value through the two exponential stages and a linear step, and stores the rate.
 */
#include "vapor/curve.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include <cmath>
#include <tuple>

namespace vapor {

brisk::TypeID Curve::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::member;

const bool curveRegistered = [] {
    Class<Curve> c("vapor::Curve", "Groups variables and smooths them out.", 1, &Class<Curve>::cannotCreate);
    c.addMember(member(&Curve::initialize, "initialize", ""))
        .addMember(member(&Curve::linear, "linear", ""))
        .addMember(member(&Curve::up, "up", ""))
        .addMember(member(&Curve::down, "down", ""))
        .addMember(member(&Curve::damp, "damp", ""))
        .addMember(member(&Curve::damp2, "damp2", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Curve> curveKind("Curve");
const RegisteredPatch<Curve> smoothKind("Smooth");

// A linear step toward the target that stops at it.
float approach(float t, float target, float upStep, float downStep) {
    // With t at the target the lowering branch runs, and a non-negative downStep leaves it there.
    // Example: t 0.9, target 1, upStep 0.2 gives 1.1, clamped to 1.
    if (t < target) {
        const float raised = t + upStep;
        return raised > target ? target : raised;
    }
    const float lowered = t - downStep;
    return lowered < target ? target : lowered;
}

} // namespace

Curve::Curve(Environment* environment) : environment(environment) {}

bool Curve::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    const auto found = states.find(name);
    // A known name with addNew, or an unknown one without it, is refused.
    if (addNew == (found != states.end()))
        return false;
    const Scalar* const source = jack ? jack->scalar() : nullptr;
    if (!source)
        return false;

    State* state = nullptr;
    // std::map keeps element addresses fixed, so the outputs may point at the State and at its
    // delta.
    if (found == states.end()) {
        state = &states.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(jack))
                     .first->second;
        inputs.emplace(name, Input{Scalar::typeID, jack});
        outputs.emplace(name, state);
        outputs.emplace(portName(name, "delta"), &state->delta);
    } else {
        state = &found->second;
        state->jack = jack;
    }
    // Without initialize both stages start at 0 and ramp up toward the first value.
    if (initialize) {
        state->number = source->value();
        state->stage = state->number;
    }
    return true;
}

void Curve::update() {
    const float step = environment->frameStep;
    if (damp > 1)
        damp = 1;
    if (damp2 > 1)
        damp2 = 1;

    // Per-frame factors raised to the frame step: damp 0.5 over a step of 2 gives 1 - 0.25 = 0.75,
    // what two frames of 0.5 give. The clamp above keeps 1 - damp non-negative.
    const float k1 = 1 - powf(1 - damp, step);
    const float k2 = 1 - powf(1 - damp2, step);
    const float upStep = (up + linear) * step;
    const float downStep = (down + linear) * step;

    for (auto& [name, state] : states) {
        const Scalar* const source = state.source();
        // With the source gone the target is 0 and the first stage holds still.
        const float target = source ? source->value() : 0;
        const float old = state.number;

        if (source)
            state.stage += k1 * (target - state.stage);
        // With linear, up and down all 0, both approach calls leave their values as they are, so
        // only the easing acts.
        const float eased = state.number + k2 * (state.stage - state.number);
        state.number = approach(eased, target, upStep, downStep);
        state.stage = approach(state.stage, target, upStep, downStep);
        // A frame that took no time has no rate.
        state.delta.number = step == 0 ? 0 : (state.number - old) / step;
    }
}

} // namespace vapor
