/*
 * Registers Background for reflection and as a page kind, and builds its single black square when
 * constructed. Each update recolours that square from r, g, b and a, then hands the shape set to
 * the environment's view at the patch's depth.
 */
#include "vapor/background.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID Background::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::member;

const bool backgroundRegistered = [] {
    Class<Background> c("vapor::Background", "Covers the screen in a solid color or image.", 1,
                        &Class<Background>::cannotCreate);
    c.addMember(member(&Background::depth, "depth", ""))
        .addMember(member(&Background::r, "r", ""))
        .addMember(member(&Background::g, "g", ""))
        .addMember(member(&Background::b, "b", ""))
        .addMember(member(&Background::a, "a", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Background> backgroundKind("Background");

} // namespace

Background::Background(Environment* environment) : environment(environment) {
    brisk::Shape square{brisk::Material(brisk::BLACK)};
    // The square spans -10 to 10 on both axes. Update writes shapes[0], so it must stay the first
    // shape added.
    square.buildRectangle(-10, -10, 10, 10);
    shapes.add(square);
}

// The blend type stays regular: opaque unless the colour is translucent.
void Background::update() {
    // Only the colour is rewritten each frame. The geometry built in the constructor is reused
    // unchanged.
    shapes[0].get_color() = brisk::Color(r, g, b, a);
    environment->view(depth).setShapes(shapes);
}

} // namespace vapor
