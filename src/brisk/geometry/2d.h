#pragma once
// The plane's value types. y grows upward; all coordinates and factors are
// single precision. Each type is also a reflected class, so it can be a
// member of any reflected object, stored, sent and inspected as text.

#include "brisk/core/numbers.h"
#include "brisk/reflect/reflect.h"

#include <cstdint>

namespace brisk {

class Angle;
class Scale;
class Transform;

class Point : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Point() : x(0), y(0) {}
    Point(float x, float y) : x(x), y(y) {}

    Point operator+(const Point& p) const { return Point(x + p.x, y + p.y); }
    Point operator-(const Point& p) const { return Point(x - p.x, y - p.y); }
    Point operator-() const { return Point(-x, -y); }
    Point operator*(float f) const { return Point(x * f, y * f); }
    Point operator/(float f) const { return Point(x / f, y / f); }
    Point& operator+=(const Point& p);
    Point& operator-=(const Point& p);
    Point& operator*=(float f);
    Point& operator/=(float f);
    bool operator==(const Point& p) const { return x == p.x && y == p.y; }

    float magnitude() const;
    float magSq() const { return x * x + y * y; }
    // A zero point stays zero.
    Point normalized() const;
    void normalize();

    Transform operator&(const Angle& a) const;
    Transform operator&(const Scale& s) const;
    Transform operator&(const Transform& t) const;

    float x;
    float y;
};

inline Point operator*(float f, const Point& p) {
    return p * f;
}

// Kept as its direction vector only; sums multiply vectors and never
// renormalise, so long chains may drift from unit length.
class Angle : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Angle() : vec(1, 0) {}
    explicit Angle(float radians) { set_radians(radians); }
    // A zero direction gives angle 0.
    explicit Angle(const Point& direction);

    Angle& operator=(float radians);

    Angle operator+(const Angle& b) const;
    Angle operator-(const Angle& b) const { return *this + (-b); }
    Angle operator-() const;
    Angle& operator+=(const Angle& b) { return *this = *this + b; }
    Angle& operator-=(const Angle& b) { return *this = *this - b; }
    bool operator==(const Angle& b) const { return vec == b.vec; }

    // Rotates p.
    Point operator[](const Point& p) const;

    float get_radians() const;
    void set_radians(float radians);
    float get_degrees() const;
    void set_degrees(float degrees);
    Point get_vector() const { return vec; }

    Transform operator&(const Point& p) const;
    Transform operator&(const Scale& s) const;
    Transform operator&(const Transform& t) const;

    Point vec;
};

class Scale : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Scale() : scale(1) {}
    Scale(float factor) : scale(factor) {}

    Scale& operator=(float factor);

    Scale operator*(const Scale& s) const { return Scale(scale * s.scale); }
    Scale operator/(const Scale& s) const { return Scale(scale / s.scale); }
    Scale operator*(float f) const { return Scale(scale * f); }
    Scale operator/(float f) const { return Scale(scale / f); }
    Scale& operator*=(const Scale& s);
    Scale& operator/=(const Scale& s);
    Scale& operator*=(float f);
    Scale& operator/=(float f);
    bool operator==(const Scale& s) const { return scale == s.scale; }

    // The inverse of a zero scale is zero, not infinity.
    Scale operator~() const;
    // Scales p.
    Point operator[](const Point& p) const { return Point(p.x * scale, p.y * scale); }

    Transform operator&(const Point& p) const;
    Transform operator&(const Angle& a) const;
    Transform operator&(const Transform& t) const;

    float scale;
};

inline Scale operator*(float f, const Scale& s) {
    return s * f;
}

