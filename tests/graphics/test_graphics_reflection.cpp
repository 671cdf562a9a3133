/*
 * Checks that Color, Normal, Material and Perspective are registered with the reflection system
 * and behave through it. Each registration entry is compared by expectRegistered against its name,
 * description and member list. The type factories are checked to build default values. Each type
 * is written to a SerialBuffer, read back into a fresh object and written again so the two byte
 * streams can be compared. The last test sends a Material through a Reflected pointer and checks
 * that its shader does not come back with it.
 */
#include "brisk/graphics/material.h"
#include "brisk/graphics/perspective.h"
#include "brisk/reflect/examine.h"
#include "brisk/reflect/serialbuffer.h"
#include "brisk/reflect/serialization.h"
#include "support/registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace brisk;

namespace {

TEST(GraphicsRegistrationTest, NamesDescriptionsAndMembers) {
    // Each entry pairs a type ID with the expected name, description and members, each member
    // given as name, description and type name, plus a freshly allocated instance in made.
    const testing_support::Registration registrations[] = {
        {.id = Color::typeID,
         .name = "Color",
         .description = "A color with transparency values.",
         .members = {{"r", "Red component of the color.", "float"},
                     {"g", "Green component of the color.", "float"},
                     {"b", "Blue component of the color.", "float"},
                     {"a", "Alpha (opacity) component of the color.", "float"}},
         .made = new Color},
        {.id = Normal::typeID,
         .name = "Normal",
         .description = "A vertex normal for lighting calculations.",
         .members = {{"x", "Horizontal component.", "float"},
                     {"y", "Vertical component.", "float"},
                     {"z", "Depth component.", "float"}},
         .made = new Normal},
        {.id = Material::typeID,
         .name = "Material",
         .description = "Defines color properties for graphical objects.",
         .members = {{"a", "Ambient color.", "Color"},
                     {"s", "Specular color.", "Color"},
                     {"e", "Emissive color.", "Color"},
                     {"t", "Blend type.", "Uint32"}},
         .made = new Material},
        {.id = Perspective::typeID,
         .name = "Perspective",
         .description = "A model for a visual perspective on an object.",
         .members = {{"transform", "The 2D positioning of the object relative to the camera.", "Transform"},
                     {"fov", "The field-of-view of the camera viewing this object.", "Angle"},
                     {"z", "The Z-positioning of the object relative to the camera.", "float"}},
         .made = new Perspective},
    };
    for (const testing_support::Registration& r : registrations)
        testing_support::expectRegistered(r);
}

TEST(GraphicsRegistrationTest, FactoriesMakeTheDefaults) {
    // create(nullptr) builds an object through the registered factory, and the Ref holds it for
    // the rest of the test; a default Color is opaque black with alpha 1.
    const Ref<Reflected> color(Color::typeID.create(nullptr));
    EXPECT_EQ(dynamic_cast<Color&>(*color), Color(0, 0, 0, 1));

    // A default Normal points along +z, (0, 0, 1).
    const Ref<Reflected> normal(Normal::typeID.create(nullptr));
    const Normal& n = dynamic_cast<Normal&>(*normal);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z, 1);

    const Ref<Reflected> perspective(Perspective::typeID.create(nullptr));
    const Perspective& p = dynamic_cast<Perspective&>(*perspective);
    EXPECT_EQ(p.placement, Transform());
    EXPECT_EQ(p.fov, Angle());
    EXPECT_EQ(p.z, 0);
}

// Copies the buffer's bytes into a vector so two buffers can be compared with EXPECT_EQ.
std::vector<uint8_t> bytesOf(const SerialBuffer& buffer) {
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

// Writes the value, reads it into a fresh one, checks it and writes that
// again: the two streams must match byte for byte.
template <class T> void roundTrip(const T& value, const std::function<void(const T&)>& check) {
    // Casting to Reflected selects the stream operators for reflected objects rather than any
    // overload for T.
    SerialBuffer first;
    first.write() << static_cast<const Reflected&>(value);
    // T must be default-constructible; the read overwrites those defaults.
    T back;
    first.read() >> static_cast<Reflected&>(back);
    check(back);
    SerialBuffer second;
    second.write() << static_cast<const Reflected&>(back);
    // Equal streams show that reading lost nothing that writing puts out, even where check
    // compares only some of the fields.
    EXPECT_EQ(bytesOf(second), bytesOf(first));
}

TEST(GraphicsSerialTest, ValuesRoundTrip) {
    Color loud(0.1f, 0.2f, 0.3f, 0.4f);
    // Red 2 and alpha -0.5 lie outside 0..1, and the round trip must carry them unchanged.
    loud.set_red(2);
    loud.set_alpha(-0.5f);
    roundTrip<Color>(loud, [&](const Color& back) { EXPECT_EQ(back, loud); });

    Normal normal;
    normal.x = 0.6f;
    normal.y = -0.8f;
    normal.z = 0;
    roundTrip<Normal>(normal, [&](const Normal& back) {
        EXPECT_EQ(back.x, 0.6f);
        EXPECT_EQ(back.y, -0.8f);
        EXPECT_EQ(back.z, 0);
    });

    const Material material(Color(0.5f, 0.25f, 1, 0.75f), AQUA, MAGENTA, Mat_Multiply);
    roundTrip<Material>(material, [&](const Material& back) {
        EXPECT_EQ(back.ambient, material.ambient);
        EXPECT_EQ(back.specular, AQUA);
        EXPECT_EQ(back.emissive, MAGENTA);
        EXPECT_EQ(back.blend, Mat_Multiply);
    });

    // The constructor takes the distance 4 and stores it as z = -4, which the check below expects
    // back.
    Perspective perspective(Transform(Point(2, -3), Degrees(30), Scale(1.5f)), 4, Degrees(60));
    roundTrip<Perspective>(perspective, [&](const Perspective& back) {
        EXPECT_EQ(back.placement, perspective.placement);
        EXPECT_EQ(back.fov, perspective.fov);
        EXPECT_EQ(back.z, -4);
    });
}

TEST(GraphicsSerialTest, AMaterialReadFromAStreamHasNoShader) {
    ShaderSource source;
    Material material(ORANGE, Mat_Transparent);
    // The material is given a shader before writing, so that its absence after reading shows it
    // was not carried.
    material.shader = new Shader(new Shader::Program(source));

    SerialBuffer buffer;
    // Writing through a Reflected pointer lets the reader create an object of the stored type;
    // read starts null and receives that new object.
    buffer.write() << static_cast<const Reflected*>(&material);
    Reflected* read = nullptr;
    buffer.read() >> read;
    // owner takes the object that was read so it is released when the test ends.
    const Ref<Reflected> owner(read);
    const auto* back = dynamic_cast<const Material*>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ambient, ORANGE);
    EXPECT_EQ(back->blend, Mat_Transparent);
    // Colours and blend come back, but the shader does not.
    EXPECT_FALSE(back->shader);
}

} // namespace
