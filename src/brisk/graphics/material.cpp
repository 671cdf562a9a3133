/*
 * Registers Color, Normal and Material for reflection and implements colour math: clamped
 * construction, unpacking a 32-bit colour, HSV reads and writes, interpolation, and picking the
 * RGB cube corner farthest from one or two colours. The HSV setters read the current hue,
 * saturation and value and rebuild r, g and b through hsv, leaving alpha as it was. Material
 * assignment copies the colours and blend but not the shader, and resolvedBlend turns Mat_Regular
 * into opaque or transparent by alpha.
 */
#include "brisk/graphics/material.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/examine.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brisk {

TypeID Color::typeID;
TypeID Normal::typeID;
TypeID Material::typeID;

namespace {

using registered::enter;
using registered::member;

const bool materialRegistered = [] {
    registered::Class<Color> color("Color", "A color with transparency values.", 1);
    color.addMember(member(&Color::r, "r", "Red component of the color."))
        .addMember(member(&Color::g, "g", "Green component of the color."))
        .addMember(member(&Color::b, "b", "Blue component of the color."))
        .addMember(member(&Color::a, "a", "Alpha (opacity) component of the color."));
    enter(color);

    registered::Class<Normal> normal("Normal", "A vertex normal for lighting calculations.", 1);
    normal.addMember(member(&Normal::x, "x", "Horizontal component."))
        .addMember(member(&Normal::y, "y", "Vertical component."))
        .addMember(member(&Normal::z, "z", "Depth component."));
    enter(normal);

    registered::Class<Material> material("Material", "Defines color properties for graphical objects.", 1);
    // Material members are stored under the short names a, s, e and t.
    material.addMember(member(&Material::ambient, "a", "Ambient color."))
        .addMember(member(&Material::specular, "s", "Specular color."))
        .addMember(member(&Material::emissive, "e", "Emissive color."))
        .addMember(member(&Material::blend, "t", "Blend type."));
    enter(material);

    return true;
}();

// NaN passes through: only values on the wrong side of a bound are moved.
float clamp01(float x) {
    // For example -0.2 becomes 0 and 1.3 becomes 1.
    if (x < 0)
        return 0;
    if (x > 1)
        return 1;
    return x;
}

// These are the stored float constants, not 1/6, 1/3 and 2/3; hues read back
// from saved colours depend on them.
constexpr float kSixth = 0.1666666f;
constexpr float kThird = 0.3333333f;
constexpr float kTwoThirds = 0.6666666f;

// Keeps a trace of saturation and value when setting the hue of a grey or
// black colour, so that the hue survives.
constexpr float kHsvFloor = 0.0001f;

constexpr float kOpaqueAlpha = 0.995f;

// Alpha is left out; only the RGB distance counts.
float distanceSquared(const Color& a, const Color& b) {
    const float dr = a.r - b.r;
    const float dg = a.g - b.g;
    const float db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

} // namespace

// Every channel is clamped, so Color(2, -1, 0.5, 1) holds (1, 0, 0.5, 1).
Color::Color(float r, float g, float b, float a) : r(clamp01(r)), g(clamp01(g)), b(clamp01(b)), a(clamp01(a)) {}

Color Color::fromPacked(uint32_t packed) {
    // Red is the lowest byte and alpha the highest; for example 0xFF0000FF gives opaque red.
    auto channel = [packed](int shift) { return static_cast<float>((packed >> shift) & 0xFFu) / 255.0f; };
    return Color(channel(0), channel(8), channel(16), channel(24));
}

// Hue is measured in turns, from 0 up to 1, by the sector of the largest channel, and greys give
// 0. For example (1, 0.5, 0) gives d = 1 and 0.5 * kSixth ≈ 0.0833.
float Color::get_hue() const {
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    if (max == min)
        return 0;
    const float d = max - min;
    if (r == max) {
        const float hue = (g - b) * kSixth / d;
        // Red-max hues below zero wrap; for example (1, 0, 0.5) gives -0.0833 + 1 = 0.9167.
        return hue < 0 ? hue + 1 : hue;
    }
    if (g == max)
        return (b - r) * kSixth / d + kThird;
    return (r - g) * kSixth / d + kTwoThirds;
}

float Color::get_saturation() const {
    const float max = std::max({r, g, b});
    if (max == 0)
        return 0;
    // This is 1 - min/max; black returns 0 before the division.
    return 1 - std::min({r, g, b}) / max;
}

float Color::get_value() const {
    return std::max({r, g, b});
}

void Color::hsv(float h, float s, float v) {
    // Only the fraction is kept: 1.25 becomes 0.25, and -0.25 becomes -0.25 + 1 = 0.75.
    h -= std::trunc(h);
    if (h < 0)
        h += 1;
    // A tiny negative hue rounds up to a whole turn.
    if (h >= 1)
        h = 0;
    s = clamp01(s);
    v = clamp01(v);

    // Six sectors of the wheel, where f is the position inside one. For example, h = 0.75 with s =
    // v = 1 gives x = 4.5, sector 4, f = 0.5, p = 0 and t = 0.5, so the colour is (0.5, 0, 1).
    const float x = h * 6;
    // A NaN hue gets the integer-indefinite sector, as the hardware's
    // truncation gives, and no colour.
    const int32_t sector = std::isnan(x) ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(x);
    const float f = x - static_cast<float>(sector);
    const float p = v * (1 - s);
    const float q = v * (1 - s * f);
    const float t = v * (1 - s * (1 - f));

    switch (sector) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    case 5:
        r = v, g = p, b = q;
        break;
    // After the normalising above only a NaN hue's sector reaches here, and r, g and b are left
    // unchanged.
    default:
        BRISK_WARNING("Failure in HSV computation is Quill's fault...  V=" + toString(sector) + ", H=" + toString(h));
        break;
    }
}

