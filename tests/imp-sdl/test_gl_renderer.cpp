// The SDL renderer: its start-up and commands, frames of the view tree read
// back as pixels (blending, tessellation, clips and stencil masks, targets,
// multisampling, fog), shader programs and the loading screen.

#include "imp-sdl/renderer_support.h"

#include "brisk/graphics/shader.h"
#include "brisk/graphics/view.h"
#include "imp-sdl/gl_material.h"
#include "imp-sdl/gl_shape.h"
#include "support/in_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using brisk::Color;
using brisk::Image;
using brisk::Material;
using brisk::Point;
using brisk::Shape;
using brisk::Transform;
using brisk::View;
using renderer_testing::near;
using renderer_testing::Picture;
using renderer_testing::Renderer;
using renderer_testing::square;
using renderer_testing::whole;
using testing_support::inOrder;

namespace {

const Color kWhite(1, 1, 1, 1);
const Color kBlack(0, 0, 0, 1);
const Color kRed(1, 0, 0, 1);

// Reads the RGB destination blend factor currently set in the GL context. It is called right after
// a draw, so it shows the state left by the last shape drawn. It starts at 0, so a query that
// writes nothing reads as 0.
GLint blendDestination() {
    GLint factor = 0;
    glGetIntegerv(GL_BLEND_DST_RGB, &factor);
    return factor;
}

TEST_F(Renderer, StartsAWindowOfTheConfiguredSizeAndSaysSo) {
    // The start-up log must hold these messages in this order. Some are only the start of a line,
    // such as "...Shader uniform ". The whole log is printed when the check fails.
    EXPECT_TRUE(inOrder(startup, {"Graphics initializing...\n", "Screen FBO: 0, 960x640\n", "Window: 960x640\n",
                                  "- building shader -\n", "...Shader uniform ", "- shader built -\n", "Stereo: 0\n",
                                  "Graphics are GO.\n", "Sticks:\n"}))
        << startup;
    // The size is checked three ways: the renderer's own record, the SDL window, and the window
    // title.
    EXPECT_EQ(imp->screenSize(), Point(960, 640));
    EXPECT_FALSE(imp->stereo());
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(imp->window(), &w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 640);
    EXPECT_STREQ(SDL_GetWindowTitle(imp->window()), "<brisk>");
}

TEST_F(Renderer, ResizingRestartsAtTheNewSizeAndAZeroSizeIsRefused) {
    // A valid resize answers with one reply line. The restart it triggers prints a new screen and
    // window size.
    EXPECT_EQ(execute("graphics resize 800 600"), "resize: Resizing to 800x600 (Windowed)\n");
    EXPECT_TRUE(inOrder(printed(), {"Screen FBO: 0, 800x600\n", "Window: 800x600\n"}));
    EXPECT_EQ(imp->screenSize(), Point(800, 600));
    EXPECT_EQ(imp->screenTarget()->width, 800);

    // What a window event of no size executes.
    EXPECT_EQ(execute("graphics resize 0 0 false"), "resize: Parameter 1 `0': should be positive integer\n");
    EXPECT_EQ(printed().find("Window:"), std::string::npos);
    EXPECT_EQ(imp->screenSize(), Point(800, 600));
    EXPECT_EQ(graphics->get_screenSize(), Point(800, 600));
}

// A command test case: `lines` are executed in order, and `reply` is the expected answer to the
// last one.
struct CommandCase {
    std::vector<std::string> lines;
    std::string reply;
};

class RendererCommands : public Renderer, public testing::WithParamInterface<CommandCase> {};

// Each case's lines run in order; the last one's reply is checked.
TEST_P(RendererCommands, AnswerAndChangeTheirSetting) {
    const CommandCase& c = GetParam();
    std::string reply;
    // `reply` is overwritten on each line, so earlier lines only set up state. For example,
    // {"vsync", "vsync"} switches off and then on again, and only "on" is checked.
    for (const std::string& line : c.lines)
        reply = execute(line);
    EXPECT_EQ(reply, c.reply);
}

// By these cases, bare "vsync" toggles from on, and bare "aa" toggles between off and level 4.
// Numbers are taken under "msaa", "MSAA" and "Multisample" but refused under "aa" and "antialias".
// A toggle from level 2 goes off, and turning back on gives level 4, not 2. Negative numbers,
// words and extra arguments all give the usage line. The reply repeats the command name as typed.
INSTANTIATE_TEST_SUITE_P(Cases, RendererCommands,
                         testing::Values(CommandCase{{"vsync"}, "vsync: Vertical sync switched off\n"},
                                         CommandCase{{"vsync", "vsync"}, "vsync: Vertical sync switched on\n"},
                                         CommandCase{{"vsync on"}, "vsync: Vertical sync switched on\n"},
                                         CommandCase{{"graphics vsync toggle"}, "vsync: Vertical sync switched off\n"},
                                         CommandCase{{"vsync maybe"}, "vsync: Usage is vsync [on/off/toggle]\n"},
                                         CommandCase{{"vsync on off"}, "vsync: Usage is vsync [on/off/toggle]\n"},
                                         CommandCase{{"aa"}, "aa: Multisampling on, level 4\n"},
                                         CommandCase{{"aa", "antialias"}, "antialias: Multisampling off, level 0\n"},
                                         CommandCase{{"aa 8"}, "aa: Usage is aa [on/off/TOGGLE/<number>]\n"},
                                         CommandCase{{"antialias 2"},
                                                     "antialias: Usage is antialias [on/off/TOGGLE/<number>]\n"},
                                         CommandCase{{"MSAA 4"}, "MSAA: Multisampling on, level 4\n"},
                                         CommandCase{{"Multisample 2"}, "Multisample: Multisampling on, level 2\n"},
                                         CommandCase{{"msaa 4", "aa off"}, "aa: Multisampling off, level 0\n"},
                                         CommandCase{{"msaa 2", "aa toggle"}, "aa: Multisampling off, level 0\n"},
                                         CommandCase{{"msaa 2", "aa toggle", "aa"}, "aa: Multisampling on, level 4\n"},
                                         CommandCase{{"aa on"}, "aa: Multisampling on, level 4\n"},
                                         CommandCase{{"msaa 0"}, "msaa: Multisampling off, level 0\n"},
                                         CommandCase{{"msaa -1"}, "msaa: Usage is msaa [on/off/TOGGLE/<number>]\n"},
                                         CommandCase{{"msaa four"}, "msaa: Usage is msaa [on/off/TOGGLE/<number>]\n"},
                                         CommandCase{{"msaa 4 4"}, "msaa: Usage is msaa [on/off/TOGGLE/<number>]\n"}));

// More samples than the driver has are clamped to what it has, and frames
// draw at that level.
TEST_F(Renderer, AMultisamplingLevelPastTheDriversIsClamped) {
    // The limit comes from the running driver, so the expected level is worked out at run time
    // instead of being fixed.
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    ASSERT_GT(most, 0);
    EXPECT_EQ(execute("msaa 64"), "msaa: Multisampling on, level " + std::to_string(most) + "\n");
    EXPECT_EQ(imp->multisampling(), most);
    // One past the driver's limit always goes over it, so clamping is tested whatever limit the
    // driver reports.
    EXPECT_EQ(execute("msaa " + std::to_string(most + 1)),
              "msaa: Multisampling on, level " + std::to_string(most) + "\n");

    View view;
    view.add(whole(kRed), Transform());
    // Drawing must still work at the clamped level. A full frame after it must print nothing
    // containing "incomplete".
    EXPECT_TRUE(near(draw(view).at(0, 0), 255, 0, 0));
    frame();
    EXPECT_EQ(printed().find("incomplete"), std::string::npos);
}

// Drawn black over white: a regular colour is blended up to alpha 0.995
// (white shows through by 0.005) and opaque above it.
TEST_F(Renderer, ARegularColourIsOpaqueOnlyAbove995) {
    // Each case gives the square's alpha, how much white shows through in the red and blue bytes,
    // the tolerance, and the destination factor expected. At 0.995, 255 × 0.005 ≈ 1.3 rounds to 1.
    // At 0.996 the square counts as opaque, so the destination factor is GL_ZERO and 0 shows
    // through. At 0.5, 127.5 shows, so 128 ± 1.
    const struct {
        float alpha;
        int through;
        int tolerance;
        GLint destination;
    } cases[] = {
        {0.995f, 1, 0, GL_ONE_MINUS_SRC_ALPHA}, {0.996f, 0, 0, GL_ZERO}, {0.5f, 128, 1, GL_ONE_MINUS_SRC_ALPHA}};
    for (const auto& c : cases) {
        View view;
        view.add(whole(kWhite), Transform());
        view.add(whole(Color(0, 0, 0, c.alpha)), Transform());
        const Picture picture = draw(view, 8);
        // Queried straight after the draw, so it reflects the black square, which was drawn last.
        EXPECT_EQ(blendDestination(), c.destination) << c.alpha;
        EXPECT_NEAR(renderer_testing::red(picture.at(0, 0)), c.through, c.tolerance) << c.alpha;
        EXPECT_NEAR(renderer_testing::blue(picture.at(0, 0)), c.through, c.tolerance) << c.alpha;
    }
}

// Each blend type over (0.25, 0.5, 0.75), at full alpha or through a view
// tinted to half alpha.
TEST_F(Renderer, BlendTypesCombineWithWhatIsBelow) {
    // The background (0.25, 0.5, 0.75) reads back as bytes (64, 128, 191). For regular at half
    // tint, red is 1 × 0.5 + 0.25 × 0.5 = 0.625, giving 159; green gives 64 and blue 96. For add
    // at half tint, 0.25 + 0.5 gives 191 in red. For multiply, (0.25 × 1, 0.5 × 0.5, 0.75 × 0)
    // gives (64, 64, 0). Multiply at alpha 0 leaves the background as it was. Invert gives 1 −
    // each channel. Opaque ignores an alpha of 0.
    const struct {
        const char* name;
        Color color;
        uint32_t blend;
        float tint;
        int r, g, b;
    } cases[] = {
        {"regular", Color(1, 0, 0, 1), brisk::Mat_Regular, 1, 255, 0, 0},
        {"regular, half tint", Color(1, 0, 0, 1), brisk::Mat_Regular, 0.5f, 159, 64, 96},
        {"add", Color(0, 0, 1, 1), brisk::Mat_Add, 1, 64, 128, 255},
        {"add, half tint", Color(1, 0, 0, 1), brisk::Mat_Add, 0.5f, 191, 128, 191},
        {"subtract", Color(0.25f, 0, 0, 1), brisk::Mat_Subtract, 1, 0, 128, 191},
        {"multiply", Color(1, 0.5f, 0, 1), brisk::Mat_Multiply, 1, 64, 64, 0},
        {"multiply, transparent", Color(1, 0, 0, 0), brisk::Mat_Multiply, 1, 64, 128, 191},
        {"invert", Color(1, 1, 1, 1), brisk::Mat_Invert, 1, 191, 128, 64},
        {"invisible", Color(1, 0, 0, 1), brisk::Mat_Invisible, 1, 64, 128, 191},
        {"opaque at alpha 0", Color(0, 1, 0, 0), brisk::Mat_Opaque, 1, 0, 255, 0},
        {"transparent at alpha 1", Color(0, 1, 0, 1), brisk::Mat_Transparent, 1, 0, 255, 0},
    };
    for (const auto& c : cases) {
        View view;
        view.add(whole(Color(0.25f, 0.5f, 0.75f, 1)), Transform());
        // The tint is set on a child view, so it scales only the square, not the background drawn
        // in the parent.
        View tinted = view.child(-1);
        tinted.tint() = Color(1, 1, 1, c.tint);
        // The square spans −1..1, and the check reads the pixel at the centre.
        tinted.add(square(c.color, -1, -1, 1, 1, c.blend), Transform());
        EXPECT_TRUE(near(draw(view, 8).at(0, 0), c.r, c.g, c.b)) << c.name;
    }
}

// Two squares overlapping in the middle, as two pieces of one shape.
Shape overlapping(uint8_t mode) {
    // The two rectangles overlap over −0.2..0.2 in both axes, so the point (0, 0) lies in the
    // overlap.
    Shape shape{Material(kRed)};
    shape.buildRectangle(-0.6f, -0.6f, 0.2f, 0.2f);
    shape.buildRectangle(-0.2f, -0.2f, 0.6f, 0.6f);
    shape.set_tessellation(mode);
    return shape;
}

TEST_F(Renderer, TessellationModesFillOrLeaveTheOverlap) {
    // Only TESS_NORMAL is expected to leave the overlap unfilled, with white showing through. The
    // other named modes and the value 7 all fill it.
    const struct {
        uint8_t mode;
        bool overlapFilled;
    } cases[] = {{brisk::Shape::TESS_NORMAL, false},
                 {brisk::Shape::TESS_OVERLAP, true},
                 {brisk::Shape::TESS_FAN, true},
                 {brisk::Shape::TESS_STRIP, true},
                 {7, true}};
    for (const auto& c : cases) {
        // Every mode is drawn both cached and as a temporary shape, and the same pixels are
        // expected from each.
        for (const bool temporary : {false, true}) {
            Shape shape = overlapping(c.mode);
            shape.temporary(temporary);
            View view;
            view.add(whole(kWhite), Transform());
            view.add(shape, Transform());
            const Picture picture = draw(view);
            const std::string name = "mode " + std::to_string(c.mode) + (temporary ? ", temporary" : "");
            // The sample points are (0, 0) in the overlap, (−0.4, −0.4) in the first square only,
            // (0.4, 0.4) in the second only, and (0.8, −0.8) in neither.
            EXPECT_TRUE(near(picture.at(0, 0), 255, c.overlapFilled ? 0 : 255, c.overlapFilled ? 0 : 255)) << name;
            EXPECT_TRUE(near(picture.at(-0.4f, -0.4f), 255, 0, 0)) << name;
            EXPECT_TRUE(near(picture.at(0.4f, 0.4f), 255, 0, 0)) << name;
            EXPECT_TRUE(near(picture.at(0.8f, -0.8f), 255, 255, 255)) << name;
        }
    }
}

// A point that is not a number is left out of an outline that is
// triangulated whole, which still fills.
TEST_F(Renderer, APointThatIsNotANumberIsDroppedFromATriangulatedOutline) {
    Shape shape{Material(kRed)};
    brisk::Shape::Piece& piece = shape.buildRectangle(-0.5f, -0.5f, 0.5f, 0.5f);
    // The NaN point goes in at index 2, in the middle of the rectangle's outline. The outline must
    // still fill: red inside, white outside.
    piece.vertices.insert(piece.vertices.begin() + 2, Point(std::numeric_limits<float>::quiet_NaN(), 0));
    View view;
    view.add(whole(kWhite), Transform());
    view.add(shape, Transform());
    const Picture picture = draw(view);
    EXPECT_TRUE(near(picture.at(0, 0), 255, 0, 0));
    EXPECT_TRUE(near(picture.at(0.3f, 0.3f), 255, 0, 0));
    EXPECT_TRUE(near(picture.at(0.8f, 0.8f), 255, 255, 255));
}

// Cached, a shape draws one kind of primitive: its triangles when it has
// area. Drawn directly, every piece shows.
TEST_F(Renderer, ACachedShapeDrawsItsTrianglesAndATemporaryOneEveryPiece) {
    // One shape holds a filled rectangle, a vertical line piece at x = 0.5 and a loop piece along
    // y = 0.5.
    for (const bool temporary : {false, true}) {
        Shape shape{Material(kRed)};
        shape.buildRectangle(-0.8f, -0.8f, -0.2f, -0.2f);
        brisk::Shape::Piece& line = shape.add(brisk::Shape::LINE);
        line.add(0.5f, -1);
        line.add(0.5f, 1);
        brisk::Shape::Piece& loop = shape.add(brisk::Shape::LOOP);
        loop.add(-0.8f, 0.5f);
        loop.add(0.2f, 0.5f);
        shape.temporary(temporary);
        View view;
        view.add(whole(kWhite), Transform());
        view.add(shape, Transform());
        const Picture picture = draw(view);
        EXPECT_TRUE(near(picture.at(-0.5f, -0.5f), 255, 0, 0)) << temporary;
        // When cached, only the rectangle's triangles draw, so the sampled points on the line and
        // the loop stay white. When temporary, they turn red.
        const int expected = temporary ? 0 : 255;
        // The point (0.5, 0.3) lies on the vertical line. The point (−0.3, 0.5) lies on the loop's
        // edge, which runs from x = −0.8 to 0.2.
        EXPECT_TRUE(near(picture.at(0.5f, 0.3f), 255, expected, expected)) << temporary;
        EXPECT_TRUE(near(picture.at(-0.3f, 0.5f), 255, expected, expected)) << temporary;
    }
    // Without area, the lines are what a cached shape draws.
    Shape lines{Material(kRed)};
    // This shape has no filled piece, so the line is what the cached build draws.
    brisk::Shape::Piece& line = lines.add(brisk::Shape::LINE);
    line.add(0.5f, -1);
    line.add(0.5f, 1);
    View view;
    view.add(whole(kWhite), Transform());
    view.add(lines, Transform());
    EXPECT_TRUE(near(draw(view).at(0.5f, 0.3f), 255, 0, 0));
}

// A fan of 100 000 points: past what 16-bit indices number.
TEST_F(Renderer, AShapeFarPastSixtyFiveThousandVerticesDraws) {
    Shape disc{Material(kRed)};
    // A fan of 100 000 points makes 100 000 − 2 triangles. That is 3 × 99 998 = 299 994 indices
    // over more than 65 535 vertices, so 32-bit indices are expected.
    disc.buildCircle(Point(0, 0), 0.5f, 100000);
    disc.set_tessellation(brisk::Shape::TESS_FAN);
    View view;
    view.add(whole(kWhite), Transform());
    view.add(disc, Transform());
    const Picture picture = draw(view);
    EXPECT_TRUE(near(picture.at(0, 0), 255, 0, 0));
    EXPECT_TRUE(near(picture.at(0.3f, -0.3f), 255, 0, 0));
    EXPECT_TRUE(near(picture.at(0.8f, 0.8f), 255, 255, 255));
    // The renderer's data is filled in by the draw above. It is checked for null before it is
    // read.
    const auto* built = static_cast<const brisk::GL_Shape*>(disc.renderCache()->rendererData);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->indexType, static_cast<GLenum>(GL_UNSIGNED_INT));
    EXPECT_EQ(built->indexCount, 3 * (100000 - 2));

