#pragma once
// Stand-ins for the patch kinds and scalars of later subsystems: a Scalar
// that holds what the test stores, and a registered kind with inputs, an
// output and members of every inspector kind.

#include "brisk/reflect/reflect.h"
#include "vapor/patch.h"
#include "vapor/wave.h"

#include <cstdint>
#include <string>

namespace vapor_test {

class Stored : public vapor::Scalar {
public:
    explicit Stored(float x = 0, std::string name = "Stored") : number(x), name(std::move(name)) {}

    std::string describe() const override { return name; }
    float value() const override { return number; }
    float bottom() const override { return low; }
    float span() const override { return range; }
    bool logarithmic() const override { return log; }
    bool overshoot() const override { return over; }
    float step() const override { return resolution; }

    float number;
    std::string name;
    float low = 0;
    float range = 1;
    float resolution = 0;
    bool log = false;
    bool over = false;
};

// Range kinds with a stored value, for the kind-specific answers.
template <class Kind> class StoredAs : public Kind {
public:
    explicit StoredAs(float x = 0) : number(x) {}
    std::string describe() const override { return "StoredAs"; }
    float value() const override { return number; }
    float number;
};

// A plain Wave, which hands out its Jack once.
class Plain : public vapor::Wave {
public:
    std::string describe() const override { return "Plain"; }
};

// Inputs "x" and "y"; output "out"; each update counts itself into out,
// reads x into seen and notes the member count as it was at that moment.
class Probe : public vapor::Patch {
public:
    static brisk::TypeID typeID;

    explicit Probe(vapor::Environment* environment = nullptr);
    brisk::TypeID type() const override { return typeID; }
    void update() override;

    vapor::Environment* environment;
    Stored out{0, "Probe output"};
    float seen = -1;
    int32_t countAtUpdate = -1;
    int32_t updates = 0;

    int32_t count = 0;
    float gain = 0;
    std::string label;
    int32_t fixed = 5;
    bool on = false;
};

// Made without an environment, as the Timeline kind is.
class Bare : public vapor::Patch {
public:
    static brisk::TypeID typeID;
    brisk::TypeID type() const override { return typeID; }
};

} // namespace vapor_test
