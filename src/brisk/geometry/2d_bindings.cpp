// The plane's value types as script values. Rectangle and Line stay out of
// scripts. Declarations that make a Transform follow the Transform type,
// since the engine accepts a declaration only once its types exist.

#include "brisk/geometry/2d.h"
#include "brisk/script/bindings.h"

namespace brisk {

namespace {

// Builds a Transform that has only the given part set, through that part's single-argument
// Transform constructor. The opImplConv bindings below call it with the script object passed as
// the first argument.
template <class T> Transform toTransform(const T* part) {
    return Transform(*part);
}

// Everything goes through one ScriptRegistrar, and the function returns whatever that registrar
// reports. Each type is registered before any declaration that names it, so Point comes first, and
// Angle's Direction can take Points.
int32_t bindGeometry(Scripts*, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);

    // x and y are bound as properties, so scripts read and write the fields directly.
    as.valueType<Point>("Point");
    as.property("Point", "float x", &Point::x);
    as.property("Point", "float y", &Point::y);
    // Together with the next two lines, this gives scripts the same three constructors as C++:
    // zero, copy, and from x and y.
    as.constructor("Point", "void f()", asFUNCTION((constructScriptValue<Point>)));
    as.constructor("Point", "void f(const Point &in)", asFUNCTION((constructScriptValue<Point, const Point&>)));
    as.constructor("Point", "void f(float x, float y)", asFUNCTION((constructScriptValue<Point, float, float>)));
    // Binds the implicit C++ copy assignment.
    as.method("Point", "Point& opAssign(const Point &in)", asMETHODPR(Point, operator=, (const Point&), Point&));
    // Compares both coordinates exactly, with no tolerance.
    as.method("Point", "bool opEquals(const Point &in)", asMETHODPR(Point, operator==, (const Point&) const, bool));
    as.method("Point", "Point opNeg()", asMETHODPR(Point, operator-, () const, Point));
    as.method("Point", "Point opAdd(const Point &in)", asMETHODPR(Point, operator+, (const Point&) const, Point));
    as.method("Point", "Point opSub(const Point &in)", asMETHODPR(Point, operator-, (const Point&) const, Point));
    as.method("Point", "Point& opAddAssign(const Point &in)", asMETHODPR(Point, operator+=, (const Point&), Point&));
    as.method("Point", "Point& opSubAssign(const Point &in)", asMETHODPR(Point, operator-=, (const Point&), Point&));
    as.method("Point", "Point opMul(float)", asMETHODPR(Point, operator*, (float) const, Point));
    // opMul_r makes `2 * p` work in scripts. It calls the same member with the script value as the
    // object, which gives the same result because scaling commutes.
    as.method("Point", "Point opMul_r(float)", asMETHODPR(Point, operator*, (float) const, Point));
    as.method("Point", "Point opDiv(float)", asMETHODPR(Point, operator/, (float) const, Point));
    as.method("Point", "Point& opMulAssign(float)", asMETHODPR(Point, operator*=, (float), Point&));
    as.method("Point", "Point& opDivAssign(float)", asMETHODPR(Point, operator/=, (float), Point&));
    as.method("Point", "float magnitude()", asMETHOD(Point, magnitude));
    as.method("Point", "float magSq()", asMETHOD(Point, magSq));
    as.method("Point", "Point normalized()", asMETHOD(Point, normalized));
    as.method("Point", "void normalize()", asMETHOD(Point, normalize));
    as.function("float Dot(const Point &in, const Point &in)", asFUNCTION(Dot));
    as.function("float Cross(const Point &in, const Point &in)", asFUNCTION(Cross));
    as.function("float Distance(const Point &in, const Point &in)", asFUNCTION(Distance));

