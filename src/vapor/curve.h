#pragma once
// The kind "Curve" (also "Smooth"): every input added under a name is
// smoothed into an output of that name, with its rate of change under
// name.delta. Two chained exponential stages (damp, then damp2) and linear
// steps toward the target; every rate is per clock frame period, scaled by
// the environment's frame step. Main thread only.

#include "vapor/forwarding.h"
#include "vapor/patch.h"

#include <map>
#include <string>

namespace vapor {

class Environment;

class Curve : public Patch {
public:
    class State : public Forwarding {
    public:
        // Change of the output per frame period; answers its State's range.
        class Delta : public Scalar {
        public:
            explicit Delta(const State& state) : state(state) {}

            brisk::TypeID type() const override { return Scalar::typeID; }
            std::string describe() const override { return "Delta-" + state.describe(); }
            float value() const override { return number; }
            float bottom() const override { return state.bottom(); }
            float span() const override { return state.span(); }
            bool logarithmic() const override { return state.logarithmic(); }
            float limit() const override { return state.limit(); }
            bool overshoot() const override { return state.overshoot(); }
            float step() const override { return state.step(); }
            std::string format(float x, uint8_t detail) const override { return state.format(x, detail); }
            float parse(const std::string& text, float fallback) const override { return state.parse(text, fallback); }

            const State& state;
            float number = 0;
        };

        explicit State(const brisk::Ref<Jack>& source) : delta(*this) { jack = source; }

        std::string describe() const override { return describeSource("Curve", "Orphaned Curve"); }
        float value() const override { return number; }

        // The output, second stage.
        float number = 0;
        float stage = 0;
        Delta delta;
    };

    static brisk::TypeID typeID;

    explicit Curve(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    // A new name only with addNew, an existing one only without; the source
    // must be a Scalar.
    bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) override;
    using Patch::connectInput;
    void update() override;

    Environment* environment;
    // Never removed: the outputs point into it.
    std::map<std::string, State> states;

    bool initialize = false;
    float linear = 0;
    float up = 0;
    float down = 0;
    // Lowered to 1 when above.
    float damp = 0;
    float damp2 = 1;
};

} // namespace vapor
