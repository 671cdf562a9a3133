/*
 * Tests Shader::Program, which keeps the uniform list and data object of a ShaderSource and finds
 * uniforms by index, by name, or by array name and element. It also tests Shader, which makes one
 * Parameter for each of its program's uniforms. Each Parameter carries its uniform's type and
 * location, float or int slots, a Transform or an Image, and setters that check the type. Unknown
 * indices and names lead to one shared empty uniform or parameter. Mismatched setters, and getters
 * of the wrong type, stop the program.
 */
#include "brisk/graphics/shader.h"

#include "support/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace brisk;
using testing_support::expectFatal;

namespace {

// An empty CacheData subtype; the tests only check that the program keeps this same data object.
struct CompiledProgram : CacheData {};

// What the renderer would report for a program with one uniform of each
// type and a float array w[3].
ShaderSource compiledSource() {
    ShaderSource source;
    source.vertex = "vertex text";
    source.fragment = "fragment text";
    source.data = new CompiledProgram;
    // One uniform of each type in order, then the elements of w. Uniform i gets index i and
    // location 100 + i, so w[0] to w[2] sit at 110 to 112.
    const std::pair<int32_t, const char*> uniforms[] = {
        {Shader_Float, "gain"},      {Shader_Vec2, "offset"},     {Shader_Vec3, "axis"},  {Shader_Vec4, "tint"},
        {Shader_Int, "count"},       {Shader_IVec2, "cell"},      {Shader_IVec3, "box"},  {Shader_IVec4, "rect"},
        {Shader_Transform, "frame"}, {Shader_Texture, "picture"}, {Shader_Float, "w[0]"}, {Shader_Float, "w[1]"},
        {Shader_Float, "w[2]"},
    };
    int32_t index = 0;
    for (const auto& [type, name] : uniforms) {
        source.uniforms.push_back({type, 100 + index, index, name});
        ++index;
    }
    return source;
}

Ref<Shader::Program> newProgram() {
    ShaderSource source = compiledSource();
    return new Shader::Program(source);
}

// The empty uniform has no type, a location and an index of -1, and an empty name.
void expectEmpty(const Shader::Uniform& u) {
    EXPECT_EQ(u.type, Shader_None);
    EXPECT_EQ(u.location, -1);
    EXPECT_EQ(u.index, -1);
    EXPECT_EQ(u.name, "");
}

TEST(ShaderProgramTest, LookupsByIndexNameAndArrayElement) {
    ShaderSource source = compiledSource();
    const Shader::Program program(source);
    // The program keeps the source's own data object.
    EXPECT_EQ(program.data(), source.data);
    ASSERT_EQ(program.uniformCount(), 13u);
    for (uint32_t i = 0; i < program.uniformCount(); ++i) {
        const Shader::Uniform& u = program.uniform(i);
        EXPECT_EQ(u.index, static_cast<int32_t>(i));
        // Looking a uniform up by its own name returns the same object as looking it up by index.
        EXPECT_EQ(&program.uniform(u.name), &u);
    }
    EXPECT_EQ(program.uniform("tint").type, Shader_Vec4);

    for (int32_t i = 0; i < 3; ++i) {
        // uniform(name, i) finds the element named "w[i]".
        const Shader::Uniform& element = program.uniform("w", i);
        EXPECT_EQ(element.type, Shader_Float);
        EXPECT_EQ(element.location, 110 + i);
    }
    // A position past the last element, the bare array name, a prefix, a trailing space and index
    // 13 all miss, and every miss returns the same empty uniform.
    expectEmpty(program.uniform("w", 3));
    expectEmpty(program.uniform("w"));
    expectEmpty(program.uniform("gai"));
    expectEmpty(program.uniform("gain "));
    expectEmpty(program.uniform(13));
    EXPECT_EQ(&program.uniform(13), &program.uniform("nothing"));
}

TEST(ShaderTest, OneFreshParameterPerUniform) {
    const Ref<Shader::Program> program = newProgram();
    Shader shader(program);
    EXPECT_EQ(shader.program(), program);
    // programData gives the raw pointer to the program's data.
    EXPECT_EQ(shader.programData(), program->data().get());
    ASSERT_EQ(shader.parameterCount(), program->uniformCount());
    for (uint32_t i = 0; i < shader.parameterCount(); ++i) {
        EXPECT_EQ(shader.parameter(i).type(), program->uniform(i).type);
        EXPECT_EQ(shader.parameter(i).location(), program->uniform(i).location);
        EXPECT_EQ(&shader.parameter(program->uniform(i).name), &shader.parameter(i));
    }
    for (const char* name : {"gain", "offset", "axis", "tint"}) {
        // Each float-typed parameter shows four zeros, whatever its width.
        const float* values = shader.parameter(name).floats();
        EXPECT_EQ(std::vector<float>(values, values + 4), std::vector<float>(4, 0)) << name;
    }
    for (const char* name : {"count", "cell", "box", "rect"}) {
        const int32_t* values = shader.parameter(name).ints();
        EXPECT_EQ(std::vector<int32_t>(values, values + 4), std::vector<int32_t>(4, 0)) << name;
    }
    // A Transform parameter starts as the identity, and a texture parameter starts with an image
    // that has no data.
    EXPECT_EQ(shader.parameter("frame").transform(), Transform());
    EXPECT_TRUE(shader.parameter("frame").transform().hasIdentityMatrix());
    EXPECT_FALSE(shader.parameter("picture").image().data);
}

TEST(ShaderTest, UnknownNamesGiveTheInertEmptyParameter) {
    Shader shader(newProgram());
    // An unknown name, an out-of-range index, and any name on a shader with no program all return
    // the same parameter.
    Shader::Parameter& color = shader.parameter("color");
    EXPECT_EQ(&color, &shader.parameter(99));
    EXPECT_EQ(&color, &Shader(nullptr).parameter("gain"));
    EXPECT_EQ(color.type(), Shader_None);
    EXPECT_EQ(color.location(), -1);

    // Setters of every kind leave this parameter untyped and do not stop the program, unlike the
    // getters tested further down.
    color.set(1.0f);
    color.set(Point(1, 2));
    color.set(int32_t{3});
    color.set(4, 5, 6, 7);
    color.set(Image(1, 1));
    color.set(Transform(Point(1, 1)));
    EXPECT_EQ(color.type(), Shader_None);
    EXPECT_EQ(Shader(nullptr).parameterCount(), 0u);
}

TEST(ShaderTest, SettersStoreTheirValues) {
    Shader shader(newProgram());
    using Floats = std::vector<float>;
    struct FloatCase {
        const char* name;
        std::function<void(Shader::Parameter&)> set;
        Floats want;
    };
    // Each setter fills the leading components and leaves the rest zero. All cases share one
    // shader, so a later case for the same name overwrites the earlier one. An element such as
    // w[1] is addressed by its full name.
    const FloatCase floatCases[] = {
        {"gain", [](auto& p) { p.set(0.5f); }, {0.5f, 0, 0, 0}},
        {"offset", [](auto& p) { p.set(Point(1, -2)); }, {1, -2, 0, 0}},
        {"offset", [](auto& p) { p.set(3.0f, 4.0f); }, {3, 4, 0, 0}},
        {"axis",
         [](auto& p) {
             p.set(Point3D{1, 2, 3});
         },
         {1, 2, 3, 0}},
        {"axis", [](auto& p) { p.set(4.0f, 5.0f, 6.0f); }, {4, 5, 6, 0}},
        {"tint", [](auto& p) { p.set(Color(0.25f, 0.5f, 0.75f, 1)); }, {0.25f, 0.5f, 0.75f, 1}},
        {"tint", [](auto& p) { p.set(1.0f, 2.0f, 3.0f, 4.0f); }, {1, 2, 3, 4}},
        {"w[1]", [](auto& p) { p.set(-7.0f); }, {-7, 0, 0, 0}},
    };
    for (const FloatCase& c : floatCases) {
        Shader::Parameter& p = shader.parameter(c.name);
        c.set(p);
        EXPECT_EQ(Floats(p.floats(), p.floats() + 4), c.want) << c.name;
    }

    using Ints = std::vector<int32_t>;
    struct IntCase {
        const char* name;
        std::function<void(Shader::Parameter&)> set;
        Ints want;
    };
    const IntCase intCases[] = {
        {"count", [](auto& p) { p.set(int32_t{-9}); }, {-9, 0, 0, 0}},
        {"cell", [](auto& p) { p.set(1, 2); }, {1, 2, 0, 0}},
        {"box", [](auto& p) { p.set(1, 2, 3); }, {1, 2, 3, 0}},
        {"rect", [](auto& p) { p.set(1, 2, 3, 4); }, {1, 2, 3, 4}},
    };
    for (const IntCase& c : intCases) {
        Shader::Parameter& p = shader.parameter(c.name);
        c.set(p);
        EXPECT_EQ(Ints(p.ints(), p.ints() + 4), c.want) << c.name;
    }

    // A Transform with matrix entries is stored whole, matrix included.
    const Transform skewed(Point(1, 2), Degrees(30), Scale(2), 2, 0, 0, 1);
    shader.parameter("frame").set(skewed);
    const Transform& stored = shader.parameter("frame").transform();
    EXPECT_EQ(stored, skewed);
    EXPECT_EQ(stored.m00, 2);
}

// The texture parameter holds its own reference to the image data for as long as the shader lives.
TEST(ShaderTest, TextureParameterSharesItsImage) {
    Image image(2, 2, nullptr, false);
    {
        Shader shader(newProgram());
        shader.parameter("picture").set(image);
        EXPECT_EQ(shader.parameter("picture").image().data, image.data);
        EXPECT_EQ(image.data->refCount(), 2);
    }
    EXPECT_EQ(image.data->refCount(), 1);
}

TEST(ShaderDeathTest, WrongTypesAreFatal) {
    struct Case {
        const char* name;
        std::function<void(Shader::Parameter&)> use;
        const char* message;
    };
    // Each setter accepts only its own uniform type and arity, so two ints on a float vec2, three
    // floats on a vec4, or an Image on a Transform all stop the program. The getters check types
    // too, and unlike the setters they also stop on the empty parameter, as the "color" case
    // shows.
    const Case cases[] = {
        {"offset", [](auto& p) { p.set(1.0f); }, "Shader: parameter is not a float!"},
        {"gain", [](auto& p) { p.set(Point(1, 2)); }, "Shader: parameter is not a Point!"},
        {"offset",
         [](auto& p) {
             p.set(Point3D{1, 2, 3});
         },
         "Shader: parameter is not a Point3D!"},
        {"axis", [](auto& p) { p.set(RED); }, "Shader: parameter is not a Color!"},
        {"gain", [](auto& p) { p.set(int32_t{1}); }, "Shader: parameter is not an integer!"},
        {"cell", [](auto& p) { p.set(1.0f, 2.0f); }, "Shader: parameter is not a 2D vector!"},
        {"tint", [](auto& p) { p.set(1.0f, 2.0f, 3.0f); }, "Shader: parameter is not a 3D vector!"},
        {"rect", [](auto& p) { p.set(1.0f, 2.0f, 3.0f, 4.0f); }, "Shader: parameter is not a 4D vector!"},
        {"offset", [](auto& p) { p.set(1, 2); }, "Shader: parameter is not a 2D integer!"},
        {"box", [](auto& p) { p.set(1, 2, 3, 4); }, "Shader: parameter is not a 4D integer!"},
        {"rect", [](auto& p) { p.set(1, 2, 3); }, "Shader: parameter is not a 3D integer!"},
        {"frame", [](auto& p) { p.set(Image(1, 1)); }, "Shader: parameter is not a texture!"},
        {"picture", [](auto& p) { p.set(Transform()); }, "Shader: parameter is not a Transform!"},
        {"count", [](auto& p) { p.floats(); }, "Parameter is not float!"},
        {"color", [](auto& p) { p.floats(); }, "Parameter is not float!"},
        {"gain", [](auto& p) { p.ints(); }, "Parameter is not integer!"},
        {"tint", [](auto& p) { p.image(); }, "Parameter is not an image!"},
        {"picture", [](auto& p) { p.transform(); }, "Parameter is not a transform!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        expectFatal(
            [&] {
                // A fresh shader is made inside the lambda, so each fatal case starts from a new
                // program.
                Shader shader(newProgram());
                c.use(shader.parameter(c.name));
            },
            c.message, "src/brisk/graphics/shader.cpp");
    }
}

} // namespace