void Color::set_hue(float x) {
    // For example, set_hue(0.5) on black gives r ≈ 0.00009999 and g = b = 0.0001, which reads back
    // as hue 0.5.
    hsv(x, std::max(get_saturation(), kHsvFloor), std::max(get_value(), kHsvFloor));
}

void Color::set_saturation(float x) {
    hsv(get_hue(), x, std::max(get_value(), kHsvFloor));
}

void Color::set_value(float x) {
    // The value is not floored here, so setting it to 0 gives black and the hue reads back as 0.
    hsv(get_hue(), get_saturation(), x);
}

Color lerp(const Color& a, const Color& b, float t) {
    // t is not clamped, but the constructor clamps the result; for example, t = 0.5 between black
    // and white gives mid grey.
    const float u = 1 - t;
    return Color(u * a.r + t * b.r, u * a.g + t * b.g, u * a.b + t * b.b, u * a.a + t * b.a);
}

Color farthestCorner(const Color& c) {
    // Each channel jumps to the opposite extreme; exactly 0.5 counts as high and goes to 0.
    auto away = [](float x) { return x < 0.5f ? 1.0f : 0.0f; };
    return Color(away(c.r), away(c.g), away(c.b));
}

Color farthestCorner(const Color& c1, const Color& c2) {
    // All eight corners are tried and scored by the product of squared distances, so a corner near
    // either colour scores low. Ties keep the first corner in loop order, which starts at black.
    Color best;
    float bestScore = -1;
    for (int blue = 0; blue < 2; ++blue) {
        for (int green = 0; green < 2; ++green) {
            for (int red = 0; red < 2; ++red) {
                const Color corner(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
                const float score = distanceSquared(corner, c1) * distanceSquared(corner, c2);
                if (score > bestScore) {
                    best = corner;
                    bestScore = score;
                }
            }
        }
    }
    return best;
}

const std::array<NamedColor, 17>& namedColors() {
    // Built on first call, the table holds the addresses of the colour constants rather than
    // copies of them.
    static const std::array<NamedColor, 17> colors = {{
        {"WHITE", &WHITE},
        {"LIGHTGRAY", &LIGHTGRAY},
        {"GRAY", &GRAY},
        {"DARKGRAY", &DARKGRAY},
        {"BLACK", &BLACK},
        {"RED", &RED},
        {"ORANGE", &ORANGE},
        {"YELLOW", &YELLOW},
        {"CHARTREUSE", &CHARTREUSE},
        {"GREEN", &GREEN},
        {"TURQUOISE", &TURQUOISE},
        {"CYAN", &CYAN},
        {"AQUA", &AQUA},
        {"BLUE", &BLUE},
        {"PURPLE", &PURPLE},
        {"FUCHSIA", &FUCHSIA},
        {"MAGENTA", &MAGENTA},
    }};
    return colors;
}

Material& Material::operator=(const Material& m) {
    // The Reflected base is not assigned either; only the three colours and the blend change.
    ambient = m.ambient;
    specular = m.specular;
    emissive = m.emissive;
    blend = m.blend;
    return *this;
}

uint32_t Material::resolvedBlend(float alpha) const {
    // Explicit blend types ignore alpha; a NaN alpha fails the comparison and comes out
    // Mat_Transparent.
    if (blend != Mat_Regular)
        return blend;
    return alpha > kOpaqueAlpha ? Mat_Opaque : Mat_Transparent;
}

} // namespace brisk
