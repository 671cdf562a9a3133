#pragma once
// Custom shader programs and the parameter values drawn with them. The
// graphics module compiles a ShaderSource through the renderer and wraps it
// in a Shader::Program; a Shader holds one typed parameter per uniform of
// its program, which game code sets by name or index before drawing. Main
// thread only.

#include "brisk/core/refcount.h"
#include "brisk/geometry/2d.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/image.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brisk {

// Parameter and uniform types; the GLSL type each maps to is in the comment.
enum ShaderType : int32_t {
    Shader_None = 0,
    Shader_Float = 1,     // float
    Shader_Vec2 = 2,      // vec2, also set from a Point
    Shader_Vec3 = 3,      // vec3, also set from a Point3D
    Shader_Vec4 = 4,      // vec4, also set from a Color
    Shader_Int = 5,       // int
    Shader_IVec2 = 6,     // ivec2
    Shader_IVec3 = 7,     // ivec3
    Shader_IVec4 = 8,     // ivec4
    Shader_Transform = 9, // mat3; never uploaded
    Shader_Texture = 10,  // sampler2D
};

struct Point3D {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct ShaderSource;

class Shader : public RefCounted {
public:
    // One uniform of a compiled program, as the renderer reports it.
    struct Uniform {
        int32_t type = Shader_None;
        int32_t location = -1;
        // The descriptor's position in its program's table.
        int32_t index = -1;
        std::string name;
    };

    class Program : public RefCounted {
    public:
        explicit Program(ShaderSource& compiled);

        uint32_t uniformCount() const { return static_cast<uint32_t>(uniforms_.size()); }
        // Every failed lookup answers with one static empty descriptor.
        const Uniform& uniform(uint32_t i) const;
        const Uniform& uniform(const std::string& name) const;
        // Element i of an array uniform: name + "[i]".
        const Uniform& uniform(const std::string& name, int32_t i) const;
        Ref<CacheData> data() const { return data_; }

    private:
        std::vector<Uniform> uniforms_;
        Ref<CacheData> data_;
    };

    class Parameter {
    public:
        // Zeros, the identity transform or no image, by type.
        Parameter(int32_t type, int32_t location) : type_(type), location_(location) {}
        Parameter(const Parameter&) = default;
        // Not assignable: failed lookups all hand out one shared empty
        // parameter, which must stay empty.
        Parameter& operator=(const Parameter&) = delete;

        // Each setter does nothing on a parameter of type Shader_None, so
        // setting a uniform the program lacks is harmless, and is fatal on a
        // parameter of any other type than its own.
        void set(float x);
        void set(const Point& p);
        void set(const Point3D& p);
        void set(const Color& c);
        void set(int32_t i);
        void set(float x, float y);
        void set(float x, float y, float z);
        void set(float x, float y, float z, float w);
        void set(int32_t x, int32_t y);
        void set(int32_t x, int32_t y, int32_t z);
        void set(int32_t x, int32_t y, int32_t z, int32_t w);
        // Shares the image.
        void set(const Image& image);
        void set(const Transform& t);

        int32_t type() const { return type_; }
        int32_t location() const { return location_; }
        // The typed getters are fatal on a parameter of another type.
        const float* floats() const;
        const int32_t* ints() const;
        const Image& image() const;
        const Transform& transform() const;

    private:
        void expect(int32_t type, const char* message) const;
        void store(int32_t type, const char* message, float x, float y, float z, float w);
        void store(int32_t type, const char* message, int32_t x, int32_t y, int32_t z, int32_t w);

        int32_t type_;
        int32_t location_;
        std::array<float, 4> floats_{};
        std::array<int32_t, 4> ints_{};
        Transform transform_;
        Image image_;
    };

    // One parameter per uniform of the program, in its order.
    explicit Shader(Ref<Program> program);

    uint32_t parameterCount() const { return static_cast<uint32_t>(parameters_.size()); }
    // Every failed lookup answers with one static empty parameter, on which
    // setters do nothing.
    Parameter& parameter(uint32_t i);
    Parameter& parameter(const std::string& name);

    const Ref<Program>& program() const { return program_; }
    // The program's renderer object, kept here for the renderer's fast path.
    CacheData* programData() const { return programData_; }

private:
    Ref<Program> program_;
    CacheData* programData_;
    std::vector<Parameter> parameters_;
};

// The record the renderer compiles: it fills data and uniforms.
struct ShaderSource {
    std::string vertex;
    std::string fragment;
    Ref<CacheData> data;
    std::vector<Shader::Uniform> uniforms;
};

} // namespace brisk
