/*
 * Registers Variables. Each new name appends a Val to vals and registers it as an output. update
 * resamples every Val, so readers between updates see one stored number.
 */
#include "vapor/variables.h"

#include "brisk/reflect/register.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID Variables::typeID;

namespace {

using brisk::registered::Class;

const bool variablesRegistered = [] {
    Class<Variables> c("vapor::Variables", "A group of variables which are re-evaluated each frame.", 1,
                       &Class<Variables>::cannotCreate);
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Variables> variablesKind("Variables");

} // namespace

void Variables::Val::sample() {
    const Scalar* const s = source();
    // With no source, number keeps its previous value.
    if (s)
        number = s->value();
}

bool Variables::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    const auto found = outputs.find(name);
    if (found != outputs.end()) {
        if (addNew)
            return false;
        Val* const val = static_cast<Val*>(found->second);
        // Swapping the jack on an existing name keeps the old number when the new jack yields no
        // Scalar.
        val->jack = jack;
        val->sample();
        return true;
    }

    if (!addNew || !jack || !jack->scalar())
        return false;
    // Appending to a list moves no element, so the output pointers already handed out stay valid.
    Val& val = vals.emplace_back();
    val.jack = jack;
    val.sample();
    outputs.emplace(name, &val);
    return true;
}

void Variables::update() {
    for (Val& val : vals)
        val.sample();
}

} // namespace vapor
