#pragma once
// The kind "LFO": a sine between `low` and `high`, one cycle per unit of its
// input, shaped by `curve` from a square wave (0) through a plain sine (0.5)
// to a narrow pulse. Main thread only.

#include "vapor/patch.h"

namespace vapor {

class Environment;

class LFO : public Patch {
public:
    class Out : public Scalar::Time {
    public:
        std::string describe() const override { return "LFO"; }
        float value() const override { return number; }

        float number = 0;
    };

    static brisk::TypeID typeID;

    explicit LFO(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    void update() override;
    float priority() const override { return -1; }

    Environment* environment;
    Out out;

    // In cycles, added to the input.
    float phase = 0;
    float curve = 0.5f;
    float low = 0;
    float high = 1;
};

} // namespace vapor