    // Angle exposes no fields. Its vector can only be read, through get_vector, and is changed
    // through radians, degrees or assignment.
    as.valueType<Angle>("Angle");
    as.constructor("Angle", "void f()", asFUNCTION((constructScriptValue<Angle>)));
    as.constructor("Angle", "void f(const Angle &in)", asFUNCTION((constructScriptValue<Angle, const Angle&>)));
    // The float is taken as radians.
    as.constructor("Angle", "void f(float)", asFUNCTION((constructScriptValue<Angle, float>)));
    // A zero direction gives angle 0.
    as.constructor("Angle", "void f(const Point &in)", asFUNCTION((constructScriptValue<Angle, const Point&>)));
    as.method("Angle", "Angle& opAssign(const Angle &in)", asMETHODPR(Angle, operator=, (const Angle&), Angle&));
    // Lets `a = 1.5` set the angle in radians.
    as.method("Angle", "Angle& opAssign(float)", asMETHODPR(Angle, operator=, (float), Angle&));
    as.method("Angle", "bool opEquals(const Angle &in)", asMETHODPR(Angle, operator==, (const Angle&) const, bool));
    // Unary minus is the conjugate, which reverses the rotation.
    as.method("Angle", "Angle opNeg()", asMETHODPR(Angle, operator-, () const, Angle));
    as.method("Angle", "Angle opAdd(const Angle &in)", asMETHODPR(Angle, operator+, (const Angle&) const, Angle));
    as.method("Angle", "Angle opSub(const Angle &in)", asMETHODPR(Angle, operator-, (const Angle&) const, Angle));
    as.method("Angle", "Angle& opAddAssign(const Angle &in)", asMETHODPR(Angle, operator+=, (const Angle&), Angle&));
    as.method("Angle", "Angle& opSubAssign(const Angle &in)", asMETHODPR(Angle, operator-=, (const Angle&), Angle&));
    // `a[p]` rotates p by a.
    as.method("Angle", "Point opIndex(const Point &in)", asMETHODPR(Angle, operator[], (const Point&) const, Point));
    // The `property` suffix turns each get_/set_ pair into a script field: a.radians, a.degrees
    // and a read-only a.vector.
    as.method("Angle", "void set_radians(float) property", asMETHOD(Angle, set_radians));
    as.method("Angle", "float get_radians() property", asMETHOD(Angle, get_radians));
    as.method("Angle", "void set_degrees(float) property", asMETHOD(Angle, set_degrees));
    as.method("Angle", "float get_degrees() property", asMETHOD(Angle, get_degrees));
    as.method("Angle", "Point get_vector() property", asMETHOD(Angle, get_vector));
    // Degrees takes degrees; the Angle constructor takes radians.
    as.function("Angle Degrees(float)", asFUNCTION(Degrees));
    as.function("Angle Direction(const Point &in, const Point &in)", asFUNCTION(Direction));

    as.valueType<Scale>("Scale");
    as.property("Scale", "float scale", &Scale::scale);
    as.constructor("Scale", "void f()", asFUNCTION((constructScriptValue<Scale>)));
    as.constructor("Scale", "void f(const Scale &in)", asFUNCTION((constructScriptValue<Scale, const Scale&>)));
    as.constructor("Scale", "void f(float)", asFUNCTION((constructScriptValue<Scale, float>)));
    as.method("Scale", "Scale& opAssign(const Scale &in)", asMETHODPR(Scale, operator=, (const Scale&), Scale&));
    as.method("Scale", "Scale& opAssign(float)", asMETHODPR(Scale, operator=, (float), Scale&));
    as.method("Scale", "bool opEquals(const Scale &in)", asMETHODPR(Scale, operator==, (const Scale&) const, bool));
    // `~s` is the inverse scale, with zero mapping to zero.
    as.method("Scale", "Scale opCom()", asMETHODPR(Scale, operator~, () const, Scale));
    // `s[p]` scales p about the origin.
    as.method("Scale", "Point opIndex(const Point &in)", asMETHODPR(Scale, operator[], (const Point&) const, Point));
    as.method("Scale", "Scale opMul(const Scale &in)", asMETHODPR(Scale, operator*, (const Scale&) const, Scale));
    as.method("Scale", "Scale opDiv(const Scale &in)", asMETHODPR(Scale, operator/, (const Scale&) const, Scale));
    as.method("Scale", "Scale& opMulAssign(const Scale &in)", asMETHODPR(Scale, operator*=, (const Scale&), Scale&));
    as.method("Scale", "Scale& opDivAssign(const Scale &in)", asMETHODPR(Scale, operator/=, (const Scale&), Scale&));
    as.method("Scale", "Scale opMul(float)", asMETHODPR(Scale, operator*, (float) const, Scale));
    // Lets a script write `2 * s`, with the same result as `s * 2`.
    as.method("Scale", "Scale opMul_r(float)", asMETHODPR(Scale, operator*, (float) const, Scale));
    as.method("Scale", "Scale opDiv(float)", asMETHODPR(Scale, operator/, (float) const, Scale));
    as.method("Scale", "Scale& opMulAssign(float)", asMETHODPR(Scale, operator*=, (float), Scale&));
    as.method("Scale", "Scale& opDivAssign(float)", asMETHODPR(Scale, operator/=, (float), Scale&));

