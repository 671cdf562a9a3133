#include "vapor/constants.h"

#include "brisk/reflect/register.h"

#include <bit>

namespace vapor {

brisk::TypeID Constants::typeID;

namespace {

const bool constantsRegistered = [] {
    brisk::registered::Class<Constants> c("vapor::Constants", "Manages hardcoded configuration values.", 1);
    brisk::registered::enter(c);
    return true;
}();

} // namespace

Constants::Constants(float number) {
    outputs.emplace("default", add(number));
}

Constants::Constant* Constants::add(float number) {
    // By bits: 0 and -0 stay apart, and a NaN finds its own kind.
    const uint32_t bits = std::bit_cast<uint32_t>(number);
    Constant*& shared = byBits_[bits];
    if (!shared) {
        shared = new Constant(number);
        constants.push_back(brisk::Ref<Wave>(shared));
    }
    return shared;
}

} // namespace vapor
