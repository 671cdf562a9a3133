/*
 * Registers the "Harmonograph" kind, a curve drawn by a shader from named harmonics. Each
 * harmonic's inputs take values through Jacks. update sets the shared uniforms each frame.
 * uploadHarmonics then packs the harmonics into the program's uniform slots, and drawnWith picks
 * the general shader or a variant built for the number of slots in use. Unless the colour is
 * nearly transparent, buildLine fills the line with vertices that carry only the parameter t. The
 * view is then redrawn at the patch's position, and exportMesh writes an OBJ file while objExport
 * is set.
 */
#include "vapor/harmonograph.h"

#include "brisk/clock/clock.h"
#include "brisk/core/numbers.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <string>
#include <utility>
#include <vector>

namespace vapor {

brisk::TypeID Harmonogram::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::member;

const bool harmonogramRegistered = [] {
    Class<Harmonogram> c("vapor::Harmonogram", "Creates a dazzling graphic from simple interacting harmonics.", 1,
                         &Class<Harmonogram>::cannotCreate);
    c.addMember(member(&Harmonogram::step, "step", ""))
        .addMember(member(&Harmonogram::length, "length", ""))
        .addMember(member(&Harmonogram::rate, "rate", ""))
        .addMember(member(&Harmonogram::spatialDecay, "spatialDecay", ""))
        .addMember(member(&Harmonogram::colorDecay, "colorDecay", ""))
        .addMember(member(&Harmonogram::x, "x", ""))
        .addMember(member(&Harmonogram::y, "y", ""))
        .addMember(member(&Harmonogram::z, "z", ""))
        .addMember(member(&Harmonogram::ori, "ori", ""))
        .addMember(member(&Harmonogram::scale, "scale", ""))
        .addMember(member(&Harmonogram::objExport, "objExport", ""))
        .addMember(member(&Harmonogram::depth, "depth", ""))
        .addMember(member(&Harmonogram::r, "r", ""))
        .addMember(member(&Harmonogram::g, "g", ""))
        .addMember(member(&Harmonogram::b, "b", ""))
        .addMember(member(&Harmonogram::a, "a", ""))
        .addMember(member(&Harmonogram::blendMode, "blendMode", ""))
        .addMember(member(&Harmonogram::drawOrder, "drawOrder", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Harmonogram> harmonographKind("Harmonograph");

// The export names' own generator, which nothing else draws from, so the
// names of every run follow the same sequence: 41, 18467, 6334, ...
uint32_t nextExportNumber() {
    // The state starts at 1 in each process and the result is 15 bits, 0 to 32767.
    static uint32_t state = 1;
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFFu;
}

// Maps a port name to its member of Harmonic; unknown names give nullptr, which connectInput
// rejects. frequency is not listed, since it is bound only by an addNew connection.
Harmonogram::HarmonicInput Harmonogram::Harmonic::*portOf(const std::string& port) {
    using H = Harmonogram::Harmonic;
    static const std::pair<const char*, Harmonogram::HarmonicInput H::*> ports[] = {
        {"x", &H::x}, {"y", &H::y}, {"z", &H::z},         {"r", &H::r},         {"g", &H::g},
        {"b", &H::b}, {"a", &H::a}, {"phase", &H::phase}, {"width", &H::width}, {"decay", &H::decay},
    };
    for (const auto& [name, input] : ports) {
        if (port == name)
            return input;
    }
    return nullptr;
}

// A source whose producer is gone is let go; the input keeps its value.
void refresh(Harmonogram::HarmonicInput& input) {
    // An input with no source keeps its stored value.
    if (!input.source)
        return;
    if (const Scalar* scalar = input.source->scalar())
        input.value = scalar->value();
    else
        input.source = nullptr;
}

bool isFloatVector(const brisk::Shader::Uniform& uniform) {
    return uniform.type == brisk::Shader_Vec4;
}

const char* const kProgram = "vapor/shaders/harmonograph";

// The uniforms the patch sets outside the slots.
const char* const kScalars[] = {"perspective", "spatialDecay", "colorDecay", "centerZ"};

// The program's slots in order, at most `most`, while each has its three
// vectors.
std::vector<Harmonogram::Slot> slotsOf(const brisk::Shader::Program& program, int32_t most) {
    std::vector<Harmonogram::Slot> found;
    // Scanning stops at the first index where any of axis, rgba or harm is not a vec4, so slots
    // are contiguous from index 0. Passing INT32_MAX means taking every slot the program declares.
    for (int32_t i = 0; i < most; ++i) {
        const brisk::Shader::Uniform& axis = program.uniform("axis", i);
        const brisk::Shader::Uniform& rgba = program.uniform("rgba", i);
        const brisk::Shader::Uniform& harm = program.uniform("harm", i);
        if (!isFloatVector(axis) || !isFloatVector(rgba) || !isFloatVector(harm))
            break;
        found.push_back({axis.index, rgba.index, harm.index});
    }
    return found;
}

} // namespace

Harmonogram::Harmonogram(Environment* environment) : environment(environment) {
    length = brisk::TWO_PI;
    // With length 2π, length / step is 999.999, and vertexCount gives 999.999 + 0.5 rounded down,
    // that is 1000 vertices.
    step = static_cast<float>(static_cast<double>(length) / 999.999);

    const brisk::Ref<brisk::Shader::Program> program = environment->shader(kProgram);
    // Without a program there are no slots, so no harmonic gets uploaded and no variants are kept.
    if (program)
        slots = slotsOf(*program, INT32_MAX);
    variants_.resize(slots.size());

    shape = brisk::Shape(brisk::Material(brisk::WHITE));
    shape.add(brisk::Shape::LINE);
    shape.temporary();
    shape.set_tessellation(brisk::Shape::TESS_STRIP);
    shader = new brisk::Shader(program);
    shape.get_material().shader = shader;
    shapes.add(shape);
}

// Any name given with addNew creates a harmonic, or rebinds its frequency source. The name "new"
// invents "D#1", "D#2" and so on, and remembers the newest one. Without addNew, the name must
// split into a harmonic and a port, and "new" as the harmonic means that newest one. A Jack
// without a Scalar is refused in both cases.
bool Harmonogram::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    if (!jack || !jack->scalar())
        return false;

    if (addNew) {
        std::string harmonicName = name;
        if (name == "new") {
            ++newCount;
            newestName = "D#" + std::to_string(newCount);
            harmonicName = newestName;
        }
        harmonics[harmonicName].frequency.source = jack;
        return true;
    }

    std::string parts[2];
    if (splitPortName(name, parts, 2) != 2)
        return false;
    if (parts[0] == "new")
        parts[0] = newestName;
    const auto found = harmonics.find(parts[0]);
    if (parts[0].empty() || found == harmonics.end())
        return false;
    HarmonicInput Harmonic::*port = portOf(parts[1]);
    if (!port)
        return false;
    (found->second.*port).source = jack;
    return true;
}

void Harmonogram::update() {
    const brisk::Point fov = environment->fov().vec;
    // perspective is fov.y / (2 · fov.x).
    shader->parameter("perspective").set(fov.y / (2 * fov.x));
    shader->parameter("spatialDecay").set(spatialDecay);
    shader->parameter("colorDecay").set(colorDecay);
    shader->parameter("centerZ").set(z);

    const uint32_t used = uploadHarmonics();

    brisk::Material& material = shape.get_material();
    material.ambient = brisk::Color(r, g, b, a);
    material.blend = static_cast<uint32_t>(blendMode);
    material.shader = drawnWith(used);
    // Uniforms and the shader choice are still updated for a nearly transparent curve; only the
    // line, the redraw and the export are skipped.
    if (material.ambient.a < 0.005f)
        return;

    buildLine();
    environment->redraw(view_, depth);
    view_.set_position(brisk::Transform(brisk::Point(x, y), brisk::Angle(ori), brisk::Scale(scale)));
    view_.setShapes(shapes);

    // NaN counts as set.
    if (objExport != 0)
        exportMesh();
}

// Walks harmonics in map order. A harmonic whose frequency source is gone is erased, while its
// other inputs only lose their sources in refresh. Once the slots run out, each further harmonic
// overwrites the patch colour with a white or black blink at full alpha. Each slot gets harm as
// (frequency, phase, decay, width), rgba and axis as (x, y, z, 0). Returns the number of slots
// filled.
uint32_t Harmonogram::uploadHarmonics() {
    size_t k = 0;
    for (auto it = harmonics.begin(); it != harmonics.end();) {
        Harmonic& h = it->second;
        if (!h.frequency.source || !h.frequency.source->scalar()) {
            it = harmonics.erase(it);
            continue;
        }
        if (k >= slots.size()) {
            const float blink = environment->clock->interval(0.5f) ? 1.0f : 0.0f;
            r = g = b = blink;
            a = 1;
            ++it;
            continue;
        }

        const Slot& slot = slots[k];
        for (HarmonicInput* input : {&h.width, &h.decay, &h.phase, &h.frequency})
            refresh(*input);
        shader->parameter(static_cast<uint32_t>(slot.harm))
            .set(h.frequency.value, h.phase.value, h.decay.value, h.width.value);
        for (HarmonicInput* input : {&h.a, &h.b, &h.g, &h.r})
            refresh(*input);
        shader->parameter(static_cast<uint32_t>(slot.rgba)).set(h.r.value, h.g.value, h.b.value, h.a.value);
        for (HarmonicInput* input : {&h.z, &h.y, &h.x})
            refresh(*input);
        shader->parameter(static_cast<uint32_t>(slot.axis)).set(h.x.value, h.y.value, h.z.value, 0.0f);

        // An invisible harmonic gives its slot to the next one.
        for (const HarmonicInput* input : {&h.r, &h.g, &h.b, &h.a, &h.x, &h.y, &h.z}) {
            if (input->value != 0) {
                ++k;
                break;
            }
        }
        ++it;
    }

    const auto used = static_cast<uint32_t>(k);
    // Slots past the last used one are zeroed so that stale harmonics do not draw.
    for (; k < slots.size(); ++k) {
        shader->parameter(static_cast<uint32_t>(slots[k].harm)).set(0.0f, 0.0f, 0.0f, 0.0f);
        shader->parameter(static_cast<uint32_t>(slots[k].rgba)).set(0.0f, 0.0f, 0.0f, 0.0f);
        shader->parameter(static_cast<uint32_t>(slots[k].axis)).set(0.0f, 0.0f, 0.0f, 0.0f);
    }
    return used;
}

// One variant is kept per used-slot count, indexed by used. Floats that exist in both programs are
// recorded as index pairs in copied. Each frame the used slots' vectors and those floats are
// copied from the general shader, whose uniforms uploadHarmonics has just set, into the variant.
const brisk::Ref<brisk::Shader>& Harmonogram::drawnWith(uint32_t used) {
    // A program the renderer did not build has no variants to build either.
    if (!specialised || used >= slots.size() || !shader->program()->data())
        return shader;
    Variant& variant = variants_[used];
    if (const brisk::Ref<brisk::Shader::Program> program =
            buildSlotVariant(variant, *environment, kProgram, used, slotsOf)) {
        const brisk::Shader::Program& general = *shader->program();
        for (const char* name : kScalars) {
            const brisk::Shader::Uniform& from = general.uniform(name);
            const brisk::Shader::Uniform& to = program->uniform(name);
            if (from.type == brisk::Shader_Float && to.type == brisk::Shader_Float)
                variant.copied.emplace_back(static_cast<uint32_t>(from.index), static_cast<uint32_t>(to.index));
        }
    }
    // A variant that failed to build leaves the general shader in use.
    if (!variant.shader)
        return shader;

    for (uint32_t i = 0; i < used; ++i) {
        const Slot& from = slots[i];
        const Slot& to = variant.slots[i];
        for (const auto& [source, target] :
             {std::pair{from.axis, to.axis}, std::pair{from.rgba, to.rgba}, std::pair{from.harm, to.harm}}) {
            const float* f = shader->parameter(static_cast<uint32_t>(source)).floats();
            variant.shader->parameter(static_cast<uint32_t>(target)).set(f[0], f[1], f[2], f[3]);
        }
    }
    for (const auto& [source, target] : variant.copied)
        variant.shader->parameter(target).set(shader->parameter(source).floats()[0]);
    return variant.shader;
}

uint32_t Harmonogram::vertexCount() const {
    const float v = length / step + 0.5f;
    if (!std::isfinite(v) || v < 0)
        return 0;
    if (v >= static_cast<float>(kMaxVertices))
        return kMaxVertices;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

void Harmonogram::buildLine() {
    brisk::Shape::Piece& line = shape[0];
    line.drawType = brisk::Shape::LINE;
    const uint32_t n = vertexCount();
    line.vertices.resize(n);
    // Both orders cover the same t values, 0 to (n − 1) · step. Reversed with n = 3 and step 1,
    // the vertices are 2, 1, 0.
    if (drawOrder >= 1) {
        for (uint32_t i = 0; i < n; ++i)
            line.vertices[i] = brisk::Point(static_cast<float>(i) * step, 0);
        return;
    }
    const float end = static_cast<float>(n) * step;
    for (uint32_t i = 0; i < n; ++i)
        line.vertices[i] = brisk::Point(end - static_cast<float>(i + 1) * step, 0);
}

// Evaluates the curve on the CPU from the harmonics' current values. Each point sums sin(frequency
// · t + phase) · decay^t · spatialDecay^t, weighted by each axis; colour and width are ignored. A
// new numbered file is written on every frame that objExport stays set.
void Harmonogram::exportMesh() const {
    const uint32_t n = vertexCount();
    std::ofstream out("harmonograph" + std::to_string(nextExportNumber()) + ".obj");
    out << "# Veloria exported harmonograph\n"
        << "o Harmonograph\n";
    out << std::fixed << std::setprecision(5);

    float t = 0;
    // t grows by repeated addition, so the first vertex is at t = step.
    for (uint32_t j = 1; j <= n; ++j) {
        t = t + step;
        const float s = powf(spatialDecay, t);
        float px = 0;
        float py = 0;
        float pz = 0;
        for (const auto& [name, h] : harmonics) {
            const float u = sinf(h.frequency.value * t + h.phase.value);
            const float d = powf(h.decay.value, t);
            float c = u * d;
            c = c * s;
            px = px + c * h.x.value;
            py = py + c * h.y.value;
            pz = pz + c * h.z.value;
        }
        out << "v " << px << ' ' << py << ' ' << pz << '\n';
    }
    // OBJ indices count from 1, so each "l j j+1" joins a vertex to the next one, n − 1 segments
    // in all.
    for (uint32_t j = 1; j < n; ++j)
        out << "l " << j << ' ' << j + 1 << '\n';
}

} // namespace vapor