    // The residual matrix is not exposed, so every Transform a script builds has the identity
    // matrix.
    as.valueType<Transform>("Transform");
    as.property("Transform", "Point t", &Transform::t);
    as.property("Transform", "Angle r", &Transform::r);
    as.property("Transform", "Scale s", &Transform::s);
    // The long names alias the same fields as t, r and s, so writing tr.translation also changes
    // tr.t.
    as.property("Transform", "Point translation", &Transform::t);
    as.property("Transform", "Angle rotation", &Transform::r);
    as.property("Transform", "Scale scale", &Transform::s);
    as.constructor("Transform", "void f()", asFUNCTION((constructScriptValue<Transform>)));
    as.constructor("Transform", "void f(const Transform &in)",
                   asFUNCTION((constructScriptValue<Transform, const Transform&>)));
    as.constructor("Transform", "void f(const Point &in)", asFUNCTION((constructScriptValue<Transform, const Point&>)));
    as.constructor("Transform", "void f(const Angle &in)", asFUNCTION((constructScriptValue<Transform, const Angle&>)));
    as.constructor("Transform", "void f(const Scale &in)", asFUNCTION((constructScriptValue<Transform, const Scale&>)));
    as.constructor("Transform", "void f(const Point &in, const Angle &in)",
                   asFUNCTION((constructScriptValue<Transform, const Point&, const Angle&>)));
    as.constructor("Transform", "void f(const Point &in, const Scale &in)",
                   asFUNCTION((constructScriptValue<Transform, const Point&, const Scale&>)));
    as.constructor("Transform", "void f(const Angle &in, const Scale &in)",
                   asFUNCTION((constructScriptValue<Transform, const Angle&, const Scale&>)));
    as.constructor("Transform", "void f(const Point &in, const Angle &in, const Scale &in)",
                   asFUNCTION((constructScriptValue<Transform, const Point&, const Angle&, const Scale&>)));
    as.method("Transform", "Transform& opAssign(const Transform &in)",
              asMETHODPR(Transform, operator=, (const Transform&), Transform&));
    as.method("Transform", "bool opEquals(const Transform &in)",
              asMETHODPR(Transform, operator==, (const Transform&) const, bool));
    // `tr[p]` maps p into the enclosing space, the same as pointOut.
    as.method("Transform", "Point opIndex(const Point &in)",
              asMETHODPR(Transform, operator[], (const Point&) const, Point));
    as.method("Transform", "Point pointOut(const Point &in)", asMETHOD(Transform, pointOut));
    as.method("Transform", "Point pointIn(const Point &in)", asMETHOD(Transform, pointIn));
    as.method("Transform", "Point vectorOut(const Point &in)", asMETHOD(Transform, vectorOut));
    as.method("Transform", "Point vectorIn(const Point &in)", asMETHOD(Transform, vectorIn));
    // `parent[child]` maps through child and then through parent.
    as.method("Transform", "Transform opIndex(const Transform &in)",
              asMETHODPR(Transform, operator[], (const Transform&) const, Transform));
    // `~tr` is the inverse transform.
    as.method("Transform", "Transform opCom()", asMETHODPR(Transform, operator~, () const, Transform));
    as.method("Transform", "Transform opAnd(const Point &in)",
              asMETHODPR(Transform, operator&, (const Point&) const, Transform));
    // opAnd and opAnd_r share one member, so `p & tr` and `tr & p` give the same copy of tr with p
    // added to its translation. C++'s Point & Transform gives that result too.
    as.method("Transform", "Transform opAnd_r(const Point &in)",
              asMETHODPR(Transform, operator&, (const Point&) const, Transform));
    as.method("Transform", "Transform& opAndAssign(const Point &in)",
              asMETHODPR(Transform, operator&=, (const Point&), Transform&));
    as.method("Transform", "Transform opAnd(const Angle &in)",
              asMETHODPR(Transform, operator&, (const Angle&) const, Transform));
    // Angle sums commute, so both operand orders add the angle to the rotation.
    as.method("Transform", "Transform opAnd_r(const Angle &in)",
              asMETHODPR(Transform, operator&, (const Angle&) const, Transform));
    as.method("Transform", "Transform& opAndAssign(const Angle &in)",
              asMETHODPR(Transform, operator&=, (const Angle&), Transform&));
    as.method("Transform", "Transform opAnd(const Scale &in)",
              asMETHODPR(Transform, operator&, (const Scale&) const, Transform));
    // Both orders multiply the scale.
    as.method("Transform", "Transform opAnd_r(const Scale &in)",
              asMETHODPR(Transform, operator&, (const Scale&) const, Transform));
    as.method("Transform", "Transform& opAndAssign(const Scale &in)",
              asMETHODPR(Transform, operator&=, (const Scale&), Transform&));

