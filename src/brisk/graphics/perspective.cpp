/*
 * Implements the perspective model. The constructors that take a fov, and setFov, reject any field
 * of view outside 0 to 90 degrees. An orthographic fov (zero sine) skips depth entirely; otherwise
 * every projection scales by factor(fov, z), which is inversely proportional to z. transform,
 * extrude and project are fatal on a non-negative z, the side behind the camera.
 */
#include "brisk/graphics/perspective.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

namespace brisk {

TypeID Perspective::typeID;

namespace {

using registered::enter;
using registered::member;

// Runs once during static initialisation to register Perspective at version 1. Its placement field
// is reflected under the name transform.
const bool perspectiveRegistered = [] {
    registered::Class<Perspective> c("Perspective", "A model for a visual perspective on an object.", 1);
    c.addMember(
         member(&Perspective::placement, "transform", "The 2D positioning of the object relative to the camera."))
        .addMember(member(&Perspective::fov, "fov", "The field-of-view of the camera viewing this object."))
        .addMember(member(&Perspective::z, "z", "The Z-positioning of the object relative to the camera."));
    enter(c);
    return true;
}();

bool validFov(const Angle& fov) {
    return fov.vec.x > 0 && fov.vec.y > 0;
}

void checkFov(const Angle& fov) {
    if (!validFov(fov))
        BRISK_FATAL("FOV should be between 0 and 90 degrees!");
}

// 1 at z = -2 cos / sin, larger nearer the camera, toward 0 far away.
float factor(const Angle& fov, float z) {
    // Example at 45 degrees, where cos equals sin: z = -2 gives 1 and z = -4 gives 0.5.
    return (fov.vec.x * -2) / (fov.vec.y * z);
}

bool isOrthographic(const Angle& fov) {
    return fov.vec.y == 0;
}

} // namespace

Perspective::Perspective(const Transform& camera) : placement(~camera), z(0) {}

Perspective::Perspective(const Transform& camera, float distance, const Angle& fov)
    : placement(~camera), fov(fov), z(-distance) {
    checkFov(fov);
}

Perspective::Perspective(const Transform& camera, const Angle& fov) : placement(~camera), fov(fov) {
    checkFov(fov);
    // Solves factor(fov, z) = 1 for z; at 45 degrees this gives z = -2.
    z = (fov.vec.x * -2) / fov.vec.y;
}

void Perspective::setFov(const Angle& angle) {
    fov = angle;
    checkFov(fov);
}

bool Perspective::visible() const {
    return isOrthographic(fov) || z < 0;
}

Transform Perspective::transform() const {
    float k = 1;
    if (!isOrthographic(fov)) {
        if (z >= 0)
            BRISK_FATAL("Non-visible Perspective has no Transform.");
        k = factor(fov, z);
    }
    // Translation and scale are both multiplied by k while rotation is kept, so a receding object
    // shrinks toward the camera's origin.
    return Transform(placement.t * k, placement.r, placement.s * k);
}

Transform Perspective::extrude(float toZ) const {
    if (isOrthographic(fov))
        return placement;
    if (z >= 0)
        BRISK_FATAL("Can't extrude from position behind perspective camera!");
    if (toZ >= 0)
        BRISK_FATAL("Can't extrude to position behind perspective camera!");
    // Since factor is proportional to 1 / z, scaling placement by toZ / z keeps the on-screen
    // result. Moving from z = -2 to toZ = -4 doubles the placement and halves the factor.
    const float ratio = toZ / z;
    return Transform(placement.t * ratio, placement.r, placement.s * ratio);
}

Perspective Perspective::nested(const Transform& t, float dz) const {
    Perspective inner;
    inner.placement = placement[t];
    inner.fov = fov;
    // Depths add, so a negative dz puts the sub-object further from the camera. The fov was
    // already checked, so it is not checked again.
    inner.z = z + dz;
    return inner;
}

Transform Perspective::project(const Point& vanish, const Angle& fov, float z) {
    if (z >= 0)
        BRISK_FATAL("Shouldn't be rendering with nonnegative Z.");
    const float k = factor(fov, z);
    // The translation vanish * (1 - k) keeps the vanishing point fixed. With k = 0.5 and vanish
    // (10, 0) it is (5, 0), and 0.5 * 10 + 5 = 10.
    return Transform(vanish * (1 - k), Angle(), Scale(k));
}

} // namespace brisk
