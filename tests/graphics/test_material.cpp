/*
 * Tests Material: its constructors, how copying and assignment treat the shader reference, and how
 * resolvedBlend turns Mat_Regular into opaque or transparent by alpha while other blend types pass
 * through unchanged.
 */
#include "brisk/graphics/material.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brisk;

namespace {

// Every case here expects no shader, so the helper checks that as well.
void expectMaterial(const Material& m, const Color& ambient, const Color& specular, const Color& emissive,
                    uint32_t blend, const char* what) {
    EXPECT_EQ(m.ambient, ambient) << what;
    EXPECT_EQ(m.specular, specular) << what;
    EXPECT_EQ(m.emissive, emissive) << what;
    EXPECT_EQ(m.blend, blend) << what;
    EXPECT_FALSE(m.shader) << what;
}

// Taking and returning a Material lets a Color argument convert implicitly.
Material asMaterial(const Material& m) {
    return m;
}

// Builds a shader on a program with one float uniform, which gives the tests a reference whose
// count can be checked.
Ref<Shader> newShader() {
    ShaderSource source;
    source.uniforms.push_back({Shader_Float, 3, 0, "gain"});
    return new Shader(new Shader::Program(source));
}

TEST(MaterialTest, Constructors) {
    const Color translucent(0.2f, 0.4f, 0.6f, 0.5f);
    expectMaterial(Material(), BLACK, BLACK, BLACK, Mat_Regular, "default");
    expectMaterial(Material(translucent), translucent, BLACK, BLACK, Mat_Regular, "ambient");
    expectMaterial(Material(RED, Mat_Add), RED, BLACK, BLACK, Mat_Add, "ambient and type");
    expectMaterial(Material(RED, GREEN, BLUE), RED, GREEN, BLUE, Mat_Regular, "three colours");
    expectMaterial(Material(RED, GREEN, BLUE, Mat_Invert), RED, GREEN, BLUE, Mat_Invert, "three colours and type");
    expectMaterial(asMaterial(translucent), translucent, BLACK, BLACK, Mat_Regular, "implicit from a colour");

    Color bright = WHITE;
    bright.set_red(2);
    // A red of 2 set on the colour reaches the material unchanged.
    EXPECT_EQ(Material(bright, bright, bright).ambient.r, 2) << "colours are not clamped again";
}

TEST(MaterialTest, TheShaderBelongsToOneMaterial) {
    const Ref<Shader> shader = newShader();
    {
        Material withShader(RED, GREEN, BLUE, Mat_Add);
        withShader.shader = shader;
        // Two references: the local Ref and the material's.
        EXPECT_EQ(shader->refCount(), 2);

        const Material copy(withShader);
        expectMaterial(copy, RED, GREEN, BLUE, Mat_Add, "a copy has no shader");

        Material target(WHITE);
        target.shader = newShader();
        Shader* own = target.shader.get();
        // Assignment copies the colours and the blend but leaves the target's own shader in place.
        target = withShader;
        EXPECT_EQ(target.shader.get(), own) << "assignment keeps the target's shader";
        EXPECT_EQ(target.ambient, RED);
        EXPECT_EQ(target.blend, Mat_Add);

        Material plain;
        plain = withShader;
        // A target with no shader gets none from the source either.
        EXPECT_FALSE(plain.shader);
    }
    EXPECT_EQ(shader->refCount(), 1) << "the material's reference is dropped with it";
}

TEST(MaterialTest, RegularResolvesByEffectiveAlpha) {
    struct Case {
        Material material;
        float alpha;
        uint32_t want;
    };
    // Mat_Regular becomes opaque only above 0.995: 0.995 itself stays transparent, while the next
    // float up is opaque. Other blend types come back unchanged at any alpha.
    const Case cases[] = {
        {WHITE, 1, Mat_Opaque},
        {WHITE, 0.99f, Mat_Transparent},
        {WHITE, 0.995f, Mat_Transparent},
        {WHITE, std::nextafter(0.995f, 1.0f), Mat_Opaque},
        {Material(WHITE, Mat_Add), 1, Mat_Add},
        {Material(WHITE, Mat_Invisible), 0.5f, Mat_Invisible},
        {Material(WHITE, Mat_Opaque), 0, Mat_Opaque},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.material.resolvedBlend(c.alpha), c.want) << c.alpha;
}

} // namespace
