/*
 * Gives the plane's value types their out-of-line arithmetic and enters each one as a reflected
 * class while static objects are built. Registration happens once, through a lambda called on the
 * spot, whose result sets a namespace-scope bool. An Angle is held as a direction vector: sums are
 * complex products, negation is the conjugate, and radians go through atan2f, cosf and sinf. A
 * Transform is built from its Angle and Scale together with a residual 2×2 matrix. Composition and
 * inversion take a shortcut when that matrix is the identity.
 */
#include "brisk/geometry/2d.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <cmath>

namespace brisk {

// Defined ahead of the registration below, which fills them.
TypeID Point::typeID;
TypeID Angle::typeID;
TypeID Scale::typeID;
TypeID Transform::typeID;
TypeID Rectangle::typeID;
TypeID Line::typeID;

namespace {

// Both come from the float PI rather than pi, so 180 degrees is exactly PI
// radians and back.
constexpr double kDegreesToRadians = static_cast<double>(PI) / 180;
constexpr double kRadiansToDegrees = 180 / static_cast<double>(PI);

using registered::enter;
using registered::member;

// The bool exists only to force this lambda to run during this file's static initialisation.
// Point, Angle and Scale are entered before Transform, Rectangle and Line, whose members are of
// those types.
const bool geometryRegistered = [] {
    registered::Class<Point> point("Point", "A point in 2D space.", 1);
    point.addMember(member(&Point::x, "x", "The horizontal location of the point."))
        .addMember(member(&Point::y, "y", "The vertical location of the point."));
    enter(point);

    registered::Class<Angle> angle("Angle", "A rotation in 2D space.", 1);
    // Only vec is reflected, so inspection shows a cosine and sine pair rather than radians.
    angle.addMember(member(&Angle::vec, "vec", "The cosine (vec.x) and sine (vec.y) of this angle."));
    enter(angle);

    registered::Class<Scale> scale("Scale", "A uniform scaling value.", 1);
    scale.addMember(member(&Scale::scale, "scale", "This scale as a multiplicative factor."));
    enter(scale);

    // Only t, r and s are added as members; the four matrix entries are not, so reflection never
    // sees them.
    registered::Class<Transform> transform("Transform", "A non-skewing linear transformation in 2D space.", 1);
    transform.addMember(member(&Transform::t, "t", "The translation, or shift, component."))
        .addMember(member(&Transform::r, "r", "The rotation component."))
        .addMember(member(&Transform::s, "s", "The scaling factor."));
    enter(transform);

    registered::Class<Rectangle> rectangle("Rectangle", "An axis-aligned rectangle in 2D space.", 1);
    rectangle.addMember(member(&Rectangle::a, "a", "The first corner of the rectangle."))
        .addMember(member(&Rectangle::b, "b", "The second corner of the rectangle."));
    enter(rectangle);

    registered::Class<Line> line("Line", "A line segment in 2D space.", 1);
    line.addMember(member(&Line::a, "a", "The initial vertex of the line."))
        .addMember(member(&Line::b, "b", "The terminal vertex of the line."));
    enter(line);

    return true;
}();

} // namespace

Point& Point::operator+=(const Point& p) {
    x += p.x;
    y += p.y;
    return *this;
}

Point& Point::operator-=(const Point& p) {
    x -= p.x;
    y -= p.y;
    return *this;
}

Point& Point::operator*=(float f) {
    x *= f;
    y *= f;
    return *this;
}

// There is no zero check: dividing by 0 follows float rules and gives infinities or NaN.
Point& Point::operator/=(float f) {
    x /= f;
    y /= f;
    return *this;
}

float Point::magnitude() const {
    return sqrtf(magSq());
}

// Works on a copy, so this point is left unchanged.
Point Point::normalized() const {
    Point p = *this;
    p.normalize();
    return p;
}

// A zero length is replaced by 1, so a zero point stays zero instead of becoming NaN. (3, 4) has
// length 5 and becomes (0.6, 0.8).
void Point::normalize() {
    float length = magnitude();
    if (length == 0)
        length = 1;
    x /= length;
    y /= length;
}

// A zero vector is first swapped for (1, 0), because normalizing it would leave it at zero. (0, 2)
// normalizes to (0, 1), which is 90 degrees.
Angle::Angle(const Point& direction) : vec(direction) {
    if (vec.x == 0 && vec.y == 0)
        vec = Point(1, 0);
    vec.normalize();
}

Angle& Angle::operator=(float radians) {
    set_radians(radians);
    return *this;
}

// This is the complex product of the two vectors, which adds the angles. 90° + 90°: (0,1)·(0,1) =
// (0·0 − 1·1, 0·1 + 1·0) = (−1, 0), which is 180°.
Angle Angle::operator+(const Angle& b) const {
    Angle sum;
    sum.vec = Point(vec.x * b.vec.x - vec.y * b.vec.y, vec.x * b.vec.y + vec.y * b.vec.x);
    return sum;
}

// The conjugate is the inverse rotation as long as vec has unit length.
Angle Angle::operator-() const {
    Angle conjugate;
    conjugate.vec = Point(vec.x, -vec.y);
    return conjugate;
}

// A complex multiply. With vec = (0, 1), p = (1, 0) becomes (0, 1); a vec that is not unit length
// also scales p by its length.
Point Angle::operator[](const Point& p) const {
    return Point(p.x * vec.x - p.y * vec.y, p.x * vec.y + p.y * vec.x);
}

// atan2f returns values in (−π, π], so set_degrees(270) reads back as about −90 degrees.
float Angle::get_radians() const {
    return atan2f(vec.y, vec.x);
}

void Angle::set_radians(float radians) {
    vec = Point(cosf(radians), sinf(radians));
}

float Angle::get_degrees() const {
    return RadToDeg(get_radians());
}

void Angle::set_degrees(float degrees) {
    set_radians(DegToRad(degrees));
}

Scale& Scale::operator=(float factor) {
    scale = factor;
    return *this;
}

Scale& Scale::operator*=(const Scale& s) {
    scale *= s.scale;
    return *this;
}

Scale& Scale::operator/=(const Scale& s) {
    scale /= s.scale;
    return *this;
}

Scale& Scale::operator*=(float f) {
    scale *= f;
    return *this;
}

Scale& Scale::operator/=(float f) {
    scale /= f;
    return *this;
}

// 4 inverts to 0.25; 0 stays 0.
Scale Scale::operator~() const {
    return Scale(scale == 0 ? 0 : 1 / scale);
}

// Applies the residual matrix, then the rotation, then the scale, with no translation. With an
// identity matrix, r = 90° and s = 2, the vector (1, 0) becomes (0, 1) and then (0, 2).
Point Transform::vectorOut(const Point& v) const {
    const Point u(m00 * v.x + m01 * v.y, m10 * v.x + m11 * v.y);
    return r[u] * s.scale;
}

// Maps the child's origin to get the translation, adds the rotations and multiplies the scales.
// Parent t(10,0), r 90°, s 2 with child t(1,0): pointOut gives (0,2) + (10,0) = (10,2).
Transform Transform::operator[](const Transform& child) const {
    const Point translation = pointOut(child.t);
    const Angle rotation = r + child.r;
    const Scale factor = s * child.s;
    if (hasIdentityMatrix() && child.hasIdentityMatrix())
        return Transform(translation, rotation, factor);

    // The result applies its matrix before the summed rotation, so ours has to
    // be carried across the child's rotation: M = R(child)^-1 M(this) R(child)
    // M(child), built column by column. C[p] then equals A[B[p]] whatever the
    // matrices hold.
    const Angle back = -child.r;
    const Point e0 = child.r[Point(child.m00, child.m10)];
    const Point e1 = child.r[Point(child.m01, child.m11)];
    const Point f0 = back[Point(m00 * e0.x + m01 * e0.y, m10 * e0.x + m11 * e0.y)];
    const Point f1 = back[Point(m00 * e1.x + m01 * e1.y, m10 * e1.x + m11 * e1.y)];
    // f0 and f1 are the new matrix's columns, so their x parts fill the top row and their y parts
    // the bottom row.
    return Transform(translation, rotation, factor, f0.x, f1.x, f0.y, f1.y);
}

// Inverting t(10,0), r 90°, s 2 gives rotation −90° and factor 0.5. The translation is then
// (−90°)[(−5, 0)] = (0, 5), the point that the original maps to the origin.
Transform Transform::operator~() const {
    const Angle rotation = -r;
    const Scale factor = ~s;
    const Point translation = rotation[-t * factor.scale];

    // When the determinant is zero the matrix cannot be inverted, and the result falls back to the
    // identity matrix. Otherwise this is the usual 2×2 adjugate divided by the determinant.
    const float det = m11 * m00 - m10 * m01;
    if (det == 0)
        return Transform(translation, rotation, factor);
    return Transform(translation, rotation, factor, m11 / det, -m01 / det, -m10 / det, m00 / det);
}

Transform& Transform::operator&=(const Point& p) {
    t += p;
    return *this;
}

Transform& Transform::operator&=(const Angle& a) {
    r += a;
    return *this;
}

Transform& Transform::operator&=(const Scale& f) {
    s *= f;
    return *this;
}

float Dot(const Point& a, const Point& b) {
    return a.x * b.x + a.y * b.y;
}

// The z part of the 3D cross product. With y pointing up it is positive when b lies
// counterclockwise of a: (1,0) × (0,1) = 1.
float Cross(const Point& a, const Point& b) {
    return a.x * b.y - a.y * b.x;
}

float Distance(const Point& a, const Point& b) {
    return (b - a).magnitude();
}

// (0,0) to (0,5) gives 90 degrees.
Angle Direction(const Point& a, const Point& b) {
    return Angle(b - a);
}

Angle Degrees(float degrees) {
    Angle angle;
    angle.set_degrees(degrees);
    return angle;
}

// The multiply is done in double, so the only rounding to float is the final cast.
float RadToDeg(float radians) {
    return static_cast<float>(radians * kRadiansToDegrees);
}

float DegToRad(float degrees) {
    return static_cast<float>(degrees * kDegreesToRadians);
}

// The Bernstein weights add up to 1: t = 0 gives p0, t = 1 gives p3, and t = 0.5 weighs the points
// 1/8, 3/8, 3/8, 1/8. A t outside [0, 1] extrapolates.
Point bezier(const Point& p0, const Point& p1, const Point& p2, const Point& p3, float t) {
    const float u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * t * u * u) + p2 * (3 * t * t * u) + p3 * (t * t * t);
}

// At t = 0.5 the weights are 1/4, 1/2, 1/4.
Point quadraticBezier(const Point& p0, const Point& p1, const Point& p2, float t) {
    const float u = 1 - t;
    return p0 * (u * u) + p1 * (2 * t * u) + p2 * (t * t);
}

} // namespace brisk