    // A four-point fan stays within 16-bit indices, so the index type is picked per shape and not
    // once for all.
    Shape small = square(kRed, -0.5f, -0.5f, 0.5f, 0.5f);
    small.set_tessellation(brisk::Shape::TESS_FAN);
    view.add(small, Transform());
    draw(view);
    EXPECT_EQ(static_cast<const brisk::GL_Shape*>(small.renderCache()->rendererData)->indexType,
              static_cast<GLenum>(GL_UNSIGNED_SHORT));
}

// Shapes are built once and kept until they change; a changed shape is
// built again, and a shape that goes hands its buffers back.
TEST_F(Renderer, ShapesAreBuiltOnceAndRebuiltWhenTheyChange) {
    // Counts are taken relative to the starting value, so any shapes cached before this test do
    // not matter.
    const size_t before = imp->cachedShapes();
    {
        Shape moving = square(kRed, -0.9f, -0.9f, -0.5f, -0.5f);
        View view;
        view.add(whole(kWhite), Transform());
        view.add(moving, Transform());
        EXPECT_TRUE(near(draw(view).at(-0.7f, -0.7f), 255, 0, 0));
        // The view holds two shapes, the white background and the square, and each is cached once.
        EXPECT_EQ(imp->cachedShapes(), before + 2);

        // Moving the shape marks its cache invalid. The next draw rebuilds it in place: the count
        // stays the same and the renderer data stays attached.
        moving.apply(Transform(Point(1.2f, 1.2f)));
        EXPECT_EQ(moving.renderCache()->valid, 0);
        const Picture moved = draw(view);
        EXPECT_TRUE(near(moved.at(0.5f, 0.5f), 255, 0, 0));
        EXPECT_TRUE(near(moved.at(-0.7f, -0.7f), 255, 255, 255));
        EXPECT_EQ(imp->cachedShapes(), before + 2);
        EXPECT_NE(moving.renderCache()->rendererData, nullptr);

        // Changed and never drawn again before it goes.
        moving.apply(Transform(Point(-0.1f, 0)));
    }
    EXPECT_EQ(imp->cachedShapes(), before);
}

