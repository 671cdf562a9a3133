/*
 * Registers the PrintOut kind; connectInput collects Scalar sources in connection order, and
 * update draws the text() lines each frame while visible is not 0.
 */
#include "vapor/debug_display.h"

#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID DebugDisplay::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::member;

const bool debugDisplayRegistered = [] {
    Class<DebugDisplay> c("vapor::DebugDisplay", "Prints values to the screen.", 1, &Class<DebugDisplay>::cannotCreate);
    c.addMember(member(&DebugDisplay::depth, "depth", ""))
        .addMember(member(&DebugDisplay::size, "size", ""))
        .addMember(member(&DebugDisplay::visible, "visible", ""))
        .addMember(member(&DebugDisplay::r, "r", ""))
        .addMember(member(&DebugDisplay::g, "g", ""))
        .addMember(member(&DebugDisplay::b, "b", ""))
        .addMember(member(&DebugDisplay::a, "a", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<DebugDisplay> printOutKind("PrintOut");

} // namespace

DebugDisplay::DebugDisplay(Environment* environment) : environment(environment) {}

DebugDisplay::~DebugDisplay() = default;

bool DebugDisplay::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    // Without addNew only the name "default" is accepted; with it any name is.
    if (!addNew && name != "default")
        return false;
    // A name already connected is refused, so each line appears once.
    if (inputs.count(name))
        return false;
    if (!jack || !jack->scalar())
        return false;
    inputs.emplace(name, Input{Scalar::typeID, jack});
    order.push_back(name);
    return true;
}

std::string DebugDisplay::text() const {
    std::string lines;
    for (const std::string& name : order) {
        // Every name in order was added to inputs in the same call, so at finds it.
        const Scalar* const source = inputs.at(name).scalar();
        lines += name + " = " + (source ? source->format(source->value(), 1) : "?!?") + "\n";
    }
    return lines;
}

void DebugDisplay::update() {
    // Only exactly 0 hides; a negative visible still draws.
    if (visible == 0)
        return;
    const brisk::Graphics& graphics = *environment->graphics;
    // The text scale is size times the graphics pixel measure, anchored at the upper-left corner.
    const brisk::Transform corner = graphics.get_upperLeft() & brisk::Scale(size * graphics.get_pixel());
    graphics.text()->draw(environment->view(depth), text(), corner, depth, 1, -1);
}

} // namespace vapor
