#pragma once
// How an object is seen by a parallax camera: its placement relative to the
// camera, the camera's field of view and the object's depth. The camera
// looks toward negative z, so an object is in front of it when z < 0; a
// field of view of angle 0 is an orthographic camera, which scales nothing
// and sees every z.

#include "brisk/geometry/2d.h"

namespace brisk {

class Perspective : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Perspective() : z(0) {}
    // Orthographic, at depth 0.
    explicit Perspective(const Transform& camera);
    // The field of view must lie strictly between 0 and 90 degrees.
    Perspective(const Transform& camera, float distance, const Angle& fov);
    // At the depth where the projection scales by exactly 1.
    Perspective(const Transform& camera, const Angle& fov);

    void setFov(const Angle& fov);
    void orthographic() { fov = Angle(); }
    bool visible() const;
    // Maps the object's space to the screen.
    Transform transform() const;
    // The placement that keeps the object on the same ray from the camera
    // when it moves to depth toZ.
    Transform extrude(float toZ) const;
    // The perspective of a sub-object placed by t and dz inside this one.
    Perspective nested(const Transform& t, float dz) const;

    // Uniform scaling about the vanishing point by the projection factor at
    // depth z, which must be negative.
    static Transform project(const Point& vanish, const Angle& fov, float z);

    // Reflected as "transform"; the name is taken by the operation above.
    Transform placement;
    Angle fov;
    float z;
};

} // namespace brisk
