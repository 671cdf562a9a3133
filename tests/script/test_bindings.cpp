// Every binding set the engine registers, exercised by a script of its own.

#include "script_fixture.h"

#include "brisk/clock/clock.h"

namespace {

using ScriptBindingSets = ScriptFixture;

// The script subclasses Task, hands an instance to Program.switchTask and then calls
// Program.terminate, and the C++ checks below read the program state that those two calls left
// behind.
TEST_F(ScriptBindingSets, Program) {
    expectScriptPasses("program.as", R"as(
class Idle : Task {
    void update() {}
}

void main() {
    Task@ task = Idle();
    Program.switchTask(task);
    Program.terminate();
    Console << "done";
}
)as");
    // terminate clears the running flag, and switchTask does not start the task at once. It queues
    // it in toAdd, so exactly one entry waits there until applyTaskQueues runs.
    EXPECT_FALSE(program->running);
    ASSERT_EQ(program->toAdd.size(), 1u);
    // The dynamic_cast confirms that the queued entry is a brisk::ScriptTask. The object name
    // "Idle" on its update method shows that the method found belongs to the script's own class,
    // not to the base Task.
    const auto* task = dynamic_cast<brisk::ScriptTask*>(program->toAdd.front());
    ASSERT_NE(task, nullptr);
    ASSERT_NE(task->updateMethod(), nullptr);
    EXPECT_STREQ(task->updateMethod()->GetObjectName(), "Idle");
    // Running, the task is the program's to delete.
    program->applyTaskQueues();
    // After applyTaskQueues the single queued task is counted in program->tasks.
    EXPECT_EQ(program->tasks.size(), 1u);
}

TEST_F(ScriptBindingSets, Console) {
    // This first call takes whatever the console has already collected and discards it, so the
    // exact comparison below sees only the script's own lines.
    output();
    // The script is written to console.as and run through runTestScript. The assertion checks only
    // that it ran; the checks after it read the console's text and variables.
    ASSERT_TRUE(scripts->runTestScript(write("console.as", R"as(
void main() {
    int64 a = -5;
    uint64 b = 7;
    float c = 1.5f;
    double d = 2.25;
    string e = "text";
    Console << a << " " << b << " " << c << " " << d << " " << e << "\n";
    Console << 3 << "\n";
    Console.handle("set scripted 42");
}
)as")));
    // Each bound type has its own form. int64 -5, uint64 7, float 1.5, double 2.25 and a string
    // all join into one line, the plain int literal 3 prints on a second line, and the float and
    // double print without trailing zeros.
    EXPECT_EQ(output(), "-5 7 1.5 2.25 text\n3\n");
    // Console.handle passes the text as a console command. "set scripted 42" leaves the int32
    // variable at 42, while the default of 0 would show the command never took effect.
    EXPECT_EQ(console->variable<int32_t>("scripted", 0), 42);
}

// By the script's own checks, the clock starts at 40 frames a second, and setting 50 makes delta
// 1/50 = 0.02. With no frame run yet, frames, time and FPS all read zero. The sleep check allows
// 0.019 instead of 0.02 so float rounding in realTime cannot fail it.
TEST_F(ScriptBindingSets, Clock) {
    expectScriptPasses("clock.as", R"as(
void main() {
    expect(Clock.framerate == 40, "default rate");
    Clock.framerate = 50;
    expect(Clock.framerate == 50, "rate set");
    expect(Clock.delta == 0.02f, "delta follows the rate");
    expect(Clock.frames == 0, "no frame yet");
    expect(Clock.time == 0, "no game time yet");
    expect(Clock.FPS == 0, "nothing counted yet");
    expect(Clock.interval(1), "first half of a second");
    expect(Clock.interval(0.9f, 0.1f), "first 0.9 s");
    expect(Clock.frameTaken >= 0, "frame taken");
    float before = Clock.realTime;
    Clock.sleep(0.02f);
    expect(Clock.realTime - before >= 0.019f, "sleep waits in real time");
    Console << "done";
}
)as");
    // The rate the script set reaches the engine's clock object, since get_framerate on the C++
    // side reads 50 after the script has ended.
    EXPECT_EQ(program->clock->get_framerate(), 50u);
}

// Every accessor of the sets answers by its declared name as a method; the
// ones declared as properties answer by their property name too. The audio
// module's get_volume and set_volume are methods only, so volume(Sound)
// stays a call.
TEST_F(ScriptBindingSets, AccessorsAreMethodsAndPropertiesAsDeclared) {
    // Setting 45 degrees is checked within 0.01 rather than exactly, because the value read back
    // need not equal 45 to the last bit. A default Sound is null, and after Audio.volume(none,
    // 0.25f) its volume still reads 0, so setting a null sound's volume leaves nothing behind.
    expectScriptPasses("accessors.as", R"as(
void main() {
    Clock.set_framerate(50);
    expect(Clock.get_framerate() == 50 && Clock.framerate == 50, "clock rate");
    expect(Clock.get_delta() == Clock.delta && Clock.get_frames() == Clock.frames, "clock readings");
    expect(Clock.get_time() == Clock.time && Clock.get_FPS() == Clock.FPS, "clock counts");
    expect(Clock.get_frameTaken() >= 0 && Clock.get_realTime() >= 0, "clock times");

    Angle a = Degrees(90);
    expect(a.get_degrees() == a.degrees && a.get_radians() == a.radians, "angle readings");
    expect(a.get_vector() == a.vector, "angle vector");
    a.set_degrees(45);
    expect(a.degrees > 44.99f && a.degrees < 45.01f, "angle set as a method");

    Color c(0.25f, 0.5f, 0.75f, 1);
    c.set_red(0.5f);
    expect(c.get_red() == 0.5f && c.red == 0.5f, "colour component");
    expect(c.get_hue() == c.hue && c.get_saturation() == c.saturation && c.get_value() == c.value, "colour HSV");
    expect(c.get_green() == c.green && c.get_blue() == c.blue && c.get_alpha() == c.alpha, "colour components");

    Button key = Keyboard.a;
    expect(key.get_held() == key.held && key.get_pressed() == key.pressed, "key readings");
    expect(key.get_released() == key.released && key.get_mask() == key.mask, "key edges");
    expect(Mouse.get_pos() == Mouse.pos && Mouse.get_delta() == Mouse.delta, "mouse readings");

    Sound none;
    Audio.set_volume(0.5f);
    expect(Audio.get_volume() == 0.5f, "master volume");
    Audio.volume(none, 0.25f);
    expect(Audio.volume(none) == 0.0f, "a null sound has no volume");
    Console << "done";
}
)as");
}

// Each check runs 200 times so the bounds hold over many draws. Integer pairs include both ends,
// and reversed pairs such as (3, 1) still give 1 to 3. get(-5) spans -5 to 0, the float forms
// include their upper bound, and the double forms stop short of it. normal with a deviation of
// 0.001 stays within 0.1 of its mean of 10. normalExp of 0 is 0, and its result carries the sign
// of its second argument.
TEST_F(ScriptBindingSets, Random) {
    expectScriptPasses("random.as", R"as(
void main() {
    uint32 zero = 0;
    uint32 one = 1;
    for (int i = 0; i < 200; i++) {
        expect(Random.get(zero) == 0, "get(0)");
        expect(Random.index(one) == 0, "index(1)");
        uint32 u = Random.get(uint32(3), uint32(5));
        expect(u >= 3 && u <= 5, "uint32 pair");
        int32 n = Random.get(-5);
        expect(n >= -5 && n <= 0, "negative bound");
        int32 p = Random.get(3, 1);
        expect(p >= 1 && p <= 3, "reversed int32 pair");
        float f = Random.get(1.0f);
        expect(f >= 0 && f <= 1, "float");
        float g = Random.get(2.0f, 4.0f);
        expect(g >= 2 && g <= 4, "float pair");
        double x = Random.get(2.0);
        expect(x >= 0 && x < 2, "double");
        double y = Random.get(-1.0, 1.0);
        expect(y >= -1 && y < 1, "double pair");
        expect(Random.index(uint32(10)) < 10, "index");
        float z = Random.normal(10, 0.001f);
        expect(z > 9.9f && z < 10.1f, "normal");
        expect(Random.normalExp(3, 0) == 0, "normalExp of 0");
        expect(Random.normalExp(2, -2) < 0, "normalExp sign");
    }
    Console << "done";
}
)as");
}

// The Color constructors clamp every component to 0..1, so (2, -1, 0.5, 3) becomes (1, 0, 0.5, 1),
// while the property setters store values as given. hsv wraps the hue, so 1.25 matches 0.25 and
// -0.25 matches 0.75, and it clamps saturation 2 to 1. Setting red's saturation to 0.5 gives (1,
// 0.5, 0.5), and then value 0.5 halves it to (0.5, 0.25, 0.25). A Material built from one colour
// takes it as ambient, with black specular and emissive and Mat_Regular, and a Color converts to a
// Material both when passed and when assigned.
TEST_F(ScriptBindingSets, Material) {
    expectScriptPasses("material.as", R"as(
bool near(float a, float b) { return abs(a - b) < 1e-4f; }
Material pass(const Material &in m) { return m; }

void main() {
    Color c(2, -1, 0.5f, 3);
    expect(c == Color(1, 0, 0.5f, 1), "constructors clamp");
    c.red = 2;
    expect(c.r == 2 && c.red == 2, "setters do not");
    c.green = 0.25f;
    c.blue = 0.75f;
    c.alpha = 0.5f;
    expect(c.g == 0.25f && c.b == 0.75f && c.a == 0.5f, "components");
    expect(c.green == 0.25f && c.blue == 0.75f && c.alpha == 0.5f, "component properties");
    expect(Color(0.2f) == Color(0.2f, 0.2f, 0.2f, 1), "grey");
    expect(Color(0.2f, 0.5f) == Color(0.2f, 0.2f, 0.2f, 0.5f), "grey with alpha");
    expect(Color(1, 0, 0) == RED && Color() == BLACK, "three components and default");
    Color copy(c);
    expect(copy == c, "copy");

    Color h;
    h.hsv(1.25f, 1, 1);
    Color q;
    q.hsv(0.25f, 1, 1);
    expect(h == q, "hue wraps");
    h.hsv(-0.25f, 1, 1);
    q.hsv(0.75f, 1, 1);
    expect(h == q, "negative hue wraps");
    h.hsv(0, 2, 1);
    expect(h == RED, "saturation clamps");
    // The getters are not const, so the named colours are read through copies.
    Color gray = GRAY, black = BLACK, white = WHITE, orange = ORANGE, blue = BLUE;
    expect(gray.hue == 0 && black.saturation == 0 && white.value == 1, "HSV of greys");
    expect(near(orange.hue, 0.0833333f) && near(blue.hue, 0.6666666f), "hues");
    Color dark = BLACK;
    dark.hue = 0.5f;
    expect(near(dark.hue, 0.5f) && near(dark.saturation, 0.0001f) && near(dark.value, 0.0001f), "hue of black");
    Color paler = RED;
    paler.saturation = 0.5f;
    expect(paler == Color(1, 0.5f, 0.5f), "saturation");
    paler.value = 0.5f;
    expect(paler == Color(0.5f, 0.25f, 0.25f), "value");

    expect(AQUA == Color(0, 0.5f, 1) && MAGENTA == Color(1, 0, 0.5f) && FUCHSIA == Color(1, 0, 1), "odd names");
    expect(LIGHTGRAY == Color(0.75f) && DARKGRAY == Color(0.25f) && CHARTREUSE == Color(0.5f, 1, 0), "more names");
    expect(YELLOW == Color(1, 1, 0) && GREEN == Color(0, 1, 0) && TURQUOISE == Color(0, 1, 0.5f), "and more");
    expect(CYAN == Color(0, 1, 1) && PURPLE == Color(0.5f, 0, 1) && WHITE == Color(1), "all named");

    expect(Mat_Regular == 0 && Mat_Add == 1 && Mat_Subtract == 2 && Mat_Multiply == 3, "blend types");
    expect(Mat_Invert == 4 && Mat_Invisible == 5 && Mat_Opaque == 6 && Mat_Transparent == 7, "more blend types");
    Material plain;
    expect(plain.ambient == BLACK && plain.type == Mat_Regular, "default material");
    Material m(RED);
    expect(m.ambient == RED && m.specular == BLACK && m.emissive == BLACK && m.type == Mat_Regular, "from a colour");
    Material added(RED, Mat_Add);
    expect(added.type == Mat_Add, "with a blend type");
    Material full(RED, GREEN, BLUE);
    expect(full.specular == GREEN && full.emissive == BLUE && full.type == Mat_Regular, "three colours");
    Material opaque(RED, GREEN, BLUE, Mat_Opaque);
    Material again(opaque);
    expect(again.emissive == BLUE && again.type == Mat_Opaque, "copy");
    Material converted = pass(CYAN);
    expect(converted.ambient == CYAN && converted.type == Mat_Regular, "a colour converts to a material");
    converted = BLUE;
    expect(converted.ambient == BLUE, "also when assigned");
    converted.ambient.r = 0.5f;
    converted.type = Mat_Transparent;
    expect(converted.ambient == Color(0.5f, 0, 1) && converted.type == 7, "properties");
    Console << "done";
}
)as");
}

// Transform(Point(1, 2)) &= Point(3, 4) adds the translations to (4, 6), which is printed as well
// as checked. For m = (Point(1, 2), 90 degrees, Scale 2), the point (1, 0) is scaled to (2, 0),
// rotated to (0, 2) and moved to (1, 4). vectorOut skips the translation and gives (0, 2). The
// inverse of Scale(0) is Scale(0) rather than a division by zero. Joining a Point, Angle and Scale
// with & gives the same Transform in either order.
TEST_F(ScriptBindingSets, Geometry) {
    expectScriptPasses("geometry.as", R"as(
bool near(float a, float b) { return abs(a - b) < 1e-4f; }
bool near(const Point &in a, const Point &in b) { return near(a.x, b.x) && near(a.y, b.y); }
Point apply(Transform t, const Point &in p) { return t[p]; }

void main() {
    Transform t = Point(1, 2);
    t &= Point(3, 4);
    Console << "(" << t.t.x << "," << t.t.y << ")\n";
    expect(t.translation == Point(4, 6), "&= adds to the translation");

    // Points.
    Point p(3, 4);
    expect(p.magnitude() == 5 && p.magSq() == 25, "magnitude");
    expect(p.normalized() == Point(0.6f, 0.8f), "normalized");
    expect(Point().normalized() == Point(0, 0), "zero stays zero");
    expect(2 * p == p * 2 && p * 2 == Point(6, 8), "scalar on both sides");
    expect(-p == Point(-3, -4) && p / 2 == Point(1.5f, 2), "negation and division");
    Point q = p;
    q += Point(1, 1);
    q -= Point(0, 2);
    q *= 2;
    q /= 4;
    expect(q == Point(2, 1.5f), "assignments");
    expect(p + q == Point(5, 5.5f) && p - q == Point(1, 2.5f), "sums");
    q.normalize();
    expect(near(q.magnitude(), 1), "normalize");
    q.x = 7;
    expect(q.x == 7, "x property");
    expect(Dot(Point(1, 2), Point(3, 4)) == 11, "Dot");
    expect(Cross(Point(1, 2), Point(3, 4)) == -2, "Cross");
    expect(Distance(Point(1, 1), Point(4, 5)) == 5, "Distance");

    // Angles.
    Angle quarter = Degrees(90);
    expect(quarter.degrees == 90, "degrees of Degrees(90)");
    expect(near(Degrees(45).degrees, 45), "degrees of Degrees(45)");
    expect(near(quarter[Point(1, 0)], Point(0, 1)), "rotation");
    expect(Angle(Point(0, 5)).vector == Point(0, 1), "direction angle");
    expect(Angle(Point(0, 0)) == Angle(), "zero direction");
    expect(Direction(Point(1, 1), Point(1, 1)) == Angle(), "Direction of a point to itself");
    Angle a = 0.5f;
    expect(near(a.radians, 0.5f), "radians");
    a += Angle(0.25f);
    a -= Angle(0.5f);
    expect(near(a.radians, 0.25f), "angle sums");
    expect(near((a + a - a).radians, 0.25f) && near((-a).radians, -0.25f), "angle operators");
    a.degrees = 30;
    expect(near(a.degrees, 30), "degrees property");
    a.radians = 1;
    expect(near(a.radians, 1), "radians property");
    expect(DegToRad(180) == PI, "DegToRad");
    expect(near(RadToDeg(PI), 180), "RadToDeg");
    expect(PI == 3.1415939f && TWO_PI == 6.2831878662109375f, "float constants");
    // The script's own reading of a long double literal may be an ulp off.
    expect(abs(PI_D - 3.141592653589793) < 1e-15 && TWO_PI_D == 2 * PI_D, "double constants");
    expect(abs(FastInvSqrt(4) - 0.5f) < 0.001f, "FastInvSqrt");

    // Scales.
    Scale s = 2;
    expect(s.scale == 2 && s == Scale(2), "scale");
    expect(~Scale(0) == Scale(0) && ~s == Scale(0.5f), "inverse");
    expect(s[Point(1, 2)] == Point(2, 4), "scaling a point");
    expect(s * Scale(3) == Scale(6) && s / Scale(4) == Scale(0.5f), "scale products");
    expect(s * 3 == 3 * s && s * 3 == Scale(6) && s / 4 == Scale(0.5f), "scale by a float");
    s *= Scale(3);
    s /= Scale(2);
    s *= 4;
    s /= 2;
    expect(s == Scale(6), "scale assignments");

    // Transforms.
    Transform m(Point(1, 2), Degrees(90), Scale(2));
    expect(near(m[Point(1, 0)], Point(1, 4)) && near(m.pointOut(Point(1, 0)), Point(1, 4)), "pointOut");
    expect(near(m.pointIn(Point(1, 4)), Point(1, 0)), "pointIn");
    expect(near(m.vectorOut(Point(1, 0)), Point(0, 2)) && near(m.vectorIn(Point(0, 2)), Point(1, 0)), "vectors");
    expect(near((~m)[m[Point(3, 5)]], Point(3, 5)), "inverse");
    Transform child(Point(5, 0));
    expect(near(m[child][Point(0, 0)], m[Point(5, 0)]), "composition");
    expect(Transform() == ~Transform(), "identity");
    Transform parts = Point(1, 1) & Degrees(90);
    expect(parts == Transform(Point(1, 1), Degrees(90)), "Point & Angle");
    expect((Scale(2) & Point(1, 1)) == Transform(Point(1, 1), Scale(2)), "Scale & Point");
    expect((Degrees(90) & Scale(2)) == Transform(Degrees(90), Scale(2)), "Angle & Scale");
    expect((Point(1, 1) & Scale(2)) == (Scale(2) & Point(1, 1)), "Point & Scale");
    expect((Degrees(90) & Point(1, 1)) == parts && (Scale(2) & Degrees(90)) == (Degrees(90) & Scale(2)),
           "reversed parts");
    Transform u = Point(1, 1);
    expect((u & Point(1, 2)).t == Point(2, 3) && (Point(1, 2) & u).t == Point(2, 3), "Transform & Point");
    expect((u & Degrees(90)).r == Degrees(90) && (Degrees(90) & u).r == Degrees(90), "Transform & Angle");
    expect((u & Scale(3)).s == Scale(3) && (Scale(3) & u).s == Scale(3), "Transform & Scale");
    u &= Degrees(90);
    u &= Scale(2);
    expect(u == Transform(Point(1, 1), Degrees(90), Scale(2)), "&= parts");
    u.translation = Point(9, 9);
    expect(u.t == Point(9, 9), "t and translation are one field");
    u.r = Degrees(45);
    expect(u.rotation == Degrees(45), "r and rotation are one field");
    u.scale = 5;
    expect(u.s == Scale(5), "s and scale are one field");
    Transform fromAngle = Degrees(90);
    Transform fromScale = Scale(3);
    expect(fromAngle.r == Degrees(90) && fromScale.s == Scale(3), "implicit conversions");
    expect(apply(Point(1, 1), Point(0, 0)) == Point(1, 1), "a Point where a Transform is expected");
    expect(apply(Scale(2), Point(1, 1)) == Point(2, 2), "a Scale where a Transform is expected");
    expect(near(apply(Degrees(90), Point(1, 0)), Point(0, 1)), "an Angle where a Transform is expected");
    expect(Transform(Transform(Point(1, 1))) == Transform(Point(1, 1)), "copy");
    Transform assigned;
    assigned = m;
    expect(assigned == m, "assignment");
    Console << "done";
}
)as");
    // A position of 0 means the translation line is the very first text in printed, ahead of
    // anything else the script wrote.
    EXPECT_EQ(printed.find("(4,6)\n"), 0u) << printed;
}

} // namespace