TEST_F(Renderer, AClipBoxOutsideItsParentsDrawsNothing) {
    View view;
    view.add(whole(kWhite), Transform());
    // The green band is clipped with set_clip(0.3). Judging by the samples, it covers the centre
    // row but not (0, −0.5).
    View band = view.child(-1);
    band.set_clip(0.3f);
    band.add(whole(Color(0, 1, 0, 1)), Transform());
    View outside = band.child(-1);
    // This child is moved up to y = 0.7 with a small clip. That lies outside the band, so its huge
    // red square must leave (0, 0.7) white.
    outside.set_position(Transform(Point(0, 0.7f)));
    outside.set_clip(0.1f);
    outside.add(square(kRed, -2, -2, 2, 2), Transform());
    View inside = band.child(-1);
    // This child sits at x = 0.5, inside the band, so its blue shows only within its own clip. The
    // band's green still shows at (0.5, 0.2).
    inside.set_position(Transform(Point(0.5f, 0)));
    inside.set_clip(0.1f);
    inside.add(square(Color(0, 0, 1, 1), -2, -2, 2, 2), Transform());

    const Picture picture = draw(view);
    EXPECT_TRUE(near(picture.at(-0.8f, 0), 0, 255, 0));
    EXPECT_TRUE(near(picture.at(0.5f, 0), 0, 0, 255));
    EXPECT_TRUE(near(picture.at(0.5f, 0.2f), 0, 255, 0));
    EXPECT_TRUE(near(picture.at(0, 0.7f), 255, 255, 255));
    EXPECT_TRUE(near(picture.at(0, -0.5f), 255, 255, 255));
}

