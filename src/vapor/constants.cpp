#include "vapor/constants.h"

#include "brisk/reflect/register.h"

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
    Constant* constant = new Constant(number);
    constants.push_back(brisk::Ref<Wave>(constant));
    return constant;
}

} // namespace vapor
