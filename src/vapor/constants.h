#pragma once
// The owner of every number literal the page language compiles while an
// environment lives. A constant is never released: a page that goes away
// leaves its constants here. Literals of one value share one constant, so
// pages made again and again (a tone page per note) add none after the
// first. Main thread only.

#include "brisk/core/refcount.h"
#include "vapor/patch.h"
#include "vapor/wave.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vapor {

class Constants : public Patch {
public:
    class Constant;

    static brisk::TypeID typeID;

    // Holds one constant of the number, offered as "default".
    explicit Constants(float number);

    brisk::TypeID type() const override { return typeID; }

    // Lives as long as this patch, whichever page asked for it; the same
    // constant for every literal of the same bits.
    Constant* add(float number);

    std::vector<brisk::Ref<Wave>> constants;

private:
    std::unordered_map<uint32_t, Constant*> byBits_;
};

class Constants::Constant : public Scalar {
public:
    explicit Constant(float number) : number(number) {}

    std::string describe() const override { return "Constant"; }
    float value() const override { return number; }
    float bottom() const override { return number; }
    float span() const override { return 0; }
    float limit() const override { return 1; }

    const float number;
};

} // namespace vapor