// A view with a clip shape shows only inside it; 256 nested ones reach the
// stencil's last level, the deepest is not stamped, and every level is
// undone: the next frame draws the same, and outside the clip shapes the
// stencil is not tested, which costs the software renderer every pixel.
TEST_F(Renderer, NestedClipShapesLeaveTheStencilAtZero) {
    // The depths run around the stencil's last level: below it, at 255 and 256, and past it at
    // 300.
    for (const int depth : {1, 2, 255, 256, 300}) {
        View view;
        view.add(whole(kWhite), Transform());
        // Copies of a View refer to the same node. The test relies on this, since the red added
        // through `inner` at the bottom must appear in `view`.
        View inner = view;
        for (int level = 0; level < depth; ++level) {
            inner = inner.child(-1);
            // Only the outermost clip is 0.1 wider on the right (0.6 against 0.5). The deeper
            // clips are what limit the red.
            inner.clipShape() = square(kBlack, -0.5f, -0.5f, 0.5f + 0.1f * (level == 0), 0.5f);
        }
        inner.add(whole(kRed), Transform());

        Image image(32, 32);
        // The same image is rendered twice. Any stencil value left over from the first pass would
        // change the second.
        for (int again = 0; again < 2; ++again) {
            graphics->renderTo(image, view);
            const Picture picture = readBack(image);
            EXPECT_TRUE(near(picture.at(0, 0), 255, 0, 0)) << depth;
            EXPECT_TRUE(near(picture.at(0.8f, 0.8f), 255, 255, 255)) << depth;
            EXPECT_TRUE(near(picture.at(-0.8f, 0), 255, 255, 255)) << depth;
            // After each render, the renderer reports a stencil depth of 0 and the stencil test is
            // disabled.
            EXPECT_EQ(imp->stencilDepth(), 0u);
            EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST)) << depth;

            // The buffer is pre-filled with a non-zero value, so only bytes actually read back as
            // 0 count. All 1024 must be 0. The read uses the image's framebuffer, which is still
            // bound after drawing into it.
            std::vector<uint8_t> stencil(32 * 32, 0xAA);
            glReadPixels(0, 0, 32, 32, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
            EXPECT_EQ(std::count(stencil.begin(), stencil.end(), 0), 32 * 32) << depth;
        }
    }
}

