/*
 * Pins how the 2D geometry values behave. Point has arithmetic and measures, and Angle is stored
 * as a cosine-sine vector whose sums multiply like complex numbers. Scale is a factor, and
 * Transform maps a point by scale, rotation and translation, plus an extra residual matrix. The
 * Transform tests check mappings against worked numbers, round trips through the inverse, and that
 * the composition a[b] matches applying b and then a. The last tests check how each type is
 * registered for reflection, and how Examine walks and edits members, including the read-only
 * cases.
 */
#include "brisk/geometry/2d.h"

#include "brisk/reflect/examine.h"
#include "support/registration.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

using namespace brisk;

namespace {

struct PointCase {
    const char* what;
    Point got;
    Point want;
};

// Compares each coordinate exactly and tags a failure with the case's text.
void expectPoints(const std::vector<PointCase>& cases) {
    for (const PointCase& c : cases) {
        EXPECT_EQ(c.got.x, c.want.x) << c.what;
        EXPECT_EQ(c.got.y, c.want.y) << c.what;
    }
}

void expectNear(const Point& got, const Point& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
}

// Applies a mutating operator to a copy and returns the copy, so compound assignments fit in the
// same case tables as the plain operators. The original value is unchanged for the next case.
template <class T> T compound(T value, auto change) {
    change(value);
    return value;
}

// PI is a particular stored float that differs from the float nearest to pi, while the double
// constants equal the standard ones exactly. A float comparison against std::numbers therefore
// shows the gap.
TEST(Constants, PiIsTheStoredFloatNotTheNearestToPi) {
    EXPECT_EQ(std::bit_cast<uint32_t>(PI), 0x40490FE0u);
    EXPECT_EQ(PI, 3.1415939f);
    EXPECT_NE(PI, std::numbers::pi_v<float>);
    EXPECT_EQ(TWO_PI, 6.2831878662109375f);
    EXPECT_EQ(PI_D, std::numbers::pi);
    EXPECT_EQ(TWO_PI_D, 2 * std::numbers::pi);
}

TEST(PointTest, Arithmetic) {
    const Point a(1.5f, -2);
    const Point b(0.25f, 4);
    // Normalising the zero vector, by either method, leaves it at zero.
    expectPoints({
        {"default", Point(), Point(0, 0)},
        {"a + b", a + b, Point(1.75f, 2)},
        {"a - b", a - b, Point(1.25f, -6)},
        {"-a", -a, Point(-1.5f, 2)},
        {"a * 2", a * 2, Point(3, -4)},
        {"2 * a", 2 * a, Point(3, -4)},
        {"a / 4", a / 4, Point(0.375f, -0.5f)},
        {"a += b", compound(a, [&](Point& p) { p += b; }), Point(1.75f, 2)},
        {"a -= b", compound(a, [&](Point& p) { p -= b; }), Point(1.25f, -6)},
        {"a *= 2", compound(a, [](Point& p) { p *= 2; }), Point(3, -4)},
        {"a /= 4", compound(a, [](Point& p) { p /= 4; }), Point(0.375f, -0.5f)},
        {"(3, 4) normalized", Point(3, 4).normalized(), Point(0.6f, 0.8f)},
        {"(0, -2) normalized", Point(0, -2).normalized(), Point(0, -1)},
        {"zero normalized", Point().normalized(), Point(0, 0)},
        {"zero normalize", compound(Point(), [](Point& p) { p.normalize(); }), Point(0, 0)},
    });
    EXPECT_TRUE(a == Point(1.5f, -2));
    EXPECT_FALSE(a == Point(1.5f, 2));
}

TEST(PointTest, Measures) {
    struct Case {
        Point a, b;
        float dot, cross, distance;
    };
    // In the third case, Dot = 2*(-1) + 3*5 = 13 and Cross = 2*5 - 3*(-1) = 13, and the distance
    // is sqrt(3*3 + 2*2) = sqrt(13). Swapping the arguments negates only the cross product.
    const Case cases[] = {
        {{1, 0}, {0, 1}, 0, 1, std::sqrt(2.0f)},
        {{3, 4}, {0, 0}, 0, 0, 5},
        {{2, 3}, {-1, 5}, 13, 13, std::sqrt(13.0f)},
        {{7, -1}, {7, -1}, 50, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dot(c.a, c.b), c.dot);
        EXPECT_EQ(Cross(c.a, c.b), c.cross);
        EXPECT_EQ(Cross(c.b, c.a), -c.cross);
        EXPECT_FLOAT_EQ(Distance(c.a, c.b), c.distance);
        EXPECT_EQ(Distance(c.a, c.b), Distance(c.b, c.a));
    }
    EXPECT_EQ(Point(3, 4).magnitude(), 5);
    EXPECT_EQ(Point(3, 4).magSq(), 25);
}

TEST(AngleTest, DirectionsAndZero) {
    // A zero vector, whether given directly or as the Direction between two equal points, gives
    // the default angle (1, 0).
    expectPoints({
        {"default", Angle().vec, Point(1, 0)},
        {"zero direction", Angle(Point(0, 0)).vec, Point(1, 0)},
        {"(0, 5)", Angle(Point(0, 5)).vec, Point(0, 1)},
        {"(-3, 4)", Angle(Point(-3, 4)).vec, Point(-0.6f, 0.8f)},
        {"Direction(p, p)", Direction(Point(2, 7), Point(2, 7)).vec, Point(1, 0)},
        {"Direction", Direction(Point(1, 1), Point(4, 5)).vec, Point(0.6f, 0.8f)},
        {"get_vector", Angle(Point(0, -2)).get_vector(), Point(0, -1)},
    });
}

TEST(AngleTest, SumsMultiplyVectorsWithoutRenormalising) {
    Angle a, b;
    a.vec = Point(1, 2);
    b.vec = Point(3, 4);
    // Sums multiply the vectors as complex numbers: (1,2)(3,4) = (3-8, 4+6) = (-5, 10). A
    // difference multiplies by the conjugate: (1,2)(3,-4) = (11, 2). Negation conjugates, and
    // indexing rotates the point: (1*5 - 2*6, 1*6 + 2*5) = (-7, 16).
    expectPoints({
        {"a + b", (a + b).vec, Point(-5, 10)},
        {"b + a", (b + a).vec, Point(-5, 10)},
        {"a - b", (a - b).vec, Point(11, 2)},
        {"-a", (-a).vec, Point(1, -2)},
        {"a += b", compound(a, [&](Angle& x) { x += b; }).vec, Point(-5, 10)},
        {"a -= b", compound(a, [&](Angle& x) { x -= b; }).vec, Point(11, 2)},
        {"a[(5, 6)]", a[Point(5, 6)], Point(-7, 16)},
    });
}

TEST(AngleTest, RadiansAndDegrees) {
    // Degrees(90) applied to (2, 0) turns it a quarter to (0, 2), and sums and differences of
    // degree angles match the angle of the added or subtracted degrees.
    expectNear(Angle(PI_D / 2).vec, Point(0, 1), 1e-6f);
    expectNear(Degrees(90)[Point(2, 0)], Point(0, 2));
    expectNear((Degrees(30) + Degrees(60)).vec, Degrees(90).vec, 1e-6f);
    expectNear((Degrees(30) - Degrees(60)).vec, Degrees(-30).vec, 1e-6f);

    Angle a;
    // Assigning a plain float sets the angle in radians.
    a = 1.0f;
    EXPECT_EQ(a, Angle(1.0f));
    EXPECT_FLOAT_EQ(a.get_radians(), 1.0f);
    a.set_degrees(-60);
    EXPECT_FLOAT_EQ(a.get_degrees(), -60);
    a.set_radians(0.5f);
    EXPECT_EQ(a.vec, Point(cosf(0.5f), sinf(0.5f)));

    // DegToRad(180) lands exactly on PI, which is why the half-turn test below reads from the
    // float PI.
    EXPECT_EQ(DegToRad(180), PI);
    EXPECT_EQ(RadToDeg(PI), 180);
    EXPECT_EQ(DegToRad(90), PI / 2);
    EXPECT_EQ(Degrees(90).get_degrees(), 90);
    EXPECT_FLOAT_EQ(Degrees(45).get_degrees(), 45);
    // toString prints a whole-valued float without a decimal part.
    EXPECT_EQ(toString(Degrees(45).get_degrees()), "45");
}

// 180 degrees lands on the float PI, a little past pi, so the sine is
// slightly negative and the angle reads back just short of -180.
TEST(AngleTest, HalfTurnReadsFromTheFloatPi) {
    const Angle half = Degrees(180);
    EXPECT_EQ(half.vec, Angle(PI).vec);
    EXPECT_NEAR(half.vec.y, -1.28e-6f, 0.01e-6f);
    EXPECT_FLOAT_EQ(half.get_radians(), -3.1415913f);
    EXPECT_FLOAT_EQ(half.get_degrees(), -179.99985f);
}

TEST(ScaleTest, Arithmetic) {
    const Scale s(3);
    struct Case {
        const char* what;
        Scale got;
        float want;
    };
    // ~ gives the reciprocal, except that ~Scale(0) gives 0 rather than infinity. Dividing by
    // Scale(0) still gives infinity, as the last check pins.
    const Case cases[] = {
        {"default", Scale(), 1},
        {"s * 2", s * 2, 6},
        {"2 * s", 2 * s, 6},
        {"s * Scale(0.5)", s * Scale(0.5f), 1.5f},
        {"s / 4", s / 4, 0.75f},
        {"s / Scale(2)", s / Scale(2), 1.5f},
        {"s *= 2", compound(s, [](Scale& x) { x *= 2; }), 6},
        {"s /= 4", compound(s, [](Scale& x) { x /= 4; }), 0.75f},
        {"s *= Scale(0.5)", compound(s, [](Scale& x) { x *= Scale(0.5f); }), 1.5f},
        {"s /= Scale(2)", compound(s, [](Scale& x) { x /= Scale(2); }), 1.5f},
        {"s = 7", compound(s, [](Scale& x) { x = 7; }), 7},
        {"~Scale(4)", ~Scale(4), 0.25f},
        {"~Scale(0)", ~Scale(0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got.scale, c.want) << c.what;
    EXPECT_EQ(s[Point(1, -3)], Point(3, -9));
    EXPECT_EQ(Scale(1) / Scale(0), Scale(INFINITY));
}

TEST(TransformTest, WorkedExampleAndItsInverse) {
    // Worked example: (1,0) scaled by 2 is (2,0), turned 90 degrees is (0,2), and shifted by (1,2)
    // is (1,4). vectorOut skips the shift and gives (0,2), and pointIn and vectorIn undo each
    // step.
    const Transform t(Point(1, 2), Degrees(90), 2);
    expectNear(t.pointOut(Point(1, 0)), Point(1, 4));
    expectNear(t[Point(1, 0)], Point(1, 4));
    expectNear(t.pointIn(Point(1, 4)), Point(1, 0));
    expectNear(t.vectorOut(Point(1, 0)), Point(0, 2));
    expectNear(t.vectorIn(Point(0, 2)), Point(1, 0));
}

TEST(TransformTest, IdentityMapsEveryPointToItself) {
    const Transform identity;
    // The inverse of the default transform equals it, and it maps every sample point, large or
    // tiny, exactly to itself in both directions.
    EXPECT_EQ(~identity, identity);
    EXPECT_TRUE(identity.hasIdentityMatrix());
    for (const Point& p : {Point(0, 0), Point(-3.5f, 1e6f), Point(1e-20f, -7)}) {
        EXPECT_EQ(identity[p], p);
        EXPECT_EQ(identity.pointIn(p), p);
    }
}

const Point samplePoints[] = {{0, 0}, {1, 0}, {-2.5f, 4}, {7, -3}};

const Transform plainTransforms[] = {
    Transform(),
    Transform(Point(1, 2), Degrees(90), 2),
    Transform(Point(-4, 0.5f), Degrees(-33), 0.25f),
    Transform(Point(10, -10), Degrees(170), 3),
};

TEST(TransformTest, InverseUndoesAPlainTransform) {
    for (const Transform& a : plainTransforms) {
        for (const Point& p : samplePoints) {
            expectNear(a.pointIn(a.pointOut(p)), p, 1e-4f);
            expectNear(a.pointOut(a.pointIn(p)), p, 1e-4f);
            // a[~a] composes a with its own inverse, so every sample point must come back to
            // itself within the tolerance.
            expectNear(a[~a][p], p, 1e-4f);
        }
    }
}

TEST(TransformTest, CompositionEqualsNestedMapping) {
    std::vector<Transform> transforms(std::begin(plainTransforms), std::end(plainTransforms));
    // These two add a residual matrix through the four trailing numbers, so composition is also
    // checked beyond pure scale, rotation and translation.
    transforms.push_back(Transform(Point(0, 3), Degrees(12), Scale(1.5f), 2, 1, -0.5f, 1));
    transforms.push_back(Transform(Point(2, -1), Degrees(-75), Scale(0.5f), 0, -1, 3, 0.25f));
    for (const Transform& a : transforms) {
        for (const Transform& b : transforms) {
            // a[b] applies b first and then a.
            const Transform c = a[b];
            for (const Point& p : samplePoints)
                expectNear(c.pointOut(p), a.pointOut(b.pointOut(p)), 1e-4f);
        }
    }
}

TEST(TransformTest, CompositionOfPlainTransformsCombinesParts) {
    const Transform a(Point(1, 2), Degrees(90), 2);
    const Transform b(Point(3, 0), Degrees(45), 0.5f);
    const Transform c = a[b];
    // For plain parts, c's shift is b's shift mapped through a, the rotations add, and the scales
    // multiply: 2 * 0.5 = 1.
    EXPECT_EQ(c.t, a.pointOut(b.t));
    EXPECT_EQ(c.r, a.r + b.r);
    EXPECT_EQ(c.s, Scale(1));
    EXPECT_TRUE(c.hasIdentityMatrix());
}

TEST(TransformTest, InverseOfZeroScaleAndSingularMatrix) {
    // A zero scale inverts to zero rather than infinity, as ~Scale(0) does. The shift becomes (0,
    // 0), and the rotation is inverted as its conjugate.
    const Transform flat(Point(5, -6), Degrees(30), 0);
    const Transform inverse = ~flat;
    EXPECT_EQ(inverse.s, Scale(0));
    EXPECT_EQ(inverse.t, Point(0, 0));
    EXPECT_EQ(inverse.r.vec, Point(flat.r.vec.x, -flat.r.vec.y));

    // The trailing numbers 1, 2, 2, 4 form a matrix with determinant 1*4 - 2*2 = 0, and its
    // inverse falls back to the identity matrix.
    const Transform singular(Point(), Angle(), Scale(), 1, 2, 2, 4);
    EXPECT_TRUE((~singular).hasIdentityMatrix());

    // A diagonal residual of 2 and 4 inverts to 0.5 and 0.25, with zero entries off the diagonal;
    // this also shows that the first and last trailing numbers are m00 and m11.
    const Transform skewed(Point(), Angle(), Scale(), 2, 0, 0, 4);
    const Transform undone = ~skewed;
    EXPECT_EQ(undone.m00, 0.5f);
    EXPECT_EQ(undone.m11, 0.25f);
    EXPECT_EQ(undone.m01, 0);
    EXPECT_EQ(undone.m10, 0);
}

TEST(TransformTest, EqualityIgnoresTheResidualMatrix) {
    const Transform plain(Point(1, 2), Degrees(10), 3);
    const Transform skewed(Point(1, 2), Degrees(10), Scale(3), 0, 1, 1, 0);
    // Equality compares only shift, rotation and scale, so a different residual matrix does not
    // make two transforms unequal.
    EXPECT_EQ(plain, skewed);
    EXPECT_NE(plain, Transform(Point(1, 2), Degrees(10), 4));
    EXPECT_NE(plain, Transform(Point(1, 2), Degrees(11), 3));
    EXPECT_NE(plain, Transform(Point(1, 3), Degrees(10), 3));
}

TEST(TransformTest, CombiningChangesOnePartAndKeepsTheMatrix) {
    const Point p(1, 2);
    const Angle a = Degrees(90);
    const Scale s(3);
    // t carries a residual matrix with m00 = 2, and & changes just one part. A point adds to the
    // shift: (10,20) + (1,2) = (11,22). An angle adds to the rotation, and a scale multiplies: 2*3
    // = 6. In the checked results m00 stays 2.
    const Transform t(Point(10, 20), Degrees(30), Scale(2), 2, 0, 0, 1);

    const Transform moved(Point(11, 22), t.r, 2);
    const Transform turned(t.t, t.r + a, 2);
    const Transform grown(t.t, t.r, 6);
    EXPECT_EQ(t & p, moved);
    EXPECT_EQ(p & t, moved);
    EXPECT_EQ(compound(t, [&](Transform& x) { x &= p; }), moved);
    EXPECT_EQ(t & a, turned);
    EXPECT_EQ(a & t, turned);
    EXPECT_EQ(compound(t, [&](Transform& x) { x &= a; }), turned);
    EXPECT_EQ(t & s, grown);
    EXPECT_EQ(s & t, grown);
    EXPECT_EQ(compound(t, [&](Transform& x) { x &= s; }), grown);
    for (const Transform& combined : {t & p, a & t, t & s, compound(t, [&](Transform& x) { x &= a; })}) {
        EXPECT_EQ(combined.m00, 2);
        EXPECT_FALSE(combined.hasIdentityMatrix());
    }

    // Two lone parts combine into a transform whose third part is at its default (no shift, no
    // rotation or scale 1), with no residual matrix.
    EXPECT_EQ(p & a, Transform(p, a, 1));
    EXPECT_EQ(a & p, Transform(p, a, 1));
    EXPECT_EQ(p & s, Transform(p, Angle(), s));
    EXPECT_EQ(s & p, Transform(p, Angle(), s));
    EXPECT_EQ(a & s, Transform(Point(), a, s));
    EXPECT_EQ(s & a, Transform(Point(), a, s));
    EXPECT_TRUE((p & s).hasIdentityMatrix());
}

TEST(TransformTest, SinglePartsConvertImplicitly) {
    // The lambda takes a const Transform&, so passing a Point, Scale or Angle relies on implicit
    // conversion to a transform with only that part set.
    auto map = [](const Transform& t, const Point& p) { return t[p]; };
    EXPECT_EQ(map(Point(1, 2), Point(3, 4)), Point(4, 6));
    EXPECT_EQ(map(Scale(2), Point(3, 4)), Point(6, 8));
    expectNear(map(Degrees(90), Point(3, 4)), Point(-4, 3));
    const Transform fromPoint = Point(5, 6);
    EXPECT_EQ(fromPoint, Transform(Point(5, 6), Angle(), Scale()));
}

// Copy construction starts at a count of 0 instead of taking the source's count. Assignment copies
// the values but keeps the target's own count of 2.
TEST(ValueTest, CopiesStartUncountedAndAssignmentKeepsTheCount) {
    Transform source(Point(1, 2), Degrees(90), 2);
    source.addRef();
    const Transform copy(source);
    EXPECT_EQ(copy.refCount(), 0);
    EXPECT_EQ(copy, source);

    Transform target;
    target.addRef();
    target.addRef();
    target = source;
    EXPECT_EQ(target.refCount(), 2);
    EXPECT_EQ(target, source);
}

TEST(MathTest, FastInvSqrt) {
    struct Case {
        float x;
        uint32_t bits;
    };
    // The exact result bits are pinned for a few inputs. The loop then checks accuracy across a
    // wide range: FastInvSqrt(x) * sqrt(x) must be within 2e-3 of 1.
    const Case pinned[] = {{1, 0x3F7F911Fu}, {2, 0x3F34F957u}, {4, 0x3EFF911Fu}};
    for (const Case& c : pinned)
        EXPECT_EQ(std::bit_cast<uint32_t>(FastInvSqrt(c.x)), c.bits) << c.x;
    for (float x : {1e-6f, 0.3f, 10.0f, 12345.0f, 1e20f})
        EXPECT_NEAR(FastInvSqrt(x) * std::sqrt(x), 1, 2e-3f) << x;
}

TEST(MathTest, Bezier) {
    const Point p0(0, 0), p1(0, 1), p2(1, 1), p3(1, 0);
    EXPECT_EQ(bezier(p0, p1, p2, p3, 0), p0);
    EXPECT_EQ(bezier(p0, p1, p2, p3, 1), p3);
    // At t = 0.5 the cubic weights are 1/8, 3/8, 3/8, 1/8, so x = 3/8 + 1/8 = 0.5 and y = 3/8 +
    // 3/8 = 0.75.
    EXPECT_EQ(bezier(p0, p1, p2, p3, 0.5f), Point(0.5f, 0.75f));
    // Collinear, evenly spaced control points move at constant speed.
    EXPECT_EQ(bezier(Point(0, 0), Point(1, 2), Point(2, 4), Point(3, 6), 0.25f), Point(0.75f, 1.5f));
}

TEST(RegistrationTest, NamesDescriptionsAndMembers) {
    // Each entry gives the type's id, its registered name and description, its members in order
    // with their texts, and a freshly made instance for expectRegistered to check.
    const testing_support::Registration registrations[] = {
        {.id = Point::typeID,
         .name = "Point",
         .description = "A point in 2D space.",
         .members = {{"x", "The horizontal location of the point."}, {"y", "The vertical location of the point."}},
         .made = new Point},
        {.id = Angle::typeID,
         .name = "Angle",
         .description = "A rotation in 2D space.",
         .members = {{"vec", "The cosine (vec.x) and sine (vec.y) of this angle."}},
         .made = new Angle},
        {.id = Scale::typeID,
         .name = "Scale",
         .description = "A uniform scaling value.",
         .members = {{"scale", "This scale as a multiplicative factor."}},
         .made = new Scale},
        {.id = Transform::typeID,
         .name = "Transform",
         .description = "A non-skewing linear transformation in 2D space.",
         .members = {{"t", "The translation, or shift, component."},
                     {"r", "The rotation component."},
                     {"s", "The scaling factor."}},
         .made = new Transform},
        {.id = Rectangle::typeID,
         .name = "Rectangle",
         .description = "An axis-aligned rectangle in 2D space.",
         .members = {{"a", "The first corner of the rectangle."}, {"b", "The second corner of the rectangle."}},
         .made = new Rectangle},
        {.id = Line::typeID,
         .name = "Line",
         .description = "A line segment in 2D space.",
         .members = {{"a", "The initial vertex of the line."}, {"b", "The terminal vertex of the line."}},
         .made = new Line},
    };
    for (const testing_support::Registration& r : registrations)
        testing_support::expectRegistered(r);
}

TEST(RegistrationTest, InspectorsWalkTheTransform) {
    Transform transform(Point(1, 2), Degrees(90), 3);
    const Examine examine(transform);
    EXPECT_EQ(examine.typeName(), "Transform");
    std::vector<std::string> names;
    // moreMembers is checked after each fetch, so the loop collects names until the walk reports
    // that no more remain.
    for (std::string name = examine.firstMember(); examine.moreMembers(); name = examine.nextMember())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"t", "r", "s"}));

