#pragma once
// Colours and vertex normals. A Color is four floats; the constructors clamp
// into [0, 1] but the per-component setters store what they are given.
// Colours are made at almost every drawing call site, so they stay small and
// allocation-free. The code lives in brisk/graphics/material.cpp, which also
// registers both types.

#include "brisk/reflect/reflect.h"

#include <array>
#include <cstdint>

namespace brisk {

class Color : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Color() : r(0), g(0), b(0), a(1) {}
    Color(float r, float g, float b, float a);
    Color(float r, float g, float b) : Color(r, g, b, 1) {}
    // Grey.
    explicit Color(float v) : Color(v, v, v, 1) {}
    Color(float v, float a) : Color(v, v, v, a) {}
    // Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
    static Color fromPacked(uint32_t packed);

    bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }

    float get_red() const { return r; }
    float get_green() const { return g; }
    float get_blue() const { return b; }
    float get_alpha() const { return a; }
    void set_red(float x) { r = x; }
    void set_green(float x) { g = x; }
    void set_blue(float x) { b = x; }
    void set_alpha(float x) { a = x; }

    // Hue is in turns, [0, 1), not degrees.
    float get_hue() const;
    float get_saturation() const;
    float get_value() const;
    // Sets r, g and b; alpha stays.
    void hsv(float h, float s, float v);
    // Keep a trace of saturation and value, so the hue of a grey or black
    // colour is not lost.
    void set_hue(float x);
    void set_saturation(float x);
    void set_value(float x);

    float r;
    float g;
    float b;
    float a;
};

// Per component, alpha included, clamped.
Color lerp(const Color& a, const Color& b, float t);
// The corner of the RGB cube farthest from c; alpha 1.
Color farthestCorner(const Color& c);
// The corner of the RGB cube whose squared distances to c1 and c2 have the
// largest product; ties go to the earlier corner, black first.
Color farthestCorner(const Color& c1, const Color& c2);

// Survives only as the type of a removed member of old stored shapes.
class Normal : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    float x = 0;
    float y = 0;
    float z = 1;
};

// Each file that includes this header builds its own copies before main, so
// its own static initialisers further down may use them.
const Color WHITE(1, 1, 1, 1);
const Color LIGHTGRAY(0.75f, 0.75f, 0.75f, 1);
const Color GRAY(0.5f, 0.5f, 0.5f, 1);
const Color DARKGRAY(0.25f, 0.25f, 0.25f, 1);
const Color BLACK(0, 0, 0, 1);
const Color RED(1, 0, 0, 1);
const Color ORANGE(1, 0.5f, 0, 1);
const Color YELLOW(1, 1, 0, 1);
const Color CHARTREUSE(0.5f, 1, 0, 1);
const Color GREEN(0, 1, 0, 1);
const Color TURQUOISE(0, 1, 0.5f, 1);
const Color CYAN(0, 1, 1, 1);
// Half-green blue, not (0, 1, 1).
const Color AQUA(0, 0.5f, 1, 1);
const Color BLUE(0, 0, 1, 1);
const Color PURPLE(0.5f, 0, 1, 1);
const Color FUCHSIA(1, 0, 1, 1);
// The rose (1, 0, 0.5); (1, 0, 1) is FUCHSIA.
const Color MAGENTA(1, 0, 0.5f, 1);

struct NamedColor {
    const char* name;
    const Color* color;
};

// The seventeen named colours in the order above, pointing at the copies in
// material.cpp: the ones scripts see.
const std::array<NamedColor, 17>& namedColors();

} // namespace brisk
