/*
 * Builds GL programs from engine shader sources and remembers the blend state, program and
 * material last set, so they change only when a draw needs something different. The constructor
 * compiles both stages and links them with "vertex" at attribute 0. It then reads the active
 * uniforms in two passes: the first collects the sampler2D names in order, and the second finds
 * color, transform, each sampler's "_pixel" and "_used" sizes, and every other supported uniform
 * for the source's table. A failed build points the source's data at the built-in program that
 * initBuiltins makes. select() sets blend, program, colour and parameters; uploadTransform then
 * writes into whatever material that left selected.
 */
#include "imp-sdl/gl_material.h"

#include "brisk/console/console.h"
#include "brisk/core/errors.h"
#include "imp-sdl/gl_target.h"

#include <iostream>
#include <vector>

namespace brisk {

namespace {

// The colour goes through the vertex stage: Mesa's software renderer
// fetches a uniform the fragment stage reads anew for every eight pixels, a
// component at a time and lane by lane, while a value handed on from the
// corners is taken once per triangle where the driver has EXT_gpu_shader4
// ("flat"), and is the same at every corner anyway.
const char* const kBuiltinVertex = R"(#version 120
#ifdef GL_EXT_gpu_shader4
#extension GL_EXT_gpu_shader4 : enable
flat varying vec4 shade;
#else
varying vec4 shade;
#endif
attribute vec2 vertex;
uniform mat3 transform;
uniform vec4 color;
varying vec2 local;
void main() {
    gl_Position = vec4(transform * vec3(vertex, 1.0), 1.0);
    local = vertex;
    shade = color;
}
)";

// The fragment stage writes the colour handed on from the corners unchanged; it samples no
// texture.
const char* const kBuiltinFragment = R"(#version 120
#ifdef GL_EXT_gpu_shader4
#extension GL_EXT_gpu_shader4 : enable
flat varying vec4 shade;
#else
varying vec4 shade;
#endif
void main() {
    gl_FragColor = shade;
}
)";

// The state GL is known to be in, so that it is set only on change.
struct Selection {
    // select() compares its resolved blend with this value and calls setBlend only when they
    // differ, so after a reset the first select() sets the blend state unless the value it
    // resolves to is also Mat_Regular.
    uint32_t blend = Mat_Regular;
    // 0 is GL's "no program", so a use() of a null material straight after a reset makes no
    // glUseProgram call.
    GLuint program = 0;
    // The material whose transform location uploadTransform writes to; it is null after
    // selectOwn(), and after that material is destroyed.
    GL_Material* material = nullptr;
};

// One record is shared by every GL_Material, so a new context must be matched with forgetState(),
// or changes would be skipped that GL never received.
Selection selected;
// Set by initBuiltins and cleared by releaseBuiltins; while it is null, a failed build is reported
// only on standard output.
Console* messages = nullptr;
// The fallback program: select() uses it when a material has no custom program.
Ref<GL_Material> builtin;

