#include "vapor/ripples.h"

#include "brisk/clock/clock.h"
#include "brisk/core/errors.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

namespace vapor {

brisk::TypeID Rippler::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::member;

const bool ripplesRegistered = [] {
    Class<Rippler> c("vapor::Ripples", "A visual generator that sums sines of distance formulae.", 1,
                     &Class<Rippler>::cannotCreate);
    c.addMember(member(&Rippler::depth, "depth", ""))
        .addMember(member(&Rippler::r, "r", ""))
        .addMember(member(&Rippler::g, "g", ""))
        .addMember(member(&Rippler::b, "b", ""))
        .addMember(member(&Rippler::a, "a", ""))
        .addMember(member(&Rippler::blendMode, "blendMode", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Rippler> ripplesKind("Ripples");

const char* const kProgram = "vapor/shaders/ripple";

// In the order they are made and read.
const char* const kPorts[] = {"rate", "phase", "decay", "x", "y", "z", "vx", "vy", "vz", "r", "g", "b", "a"};

bool isVector(const brisk::Shader::Uniform& uniform) {
    return uniform.type == brisk::Shader_Vec4;
}

// "new" and "new.port" stand for the latest numbered ripple; "newt" does not.
bool namesNewest(const std::string& name) {
    return name.compare(0, 3, "new") == 0 && (name.size() == 3 || name[3] == '.');
}

// Terms that together stay under this much of a colour step change no pixel
// by more than one step when they are left out.
constexpr float kHalfStep = 0.5f / 255.0f;

// The program's slots in order, at most `most`, while each has its four
// vectors.
std::vector<Rippler::Slot> slotsOf(const brisk::Shader::Program& program, int32_t most) {
    std::vector<Rippler::Slot> found;
    for (int32_t i = 0; i < most; ++i) {
        const brisk::Shader::Uniform& cent = program.uniform("cent", i);
        const brisk::Shader::Uniform& axis = program.uniform("axis", i);
        const brisk::Shader::Uniform& rgba = program.uniform("rgba", i);
        const brisk::Shader::Uniform& ripp = program.uniform("ripp", i);
        if (!isVector(cent) || !isVector(axis) || !isVector(rgba) || !isVector(ripp))
            break;
        found.push_back(Rippler::Slot{cent.index, axis.index, rgba.index, ripp.index});
    }
    return found;
}

} // namespace

Rippler::Rippler(Environment* environment) : environment(environment) {
    const brisk::Ref<brisk::Shader::Program> program = environment->shader(kProgram);
    if (program)
        slots = slotsOf(*program, INT32_MAX);
    variants_.resize(slots.size());
    placed_.reserve(slots.size());

    shape = brisk::Shape{brisk::Material(brisk::WHITE)};
    shape.buildRectangle(-9, -9, 9, 9);
    shape.temporary();
    shape.set_tessellation(brisk::Shape::TESS_FAN);
    shader = new brisk::Shader(program);
    shape.get_material().shader = shader;
    shapes.add(shape);
}

bool Rippler::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    if (addNew) {
        if (name != "new")
            return makeRipple(name, jack);
        newestName = "Anon #" + std::to_string(++newCount);
        return makeRipple(newestName, jack);
    }

    std::string target = name;
    if (namesNewest(name)) {
        if (newestName.empty())
            return false;
        target = newestName + name.substr(3);
    }
    if (!jack)
        return false;
    // Letting go of a ripple's own input would leave the ripple without the
    // input it is read through.
    if (!jack->wave() && ripples.count(target))
        return false;
    return Patch::connectInput(target, jack, false);
}

// A name with a point, or one the table already holds, would share an
// input with another ripple's port.
bool Rippler::makeRipple(const std::string& name, const brisk::Ref<Jack>& jack) {
    if (ripples.count(name) || inputs.count(name) || name.find('.') != std::string::npos)
        return false;
    if (!jack || !jack->scalar())
        return false;

    ripples.emplace(name, Ripple());
    inputs.emplace(name, Input{Scalar::typeID, jack});
    for (const char* port : kPorts)
        inputs.emplace(portName(name, port), Input{Scalar::typeID, brisk::Ref<Jack>()});
    return true;
}

void Rippler::removeRipple(const std::string& name) {
    for (const char* port : kPorts)
        inputs.erase(portName(name, port));
    inputs.erase(name);
}

bool Rippler::refresh(const std::string& name, Ripple& ripple) {
    const auto own = inputs.find(name);
    if (own == inputs.end())
        BRISK_FATAL("Lost ripple Input!");
    const Scalar* const source = own->second.scalar();
    if (!source)
        return false;

    // One buffer for every port name, so that a warm update allocates nothing.
    std::string& port = portBuffer_;
    const auto read = [&](const char* which, float fallback) {
        port.assign(name).append(".").append(which);
        return inputValue(port, fallback);
    };
    ripple.rate = read("rate", 1);
    ripple.phase = read("phase", 0);
    ripple.decay = read("decay", 0);
    ripple.x = read("x", 0);
    ripple.y = read("y", 0);
    ripple.z = read("z", 0);
    ripple.vx = read("vx", 0);
    ripple.vy = read("vy", 0);
    ripple.vz = read("vz", 0);
    ripple.primary = source->value();
    ripple.r = read("r", 0);
    ripple.g = read("g", 0);
    ripple.b = read("b", 0);
    ripple.a = read("a", 0);
    return true;
}

void Rippler::upload(const Slot& slot, const Ripple& ripple) {
    shader->parameter(static_cast<uint32_t>(slot.ripp)).set(ripple.rate, ripple.phase, ripple.decay, 0.0f);
    shader->parameter(static_cast<uint32_t>(slot.cent)).set(ripple.x, ripple.y, ripple.z, 0.0f);
    shader->parameter(static_cast<uint32_t>(slot.axis)).set(ripple.vx, ripple.vy, ripple.vz, ripple.primary);
    shader->parameter(static_cast<uint32_t>(slot.rgba)).set(ripple.r, ripple.g, ripple.b, ripple.a);
}

void Rippler::clear(const Slot& slot) {
    for (const int32_t index : {slot.ripp, slot.rgba, slot.axis, slot.cent})
        shader->parameter(static_cast<uint32_t>(index)).set(0.0f, 0.0f, 0.0f, 0.0f);
}

// Too many ripples to draw: the whole square flashes white and black.
void Rippler::blink() {
    const float on = environment->clock->interval(0.5f) ? 1.0f : 0.0f;
    r = on;
    g = on;
    b = on;
    a = 1;
}

// A ripple's term is at most its weight times exp(-(decay r)^2), r being at
// least the distance in the plane from its centre: past the radius where
// that falls under the threshold it cannot be seen.
bool Rippler::reach(const Ripple& ripple, float threshold, Box& box) const {
    const float strongest = std::max({std::fabs(ripple.r), std::fabs(ripple.g), std::fabs(ripple.b)});
    const float weight = strongest * std::fabs(ripple.a) * std::fabs(ripple.primary) * std::max(1.0f, std::fabs(a));
    if (!(weight <= threshold)) {
        const float radius = std::sqrt(std::log(weight / threshold)) / std::fabs(ripple.decay);
        if (!std::isfinite(radius) || !std::isfinite(ripple.x) || !std::isfinite(ripple.y))
            return false;
        box.x0 = std::min(box.x0, ripple.x - radius);
        box.y0 = std::min(box.y0, ripple.y - radius);
        box.x1 = std::max(box.x1, ripple.x + radius);
        box.y1 = std::max(box.y1, ripple.y + radius);
    }
    return true;
}

// The corners go in place of the last ones, so that a warm update
// allocates nothing.
void Rippler::place(const Box& box, bool round) {
    if (box == drawn && round == round_)
        return;
    drawn = box;
    round_ = round;
    shape.alter();
    std::vector<brisk::Point>& corners = shape[0].vertices;
    corners.clear();
    if (!round) {
        corners.emplace_back(box.x0, box.y0);
        corners.emplace_back(box.x1, box.y0);
        corners.emplace_back(box.x1, box.y1);
        corners.emplace_back(box.x0, box.y1);
        return;
    }
    // The box with its corners cut where a side at 45 degrees touches the
    // circle: a sixth less to fill than the box.
    const float x = (box.x0 + box.x1) / 2;
    const float y = (box.y0 + box.y1) / 2;
    const float radius = (box.x1 - box.x0) / 2;
    const float cut = radius * (std::sqrt(2.0f) - 1);
    for (const auto& [dx, dy] :
         {std::pair{radius, -cut}, std::pair{radius, cut}, std::pair{cut, radius}, std::pair{-cut, radius},
          std::pair{-radius, cut}, std::pair{-radius, -cut}, std::pair{-cut, -radius}, std::pair{cut, -radius}})
        corners.emplace_back(x + dx, y + dy);
}

const brisk::Ref<brisk::Shader>& Rippler::drawnWith(uint32_t used) {
    // A program the renderer did not build has no variants to build either.
    if (!specialised || used >= capacity() || !shader->program()->data())
        return shader;
    Variant& variant = variants_[used];
    buildSlotVariant(variant, *environment, kProgram, used, slotsOf);
    if (!variant.shader)
        return shader;

    for (uint32_t i = 0; i < used; ++i) {
        const Slot& from = slots[i];
        const Slot& to = variant.slots[i];
        for (const auto& [source, target] : {std::pair{from.cent, to.cent}, std::pair{from.axis, to.axis},
                                             std::pair{from.rgba, to.rgba}, std::pair{from.ripp, to.ripp}}) {
            const float* f = shader->parameter(static_cast<uint32_t>(source)).floats();
            variant.shader->parameter(static_cast<uint32_t>(target)).set(f[0], f[1], f[2], f[3]);
        }
    }
    return variant.shader;
}

void Rippler::update() {
    // Adding a material colour of black, or taking it away, leaves every
    // pixel outside the rings as it was.
    const bool additive =
        blendMode == static_cast<int32_t>(brisk::Mat_Add) || blendMode == static_cast<int32_t>(brisk::Mat_Subtract);
    bool bound = bounded && additive;
    Box box{kSquare.x1, kSquare.y1, kSquare.x0, kSquare.y0};

    uint32_t k = 0;
    placed_.clear();
    for (auto it = ripples.begin(); it != ripples.end();) {
        Ripple& ripple = it->second;
        if (!refresh(it->first, ripple)) {
            removeRipple(it->first);
            it = ripples.erase(it);
            continue;
        }
        const bool coloured = !(ripple.r == 0 && ripple.g == 0 && ripple.b == 0 && ripple.a == 0);
        if (coloured) {
            if (k < capacity()) {
                upload(slots[k++], ripple);
                placed_.push_back(&ripple);
            } else {
                blink();
            }
        }
        ++it;
    }
    const uint32_t used = k;
    for (; k < capacity(); ++k)
        clear(slots[k]);

    // Only the slots in use add terms, so each may leave out its share of
    // half a step.
    const float threshold = kHalfStep / static_cast<float>(std::max(used, 1u));
    for (const Ripple* ripple : placed_)
        bound = bound && reach(*ripple, threshold, box);

    bound = bound && r == 0 && g == 0 && b == 0;
    // One ripple's reach is a circle: inside the square, its octagon is
    // drawn.
    const bool round = bound && placed_.size() == 1 && box.x0 >= kSquare.x0 && box.y0 >= kSquare.y0 &&
                       box.x1 <= kSquare.x1 && box.y1 <= kSquare.y1;
    if (bound) {
        box = Box{std::max(box.x0, kSquare.x0), std::max(box.y0, kSquare.y0), std::min(box.x1, kSquare.x1),
                  std::min(box.y1, kSquare.y1)};
    }
    const bool seen = !bound || (box.x0 < box.x1 && box.y0 < box.y1);
    place(bound && seen ? box : kSquare, round && seen);

    brisk::Material& material = shape.get_material();
    material.ambient = brisk::Color(r, g, b, a);
    material.blend = static_cast<uint32_t>(blendMode);
    material.shader = drawnWith(used);
    environment->view(depth).setShapes(seen ? shapes : none_);
}

} // namespace vapor