// Maps a local space into its enclosing one: residual matrix, then rotation,
// then scale, then translation. Nothing in the engine makes a residual
// matrix other than the identity; it is carried through the combining
// operators, but is neither reflected nor compared.
class Transform : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Transform() : Transform(Point(), Angle(), Scale()) {}
    Transform(const Point& t) : Transform(t, Angle(), Scale()) {}
    Transform(const Angle& r) : Transform(Point(), r, Scale()) {}
    Transform(const Scale& s) : Transform(Point(), Angle(), s) {}
    Transform(const Point& t, const Angle& r) : Transform(t, r, Scale()) {}
    Transform(const Point& t, const Scale& s) : Transform(t, Angle(), s) {}
    Transform(const Angle& r, const Scale& s) : Transform(Point(), r, s) {}
    Transform(const Point& t, const Angle& r, const Scale& s) : Transform(t, r, s, 1, 0, 0, 1) {}
    Transform(const Point& t, const Angle& r, const Scale& s, float m00, float m01, float m10, float m11)
        : t(t), r(r), s(s), m00(m00), m01(m01), m10(m10), m11(m11) {}

    bool operator==(const Transform& o) const { return t == o.t && r == o.r && s == o.s; }

    Point pointOut(const Point& p) const { return vectorOut(p) + t; }
    Point vectorOut(const Point& v) const;
    Point pointIn(const Point& p) const { return (~*this).pointOut(p); }
    Point vectorIn(const Point& v) const { return (~*this).vectorOut(v); }
    Point operator[](const Point& p) const { return pointOut(p); }
    // Maps through child, then through this.
    Transform operator[](const Transform& child) const;
    Transform operator~() const;

    // These change one part and keep the others: & Point adds to the
    // translation rather than mapping the point.
    Transform operator&(const Point& p) const { return Transform(t + p, r, s, m00, m01, m10, m11); }
    Transform operator&(const Angle& a) const { return Transform(t, r + a, s, m00, m01, m10, m11); }
    Transform operator&(const Scale& f) const { return Transform(t, r, s * f, m00, m01, m10, m11); }
    Transform& operator&=(const Point& p);
    Transform& operator&=(const Angle& a);
    Transform& operator&=(const Scale& f);

    bool hasIdentityMatrix() const { return m00 == 1 && m01 == 0 && m10 == 0 && m11 == 1; }

    Point t;
    Angle r;
    Scale s;
    float m00, m01, m10, m11;
};

// Corner a is the lower-left (minimum) one, b the upper-right, wherever a
// rectangle stands for a region of the screen.
class Rectangle : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Rectangle() = default;
    Rectangle(const Point& a, const Point& b) : a(a), b(b) {}

    Point a;
    Point b;
};

class Line : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Line() = default;
    Line(const Point& a, const Point& b) : a(a), b(b) {}

    Point a;
    Point b;
};

inline Transform Point::operator&(const Angle& a) const {
    return Transform(*this, a);
}
inline Transform Point::operator&(const Scale& s) const {
    return Transform(*this, s);
}
inline Transform Point::operator&(const Transform& t) const {
    return t & *this;
}
inline Transform Angle::operator&(const Point& p) const {
    return Transform(p, *this);
}
inline Transform Angle::operator&(const Scale& s) const {
    return Transform(*this, s);
}
inline Transform Angle::operator&(const Transform& t) const {
    return t & *this;
}
inline Transform Scale::operator&(const Point& p) const {
    return Transform(p, *this);
}
inline Transform Scale::operator&(const Angle& a) const {
    return Transform(a, *this);
}
inline Transform Scale::operator&(const Transform& t) const {
    return t & *this;
}

float Dot(const Point& a, const Point& b);
float Cross(const Point& a, const Point& b);
float Distance(const Point& a, const Point& b);
// a == b gives angle 0.
Angle Direction(const Point& a, const Point& b);
Angle Degrees(float degrees);
float RadToDeg(float radians);
float DegToRad(float degrees);
// The cubic Bezier curve with control points p0 to p3, at parameter t.
Point bezier(const Point& p0, const Point& p1, const Point& p2, const Point& p3, float t);
// The quadratic Bezier curve with control points p0 to p2, at parameter t.
Point quadraticBezier(const Point& p0, const Point& p1, const Point& p2, float t);

} // namespace brisk
