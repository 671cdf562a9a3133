// The "Figure" binding set: shapes and pieces as scripts see them.

#include "script_fixture.h"
#include "support/in_order.h"

#include "brisk/graphics/shape.h"
#include "brisk/script/script.h"

namespace {

using FigureBindings = ScriptFixture;
using testing_support::inOrder;

// The square (0,0), (2,0), (2,2), (0,2) gives signedArea -4 and area 4. contains counts the left
// edge, x = 0, as inside and the right edge, x = 2, as outside. The point nearest to (1, -3) is
// the middle of segment 0, so t = 0.5. stripShuffle applied to x = 0..5 leaves 2 at index 1, 5 at
// index 3 and 1 at index 5.
TEST_F(FigureBindings, PiecesAnswerAsTheirShapesDo) {
    expectScriptPasses("pieces.as", R"as(
void main() {
    Piece p;
    expect(p.drawType == Piece_Polygon, "a new piece is a polygon");
    expect(Piece(Piece_Line).drawType == 1, "piece of a type");
    p.add(Point(0, 0));
    p.add(2, 0);
    p.add(2, 2);
    p.add(0, 2);
    expect(p.size() == 4, "four vertices");
    expect(p.signedArea() == -4 && p.area() == 4, "area of a counter-clockwise square");
    expect(p.contains(Point(0, 1)) && !p.contains(Point(2, 1)), "left edge in, right edge out");
    Point c;
    float a;
    p.centroid(c, a);
    expect(c == Point(1, 1) && a == -4, "centroid and signed area");
    expect(p.centroid() == Point(1, 1), "centroid alone");
    uint32 segment;
    float t;
    Point n = p.nearest(Point(1, -3), segment, t);
    expect(n == Point(1, 0) && segment == 0 && t == 0.5f, "nearest on the bottom edge");
    expect(p.nearest(Point(3, 1)) == Point(2, 1), "nearest alone");

    Piece copy(p);
    copy[0] = Point(-1, -1);
    expect(p[0] == Point(0, 0), "a copied piece is its own");
    const Piece fixed = p;
    expect(fixed[3] == Point(0, 2), "index of a const piece");
    copy = p;
    expect(copy[0] == Point(0, 0), "assignment copies");
    copy.drop(0);
    expect(copy.size() == 3 && copy[0] == Point(2, 0), "drop moves the rest down");
    copy.apply(Transform(Point(10, 0)));
    expect(copy[0] == Point(12, 0), "apply moves the vertices");

    Piece strip;
    for (int i = 0; i < 6; i++)
        strip.add(float(i), 0);
    strip.stripShuffle();
    expect(strip[1].x == 2 && strip[3].x == 5 && strip[5].x == 1, "strip order into outline order");

    Shape one(Material(RED));
    one.add(p);
    expect(one.contains(Point(1, 1)) == p.contains(Point(1, 1)), "piece and shape agree inside");
    expect(one.contains(Point(3, 3)) == p.contains(Point(3, 3)), "piece and shape agree outside");
    Console << "done";
}
)as");
}

// A Shape is a handle: the default one is null, a copy by assignment shares its data, and copy()
// makes separate data. buildRectangle(0, 0, 2, 1) has area -2, the sign matching the piece test's
// square. buildCircle defaults to 24 vertices starting at (1, 0). Even a circle of 0 vertices adds
// a piece, so one rectangle and three circles make 4. The color property and r, g, b, a all reach
// the material's ambient colour.
TEST_F(FigureBindings, ShapesAreHandlesThatMayBeNull) {
    expectScriptPasses("shapes.as", R"as(
void main() {
    Shape s;
    expect(s == null, "a default shape is null");
    s = Shape(Material(RED));
    expect(!(s == null), "a shape made from a material is not");
    Shape t = s;
    expect(t == s, "copies share the data");
    t.buildRectangle(0, 0, 2, 1);
    expect(s.size() == 1, "a change through one copy shows in the other");
    Shape u = s.copy();
    expect(!(u == s), "copy() makes new data");
    u.add(Piece_Line);
    expect(s.size() == 1 && u.size() == 2, "the copy is its own");

    expect(s.area() == -2, "rectangle area");
    expect(s.contains(Point(1, 0.5f)) && !s.contains(Point(3, 0.5f)), "containment");
    Point c;
    float a;
    s.centroid(c, a);
    expect(c == Point(1, 0.5f) && a == -2, "centroid and area");
    uint32 piece, segment;
    float t2;
    expect(s.nearest(Point(1, 3), piece, segment, t2) == Point(1, 1) && piece == 0 && segment == 2,
           "nearest with piece and segment");

    Piece circle = s.buildCircle(1);
    expect(circle.size() == 24 && circle.drawType == Piece_Polygon, "a circle of 24 around the origin");
    expect(circle[0] == Point(1, 0), "starting at angle zero");
    expect(s.buildCircle(Point(5, 5), 1, 6).size() == 6, "circle around a point");
    expect(s.buildCircle(5, 5, 1, 0).size() == 0, "a circle of no vertices");
    expect(s.size() == 4, "every build adds a piece");
    s.drop(3);
    s.dropLast();
    expect(s.size() == 2, "dropped");
    s[1].drawType = Piece_Loop;
    expect(s[1].drawType == 2, "a piece through its shape");

    s.color = BLUE;
    Color ambient = s.material.ambient;
    expect(ambient == BLUE, "colour is the ambient colour");
    s.r = 0.5f;
    s.a = 0.25f;
    expect(s.r == 0.5f && s.g == 0 && s.b == 1 && s.a == 0.25f, "components");
    s.material = Material(GREEN, Mat_Add);
    ambient = s.color;
    expect(s.material.type == Mat_Add && ambient == GREEN, "material");
    s.tessellation = Tess_Strip;
    expect(s.tessellation == 3, "tessellation");
    s.temporary();
    s.temporary(false);
    s.alter();
    s.apply(Transform(Point(1, 1)));
    expect(s[0][0] == Point(1, 1), "apply moves the vertices");

    expect(Tess_Invert == Tess_Normal && Tess_Fan == Tess_Convex, "second names");
    expect(Tess_Normal == 0 && Tess_Overlap == 1 && Tess_Convex == 2 && Tess_Strip == 3, "modes");
    expect(Piece_Points == 0 && Piece_Line == 1 && Piece_Loop == 2 && Piece_Polygon == 3, "draw types");
    Console << "done";
}
)as");
}

// Every call in the list compiles against a default Shape, which is null. Running main must end in
// ScriptContext::Exception rather than reach the missing data.
TEST_F(FigureBindings, ANullShapeStopsTheScriptInsteadOfReachingForData) {
    for (const char* call : {"s.add();", "s.buildCircle(1);", "s.area();", "s.color = RED;", "s.copy();",
                             "s.nearest(Point());", "s[0];"}) {
        SCOPED_TRACE(call);
        // Each case gets its own builder and script, so every call is compiled and run apart from
        // the others.
        brisk::Ref<brisk::ScriptBuilder> builder = new brisk::ScriptBuilder(scripts);
        builder->addSection("null", std::string("void main() { Shape s; ") + call + " }\n");
        const brisk::Ref<brisk::Script> script = builder->build(false);
        // The scripts are valid, so a build failure here would mean the null check was never
        // reached. output() then shows the compiler's messages.
        ASSERT_TRUE(script) << output();
        const brisk::Ref<brisk::ScriptContext> context = scripts->acquireContext();
        EXPECT_EQ(context->call(script, "main", -1.0f), brisk::ScriptContext::Exception);
    }
}

// startupText holds what the console printed while the fixture set up, and output() adds anything
// since. Figure's "Registered:" line must come after those of Geometry and Material, whose types
// it uses, and no binding may report failure.
TEST_F(FigureBindings, BindingFigureBindsGeometryAndMaterialFirst) {
    const std::string text = startupText + output();
    EXPECT_TRUE(inOrder(text, {"Registered: Geometry\n", "Registered: Material\n", "Registered: Figure\n"})) << text;
    EXPECT_EQ(text.find("Script binding failed"), std::string::npos) << text;
}

} // namespace
