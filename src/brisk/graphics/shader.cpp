/*
 * Implements uniform lookup on a compiled program and typed parameter storage on a Shader. A
 * Program copies the renderer's uniform table from a ShaderSource. A Shader built on it holds one
 * Parameter per uniform in the same order, so index i names the same uniform in both. Name lookups
 * go through the program's table to the uniform's index and then to the parameter. Any miss ends
 * at a shared empty object typed Shader_None, which the setters ignore.
 */
#include "brisk/graphics/shader.h"

#include "brisk/core/errors.h"

namespace brisk {

namespace {

// Its fields keep their defaults: type Shader_None, location and index -1, and an empty name.
const Shader::Uniform emptyUniform;

// Shared by every failed parameter lookup; its type stays Shader_None, so
// nothing ever changes it.
Shader::Parameter emptyParameter(Shader_None, -1);

} // namespace

Shader::Program::Program(ShaderSource& compiled) : uniforms_(compiled.uniforms), data_(compiled.data) {}

const Shader::Uniform& Shader::Program::uniform(uint32_t i) const {
    return i < uniforms_.size() ? uniforms_[i] : emptyUniform;
}

// Linear search; if two uniforms share a name, the first in table order wins.
const Shader::Uniform& Shader::Program::uniform(const std::string& name) const {
    for (const Uniform& u : uniforms_) {
        if (u.name == name)
            return u;
    }
    return emptyUniform;
}

// For name "lights" and i = 2 the lookup is for "lights[2]".
const Shader::Uniform& Shader::Program::uniform(const std::string& name, int32_t i) const {
    return uniform(name + "[" + std::to_string(i) + "]");
}

// A null program leaves no parameters and a null programData_, so every lookup then fails.
Shader::Shader(Ref<Program> program) : program_(std::move(program)), programData_(nullptr) {
    if (!program_)
        return;
    // The raw pointer stays valid while program_ keeps the Program alive, since its data_ owns the
    // object.
    programData_ = program_->data().get();
    parameters_.reserve(program_->uniformCount());
    for (uint32_t i = 0; i < program_->uniformCount(); ++i) {
        const Uniform& u = program_->uniform(i);
        parameters_.emplace_back(u.type, u.location);
    }
}

Shader::Parameter& Shader::parameter(uint32_t i) {
    return i < parameters_.size() ? parameters_[i] : emptyParameter;
}

Shader::Parameter& Shader::parameter(const std::string& name) {
    if (!program_)
        return emptyParameter;
    // A missing name yields index -1, which becomes 4294967295 as uint32_t. That is beyond any
    // parameter count, so the lookup falls through to emptyParameter.
    return parameter(static_cast<uint32_t>(program_->uniform(name).index));
}

void Shader::Parameter::expect(int32_t type, const char* message) const {
    if (type_ != type)
        BRISK_FATAL(message);
}

// The Shader_None check comes before expect, so a missing uniform is skipped instead of being
// fatal. Only the array that matches the type is written.
void Shader::Parameter::store(int32_t type, const char* message, float x, float y, float z, float w) {
    if (type_ == Shader_None)
        return;
    expect(type, message);
    floats_ = {x, y, z, w};
}

void Shader::Parameter::store(int32_t type, const char* message, int32_t x, int32_t y, int32_t z, int32_t w) {
    if (type_ == Shader_None)
        return;
    expect(type, message);
    ints_ = {x, y, z, w};
}

// Unused components are padded with zeros, so the stored array always holds four meaningful
// values.
void Shader::Parameter::set(float x) {
    store(Shader_Float, "Shader: parameter is not a float!", x, 0.0f, 0.0f, 0.0f);
}

void Shader::Parameter::set(const Point& p) {
    store(Shader_Vec2, "Shader: parameter is not a Point!", p.x, p.y, 0.0f, 0.0f);
}

void Shader::Parameter::set(const Point3D& p) {
    store(Shader_Vec3, "Shader: parameter is not a Point3D!", p.x, p.y, p.z, 0.0f);
}

void Shader::Parameter::set(const Color& c) {
    store(Shader_Vec4, "Shader: parameter is not a Color!", c.r, c.g, c.b, c.a);
}

void Shader::Parameter::set(int32_t i) {
    store(Shader_Int, "Shader: parameter is not an integer!", i, 0, 0, 0);
}

void Shader::Parameter::set(float x, float y) {
    store(Shader_Vec2, "Shader: parameter is not a 2D vector!", x, y, 0.0f, 0.0f);
}

void Shader::Parameter::set(float x, float y, float z) {
    store(Shader_Vec3, "Shader: parameter is not a 3D vector!", x, y, z, 0.0f);
}

void Shader::Parameter::set(float x, float y, float z, float w) {
    store(Shader_Vec4, "Shader: parameter is not a 4D vector!", x, y, z, w);
}

void Shader::Parameter::set(int32_t x, int32_t y) {
    store(Shader_IVec2, "Shader: parameter is not a 2D integer!", x, y, 0, 0);
}

void Shader::Parameter::set(int32_t x, int32_t y, int32_t z) {
    store(Shader_IVec3, "Shader: parameter is not a 3D integer!", x, y, z, 0);
}

void Shader::Parameter::set(int32_t x, int32_t y, int32_t z, int32_t w) {
    store(Shader_IVec4, "Shader: parameter is not a 4D integer!", x, y, z, w);
}

void Shader::Parameter::set(const Image& image) {
    if (type_ == Shader_None)
        return;
    expect(Shader_Texture, "Shader: parameter is not a texture!");
    image_ = image;
}

void Shader::Parameter::set(const Transform& t) {
    if (type_ == Shader_None)
        return;
    expect(Shader_Transform, "Shader: parameter is not a Transform!");
    transform_ = t;
}

const float* Shader::Parameter::floats() const {
    // Relies on enum order: Shader_Float through Shader_Vec4 are 1 to 4 and the integer types are
    // 5 to 8. A Shader_None parameter is therefore fatal here too.
    if (type_ < Shader_Float || type_ > Shader_Vec4)
        BRISK_FATAL("Parameter is not float!");
    return floats_.data();
}

const int32_t* Shader::Parameter::ints() const {
    if (type_ < Shader_Int || type_ > Shader_IVec4)
        BRISK_FATAL("Parameter is not integer!");
    return ints_.data();
}

const Image& Shader::Parameter::image() const {
    expect(Shader_Texture, "Parameter is not an image!");
    return image_;
}

const Transform& Shader::Parameter::transform() const {
    expect(Shader_Transform, "Parameter is not a transform!");
    return transform_;
}

} // namespace brisk
