#pragma once
// Shader programs and what each drawn shape selects: GL_Material is a linked
// GLSL program built from an engine shader source, with the locations the
// renderer uploads to; select() sets the blend state for the material's
// blend type, binds its program and uploads its colour, fog and parameters.
// Blend state and program change only when they differ from the last ones.
// Main thread only.

#include "brisk/geometry/2d.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/shader.h"
#include "imp-sdl/gl.h"

#include <array>
#include <initializer_list>
#include <string>

namespace brisk {

class Console;

class GL_Material : public CacheData {
public:
    // Compiles and links the source; fills its uniform table, and its
    // renderer data with this material, or with the default program when the
    // build failed.
    explicit GL_Material(ShaderSource& source);
    ~GL_Material() override;
    GL_Material(const GL_Material&) = delete;
    GL_Material& operator=(const GL_Material&) = delete;

    // A shader of the kind, or 0 after printing its log.
    static GLuint compileStage(const std::string& text, GLenum kind);
    // The stages linked, the attributes at locations 0, 1, ... in order; 0
    // after printing the log, or without linking when a stage is 0. The
    // stages are deleted either way.
    static GLuint link(GLuint vertex, GLuint fragment, std::initializer_list<const char*> attributes);

    // At the renderer's first start: where link messages go, and the
    // built-in program.
    static void initBuiltins(Console* console);
    static void releaseBuiltins();
    static GL_Material* defaultProgram();
    // A new context has no blend state or program of ours yet.
    static void forgetState();

    // Sets everything one shape is drawn with; the fog colour comes
    // multiplied by its amount. False for an invisible material, which
    // draws nothing.
    static bool select(const Material& material, float fog, const Color& fogColor, const Color& tint);
    // The built-in program, for shapes drawn without colour (clip masks).
    static void selectDefault();
    // A program of the renderer's own, blending by alpha; no material is
    // selected until the next select().
    static void selectOwn(GLuint program);
    // The drawing transform into the selected program: x as drawn, y times
    // the target's width / height.
    static void uploadTransform(const Transform& t, float aspect);

    // 0 when building failed.
    GLuint program = 0;
    GLint colorLocation = -1;
    GLint transformLocation = -1;
    // Per sampler2D uniform, in the program's order: where its "_used" and
    // "_pixel" sizes go.
    struct SamplerSize {
        GLint used = -1;
        GLint pixel = -1;
    };
    std::array<SamplerSize, 8> samplerSizes;

private:
    static void use(GL_Material* material);
};

} // namespace brisk