TEST_F(Renderer, F3HeldDownTogglesMultisamplingOnce) {
    // One press followed by repeat events (last argument 1) over six frames must toggle
    // multisampling once: level 4, with a single reply.
    push(keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F3, SDLK_F3));
    for (int i = 0; i < 6; ++i) {
        frame();
        push(keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F3, SDLK_F3, 1));
    }
    EXPECT_EQ(imp->multisampling(), 4);
    EXPECT_EQ(output(), "aa: Multisampling on, level 4\n");

    // After the key is released, two frames change nothing. A fresh press then toggles
    // multisampling off.
    push(keyEvent(SDL_KEYUP, SDL_SCANCODE_F3, SDLK_F3));
    frame();
    frame();
    EXPECT_EQ(imp->multisampling(), 4);
    push(keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F3, SDLK_F3));
    frame();
    frame();
    EXPECT_EQ(imp->multisampling(), 0);
    EXPECT_EQ(output(), "aa: Multisampling off, level 0\n");
}

// With multisampling, frames and views rendered into images are drawn into
// window-sized multisampled buffers and resolved into their targets, edges
// softened; an image larger than the window is drawn directly.
TEST_F(Renderer, MultisampledDrawingIsResolvedIntoItsTarget) {
    execute("msaa 4");
    Image inner(64, 64);
    View view;
    view.add(whole(kWhite), Transform());
    View targeted = view.child(-1);
    // The child draws its blue into the 64×64 image `inner` rather than into the picture.
    targeted.setTarget(inner, true);
    targeted.add(whole(Color(0, 0, 1, 1)), Transform());
    Shape diamond{Material(kRed)};
    diamond.buildRectangle(-0.5f, -0.5f, 0.5f, 0.5f);
    // Rotating the square by 30° gives diagonal edges. Multisampling softens these into partly
    // covered pixels.
    view.add(diamond, Transform(Point(0, 0), brisk::Degrees(30)));

    // The 64-pixel image is smaller than the 960×640 window. The 1200-pixel image is larger in
    // both sides, so per the comment above it is drawn directly.
    for (const uint32_t size : {64u, 1200u}) {
        Image image(size, size);
        graphics->renderTo(image, view);
        const Picture picture = readBack(image);
        EXPECT_TRUE(near(picture.at(0, 0), 255, 0, 0)) << size;
        EXPECT_TRUE(near(picture.at(0.9f, 0.9f), 255, 255, 255)) << size;
        EXPECT_TRUE(near(readBack(inner).at(0, 0), 0, 0, 255)) << size;
        // The background has green 255 and the red square has green 0. Green strictly between 10
        // and 245 is found only where an edge is blended, and more than 8 such pixels are
        // required.
        if (size == 64) {
            int softened = 0;
            for (const uint32_t pixel : picture.pixels)
                softened += renderer_testing::green(pixel) > 10 && renderer_testing::green(pixel) < 245;
            EXPECT_GT(softened, 8);
        }
    }
    // A frame after rendering to images keeps the level at 4.
    frame();
    EXPECT_EQ(imp->multisampling(), 4);
}

