// The program a patch draws with, built again for the slots it uses: a
// software renderer runs every slot of the general program for each vertex
// or pixel, cleared or not.
#pragma once

#include "brisk/graphics/shader.h"
#include "vapor/environment.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vapor {

// The program built for n slots, with a shader of the patch's own; made
// when n slots are first drawn, none when it cannot be.
template <class Slot> struct SlotVariant {
    brisk::Ref<brisk::Shader> shader;
    std::vector<Slot> slots;
    bool tried = false;
};

// Builds `variant` the first time it is asked for: `name` built with
// "USED n", whose first n slots `slotsOf` finds. Answers the program when
// it was built just now, none otherwise.
template <class Slot, class SlotsOf>
brisk::Ref<brisk::Shader::Program> buildSlotVariant(SlotVariant<Slot>& variant, Environment& environment,
                                                    const char* name, uint32_t used, SlotsOf slotsOf) {
    if (variant.tried)
        return {};
    variant.tried = true;
    brisk::Ref<brisk::Shader::Program> program = environment.shader(name, "USED " + std::to_string(used));
    if (!program || !program->data())
        return {};
    std::vector<Slot> found = slotsOf(*program, static_cast<int32_t>(used));
    if (found.size() != used)
        return {};
    variant.shader = new brisk::Shader(program);
    variant.slots = std::move(found);
    return program;
}

} // namespace vapor
