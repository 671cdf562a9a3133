#pragma once
// Materials: what every drawn thing gets its colour from. Three colours, a
// blend type and, optionally, a custom shader to draw with instead of the
// renderer's own program.

#include "brisk/graphics/color.h"
#include "brisk/graphics/shader.h"

#include <cstdint>

namespace brisk {

// Blend types. Regular becomes Opaque or Transparent per draw, by the
// effective alpha.
inline constexpr uint32_t Mat_Regular = 0;
inline constexpr uint32_t Mat_Add = 1;
inline constexpr uint32_t Mat_Subtract = 2;
inline constexpr uint32_t Mat_Multiply = 3;
inline constexpr uint32_t Mat_Invert = 4;
inline constexpr uint32_t Mat_Invisible = 5;
inline constexpr uint32_t Mat_Opaque = 6;
inline constexpr uint32_t Mat_Transparent = 7;

class Material : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // The colours are taken as they are, without clamping again.
    Material() = default;
    Material(const Color& ambient) : ambient(ambient) {}
    Material(const Color& ambient, uint32_t blend) : ambient(ambient), blend(blend) {}
    Material(const Color& ambient, const Color& specular, const Color& emissive)
        : ambient(ambient), specular(specular), emissive(emissive) {}
    Material(const Color& ambient, const Color& specular, const Color& emissive, uint32_t blend)
        : ambient(ambient), specular(specular), emissive(emissive), blend(blend) {}

    // The shader belongs to this object alone: a copy starts without one,
    // and assignment keeps the target's own.
    Material(const Material& m)
        : Reflected(m), ambient(m.ambient), specular(m.specular), emissive(m.emissive), blend(m.blend) {}
    Material& operator=(const Material& m);

    // The type drawing uses at this effective alpha: Mat_Regular becomes
    // Mat_Opaque above 0.995 and Mat_Transparent at or below it.
    uint32_t resolvedBlend(float alpha) const;

    Color ambient;
    // Specular and emissive are carried, stored and scriptable, but drawing
    // does not use them.
    Color specular;
    Color emissive;
    uint32_t blend = Mat_Regular;
    // Not reflected: a material read from a file or message has none.
    Ref<Shader> shader;
};

} // namespace brisk
