/*
 * Registers the shape parent class and its three drawable kinds with reflection and the patch
 * registry, then implements them. Each kind's constructor calls makeShape once, creating a single
 * shape whose single piece has a fixed draw type. On every update, the subclass's buildShape
 * rewrites that piece, the material is rebuilt from the colour members and blend mode, and the
 * kept shape set is placed in a view picked by depth and z and positioned by x, y, ori and scale.
 */
#include "vapor/simple_shape.h"

#include "brisk/core/numbers.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include <cmath>

namespace vapor {

brisk::TypeID SimpleShape::typeID;
brisk::TypeID Circle::typeID;
brisk::TypeID Rectangle::typeID;
brisk::TypeID Line::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::enter;
using brisk::registered::member;

// Runs once during static initialisation; the stored true exists only to force the lambda to run.
const bool shapesRegistered = [] {
    Class<SimpleShape> shape("vapor::SimpleShape", "Parent class for various simple shapes.", 1,
                             &Class<SimpleShape>::cannotCreate);
    shape.addMember(member(&SimpleShape::depth, "depth", ""))
        .addMember(member(&SimpleShape::blendMode, "blendMode", ""))
        .addMember(member(&SimpleShape::x, "x", ""))
        .addMember(member(&SimpleShape::y, "y", ""))
        .addMember(member(&SimpleShape::z, "z", ""))
        .addMember(member(&SimpleShape::ori, "ori", ""))
        .addMember(member(&SimpleShape::scale, "scale", ""))
        .addMember(member(&SimpleShape::r, "r", ""))
        .addMember(member(&SimpleShape::g, "g", ""))
        .addMember(member(&SimpleShape::b, "b", ""))
        .addMember(member(&SimpleShape::a, "a", ""));
    enter(shape);

    Class<Circle> circle("vapor::Circle", "Draws a circle to the screen.", 1, &Class<Circle>::cannotCreate);
    // Naming SimpleShape's type as parent ties each drawable kind to the shared members registered
    // above, so each kind lists only its own.
    circle.addParent(&SimpleShape::typeID)
        .addMember(member(&Circle::radius, "radius", ""))
        .addMember(member(&Circle::fill, "fill", ""))
        .addMember(member(&Circle::sides, "sides", ""));
    enter(circle);

    Class<Rectangle> rectangle("vapor::Rectangle", "Draws a rectangle to the screen.", 1,
                               &Class<Rectangle>::cannotCreate);
    rectangle.addParent(&SimpleShape::typeID)
        .addMember(member(&Rectangle::width, "width", ""))
        .addMember(member(&Rectangle::height, "height", ""))
        .addMember(member(&Rectangle::fill, "fill", ""));
    enter(rectangle);

    Class<Line> line("vapor::Line", "Draws a line to the screen.", 1, &Class<Line>::cannotCreate);
    line.addParent(&SimpleShape::typeID).addMember(member(&Line::x2, "x2", "")).addMember(member(&Line::y2, "y2", ""));
    enter(line);
    return true;
}();

// The kind names pages use to make these patches; the parent class gets none.
const RegisteredPatch<Circle> circleKind("Circle");
const RegisteredPatch<Rectangle> rectangleKind("Rectangle");
const RegisteredPatch<Line> lineKind("Line");

// A filled shape is drawn as a polygon, an outline as a closed loop.
uint32_t outlineOrFill(bool fill) {
    return fill ? brisk::Shape::POLYGON : brisk::Shape::LOOP;
}

} // namespace

SimpleShape::SimpleShape(Environment* environment) : environment(environment) {}

// A vertex count of 0 suits kinds whose buildShape sizes the piece itself, as Circle does.
void SimpleShape::makeShape(uint32_t drawType, uint32_t vertices) {
    brisk::Shape shape{brisk::Material(brisk::WHITE)};
    shape.temporary();
    shape.set_tessellation(brisk::Shape::TESS_FAN);
    shape.add(drawType).vertices.resize(vertices);
    shapes.add(shape);
}

brisk::Shape::Piece& SimpleShape::piece() {
    // Valid only after makeShape has added the shape.
    return shapes[0][0];
}

void SimpleShape::update() {
    // buildShape runs before the view takes the shapes, so this frame's vertices are the ones
    // drawn; the material is replaced every frame, so colour and blend changes show at once.
    buildShape();
    shapes[0].get_material() = brisk::Material(brisk::Color(r, g, b, a), blendMode);

    // A z of exactly 0 uses the plain view at depth; any other z asks for a view placed at that z.
    brisk::View view = z == 0 ? environment->view(depth) : environment->viewAt(depth, z);
    view.set_position(brisk::Transform(brisk::Point(x, y), brisk::Angle(ori), brisk::Scale(scale)));
    view.setShapes(shapes);
}

Circle::Circle(Environment* environment) : SimpleShape(environment) {
    makeShape(brisk::Shape::POLYGON, 0);
}

// The polygon turns by ori here and once more with the view, so its
// vertices stand at 2 ori on screen; pages are written for that.
void Circle::buildShape() {
    // The clamp writes back to the member, so a page that set 0 or less reads 1 afterwards; it
    // also keeps the step below finite.
    if (sides < 1)
        sides = 1;
    brisk::Shape::Piece& outline = piece();
    outline.drawType = outlineOrFill(fill);
    outline.vertices.resize(static_cast<size_t>(sides));

    // Each vertex is the running direction scaled by radius, and the direction is then turned by
    // one step; with 36 sides the step is 2π/36, ten degrees, and the last turn brings it back to
    // ori.
    brisk::Angle direction(ori);
    const brisk::Angle step(brisk::TWO_PI / static_cast<float>(sides));
    for (brisk::Point& vertex : outline.vertices) {
        vertex = direction.vec * radius;
        direction.vec = step[direction.vec];
    }
}

Rectangle::Rectangle(Environment* environment) : SimpleShape(environment) {
    makeShape(brisk::Shape::POLYGON, 4);
}

void Rectangle::buildShape() {
    brisk::Shape::Piece& outline = piece();
    outline.drawType = outlineOrFill(fill);
    // With half-extents, width 2 and height 1 give a 4 by 2 rectangle centred on the view's
    // origin; the corners go round in order, so both polygon and loop close properly.
    outline[0] = brisk::Point(-width, -height);
    outline[1] = brisk::Point(width, -height);
    outline[2] = brisk::Point(width, height);
    outline[3] = brisk::Point(-width, height);
}

Line::Line(Environment* environment) : SimpleShape(environment) {
    makeShape(brisk::Shape::LINE, 2);
}

void Line::buildShape() {
    brisk::Shape::Piece& line = piece();
    // The line starts at the view's origin, which already sits at (x, y), so the far end is the
    // offset (x2 − x, y2 − y); with ori 0 and scale 1 it lands on (x2, y2).
    line[0] = brisk::Point(0, 0);
    line[1] = brisk::Point(x2 - x, y2 - y);
}

} // namespace vapor