// Any GLSL type not listed here, such as a mat2 or a bool, gives Shader_None, and the constructor
// leaves such a uniform out of the table.
int32_t typeCode(GLenum type) {
    switch (type) {
    case GL_FLOAT:
        return Shader_Float;
    case GL_FLOAT_VEC2:
        return Shader_Vec2;
    case GL_FLOAT_VEC3:
        return Shader_Vec3;
    case GL_FLOAT_VEC4:
        return Shader_Vec4;
    case GL_INT:
        return Shader_Int;
    case GL_INT_VEC2:
        return Shader_IVec2;
    case GL_INT_VEC3:
        return Shader_IVec3;
    case GL_INT_VEC4:
        return Shader_IVec4;
    case GL_FLOAT_MAT3:
        return Shader_Transform;
    case GL_SAMPLER_2D:
        return Shader_Texture;
    default:
        return Shader_None;
    }
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Worked cases: Mat_Subtract writes dst − src·alpha, so dst 0.8 with src 0.5 and alpha 0.5 gives
// 0.55. Mat_Invert writes src − dst, so white over 0.3 gives 0.7. Mat_Multiply writes src·dst.
void setBlend(uint32_t blend) {
    GLenum source = GL_ZERO;
    GLenum destination = GL_ZERO;
    GLenum equation = GL_FUNC_ADD;
    switch (blend) {
    case Mat_Add:
        source = GL_SRC_ALPHA;
        destination = GL_ONE;
        break;
    case Mat_Subtract:
        source = GL_SRC_ALPHA;
        destination = GL_ONE;
        equation = GL_FUNC_REVERSE_SUBTRACT;
        break;
    case Mat_Multiply:
        source = GL_DST_COLOR;
        destination = GL_ZERO;
        break;
    case Mat_Invert:
        source = GL_ONE;
        destination = GL_ONE;
        equation = GL_FUNC_SUBTRACT;
        break;
    case Mat_Opaque:
        source = GL_ONE;
        destination = GL_ZERO;
        break;
    case Mat_Transparent:
        source = GL_SRC_ALPHA;
        destination = GL_ONE_MINUS_SRC_ALPHA;
        break;
    default:
        break;
    }
    glBlendFunc(source, destination);
    glBlendEquation(equation);
}

// Texture parameters take units 0, 1, … in the order of the shader's parameters, and each unit
// also indexes samplerSizes for its size uniforms.
void uploadParameters(const GL_Material& material, Shader& shader) {
    GLint unit = 0;
    for (uint32_t i = 0; i < shader.parameterCount(); ++i) {
        const Shader::Parameter& parameter = shader.parameter(i);
        const GLint location = parameter.location();
        switch (parameter.type()) {
        case Shader_Float:
            glUniform1fv(location, 1, parameter.floats());
            break;
        case Shader_Vec2:
            glUniform2fv(location, 1, parameter.floats());
            break;
        case Shader_Vec3:
            glUniform3fv(location, 1, parameter.floats());
            break;
        case Shader_Vec4:
            glUniform4fv(location, 1, parameter.floats());
            break;
        case Shader_Int:
            glUniform1iv(location, 1, parameter.ints());
            break;
        case Shader_IVec2:
            glUniform2iv(location, 1, parameter.ints());
            break;
        case Shader_IVec3:
            glUniform3iv(location, 1, parameter.ints());
            break;
        case Shader_IVec4:
            glUniform4iv(location, 1, parameter.ints());
            break;
        case Shader_Texture: {
            // Once the unit count reaches the number of samplerSizes entries (8), any further
            // texture parameter is skipped entirely, and no unit is bound for it.
            if (unit >= static_cast<GLint>(material.samplerSizes.size()))
                break;
            const GL_Texture* texture = GL_Texture::of(parameter.image());
            GL_Texture::bindUnit(static_cast<uint32_t>(unit), texture);
            glUniform1i(location, unit);
            // With no texture, the unit still advances, but the size uniforms keep whatever values
            // they had.
            if (texture) {
                const GL_Material::SamplerSize& sizes = material.samplerSizes[static_cast<size_t>(unit)];
                glUniform2f(sizes.pixel, texture->pixelX, texture->pixelY);
                glUniform2f(sizes.used, texture->usedX, texture->usedY);
            }
            ++unit;
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

GLuint GL_Material::compileStage(const std::string& text, GLenum kind) {
    const GLuint shader = glCreateShader(kind);
    const GLchar* source = text.c_str();
    const GLint length = static_cast<GLint>(text.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;

    // A longer log is cut to what fits in the 1024 bytes; written counts the characters kept, not
    // counting the terminating null.
    char log[1024] = {};
    GLsizei written = 0;
    glGetShaderInfoLog(shader, sizeof log, &written, log);
    std::cout << "== Shader failed to compile ==\n"
              << std::string(log, static_cast<size_t>(written)) << "==============================\n"
              << text << "==============================\n"
              << std::flush;
    // The failed shader is deleted here, and the 0 returned makes link() skip linking.
    glDeleteShader(shader);
    return 0;
}

// Attribute locations must be bound before glLinkProgram, because a binding takes effect only at
// the next link.
GLuint GL_Material::link(GLuint vertex, GLuint fragment, std::initializer_list<const char*> attributes) {
    GLuint program = 0;
    if (vertex && fragment) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        GLuint location = 0;
        for (const char* attribute : attributes)
            glBindAttribLocation(program, location++, attribute);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[1024] = {};
            GLsizei written = 0;
            glGetProgramInfoLog(program, sizeof log, &written, log);
            // Printed only: a batch run has nobody at standard input.
            std::cout << "== Material failed to build ==\n"
                      << std::string(log, static_cast<size_t>(written)) << "==============================\n"
                      << std::flush;
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Deleting a shader that is attached only marks it; the linked program keeps working, and the
    // shader object goes when the program does.
    if (vertex)
        glDeleteShader(vertex);
    if (fragment)
        glDeleteShader(fragment);
    return program;
}

GL_Material::GL_Material(ShaderSource& source) {
    report_gl_errors();
    std::cout << "- building shader -" << std::endl;

    const GLuint vertex = compileStage(source.vertex, GL_VERTEX_SHADER);
    const GLuint fragment = compileStage(source.fragment, GL_FRAGMENT_SHADER);
    // link() is still called, so that it deletes whichever stage did compile.
    if ((!vertex || !fragment) && messages)
        messages->output << "Cannot link material program...\n";
    program = link(vertex, fragment, {"vertex"});

    if (program) {
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        std::vector<std::string> samplers;
        // Names longer than 127 characters come back truncated.
        const auto uniformAt = [this](GLint i, GLint& size, GLenum& type) {
            char name[128] = {};
            GLsizei length = 0;
            glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
            return std::string(name, static_cast<size_t>(length));
        };

        // The samplers are gathered first so that a "_pixel" or "_used" uniform can be matched to
        // its sampler wherever it appears in the list; a sampler's position here is also its index
        // into samplerSizes.
        for (GLint i = 0; i < count; ++i) {
            GLint size = 0;
            GLenum type = 0;
            const std::string name = uniformAt(i, size, type);
            if (type != GL_SAMPLER_2D)
                continue;
            // A ninth sampler2D stops the program, because samplerSizes has eight entries.
            if (samplers.size() == samplerSizes.size())
                BRISK_FATAL("Shader uses too many texture samplers...");
            samplers.push_back(name);
        }

        for (GLint i = 0; i < count; ++i) {
            GLint size = 0;
            GLenum type = 0;
            const std::string name = uniformAt(i, size, type);
            std::cout << "...Shader uniform " << i << ": " << name;
            if (size > 1)
                std::cout << " (size " << size << ")";
            std::cout << std::endl;

            // Uniforms the GLSL implementation provides are not engine parameters.
            if (name.compare(0, 3, "gl_") == 0)
                continue;
            if (name == "color") {
                if (type != GL_FLOAT_VEC4)
                    BRISK_FATAL("Shader uniform 'color' was not a vec4");
                colorLocation = glGetUniformLocation(program, name.c_str());
                continue;
            }
            if (name == "transform") {
                if (type != GL_FLOAT_MAT3)
                    BRISK_FATAL("Shader uniform 'transform' was not a mat3");
                transformLocation = glGetUniformLocation(program, name.c_str());
                continue;
            }
            const bool pixel = endsWith(name, "_pixel");
            const bool used = endsWith(name, "_used");
            // For example, a vec2 named "tex_pixel" goes to sampler "tex". Every sampler whose
            // name is a prefix of the uniform's name receives the location.
            if (type == GL_FLOAT_VEC2 && name.size() > 5 && (pixel || used)) {
                bool matched = false;
                for (size_t s = 0; s < samplers.size(); ++s) {
                    if (name.compare(0, samplers[s].size(), samplers[s]) != 0)
                        continue;
                    const GLint location = glGetUniformLocation(program, name.c_str());
                    (pixel ? samplerSizes[s].pixel : samplerSizes[s].used) = location;
                    matched = true;
                }
                // An unmatched "_pixel" or "_used" vec2 falls through and becomes an ordinary vec2
                // parameter.
                if (matched)
                    continue;
            }

            const int32_t code = typeCode(type);
            if (code == Shader_None)
                continue;
            // Each entry's index is its position in the table at the time it was added.
            if (size == 1) {
                source.uniforms.push_back({code, glGetUniformLocation(program, name.c_str()),
                                           static_cast<int32_t>(source.uniforms.size()), name});
                continue;
            }
            // An array is listed once, usually as "name[0]". Each element gets an entry of its own
            // and its own location, so "weights[0]" with size 3 gives weights[0], weights[1] and
            // weights[2].
            const std::string base = name.substr(0, name.find('['));
            for (GLint k = 0; k < size; ++k) {
                const std::string element = base + "[" + std::to_string(k) + "]";
                source.uniforms.push_back({code, glGetUniformLocation(program, element.c_str()),
                                           static_cast<int32_t>(source.uniforms.size()), element});
            }
        }

        source.data = this;
        std::cout << "- shader built -" << std::endl;
    } else {
        source.data = builtin.get();
        std::cout << "- shader failed to build -" << std::endl;
    }
    report_gl_errors("shader setup");
}

// GL may reuse a deleted program's name, so a stale selected.program could make use() skip
// glUseProgram for a new program with the same name.
GL_Material::~GL_Material() {
    if (selected.material == this)
        selected.material = nullptr;
    if (program && selected.program == program)
        selected.program = 0;
    if (program)
        glDeleteProgram(program);
}

void GL_Material::initBuiltins(Console* console) {
    messages = console;
    ShaderSource source;
    source.vertex = kBuiltinVertex;
    source.fragment = kBuiltinFragment;
    builtin = new GL_Material(source);
}

void GL_Material::releaseBuiltins() {
    if (selected.material == builtin.get())
        selected.material = nullptr;
    builtin = nullptr;
    messages = nullptr;
}

GL_Material* GL_Material::defaultProgram() {
    return builtin.get();
}

void GL_Material::forgetState() {
    selected = Selection();
}

// The material is recorded even when the program is unchanged, so that uploadTransform uses this
// material's locations.
void GL_Material::use(GL_Material* material) {
    selected.material = material;
    const GLuint program = material ? material->program : 0;
    if (program != selected.program) {
        glUseProgram(program);
        selected.program = program;
    }
}

// The colour is the ambient times the tint, component by component: ambient (1, 0.5, 0.5, 1) with
// tint alpha 0.5 gives (1, 0.5, 0.5, 0.5).
bool GL_Material::select(const Material& material, float fog, const Color& fogColor, const Color& tint) {
    Color c = material.ambient;
    c.r *= tint.r;
    c.g *= tint.g;
    c.b *= tint.b;
    c.a *= tint.a;

    // Nothing of an invisible material is drawn, so nothing is set for it.
    if (material.blend == Mat_Invisible)
        return false;
    // Mat_Regular is resolved by the final alpha into a concrete blend type before it is compared
    // or set.
    const uint32_t blend = material.blend == Mat_Regular ? material.resolvedBlend(c.a) : material.blend;
    if (blend != selected.blend)
        setBlend(blend);
    if (blend == Mat_Multiply) {
        // Transparency fades the multiplication toward white.
        c.r += (1 - c.a) * (1 - c.r);
        c.g += (1 - c.a) * (1 - c.g);
        c.b += (1 - c.a) * (1 - c.b);
        c.a = 1;
    }
    // This is stored after setBlend, so the next call compares against what GL now has.
    selected.blend = blend;

    // The cast relies on the constructor having stored a GL_Material in the shader's data: either
    // itself or the built-in one.
    CacheData* custom = material.shader ? material.shader->programData() : nullptr;
    if (custom) {
        GL_Material* program = static_cast<GL_Material*>(custom);
        use(program);
        if (program->colorLocation >= 0)
            glUniform4f(program->colorLocation, c.r, c.g, c.b, c.a);
        uploadParameters(*program, *material.shader);
    } else {
        use(builtin.get());
        if (fog != 0) {
            // The fog colour is already scaled by its amount: with fog 0.25, r 0.8 and a
            // premultiplied fog r of 0.25, the result is 0.8·0.75 + 0.25 = 0.85.
            const float f = 1 - fog;
            if (blend == Mat_Opaque || blend == Mat_Transparent) {
                c.r = c.r * f + fogColor.r;
                c.g = c.g * f + fogColor.g;
                c.b = c.b * f + fogColor.b;
            } else if (blend == Mat_Add || blend == Mat_Subtract || blend == Mat_Multiply) {
                // Additive and subtractive blends fade out through alpha instead of being mixed
                // toward the fog colour.
                c.a *= f;
            }
        }
        // The built-in program may not exist, or may have no color uniform.
        if (builtin && builtin->colorLocation >= 0)
            glUniform4f(builtin->colorLocation, c.r, c.g, c.b, c.a);
    }
    report_gl_errors("material selection");
    return true;
}

// The blend state is left as the last select() set it.
void GL_Material::selectDefault() {
    use(builtin.get());
}

// With no material selected, uploadTransform writes nothing, so the caller sets its program's own
// uniforms.
void GL_Material::selectOwn(GLuint program) {
    if (selected.blend != Mat_Transparent)
        setBlend(Mat_Transparent);
    selected.blend = Mat_Transparent;
    selected.material = nullptr;
    if (program != selected.program) {
        glUseProgram(program);
        selected.program = program;
    }
}

// t.r.vec is read as (cosine, sine). With s = 2, no rotation, m the identity and aspect 1.5, b00 =
// 2 and b11 = 3.
void GL_Material::uploadTransform(const Transform& t, float aspect) {
    report_gl_errors();
    const GL_Material* material = selected.material;
    if (material && material->transformLocation >= 0) {
        const float s = t.s.scale;
        const float cosine = t.r.vec.x;
        const float sine = t.r.vec.y;
        // s R m, then y times the aspect.
        const float b00 = s * (cosine * t.m00 - sine * t.m10);
        const float b01 = s * (cosine * t.m01 - sine * t.m11);
        const float b10 = aspect * s * (sine * t.m00 + cosine * t.m10);
        const float b11 = aspect * s * (sine * t.m01 + cosine * t.m11);
        // The matrix is column-major, as transpose = GL_FALSE expects. The third row is all zero,
        // so the shader's z comes out 0, while its w is fixed at 1.
        const GLfloat matrix[9] = {b00, b10, 0, b01, b11, 0, t.t.x, aspect * t.t.y, 0};
        glUniformMatrix3fv(material->transformLocation, 1, GL_FALSE, matrix);
    }
    report_gl_errors("transform setup");
}

} // namespace brisk