// Through a perspective camera with red fog, a black square shows the fog's
// colour by the fog's amount at its depth.
TEST_F(Renderer, FogBlendsTowardItsColourByDepth) {
    View view;
    view.add(whole(kWhite), Transform());
    View camera = view.child(-1);
    camera.parallax(brisk::Angle(0.5f), 10);
    camera.fog(Color(1, 0, 0, 1), 8, 30);
    View far = camera.child(-1);
    // The black square lies under the perspective camera that carries red fog running from 8 to
    // 30.
    far.add(square(kBlack, -5, -5, 5, 5), Transform());
    Color fogColor;
    // The bounds keep the amount away from none and from full fog. With black beneath, the red
    // byte is then round(amount × 255), within 3, and green stays 0.
    const float amount = camera.fogAt(-10, fogColor);
    ASSERT_GT(amount, 0.1f);
    ASSERT_LT(amount, 0.9f);
    const int expected = static_cast<int>(std::lround(amount * 255));
    EXPECT_TRUE(near(draw(view).at(0, 0), expected, 0, 0, 3));
}

} // namespace

namespace shaders {

const char* const kVertex = R"(#version 120
attribute vec2 vertex;
uniform mat3 transform;
varying vec2 local;
void main() {
    gl_Position = vec4(transform * vec3(vertex, 1.0), 1.0);
    local = vertex;
}
)";

// Writes the three array entries as red, green and blue, so each element's value can be read back
// as a pixel.
const char* const kWeights = R"(#version 120
uniform vec4 color;
uniform float weights[3];
void main() {
    gl_FragColor = vec4(weights[0], weights[1], weights[2], color.a);
}
)";

// The colour read as a uniform by every pixel, the picture the built-in
// program is held to.
const char* const kUniformColour = R"(#version 120
uniform vec4 color;
void main() {
    gl_FragColor = color;
}
)";

// Samples at half the used region, which is the centre of the image's pixels. picture_pixel is
// multiplied by 0.0, so it does not move the sample point.
const char* const kPicture = R"(#version 120
uniform sampler2D picture;
uniform vec2 picture_used;
uniform vec2 picture_pixel;
void main() {
    gl_FragColor = texture2D(picture, picture_used * 0.5 + picture_pixel * 0.0);
}
)";

} // namespace shaders

