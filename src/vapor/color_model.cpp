/*
 * Registers the Color kind and converts three scalar inputs to red, green and blue. The
 * constructor declares hue, sat and val and exposes each channel under a short and a long name.
 * Update reads the inputs with defaults 0, 0 and 1 and copies the converted colour into the
 * channels.
 */
#include "vapor/color_model.h"

#include "brisk/graphics/color.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID ColorModel::typeID;

namespace {

using brisk::registered::Class;

const bool colorRegistered = [] {
    Class<ColorModel> c("vapor::Color", "Computes colors in various models.", 1, &Class<ColorModel>::cannotCreate);
    c.addMember(brisk::registered::member(&ColorModel::model, "model", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<ColorModel> colorKind("Color");

} // namespace

ColorModel::ColorModel(Environment* environment) : environment(environment) {
    // The inputs start unconnected, with a null source, until a page wires them.
    inputs.emplace("hue", Input{Scalar::typeID, nullptr});
    inputs.emplace("sat", Input{Scalar::typeID, nullptr});
    inputs.emplace("val", Input{Scalar::typeID, nullptr});
    outputs.emplace("r", &red);
    outputs.emplace("g", &green);
    outputs.emplace("b", &blue);
    // The long names point at the same Channel objects as the short ones, so both always read the
    // same value.
    outputs.emplace("red", &red);
    outputs.emplace("green", &green);
    outputs.emplace("blue", &blue);
}

// A hue that is not finite warns and leaves the black start colour.
void ColorModel::update() {
    brisk::Color color;
    // With nothing connected, saturation 0 at value 1 gives white.
    color.hsv(inputValue("hue", 0), inputValue("sat", 0), inputValue("val", 1));
    red.number = color.r;
    green.number = color.g;
    blue.number = color.b;
}

} // namespace vapor
