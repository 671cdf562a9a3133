#pragma once
// The kind "Color": hue, saturation and value in, red, green and blue out
// (each under its short and long name), converted every frame. Main thread
// only.

#include "vapor/patch.h"

#include <cstdint>

namespace vapor {

class Environment;

class ColorModel : public Patch {
public:
    class Channel : public Scalar::Clamped {
    public:
        std::string describe() const override { return "HSV Color Channel"; }
        float value() const override { return number; }

        // As computed: not clamped.
        float number = 0;
    };

    static brisk::TypeID typeID;

    explicit ColorModel(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    void update() override;

    Environment* environment;
    Channel red;
    Channel green;
    Channel blue;
    // Kept for pages that set it; the conversion is always from HSV.
    int32_t model = 0;
};

} // namespace vapor