namespace {

class Shaders : public Renderer {
protected:
    // A white square in the middle, over black, drawn with the shader.
    Picture drawWith(const brisk::Ref<brisk::Shader>& shader) {
        // The material colour is white, so a shader reading "color" sees white. The default
        // program draws the square white as well.
        Shape shape{Material(kWhite)};
        // A copied material starts without a shader.
        shape.get_material().shader = shader;
        shape.buildRectangle(-0.5f, -0.5f, 0.5f, 0.5f);
        View view;
        view.add(whole(kBlack), Transform());
        view.add(shape, Transform());
        return draw(view);
    }
};

TEST_F(Shaders, AnArrayUniformGivesOneEntryPerElement) {
    // The log must name "weights" with size 3. The program then lists it as three float uniforms,
    // weights[0] to weights[2], with indices 0 to 2 and distinct locations.
    const brisk::Ref<brisk::Shader::Program> program = graphics->compileShader(shaders::kVertex, shaders::kWeights);
    const std::string log = printed();
    EXPECT_TRUE(
        inOrder(log, {"- building shader -\n", "...Shader uniform ", "weights", " (size 3)\n", "- shader built -\n"}))
        << log;
    ASSERT_EQ(program->uniformCount(), 3u);
    for (int32_t k = 0; k < 3; ++k) {
        const brisk::Shader::Uniform& uniform = program->uniform(static_cast<uint32_t>(k));
        EXPECT_EQ(uniform.name, "weights[" + std::to_string(k) + "]");
        EXPECT_EQ(uniform.type, brisk::Shader_Float);
        EXPECT_EQ(uniform.index, k);
        EXPECT_GE(uniform.location, 0);
    }
    EXPECT_NE(program->uniform(0u).location, program->uniform(1u).location);
    EXPECT_NE(program->uniform(1u).location, program->uniform(2u).location);

    // The weights 0.2, 0.6 and 1.0 read back as 51, 153 and 255 inside the square. Outside it, the
    // black background stays.
    const brisk::Ref<brisk::Shader> shader = new brisk::Shader(program);
    shader->parameter("weights[0]").set(0.2f);
    shader->parameter("weights[1]").set(0.6f);
    shader->parameter("weights[2]").set(1.0f);
    const Picture picture = drawWith(shader);
    EXPECT_TRUE(near(picture.at(0, 0), 51, 153, 255));
    EXPECT_TRUE(near(picture.at(0.8f, 0.8f), 0, 0, 0));
}

// Squares of every blending type, in colours between the steps and through
// a view tinted to part alpha, over a background: the built-in program draws
// each pixel as a program reading the colour as a uniform does.
TEST_F(Shaders, TheBuiltInProgramDrawsTheColourAsAUniformReadPerPixelDoes) {
    const brisk::Ref<brisk::Shader::Program> program =
        graphics->compileShader(shaders::kVertex, shaders::kUniformColour);
    // The compiled program must not be the default one, or the comparison below would set the
    // default program against itself.
    ASSERT_NE(program->data().get(), brisk::GL_Material::defaultProgram());
    const struct {
        Color color;
        uint32_t blend;
        float tint;
    } cases[] = {
        {Color(0.3f, 0.61f, 0.905f, 1), brisk::Mat_Regular, 1},
        {Color(0.3f, 0.61f, 0.905f, 1), brisk::Mat_Regular, 0.37f},
        {Color(0.3f, 0.61f, 0.905f, 0.7f), brisk::Mat_Transparent, 1},
        {Color(0.2f, 0.013f, 0.77f, 0.6f), brisk::Mat_Add, 0.9f},
        {Color(0.2f, 0.013f, 0.77f, 1), brisk::Mat_Subtract, 1},
        {Color(0.45f, 0.5f, 0.999f, 0.8f), brisk::Mat_Multiply, 1},
        {Color(1, 1, 1, 1), brisk::Mat_Invert, 1},
        {Color(0.123f, 0.456f, 0.789f, 0), brisk::Mat_Opaque, 1},
    };
    for (const auto& c : cases) {
        Picture pictures[2];
        // The loop stores a bool index, so pictures[true] holds the built-in draw and
        // pictures[false] the compiled program's.
        for (const bool builtIn : {true, false}) {
            Shape shape = square(c.color, -0.6f, -0.7f, 0.8f, 0.5f, c.blend);
            if (!builtIn)
                shape.get_material().shader = new brisk::Shader(program);
            View view;
            view.add(whole(Color(0.25f, 0.5f, 0.75f, 1)), Transform());
            View tinted = view.child(-1);
            tinted.tint() = Color(1, 1, 1, c.tint);
            tinted.add(shape, Transform());
            pictures[builtIn] = draw(view);
        }
        // Every pixel must match exactly.
        EXPECT_EQ(pictures[true].pixels, pictures[false].pixels) << c.blend << " " << c.tint;
        // The point (0.9, 0.9) lies outside the square. The centre must differ from it, which
        // proves the square actually drew in both pictures.
        EXPECT_NE(pictures[true].at(0, 0), pictures[true].at(0.9f, 0.9f)) << c.blend << " " << c.tint;
    }
}

// A sampler's "_used" and "_pixel" sizes are the renderer's to set: they
// take no parameter, and the image is sampled where its pixels are.
TEST_F(Shaders, AnImageParameterIsSampledWithItsSizes) {
    const brisk::Ref<brisk::Shader::Program> program = graphics->compileShader(shaders::kVertex, shaders::kPicture);
    // Only "picture" counts as a parameter. Its "_used" and "_pixel" sizes are not listed.
    ASSERT_EQ(program->uniformCount(), 1u);
    EXPECT_EQ(program->uniform(0u).name, "picture");
    EXPECT_EQ(program->uniform(0u).type, brisk::Shader_Texture);

    // A 3×5 image has sizes that are not powers of two, so the used region is smaller than the
    // storage.
    std::vector<uint32_t> pixels(3 * 5, 0xFF00FF00u);
    const Image picture(3, 5, pixels.data(), true);
    const brisk::Ref<brisk::Shader> shader = new brisk::Shader(program);
    shader->parameter("picture").set(picture);
    EXPECT_TRUE(near(drawWith(shader).at(0, 0), 0, 255, 0));
    const brisk::GL_Texture* texture = brisk::GL_Texture::of(picture);
    // usedX is 3 divided by the storage width. With a storage width of 4, for example, it is 0.75,
    // and the shader samples at 0.375.
    EXPECT_FLOAT_EQ(texture->usedX, 3.0f / static_cast<float>(texture->storageWidth));
    EXPECT_FLOAT_EQ(texture->pixelY, 1.0f / static_cast<float>(texture->storageHeight));
}

TEST_F(Shaders, AStageThatDoesNotCompileDrawsWithTheDefaultProgram) {
    const brisk::Ref<brisk::Shader::Program> program =
        graphics->compileShader("#version 120\nvoid main() { gl_Position = vec4(nothing, 1.0); }\n", shaders::kWeights);
    const std::string log = printed();
    EXPECT_TRUE(
        inOrder(log, {"- building shader -\n", "== Shader failed to compile ==\n", "==============================\n",
                      "nothing", "==============================\n", "- shader failed to build -\n"}))
        << log;
    EXPECT_EQ(output(), "Cannot link material program...\n");
    // The program falls back to the default one with no uniforms, so the square draws in its
    // material's white.
    EXPECT_EQ(program->data().get(), brisk::GL_Material::defaultProgram());
    EXPECT_EQ(program->uniformCount(), 0u);
    EXPECT_TRUE(near(drawWith(new brisk::Shader(program)).at(0, 0), 255, 255, 255));
}

// Stages that compile but do not link: the log is printed, nothing waits
// for an answer, and the default program draws.
TEST_F(Shaders, AProgramThatDoesNotLinkDrawsWithTheDefaultProgram) {
    // Each stage compiles on its own. The fragment stage reads `elsewhere` as vec3 while the
    // vertex stage writes it as vec2, and that mismatch makes linking fail.
    const char* const fragment = "#version 120\nvarying vec3 elsewhere;\nvoid main() { gl_FragColor = "
                                 "vec4(elsewhere, 1.0); }\n";
    const char* const vertex = "#version 120\nattribute vec2 vertex;\nvarying vec2 elsewhere;\nvoid main() { "
                               "gl_Position = vec4(vertex, 0.0, 1.0); elsewhere = vertex; }\n";
    const brisk::Ref<brisk::Shader::Program> program = graphics->compileShader(vertex, fragment);
    const std::string log = printed();
    EXPECT_TRUE(inOrder(
        log, {"== Material failed to build ==\n", "==============================\n", "- shader failed to build -\n"}))
        << log;
    EXPECT_EQ(program->data().get(), brisk::GL_Material::defaultProgram());
    EXPECT_TRUE(near(drawWith(new brisk::Shader(program)).at(0, 0), 255, 255, 255));
}

// A program without "color" or "transform" builds; it draws untransformed.
TEST_F(Shaders, AProgramWithoutColourOrTransformBuilds) {
    const char* const vertex =
        "#version 120\nattribute vec2 vertex;\nvoid main() { gl_Position = vec4(vertex * 2.0, 0.0, 1.0); }\n";
    const char* const fragment = "#version 120\nvoid main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";
    const brisk::Ref<brisk::Shader::Program> program = graphics->compileShader(vertex, fragment);
    EXPECT_NE(printed().find("- shader built -\n"), std::string::npos);
    EXPECT_EQ(program->uniformCount(), 0u);
    const Picture picture = drawWith(new brisk::Shader(program));
    EXPECT_TRUE(near(picture.at(0.9f, 0.9f), 0, 0, 255));
}

// A texture that goes leaves its unit unbound in the cache: a texture made
// later in its place is bound again.
TEST_F(Renderer, ATextureThatGoesIsForgottenByItsUnit) {
    const brisk::GL_Texture* first = nullptr;
    {
        // The first texture is bound to unit 1 and then destroyed at the end of this scope, while
        // the unit's cache still names it.
        const Image gone(2, 2, nullptr, true);
        first = brisk::GL_Texture::of(gone);
        brisk::GL_Texture::bindUnit(1, first);
    }
    const Image next(2, 2, nullptr, true);
    const brisk::GL_Texture* second = brisk::GL_Texture::of(next);
    brisk::GL_Texture::bindUnit(1, second);
    glActiveTexture(GL_TEXTURE1);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The check reads GL's actual binding on unit 1. It holds whether or not the new texture
    // reuses the old one's place; the message only reports which happened.
    EXPECT_EQ(static_cast<GLuint>(bound), second->texture) << (first == second ? "same place" : "elsewhere");
    // Texture unit 0 is made active again, so later GL calls do not land on unit 1.
    glActiveTexture(GL_TEXTURE0);
}

TEST(TextureSizes, NextPowerOfTwo) {
    // 0 gives 1, exact powers are returned unchanged, and one past a power goes up to the next one
    // (1025 gives 2048).
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {1024, 1024}, {1025, 2048}};
    for (const auto& [n, power] : cases)
        EXPECT_EQ(brisk::GL_Texture::nextPowerOfTwo(n), power) << n;
}

