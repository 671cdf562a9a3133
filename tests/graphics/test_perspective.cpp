/*
 * Tests Perspective, which holds a placement Transform, a field of view and a depth z, and turns
 * them into the Transform an object is drawn with. A zero field of view is orthographic: every
 * depth is visible and is drawn with the placement alone. Otherwise only negative z is visible,
 * and transform, extrude, nested and project scale positions by depth. The last test checks the
 * fatal errors for a field of view out of range and for depths at or behind the camera.
 */
#include "brisk/graphics/perspective.h"

#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace brisk;
using testing_support::expectFatal;

namespace {

// The float PI is a little above pi, so 45 degrees is a little more than a
// true eighth turn and the projection factors miss their round values by
// about 7e-7 of themselves.
constexpr float kRelative = 2e-6f;

void expectNear(float got, float want) {
    EXPECT_NEAR(got, want, kRelative * std::max(1.0f, std::fabs(want)));
}

void expectNear(const Point& got, const Point& want) {
    expectNear(got.x, want.x);
    expectNear(got.y, want.y);
}

// The camera has a translation, a rotation and a scale, so each part of the projected Transform is
// exercised.
const Transform camera(Point(3, -1), Degrees(30), Scale(0.5f));

TEST(PerspectiveTest, ProjectionAtFortyFiveDegrees) {
    struct Case {
        float z;
        float k;
    };
    // At 45 degrees the factor is k = 2 / -z: z = -2 gives 1, z = -1 gives 2, z = -4 gives 0.5, z
    // = -0.5 gives 4.
    const Case cases[] = {{-2, 1}, {-1, 2}, {-4, 0.5f}, {-0.5f, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        // The constructor takes a distance and stores its negative as z.
        const Perspective p(camera, -c.z, Degrees(45));
        EXPECT_EQ(p.z, c.z);
        EXPECT_TRUE(p.visible());
        const Transform seen = p.transform();
        // The projected Transform is the inverse camera with its scale and translation multiplied
        // by k and its rotation unchanged.
        expectNear(seen.s.scale, (~camera).s.scale * c.k);
        expectNear(seen.t, (~camera).t * c.k);
        EXPECT_EQ(seen.r, (~camera).r);
        EXPECT_TRUE(seen.hasIdentityMatrix());
    }

    // Without a distance, the constructor picks the depth where the factor is 1, which is -2 at 45
    // degrees.
    const Perspective unit(camera, Degrees(45));
    expectNear(unit.z, -2);
    expectNear(unit.transform().s.scale, (~camera).s.scale);
    expectNear(unit.transform().t, (~camera).t);
}

TEST(PerspectiveTest, OrthographicSeesEveryDepthUnscaled) {
    Perspective p;
    EXPECT_EQ(p.placement, Transform());
    EXPECT_EQ(p.fov, Angle());
    EXPECT_EQ(p.z, 0);

    // A camera alone gives an orthographic Perspective whose placement is the camera's inverse.
    p = Perspective(camera);
    EXPECT_EQ(p.placement, ~camera);
    EXPECT_EQ(p.fov, Angle());
    p.placement = Transform(Point(1, 2), Degrees(10), Scale(3), 2, 0, 0, 1);
    for (float z : {-5.0f, 0.0f, 5.0f}) {
        p.z = z;
        EXPECT_TRUE(p.visible()) << z;
        EXPECT_EQ(p.transform(), p.placement) << z;
        EXPECT_TRUE(p.transform().hasIdentityMatrix()) << z;
        EXPECT_EQ(p.extrude(-3).m00, 2) << "extrusion copies the placement whole";
    }

    Perspective flattened(camera, 2, Degrees(60));
    flattened.z = 4;
    // z = 4 lies behind a perspective camera and is not visible until orthographic() clears the
    // field of view; setting a field of view again hides it.
    EXPECT_FALSE(flattened.visible());
    flattened.orthographic();
    EXPECT_TRUE(flattened.visible());
    EXPECT_EQ(flattened.transform(), flattened.placement);
    flattened.setFov(Degrees(20));
    EXPECT_EQ(flattened.fov, Degrees(20));
    EXPECT_FALSE(flattened.visible());
}

TEST(PerspectiveTest, ExtrudeKeepsTheRayFromTheCamera) {
    Perspective p(Transform(), 2, Degrees(45));
    p.placement = Transform(Point(2, 4), Degrees(90), Scale(1));
    // Extruding from z = -2 to z = -1 scales by -1 / -2 = 0.5: translation (2, 4) becomes (1, 2),
    // scale 1 becomes 0.5, and the rotation is kept.
    const Transform moved = p.extrude(-1);
    EXPECT_EQ(moved.t, Point(1, 2));
    EXPECT_EQ(moved.s, Scale(0.5f));
    EXPECT_EQ(moved.r, Degrees(90));

    // Moved out to the new depth, the object projects where it did.
    Perspective there = p;
    there.placement = moved;
    there.z = -1;
    expectNear(there.transform().t, p.transform().t);
    expectNear(there.transform().s.scale, p.transform().s.scale);
}

TEST(PerspectiveTest, NestedComposesPlacementAndAddsDepth) {
    const Perspective outer(camera, 3, Degrees(50));
    const Transform bone(Point(1, 0), Degrees(90), Scale(2));
    const Perspective inner = outer.nested(bone, 0.5f);
    EXPECT_EQ(inner.placement, outer.placement[bone]);
    EXPECT_EQ(inner.fov, outer.fov);
    // Depths add: -3 + 0.5 = -2.5.
    EXPECT_EQ(inner.z, -2.5f);
}

TEST(PerspectiveTest, ProjectScalesAboutTheVanishingPoint) {
    // At 45 degrees and z = -1 the scale is 2 about the given point (1, 0), so (1, 0) stays put
    // and (0, 0) moves to (-1, 0). At z = -4 the scale is 0.5 about (0, 2), so (2, 2) goes to (1,
    // 2).
    const Transform t = Perspective::project(Point(1, 0), Degrees(45), -1);
    expectNear(t.s.scale, 2);
    EXPECT_EQ(t.r, Angle());
    EXPECT_TRUE(t.hasIdentityMatrix());
    expectNear(t[Point(1, 0)], Point(1, 0));
    expectNear(t[Point(0, 0)], Point(-1, 0));
    expectNear(Perspective::project(Point(0, 2), Degrees(45), -4)[Point(2, 2)], Point(1, 2));
}

TEST(PerspectiveDeathTest, InvalidCamerasAndDepthsAreFatal) {
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // The field of view must lie strictly between 0 and 90 degrees. transform needs a visible
    // Perspective. extrude needs both the old depth and the new one to be negative. project
    // refuses a z of 0 or more.
    const Case cases[] = {
        {[] { (void)Perspective(camera, Degrees(90)); }, "FOV should be between 0 and 90 degrees!"},
        {[] { (void)Perspective(camera, 2, Degrees(90)); }, "FOV should be between 0 and 90 degrees!"},
        {[] { (void)Perspective(camera, 2, Angle()); }, "FOV should be between 0 and 90 degrees!"},
        {[] { Perspective().setFov(Degrees(-30)); }, "FOV should be between 0 and 90 degrees!"},
        {[] { (void)Perspective(camera, 0, Degrees(45)).transform(); }, "Non-visible Perspective has no Transform."},
        {[] { (void)Perspective(camera, -1, Degrees(45)).extrude(-1); },
         "Can't extrude from position behind perspective camera!"},
        {[] { (void)Perspective(camera, 1, Degrees(45)).extrude(0); },
         "Can't extrude to position behind perspective camera!"},
        {[] { (void)Perspective::project(Point(), Degrees(45), 0); }, "Shouldn't be rendering with nonnegative Z."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        expectFatal(c.run, c.message, "src/brisk/graphics/perspective.cpp");
    }
}

} // namespace