    // Member inspectors refer to the real object: s.address() is the field's own address, and a
    // successful fromString writes straight into transform.s.
    const Examine s = examine.member("s");
    EXPECT_EQ(s.typeName(), "Scale");
    EXPECT_EQ(s.address(), &transform.s);
    EXPECT_EQ(examine.member("t").member("y").toString(), "2");
    EXPECT_TRUE(s.member("scale").fromString("0.5"));
    EXPECT_EQ(transform.s, Scale(0.5f));
    EXPECT_EQ(Examine(transform.r).member("vec").typeName(), "Point");
}

TEST(RegistrationTest, ReadOnlyInspectorsOfGeometry) {
    const Transform fixed(Point(1, 2), Degrees(0), 1);
    // An inspector reached from a const object reports const types and refuses writes: fromString
    // returns false and the field keeps its value of 1.
    const Examine t = Examine(fixed).member("t");
    EXPECT_EQ(t.typeName(), "const Point");
    EXPECT_FALSE(t.member("x").fromString("5"));
    EXPECT_EQ(fixed.t.x, 1.0f);

    const std::vector<Point> points = {Point(1, 2)};
    // In both vectors shown, the element type reads as const Point, yet the non-const vector's
    // elements can still be written through at().
    EXPECT_EQ(Examine(points).typeName(), "const vector<const Point>");
    std::vector<Point> editable = {Point(1, 2), Point(3, 4)};
    const Examine list(editable);
    EXPECT_EQ(list.typeName(), "vector<const Point>");
    EXPECT_TRUE(list.at(1).member("y").fromString("9"));
    EXPECT_EQ(editable[1].y, 9.0f);
}

} // namespace