// What the screen shows inside the window: white pixels of the loading
// text on black, before any further frame.
TEST_F(Renderer, TheLoadingMessageShowsAtOnce) {
    graphics->display("Loading...");
    // Counts pixels with all three channels above 200 over the 960×640 window, measured from its
    // corner within the screenshot.
    const auto whitePixels = [](const testing_support::Screenshot& shot, int x0, int y0) {
        int count = 0;
        for (int y = y0; y < y0 + 640; ++y) {
            for (int x = x0; x < x0 + 960; ++x)
                count += shot.red(x, y) > 200 && shot.green(x, y) > 200 && shot.blue(x, y) > 200;
        }
        return count;
    };
    // The text sits in the middle; the rest is black. The first pixel
    // elsewhere that is not, from the window's corner; none: (-1, -1).
    const auto strayPixel = [](const testing_support::Screenshot& shot, int x0, int y0) {
        // Checks every fourth pixel outside a 400×80 box around the window's centre (480, 320),
        // where the text is allowed to be.
        for (int y = y0; y < y0 + 640; y += 4) {
            for (int x = x0; x < x0 + 960; x += 4) {
                const bool middle = std::abs(x - x0 - 480) < 200 && std::abs(y - y0 - 320) < 40;
                if (!middle && shot.at(x, y) != 0u)
                    return std::pair<int, int>(x - x0, y - y0);
            }
        }
        return std::pair<int, int>(-1, -1);
    };
    std::pair<int, int> corner;
    // The check is passed to window() together with &corner, and the check reads corner. The shot
    // returned is one in which text shows and nothing stray does.
    const testing_support::Screenshot shot = window(
        [&](const testing_support::Screenshot& s) {
            return whitePixels(s, corner.first, corner.second) > 50 &&
                   strayPixel(s, corner.first, corner.second) == std::pair<int, int>(-1, -1);
        },
        &corner);
    // The screenshot is saved as an artifact named "loading-screen".
    shot.savePng(testing_support::artifact("loading-screen"));
    const auto [x0, y0] = corner;
    // The checks are repeated on the returned shot, so a failure reports how the shot failed and
    // where a stray pixel is.
    EXPECT_GT(whitePixels(shot, x0, y0), 50);
    const auto [strayX, strayY] = strayPixel(shot, x0, y0);
    EXPECT_EQ(strayX, -1) << strayX << "," << strayY;
}

// Drawing into an image leaves its framebuffer bound; a later start still
// wraps the window's own.
TEST_F(Renderer, AResizeAfterDrawingIntoAnImageStillDrawsToTheWindow) {
    View red;
    red.add(whole(kRed), Transform());
    // Drawing into an image leaves that image's framebuffer bound just before the resize.
    draw(red);
    execute("graphics resize 800 600");
    // The restarted screen target must still be framebuffer 0, the window's own.
    EXPECT_EQ(imp->screenTarget()->framebuffer, 0u);

    View green;
    green.add(whole(Color(0, 1, 0, 1)), Transform());
    graphics->display(green);
    std::pair<int, int> corner;
    const testing_support::Screenshot shot = window(
        [&](const testing_support::Screenshot& s) {
            // The centre (400, 300) and a point near the bottom-left corner (5, 595) of the
            // 800×600 window must both show the green view's colour.
            return s.at(corner.first + 400, corner.second + 300) == 0x00FF00u &&
                   s.at(corner.first + 5, corner.second + 595) == 0x00FF00u;
        },
        &corner);
    EXPECT_EQ(shot.at(corner.first + 400, corner.second + 300), 0x00FF00u);
    EXPECT_EQ(shot.at(corner.first + 5, corner.second + 595), 0x00FF00u);
}

} // namespace
