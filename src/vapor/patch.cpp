/*
 * Gives patches their default behaviour. Named inputs and controls are bound to jacks with a type
 * check, and applyControls writes Scalar controls into reflected numeric members each frame.
 * Outputs are looked up by name, and a weak handle is cut when the patch is destroyed. The
 * remaining virtuals refuse or do nothing, and helpers join and split dotted port names.
 */
#include "vapor/patch.h"

#include "brisk/reflect/examine.h"

namespace vapor {

Patch::~Patch() {
    // Clearing the handle's patch lets holders of the Weak see that the patch is gone.
    if (weakHandle_)
        weakHandle_->patch = nullptr;
    weakHandle_ = nullptr;
    controls.clear();
    outputs.clear();
    inputs.clear();
}

bool Patch::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    // The base class only binds inputs it already declared; it never adds new ones.
    if (addNew)
        return false;
    const auto input = inputs.find(name);
    if (input == inputs.end())
        return false;

    Wave* const wave = jack->wave();
    // A jack without a wave disconnects: the entry is erased and reported as success, and
    // inputValue then gives the fallback.
    if (!wave) {
        inputs.erase(input);
        return true;
    }
    // A type mismatch is refused and keeps any earlier connection.
    if (!wave->isA(input->second.type))
        return false;
    input->second.jack = jack;
    return true;
}

brisk::Ref<Jack> Patch::output(const std::string& name) {
    const auto output = outputs.find(name);
    if (output == outputs.end())
        return brisk::Ref<Jack>();
    return output->second->jack();
}

bool Patch::load(const brisk::File&) {
    return false;
}

void Patch::update() {}

float Patch::priority() const {
    return 0;
}

bool Patch::control(const std::string& member, const brisk::Ref<Jack>& jack) {
    auto control = controls.find(member);
    if (control == controls.end()) {
        // A control is created on first use, and only for a member that is numeric and not const.
        const brisk::Examine inspector = brisk::Examine(*this).member(member);
        if (inspector.isConst() || !inspector.isNumber())
            return false;
        control = controls.emplace(member, Input{Scalar::typeID, brisk::Ref<Jack>()}).first;
    }

    Wave* const wave = jack->wave();
    if (!wave) {
        controls.erase(control);
        return true;
    }
    if (!wave->isA(control->second.type))
        return false;
    control->second.jack = jack;
    return true;
}

brisk::Ref<Patch> Patch::findSymbol(const std::string&) {
    return brisk::Ref<Patch>();
}

bool Patch::acceptSymbol(const std::string&, Patch*) {
    return false;
}

// A plain Wave that has handed out its Jack gives none, and the kinds'
// connectInput expects a Jack.
bool Patch::connectInput(const std::string& name, Wave& source, bool addNew) {
    const brisk::Ref<Jack> jack = source.jack();
    return jack && connectInput(name, jack, addNew);
}

brisk::Ref<Patch::Weak> Patch::weak() {
    // The handle is created lazily, once per patch.
    if (!weakHandle_)
        weakHandle_ = new Weak(this);
    return weakHandle_;
}

void Patch::applyControls() {
    for (const auto& [member, control] : controls) {
        const Scalar* const source = control.scalar();
        if (source)
            brisk::Examine(*this).member(member).fromString(brisk::toString(source->value()));
    }
}

float Patch::inputValue(std::string_view name, float fallback) const {
    const auto input = inputs.find(name);
    if (input == inputs.end())
        return fallback;
    const Scalar* const source = input->second.scalar();
    return source ? source->value() : fallback;
}

std::string portName(const std::string& a, const std::string& b) {
    return a + "." + b;
}

std::string portName(const std::string& a, const std::string& b, const std::string& c) {
    return a + "." + b + "." + c;
}

std::string portName(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    return a + "." + b + "." + c + "." + d;
}

// The name is split at dots into at most n parts, and anything after the nth part is dropped. For
// example, "a.b.c" with n 2 gives "a" and "b" and returns 2. An empty name gives one empty part,
// and n 0 returns 0.
uint32_t splitPortName(const std::string& name, std::string parts[], uint32_t n) {
    uint32_t count = 0;
    size_t start = 0;
    while (count < n) {
        const size_t dot = name.find('.', start);
        if (dot == std::string::npos) {
            parts[count++] = name.substr(start);
            break;
        }
        parts[count++] = name.substr(start, dot - start);
        start = dot + 1;
    }
    return count;
}

} // namespace vapor
