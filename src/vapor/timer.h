#pragma once
// The kind "Timer": seconds since its page was loaded, advancing by the real
// length of each frame times its "rate" input (1 when unconnected); a
// "reset" input other than 0 sets it back to 0 before the frame's step.
// Both outputs, "default" and "time", are the count. Main thread only.

#include "vapor/patch.h"

namespace vapor {

class Environment;

class Timer : public Patch {
public:
    class Out : public Scalar::Time {
    public:
        std::string describe() const override { return "time"; }
        float value() const override { return seconds; }

        float seconds = 0;
    };

    static brisk::TypeID typeID;

    explicit Timer(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    void update() override;
    float priority() const override { return 1; }

    Environment* environment;
    Out out;
};

} // namespace vapor
