/*
 * Tests for Color, each checking stored channels exactly or within a small tolerance. The
 * constructors clamp to [0, 1] while the setters and copies keep whatever they are given. The
 * named colours must come out of namedColors() in a fixed order. HSV conversion is checked both
 * ways, including hue wrapping, clamping and the warning for a hue that fits no sector. The last
 * test covers lerp and farthestCorner.
 */
#include "brisk/graphics/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace brisk;

namespace {

// Built by this file's static initialisers after the header's constants.
const Color earlyRed = RED;

// Plain expected channels, so that values outside [0, 1] can be written down without going through
// Color's clamping constructors.
struct Rgba {
    float r, g, b, a;
};

// Exact comparison of every channel, alpha included; used where no arithmetic stands between the
// input and the stored value.
void expectColor(const Color& got, const Rgba& want, const std::string& what) {
    EXPECT_EQ(got.r, want.r) << what;
    EXPECT_EQ(got.g, want.g) << what;
    EXPECT_EQ(got.b, want.b) << what;
    EXPECT_EQ(got.a, want.a) << what;
}

// Per-channel tolerance, for colours that come out of HSV arithmetic.
void expectNear(const Color& got, const Rgba& want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
}

// Starts from black with the wanted alpha; hsv overwrites red, green and blue only, as the "alpha
// kept" case below expects.
Color fromHsv(float h, float s, float v, float alpha = 1) {
    Color c(0, alpha);
    c.hsv(h, s, v);
    return c;
}

TEST(ColorTest, ConstructorsClampAndSettersDoNot) {
    struct Case {
        const char* what;
        Color got;
        Rgba want;
    };
    // In the packed cases alpha sits in the top byte and red in the lowest, so 0x80FF0000 gives
    // blue with alpha 128/255.
    const Case cases[] = {
        {"default", Color(), {0, 0, 0, 1}},
        {"rgba out of range", Color(2, -1, 0.5f, 3), {1, 0, 0.5f, 1}},
        {"rgb", Color(0.1f, 0.2f, 0.3f), {0.1f, 0.2f, 0.3f, 1}},
        {"grey", Color(0.2f), {0.2f, 0.2f, 0.2f, 1}},
        {"grey with alpha", Color(0.2f, 0.5f), {0.2f, 0.2f, 0.2f, 0.5f}},
        {"grey out of range", Color(-3, 7), {0, 0, 0, 1}},
        {"packed 0x80FF0000", Color::fromPacked(0x80FF0000u), {0, 0, 1, 128 / 255.0f}},
        {"packed 0xFF0080FF", Color::fromPacked(0xFF0080FFu), {1, 128 / 255.0f, 0, 1}},
        {"packed 0", Color::fromPacked(0), {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        expectColor(c.got, c.want, c.what);
    // 128 / 255 is about 0.50196, not 0.5.
    EXPECT_NEAR(Color::fromPacked(0x80FF0000u).a, 0.50196f, 1e-5f);

    // The constructor's clamp lets NaN through unchanged.
    const Color nan(NAN, 0.5f, 0.5f);
    EXPECT_TRUE(std::isnan(nan.r));

    // Built clamped, then every setter stores its value as given, so out-of-range channels are
    // reachable only through setters or copies.
    Color c(2, -1, 0.5f, 3);
    c.set_red(2);
    c.set_green(-1);
    c.set_blue(0.25f);
    c.set_alpha(5);
    expectColor(c, {2, -1, 0.25f, 5}, "setters");
    EXPECT_EQ(c.get_red(), 2);
    EXPECT_EQ(c.get_green(), -1);
    EXPECT_EQ(c.get_blue(), 0.25f);
    EXPECT_EQ(c.get_alpha(), 5);
    expectColor(Color(c), {2, -1, 0.25f, 5}, "a copy keeps values outside [0, 1]");
}

TEST(ColorTest, EqualityIsExactAndAssignmentKeepsTheCount) {
    EXPECT_EQ(Color(0.5f, 0.25f, 1, 0.5f), Color(0.5f, 0.25f, 1, 0.5f));
    EXPECT_FALSE(Color(0.5f) == Color(0.5f, 0.5f, 0.5f, 0.99f));
    EXPECT_FALSE(Color(0.5f) == Color(std::nextafter(0.5f, 1.0f), 0.5f, 0.5f));

    // A copy starts with a reference count of 0. Assignment copies the channels but the target
    // keeps its own count, here 2.
    Color source(0.1f, 0.2f, 0.3f, 0.4f);
    source.addRef();
    EXPECT_EQ(Color(source).refCount(), 0);
    Color target;
    target.addRef();
    target.addRef();
    target = source;
    EXPECT_EQ(target, source);
    EXPECT_EQ(target.refCount(), 2);
}

TEST(ColorTest, NamedColorsInOrder) {
    struct Named {
        const char* name;
        const Color& copy;
        Rgba want;
    };
    // The same order as namedColors(), which the loop compares index by index.
    const Named named[] = {
        {"WHITE", WHITE, {1, 1, 1, 1}},
        {"LIGHTGRAY", LIGHTGRAY, {0.75f, 0.75f, 0.75f, 1}},
        {"GRAY", GRAY, {0.5f, 0.5f, 0.5f, 1}},
        {"DARKGRAY", DARKGRAY, {0.25f, 0.25f, 0.25f, 1}},
        {"BLACK", BLACK, {0, 0, 0, 1}},
        {"RED", RED, {1, 0, 0, 1}},
        {"ORANGE", ORANGE, {1, 0.5f, 0, 1}},
        {"YELLOW", YELLOW, {1, 1, 0, 1}},
        {"CHARTREUSE", CHARTREUSE, {0.5f, 1, 0, 1}},
        {"GREEN", GREEN, {0, 1, 0, 1}},
        {"TURQUOISE", TURQUOISE, {0, 1, 0.5f, 1}},
        {"CYAN", CYAN, {0, 1, 1, 1}},
        {"AQUA", AQUA, {0, 0.5f, 1, 1}},
        {"BLUE", BLUE, {0, 0, 1, 1}},
        {"PURPLE", PURPLE, {0.5f, 0, 1, 1}},
        {"FUCHSIA", FUCHSIA, {1, 0, 1, 1}},
        {"MAGENTA", MAGENTA, {1, 0, 0.5f, 1}},
    };
    const auto& exported = namedColors();
    ASSERT_EQ(exported.size(), std::size(named));
    for (size_t i = 0; i < exported.size(); ++i) {
        EXPECT_STREQ(exported[i].name, named[i].name);
        expectColor(named[i].copy, named[i].want, named[i].name);
        expectColor(*exported[i].color, named[i].want, named[i].name);
        // Every file has its own copies; the exported ones are another file's.
        EXPECT_NE(exported[i].color, &named[i].copy) << named[i].name;
    }
    // earlyRed is initialised after RED in the same translation unit, so it must already hold pure
    // red.
    expectColor(earlyRed, {1, 0, 0, 1}, "copy made by a later static initialiser");
}

TEST(ColorTest, HsvCoordinates) {
    struct Case {
        const char* what;
        Color color;
        float hue, saturation, value;
    };
    // Hue runs over [0, 1). For the mixed case (0.2, 0.4, 0.8) the maximum is 0.8 and the minimum
    // 0.2, so saturation is 0.6 / 0.8 = 0.75 and hue is 4/6 - 0.2 / 3.6, about 0.6111. Ties
    // between two maximal channels still give a single hue, 5/6 or 1/2.
    const Case cases[] = {
        {"red", RED, 0, 1, 1},
        {"yellow", YELLOW, 0.16666659712791443f, 1, 1},
        {"green", GREEN, 0.33333331346511841f, 1, 1},
        {"blue", BLUE, 0.66666662693023682f, 1, 1},
        {"magenta wraps past zero", MAGENTA, 1 - 0.5f * 0.16666659712791443f, 1, 1},
        {"grey", Color(0.3f), 0, 0, 0.3f},
        {"black", BLACK, 0, 0, 0},
        {"mixed", Color(0.2f, 0.4f, 0.8f), 0.6111111f, 0.75f, 0.8f},
        {"red and blue tie", Color(1, 0, 1), 0.8333334f, 1, 1},
        {"green and blue tie", Color(0, 1, 1), 0.5f, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.color.get_hue(), c.hue, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(c.color.get_saturation(), c.saturation) << c.what;
        EXPECT_EQ(c.color.get_value(), c.value) << c.what;
    }
    // The stored sixth, not 1/6.
    EXPECT_EQ(YELLOW.get_hue(), 0.16666659712791443f);
    EXPECT_NE(YELLOW.get_hue(), 1.0f / 6);
}

TEST(ColorTest, HsvBuildsColorsAndWrapsTheHue) {
    struct Case {
        const char* what;
        Color got;
        Rgba want;
    };
    // Hue 0.2 falls in the second sixth, so red falls to 1 - (0.2 * 6 - 1) = 0.8. Hues outside [0,
    // 1) wrap, 3 becoming 0, while saturation and value above 1 clamp.
    const Case cases[] = {
        {"hue 0", fromHsv(0, 1, 1), {1, 0, 0, 1}},
        {"hue 1/6 + a little", fromHsv(0.2f, 1, 1), {0.8f, 1, 0, 1}},
        {"hue 0.5", fromHsv(0.5f, 1, 1), {0, 1, 1, 1}},
        {"hue 0.75", fromHsv(0.75f, 1, 1), {0.5f, 0, 1, 1}},
        {"hue 1.25 as 0.25", fromHsv(1.25f, 1, 1), {0.5f, 1, 0, 1}},
        {"hue -0.25 as 0.75", fromHsv(-0.25f, 1, 1), {0.5f, 0, 1, 1}},
        {"whole turn", fromHsv(3, 1, 1), {1, 0, 0, 1}},
        {"tiny negative hue rounds to 0", fromHsv(-1e-9f, 1, 1), {1, 0, 0, 1}},
        {"saturation 2 as 1", fromHsv(0, 2, 1), {1, 0, 0, 1}},
        {"saturation 0 is grey", fromHsv(0.4f, 0, 0.5f), {0.5f, 0.5f, 0.5f, 1}},
        {"value above 1", fromHsv(0, 1, 4), {1, 0, 0, 1}},
        {"alpha kept", fromHsv(0.5f, 1, 0.5f, 0.25f), {0, 0.5f, 0.5f, 0.25f}},
    };
    for (const Case& c : cases)
        expectNear(c.got, c.want, 1e-6f, c.what);

    // Wrapped hues must give bit-identical colours, not just close ones.
    EXPECT_EQ(fromHsv(1.25f, 1, 1), fromHsv(0.25f, 1, 1));
    EXPECT_EQ(fromHsv(-0.25f, 1, 1), fromHsv(0.75f, 1, 1));

    // Colour to HSV and back must return within 2e-6 on every channel.
    for (const Color& c : {Color(0.2f, 0.4f, 0.8f), Color(0.9f, 0.1f, 0.3f), Color(0.5f, 0.6f, 0.1f), ORANGE}) {
        Color back;
        back.hsv(c.get_hue(), c.get_saturation(), c.get_value());
        expectNear(back, {c.r, c.g, c.b, 1}, 2e-6f, "round trip");
    }
}

TEST(ColorTest, SettersThroughHsv) {
    // Black has no hue. Setting one lifts value and saturation to about 0.0001, so the colour
    // changes and the new hue can be read back.
    Color black = BLACK;
    black.set_hue(0.5f);
    EXPECT_NE(black, BLACK);
    EXPECT_NEAR(black.get_value(), 0.0001f, 1e-9f);
    EXPECT_NEAR(black.get_saturation(), 0.0001f, 1e-6f);
    EXPECT_NEAR(black.get_hue(), 0.5f, 1e-3f);

    Color grey(0.5f);
    // Full saturation on a grey of 0.5 at hue 0 gives pure red at that value.
    grey.set_saturation(1);
    expectNear(grey, {0.5f, 0, 0, 1}, 0, "saturating a grey");

    Color dark = BLACK;
    dark.set_saturation(1);
    expectNear(dark, {0.0001f, 0, 0, 1}, 1e-9f, "saturating black keeps a trace of value");

    Color dim(0.25f, 0, 0);
    dim.set_value(1);
    expectNear(dim, {1, 0, 0, 1}, 0, "value");

    Color turned = RED;
    turned.set_hue(1.0f / 3);
    expectNear(turned, {0, 1, 0, 1}, 1e-6f, "hue");
}

// A NaN or infinite hue prints a warning naming the source file and leaves all four channels as
// they were.
TEST(ColorTest, HsvWithoutASectorWarnsAndLeavesTheColour) {
    for (float hue : {NAN, INFINITY, -INFINITY}) {
        Color c(0.1f, 0.2f, 0.3f, 0.4f);
        testing::internal::CaptureStdout();
        c.hsv(hue, 1, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        expectColor(c, {0.1f, 0.2f, 0.3f, 0.4f}, "unchanged");
        EXPECT_NE(out.find("***WARNING***\nsrc/brisk/graphics/material.cpp: Line "), std::string::npos) << out;
        EXPECT_NE(out.find("\nFailure in HSV computation is Quill's fault...  V=-2147483648, H="), std::string::npos)
            << out;
        EXPECT_NE(out.find("nan"), std::string::npos) << out;
    }
}

TEST(ColorTest, BlendsAndCorners) {
    struct Case {
        const char* what;
        Color got;
        Rgba want;
    };
    // lerp blends alpha as well and clamps t, so 2 acts as 1. farthestCorner sends each channel of
    // one colour to the opposite end, 0.5 going to 0: (0.49, 0.51, 0.2) gives (1, 0, 1), with
    // alpha always 1. The two-colour form picks the corner farthest from both, red when black and
    // white tie.
    const Case cases[] = {
        {"lerp quarter", lerp(BLACK, WHITE, 0.25f), {0.25f, 0.25f, 0.25f, 1}},
        {"lerp alpha too", lerp(Color(1, 0, 0, 0), Color(0, 0, 1, 1), 0.5f), {0.5f, 0, 0.5f, 0.5f}},
        {"lerp past the end clamps", lerp(BLACK, WHITE, 2), {1, 1, 1, 1}},
        {"corner of grey", farthestCorner(GRAY), {0, 0, 0, 1}},
        {"corner of black", farthestCorner(BLACK), {1, 1, 1, 1}},
        {"corner of a mix", farthestCorner(Color(0.49f, 0.51f, 0.2f, 0.3f)), {1, 0, 1, 1}},
        {"black and white tie", farthestCorner(BLACK, WHITE), {1, 0, 0, 1}},
        {"twice red", farthestCorner(RED, RED), {0, 1, 1, 1}},
        {"all corners tie", farthestCorner(GRAY, GRAY), {0, 0, 0, 1}},
        {"red and green", farthestCorner(RED, GREEN), {0, 0, 1, 1}},
    };
    for (const Case& c : cases)
        expectColor(c.got, c.want, c.what);
}

} // namespace