    // These pairings build a fresh Transform: `p & a` has translation p, rotation a, unit scale
    // and the identity matrix.
    as.method("Point", "Transform opAnd(const Angle &in)",
              asMETHODPR(Point, operator&, (const Angle&) const, Transform));
    as.method("Point", "Transform opAnd(const Scale &in)",
              asMETHODPR(Point, operator&, (const Scale&) const, Transform));
    as.method("Angle", "Transform opAnd(const Point &in)",
              asMETHODPR(Angle, operator&, (const Point&) const, Transform));
    as.method("Angle", "Transform opAnd(const Scale &in)",
              asMETHODPR(Angle, operator&, (const Scale&) const, Transform));
    as.method("Scale", "Transform opAnd(const Point &in)",
              asMETHODPR(Scale, operator&, (const Point&) const, Transform));
    as.method("Scale", "Transform opAnd(const Angle &in)",
              asMETHODPR(Scale, operator&, (const Angle&) const, Transform));
    // Implicit conversions let scripts pass a Point, Angle or Scale wherever a Transform is
    // expected. A Scale given to a Transform parameter becomes a Transform with only that scale
    // set.
    as.method("Point", "Transform opImplConv() const", asFUNCTION(toTransform<Point>), asCALL_CDECL_OBJFIRST);
    as.method("Angle", "Transform opImplConv() const", asFUNCTION(toTransform<Angle>), asCALL_CDECL_OBJFIRST);
    as.method("Scale", "Transform opImplConv() const", asFUNCTION(toTransform<Scale>), asCALL_CDECL_OBJFIRST);

    // Registered by address, so scripts read the C++ constants themselves.
    as.global("const float PI", &PI);
    as.global("const float TWO_PI", &TWO_PI);
    as.global("const double PI_D", &PI_D);
    as.global("const double TWO_PI_D", &TWO_PI_D);
    as.function("float RadToDeg(float)", asFUNCTION(RadToDeg));
    as.function("float DegToRad(float)", asFUNCTION(DegToRad));
    // Exposed as it stands from the numbers header.
    as.function("float FastInvSqrt(float)", asFUNCTION(FastInvSqrt));
    // Reports the registrar's outcome for all the declarations above in a single value.
    return as.result();
}

// bindGeometry sits in an anonymous namespace, so this object is the only thing in the program
// that can reach it.
ScriptBindings geometryBindings("Geometry", bindGeometry);

} // namespace

} // namespace brisk
