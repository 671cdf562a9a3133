#include "brisk/graphics/material.h"
#include "brisk/graphics/perspective.h"
#include "brisk/reflect/examine.h"
#include "brisk/reflect/serialbuffer.h"
#include "brisk/reflect/serialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace brisk;

namespace {

struct Registration {
    TypeID id;
    Ref<Reflected> made;
    const char* name;
    const char* description;
    std::vector<std::pair<const char*, const char*>> members;
    std::vector<const char*> memberTypes;
};

TEST(GraphicsRegistrationTest, NamesDescriptionsAndMembers) {
    const Registration registrations[] = {
        {Color::typeID,
         new Color,
         "Color",
         "A color with transparency values.",
         {{"r", "Red component of the color."},
          {"g", "Green component of the color."},
          {"b", "Blue component of the color."},
          {"a", "Alpha (opacity) component of the color."}},
         {"float", "float", "float", "float"}},
        {Normal::typeID,
         new Normal,
         "Normal",
         "A vertex normal for lighting calculations.",
         {{"x", "Horizontal component."}, {"y", "Vertical component."}, {"z", "Depth component."}},
         {"float", "float", "float"}},
        {Material::typeID,
         new Material,
         "Material",
         "Defines color properties for graphical objects.",
         {{"a", "Ambient color."}, {"s", "Specular color."}, {"e", "Emissive color."}, {"t", "Blend type."}},
         {"Color", "Color", "Color", "Uint32"}},
        {Perspective::typeID,
         new Perspective,
         "Perspective",
         "A model for a visual perspective on an object.",
         {{"transform", "The 2D positioning of the object relative to the camera."},
          {"fov", "The field-of-view of the camera viewing this object."},
          {"z", "The Z-positioning of the object relative to the camera."}},
         {"Transform", "Angle", "float"}},
    };
    for (const Registration& r : registrations) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(r.id.isNull());
        EXPECT_EQ(TypeID::fromName(r.name), r.id);
        EXPECT_EQ(r.made->type(), r.id);
        EXPECT_EQ(r.id.description(), r.description);
        EXPECT_EQ(r.id.version(), 1u);
        EXPECT_TRUE(r.id.parents().empty());

        const Ref<Reflected> created(r.id.create(nullptr));
        ASSERT_TRUE(created);
        EXPECT_EQ(created->type(), r.id);

        const TypeID::MemberList& members = r.id.members();
        ASSERT_EQ(members.size(), r.members.size());
        const Examine examine(*r.made);
        for (size_t i = 0; i < members.size(); ++i) {
            const Reflected::Member& m = *members[i];
            EXPECT_EQ(m.name(), r.members[i].first);
            EXPECT_EQ(m.description(), r.members[i].second);
            EXPECT_EQ(m.initialVersion(), 1u);
            EXPECT_TRUE(m.present());
            EXPECT_TRUE(m.saved());
            EXPECT_TRUE(m.synced());
            EXPECT_EQ(examine.member(m.name()).typeName(), r.memberTypes[i]) << m.name();
        }
    }
}

TEST(GraphicsRegistrationTest, FactoriesMakeTheDefaults) {
    const Ref<Reflected> color(Color::typeID.create(nullptr));
    EXPECT_EQ(dynamic_cast<Color&>(*color), Color(0, 0, 0, 1));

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

std::vector<uint8_t> bytesOf(const SerialBuffer& buffer) {
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

// Writes the value, reads it into a fresh one, checks it and writes that
// again: the two streams must match byte for byte.
template <class T> void roundTrip(const T& value, const std::function<void(const T&)>& check) {
    SerialBuffer first;
    first.write() << static_cast<const Reflected&>(value);
    T back;
    first.read() >> static_cast<Reflected&>(back);
    check(back);
    SerialBuffer second;
    second.write() << static_cast<const Reflected&>(back);
    EXPECT_EQ(bytesOf(second), bytesOf(first));
}

TEST(GraphicsSerialTest, ValuesRoundTrip) {
    Color loud(0.1f, 0.2f, 0.3f, 0.4f);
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
    material.shader = new Shader(new Shader::Program(source));

    SerialBuffer buffer;
    buffer.write() << static_cast<const Reflected*>(&material);
    Reflected* read = nullptr;
    buffer.read() >> read;
    const Ref<Reflected> owner(read);
    const auto* back = dynamic_cast<const Material*>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ambient, ORANGE);
    EXPECT_EQ(back->blend, Mat_Transparent);
    EXPECT_FALSE(back->shader);
}

} // namespace
