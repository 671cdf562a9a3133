#pragma once
// The kind "Variables": every input added under a name becomes an output of
// that name holding the source's value as sampled at the patch's update, so
// all readers see one value per frame. Main thread only.

#include "vapor/forwarding.h"
#include "vapor/patch.h"

#include <list>

namespace vapor {

class Environment;

class Variables : public Patch {
public:
    class Val : public Forwarding {
    public:
        std::string describe() const override { return describeSource("Var", "Orphaned Variable"); }
        // The last sample, never a fresh pull.
        float value() const override { return number; }
        void sample();

        float number = 0;
    };

    static brisk::TypeID typeID;

    explicit Variables(Environment*) {}

    brisk::TypeID type() const override { return typeID; }
    // A new name only with addNew and a Scalar behind the jack; an existing
    // name takes any jack, an empty one included, and keeps its value.
    bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) override;
    using Patch::connectInput;
    void update() override;

    // Never removed or moved: the outputs point into it.
    std::list<Val> vals;
};

} // namespace vapor
