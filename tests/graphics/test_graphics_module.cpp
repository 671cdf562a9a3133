// The graphics module on a recording renderer: start-up and its settings,
// the resize command, F4, the frame's drawing and clearing, immediate
// displays, captures and the loaders.

#include "graphics_support.h"

#include "brisk/graphics/text.h"
#include "brisk/universe/universe.h"
#include "support/fatal.h"
#include "support/registration.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brisk;
using graphics_testing::GraphicsModules;
using testing_support::expectFatal;

namespace {

using Lines = std::vector<std::string>;

// Builds a fresh red rectangle from the origin to (1, 1), so any view given one has exactly one
// shape for the recorder to count.
Shape named() {
    Shape shape{Material(RED)};
    shape.buildRectangle(0, 0, 1, 1);
    return shape;
}

// The rig has no font file, so the built log reports the console figure as inaccessible before the
// text module starts; the renderer records one start at the configured size.
TEST_F(GraphicsModules, StartsWithItsSettingsAndSaysSo) {
    build({"set graphics.width 1280", "set graphics.height 720", "set graphics.fullscreen 1"});
    EXPECT_EQ(built, "resource/console.fig: inaccessible.\nchar bits = 8\nText is GO.\nGraphics initializing...\n"
                     "Stereo: 0\nGraphics are GO.\n");
    EXPECT_EQ(startUp, Lines{"start 1280x720 full"});
    // The view is two units wide, so a pixel is 2 / width: 2 / 1280 = 0.0015625.
    EXPECT_EQ(graphics->get_pixel(), 2.0f / 1280.0f);
    // Half the height is height / width in those units: 720 / 1280 = 0.5625, giving a view from -1
    // to 1 across and ±0.5625 up and down.
    EXPECT_EQ(graphics->get_top(), 720.0f / 1280.0f);
    EXPECT_EQ(graphics->get_bottom(), -720.0f / 1280.0f);
    EXPECT_EQ(graphics->get_left(), -1.0f);
    EXPECT_EQ(graphics->get_right(), 1.0f);
    EXPECT_EQ(graphics->get_upperLeft(), Point(-1, 0.5625f));
    EXPECT_EQ(graphics->get_lowerRight(), Point(1, -0.5625f));
    EXPECT_EQ(graphics->get_screenSize(), Point(1280, 720));
    EXPECT_TRUE(graphics->fullscreen());
    ASSERT_NE(graphics->text(), nullptr);
    ASSERT_NE(graphics->csg(), nullptr);
}

// The two settings as typed, and the screen size the module should settle on after start.
struct SizeCase {
    const char* width;
    const char* height;
    Point size;
};

class StartSize : public GraphicsModules, public testing::WithParamInterface<SizeCase> {};

// Mended: a side below one pixel, or one that is no number, is the default.
TEST_P(StartSize, SidesBelowOnePixelFallBackToTheDefault) {
    // Each side is mended on its own, so one bad side keeps the other's value.
    const SizeCase& c = GetParam();
    build({std::string("set graphics.width ") + c.width, std::string("set graphics.height ") + c.height});
    EXPECT_EQ(graphics->get_screenSize(), c.size);
    EXPECT_EQ(graphics->get_pixel(), 2 / c.size.x);
    // The renderer's start line is written from the expected size, so a mended side must also
    // reach the renderer and not just the module's getters.
    EXPECT_EQ(startUp, Lines{"start " + graphics_testing::format(c.size.x) + "x" + graphics_testing::format(c.size.y)});
}

// "0" and "0" give the full 960x640 default; "-5" mends only the width and keeps 480; "abc" and
// "nan" are no numbers; "0.5" is below one pixel while "1" is exactly one and stays.
INSTANTIATE_TEST_SUITE_P(Cases, StartSize,
                         testing::Values(SizeCase{"0", "0", Point(960, 640)}, SizeCase{"-5", "480", Point(960, 480)},
                                         SizeCase{"abc", "nan", Point(960, 640)}, SizeCase{"0.5", "1", Point(960, 1)},
                                         SizeCase{"800", "600", Point(800, 600)}));

TEST_F(GraphicsModules, HeadlessItDrawsNothingAndIsOnePixel) {
    build();
    // A second module on the rig's modules; the true argument makes it headless.
    Graphics headless(rig.modules, true);
    EXPECT_EQ(headless.get_screenSize(), Point(960, 640));
    Command command("resize 800 600");
    testing::internal::CaptureStdout();
    headless.handle(command);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Resizing to 800x600 (Windowed)\n");
    // Headless, a resize still prints its line but leaves a 1x1 screen, so the pixel becomes 2 / 1
    // = 2.
    EXPECT_EQ(headless.get_screenSize(), Point(1, 1));
    EXPECT_EQ(headless.get_pixel(), 2.0f);
}

TEST_F(GraphicsModules, ARendererThatCannotStartIsFatal) {
    // Passing false to build makes the recording renderer refuse to start, which must end in the
    // fatal message raised from graphics.cpp.
    expectFatal([this] { build({}, false); }, "Failed to initialize graphics system!",
                "src/brisk/graphics/graphics.cpp");
}

// The name becomes the test's name; the lines run through the console; the output is the console's
// replies, the log is what the renderer recorded, and refits counts calls to onResize.
struct ResizeCase {
    const char* name;
    std::vector<std::string> lines;
    std::string output;
    Lines log;
    Point size;
    bool fullscreen;
    int refits;
};

class Resize : public GraphicsModules, public testing::WithParamInterface<ResizeCase> {};

TEST_P(Resize, AnswersAndRestartsTheRenderer) {
    const ResizeCase& c = GetParam();
    build();
    int refits = 0;
    // The counter shows whether a command led the module to call onResize, and how many times.
    graphics->onResize = [&refits] { ++refits; };
    // Stdout is captured only to keep the printed "Resizing to" line out of the test output; the
    // replies are checked through output().
    testing::internal::CaptureStdout();
    for (const std::string& line : c.lines)
        console->execute(line);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(output(), c.output);
    EXPECT_EQ(takeLog(), c.log);
    EXPECT_EQ(graphics->get_screenSize(), c.size);
    // Pixel and top follow the final size; for 800x600 the pixel is 0.0025 and the top is 600 /
    // 800 = 0.75.
    EXPECT_EQ(graphics->get_pixel(), 2 / c.size.x);
    EXPECT_EQ(graphics->get_top(), c.size.y / c.size.x);
    EXPECT_EQ(graphics->fullscreen(), c.fullscreen);
    EXPECT_EQ(refits, c.refits);
}

// Case notes: "full" starts at 0x0 yet ends at 1920x1080 and refits on each of its two runs.
// Resizing to the current 960x640 gives no reply and no start but still refits once. Zero,
// missing, negative or non-numeric sides are rejected with the parameter's number and text, with
// no start and no refit. vsync is answered as the renderer's.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resize,
    testing::Values(ResizeCase{"Windowed",
                               {"resize 800 600"},
                               "resize: Resizing to 800x600 (Windowed)\n",
                               {"command resize", "start 800x600"},
                               Point(800, 600),
                               false,
                               1},
                    ResizeCase{"Prefixed",
                               {"graphics resize 800 600 false"},
                               "resize: Resizing to 800x600 (Windowed)\n",
                               {"command resize", "start 800x600"},
                               Point(800, 600),
                               false,
                               1},
                    ResizeCase{"FullScreen",
                               {"resize full", "resize full"},
                               "resize: Resizing to 0x0 (Fullscreen)\nresize: Resizing to 0x0 (Fullscreen)\n",
                               {"command resize", "start 0x0 full", "command resize", "start 0x0 full"},
                               Point(1920, 1080),
                               true,
                               2},
                    ResizeCase{
                        "SameSizeIsQuiet", {"resize 960 640"}, "", {"command resize"}, Point(960, 640), false, 1},
                    ResizeCase{"Zero",
                               {"resize 0 0"},
                               "resize: Parameter 1 `0': should be positive integer\n",
                               {"command resize"},
                               Point(960, 640),
                               false,
                               0},
                    ResizeCase{"NoHeight",
                               {"resize 800"},
                               "resize: Parameter 2 `': should be positive integer\n",
                               {"command resize"},
                               Point(960, 640),
                               false,
                               0},
                    ResizeCase{"Negative",
                               {"resize 800 -600"},
                               "resize: Parameter 2 `-600': should be positive integer\n",
                               {"command resize"},
                               Point(960, 640),
                               false,
                               0},
                    ResizeCase{"NotANumber",
                               {"resize wide 600"},
                               "resize: Parameter 1 `wide': should be positive integer\n",
                               {"command resize"},
                               Point(960, 640),
                               false,
                               0},
                    ResizeCase{"TheRendererFirst",
                               {"vsync"},
                               "vsync: vsync is the renderer's\n",
                               {"command vsync"},
                               Point(960, 640),
                               false,
                               0}),
    [](const testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

TEST_F(GraphicsModules, ResizingPrintsTheLineAndAFailedStartQuits) {
    build();
    struct Quit : public Module {
        using Module::Module;
        void handle(Command& command) override {
            if (command.is("quit"))
                command.reply("quitting");
        }
    } program(rig.modules);
    // The local module takes the program route and the graphics module the "graphics" route, so a
    // quit sent during the resize lands on the local module.
    console->setRoutes(&program, {{"graphics", graphics.get()}});
    // The renderer's next start fails, which should make the resize issue a quit.
    imp->starts = false;
    testing::internal::CaptureStdout();
    console->execute("resize 100 200");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Resizing to 100x200 (Windowed)\n");
    // The quit's reply comes before the resize's, so the quit is sent while the resize is still
    // being handled.
    EXPECT_EQ(output(), "quit: quitting\nresize: Resizing to 100x200 (Windowed)\n");
}

TEST_F(GraphicsModules, HelpForTheModuleAndTheRenderer) {
    build();
    // "help graphics" and "help resize" both show the module's page.
    const std::string page = "\n    Briskengine :: Graphics module\n\nThe control center for everything you see!\n\n"
                             "Commands:\nresize [width] [height] [fullscreen] ... resize the window.\n\n";
    console->execute("help graphics");
    EXPECT_EQ(output(), page);
    console->execute("help resize");
    EXPECT_EQ(output(), page);
    console->execute("help vsync");
    // vsync is the renderer's command and has no page of its own.
    EXPECT_EQ(output(), "Couldn't find help page `vsync' -- Maybe it's missing?\n");
    // The recorder logs "help" once for each of the three requests.
    EXPECT_EQ(takeLog(), (Lines{"help", "help", "help"}));
}

// F4 hands the console a resize; Alt+F4 is the program's quit and leaves
// the window alone.
TEST_F(GraphicsModules, F4TogglesFullScreenAndAltF4DoesNot) {
    build();
    testing_support::DrivenButton& f4 = input->key(&Keyboard::f4);
    testing_support::DrivenButton& alt = input->key(&Keyboard::alt);
    // One frame down and one frame up, so each call gives F4 a fresh press the next call can
    // repeat.
    auto press = [&] {
        f4.down = true;
        frame();
        f4.down = false;
        frame();
    };
    testing::internal::CaptureStdout();

    press();
    // The first press goes fullscreen with a 0x0 request; the second returns to windowed at
    // 1536x864, not at the 960x640 the module started with.
    EXPECT_EQ(output(), "F4: toggling fullscreen...\nresize: Resizing to 0x0 (Fullscreen)\n");
    EXPECT_TRUE(graphics->fullscreen());

    press();
    EXPECT_EQ(output(), "F4: toggling fullscreen...\nresize: Resizing to 1536x864 (Windowed)\n");
    EXPECT_FALSE(graphics->fullscreen());

    // With Alt held, the press gives no output and the window stays windowed.
    alt.down = true;
    press();
    EXPECT_EQ(output(), "");
    EXPECT_FALSE(graphics->fullscreen());
    // Held without a new press, F4 does nothing more.
    alt.down = false;
    // F4 goes down while Alt is up, so the first frame sees a new press and toggles; the second
    // frame sees it still held and adds nothing, hence exactly one toggle in the output.
    f4.down = true;
    frame();
    frame();
    EXPECT_EQ(output(), "F4: toggling fullscreen...\nresize: Resizing to 0x0 (Fullscreen)\n");
    testing::internal::GetCapturedStdout();
}

// An aspect that adds a red unit rectangle to the root on every draw and counts its draws.
class Square : public Graphic {
public:
    using Graphic::Graphic;
    void draw() override {
        Shape shape{Material(RED)};
        shape.buildRectangle(0, 0, 1, 1);
        graphics->get_root().add(shape, Transform());
        ++draws;
    }
    int draws = 0;
};

TEST_F(GraphicsModules, AFrameDrawsTheGraphicsRendersTheRootAndClearsIt) {
    build();
    Universe::Entity* entity = rig.modules.universe->createEntity("square");
    auto* square = new Square(entity);
    // The universe update attaches the square to the graphics module, which the next check
    // confirms through its graphics pointer.
    rig.modules.universe->update();
    EXPECT_EQ(square->graphics, graphics.get());

    // The kept view at depth 0.5 stays a child of the root after the frame, but its draw list is
    // emptied.
    View kept = graphics->view(0.5f);
    kept.add(named(), Transform());
    graphics->view(0).add(named(), Transform());
    graphics->rightRoot().add(named(), Transform());

    frame();
    EXPECT_EQ(square->draws, 1);
    // The first frame renders three shapes across the view tree; the second counts only the
    // square's redrawn shape, because the frame cleared every draw list, the right root's included
    // even without stereo.
    EXPECT_EQ(takeLog(), Lines{"render -1,-0.666667,1,0.666667 shapes 3"});
    EXPECT_TRUE(imp->rendered == graphics->get_root());
    EXPECT_EQ(graphics->get_root().data->children.size(), 1u);
    EXPECT_TRUE(kept.data->drawList.empty());
    EXPECT_TRUE(graphics->rightRoot().data->drawList.empty());

    frame();
    EXPECT_EQ(square->draws, 2);
    EXPECT_EQ(takeLog(), Lines{"render -1,-0.666667,1,0.666667 shapes 1"});
    // The entity is destroyed before teardown.
    rig.modules.universe->destroyEntity(entity);
}

TEST_F(GraphicsModules, InStereoEachEyeGetsItsRoot) {
    // The third argument turns stereo on, which also shows as "Stereo: 1" in the start-up log.
    build({}, true, true);
    EXPECT_TRUE(graphics->stereo());
    EXPECT_NE(built.find("Stereo: 1\n"), std::string::npos);
    graphics->get_root().add(named(), Transform());
    graphics->rightRoot().add(named(), Transform());
    graphics->rightRoot().add(named(), Transform());
    frame();
    // Each eye is selected and rendered in turn: -1 with the root's one shape, 1 with the right
    // root's two, then eye 0 is restored.
    EXPECT_EQ(takeLog(), (Lines{"eye -1", "render -1,-0.666667,1,0.666667 shapes 1", "eye 1",
                                "render -1,-0.666667,1,0.666667 shapes 2", "eye 0"}));
    EXPECT_TRUE(graphics->rightRoot().data->drawList.empty());
}

TEST_F(GraphicsModules, ImmediateDisplays) {
    build();
    graphics->display("Loading...");
    ASSERT_EQ(log.size(), 1u);
    // The background and, without a font, no glyph.
    EXPECT_EQ(takeLog(), Lines{"render now -1,-0.666667,1,0.666667 shapes 1"});
    const View shown = imp->rendered;
    ASSERT_EQ(shown.data->drawList.size(), 1u);
    const Shape& background = shown.data->drawList[0].shape;
    EXPECT_EQ(background.get_color(), Color(0, 0, 0, 1));
    // The background is a black quad with tessellation 2 and a temporary render cache; its
    // vertices 0 and 2 are the screen's corners.
    EXPECT_EQ(background.get_tessellation(), 2);
    EXPECT_EQ(background.renderCache()->temporary, 1);
    EXPECT_EQ(background[0].vertices[0], graphics->get_upperLeft());
    EXPECT_EQ(background[0].vertices[2], graphics->get_lowerRight());
    ASSERT_EQ(shown.data->children.size(), 1u);
    // The text child sits at depth -1 with a default scale of 0.03.
    EXPECT_EQ(shown.data->children.begin()->first, -1.0f);
    EXPECT_EQ(shown.data->children.begin()->second.get_position().s.scale, 0.03f);

    // The color argument recolors the background shape, and the scale argument replaces the text's
    // scale.
    graphics->display("x", Color(1, 0, 0, 1), 0.5f);
    EXPECT_EQ(imp->rendered.data->drawList[0].shape.get_color(), Color(1, 0, 0, 1));
    EXPECT_EQ(imp->rendered.data->children.begin()->second.get_position().s.scale, 0.5f);

    ShapeSet set;
    set.add(named());
    graphics->display(set);
    // A shape set is shown at depth -1000 instead of -1.
    EXPECT_EQ(imp->rendered.data->children.begin()->first, -1000.0f);
    takeLog();

    Image target(200, 100);
    graphics->renderTo(target, View());
    // Rendering to a 200x100 image uses that image's aspect, 100 / 200 = 0.5 for the top, then
    // switches back to the window.
    EXPECT_EQ(takeLog(), (Lines{"target 200", "render now -1,-0.5,1,0.5 shapes 0", "window"}));
}

TEST_F(GraphicsModules, CapturesFollowTheWindowWhileSomeoneHoldsThem) {
    build();
    Image held;
    graphics->capture(held);
    // A capture is sized to the window at once but has no pixels yet.
    ASSERT_TRUE(held.data);
    EXPECT_EQ(held.data->width, 960u);
    EXPECT_FALSE(held.pixels());
    {
        Image dropped;
        graphics->capture(dropped);
    }
    // The dropped capture is gone by this frame; the held one is resized with the window to
    // 300x200.
    frame();
    console->execute("resize 300 200");
    EXPECT_EQ(held.data->width, 300u);
    EXPECT_EQ(held.data->height, 200u);
}

TEST_F(GraphicsModules, PixelsToViewCoordinates) {
    build();
    EXPECT_EQ(graphics->pixelToPoint(0, 0), graphics->get_upperLeft());
    EXPECT_EQ(graphics->pixelToPoint(960, 640), graphics->get_lowerRight());
    // Pixel rows run down while view y runs up, so (0, 0) is the upper-left corner and the centre
    // pixel (480, 320) is the origin.
    EXPECT_EQ(graphics->pixelToPoint(480, 320), Point(0, 0));
}

TEST_F(GraphicsModules, ShadersAreReadAndCompiledByTheRenderer) {
    build();
    put("glow.vert", "void main() {}\n");
    put("glow.frag", "uniform float level;\n");
    // A bare name reads the .vert and .frag files of that name; the recorder compiles the two
    // sources joined by " | " and places the uniform at 3.
    const Ref<Shader::Program> program = graphics->loadShader("glow");
    ASSERT_TRUE(program);
    EXPECT_EQ(program->uniform("level").location, 3);
    // A missing file still reaches the compiler, with "//No such file..." as both sources.
    const Ref<Shader::Program> missing = graphics->loadShader(storage->file("none"));
    EXPECT_EQ(takeLog(), (Lines{"compile void main() {}\n | uniform float level;\n",
                                "compile //No such file... | //No such file..."}));
    EXPECT_EQ(readTextFile("glow.frag"), "uniform float level;\n");
}

TEST_F(GraphicsModules, LoadersGiveEmptyValuesForWhatTheyCannotDecode) {
    build();
    const uint8_t rgb[] = {1, 2, 3};
    ASSERT_NE(stbi_write_png("dot.png", 1, 1, 3, rgb, 3), 0);
    const Image dot = graphics->loadImage("dot.png");
    ASSERT_TRUE(dot.data);
    // The red, green and blue bytes 1, 2, 3 come back packed with red lowest and an opaque alpha
    // of 0xFF highest.
    EXPECT_EQ(dot.pixel(0, 0), 0xFF030201u);
    put("bad.png", "no picture");
    put("notes.txt", "no picture either");
    for (const char* path : {"bad.png", "notes.txt", "missing.png"})
        EXPECT_FALSE(graphics->loadImage(path).data) << path;
    EXPECT_FALSE(graphics->decodeImage(File()).data);

    put("box.svg", "<svg width=\"200\" height=\"100\"><rect width=\"200\" height=\"100\"/></svg>");
    const VectorImage box = graphics->loadVector("box.svg", 0);
    // A 200x100 drawing loaded at dpi 0 is scaled to a width of 1, so its far corner is (1, 0.5).
    EXPECT_EQ(box.bounds.b, Point(1, 0.5f));
    ASSERT_TRUE(box.view.data);
    EXPECT_EQ(box.view.data->shapes.size(), 1u);
    EXPECT_EQ(graphics->loadVector("box.svg", 72).dpi, 72u);

    put("blank.svg", "not svg");
    for (const auto& [path, dpi] :
         std::vector<std::pair<const char*, uint32_t>>{{"blank.svg", 0}, {"missing.svg", 96}, {"notes.txt", 96}}) {
        const VectorImage failed = graphics->loadVector(path, dpi);
        // Each failed load leaves dpi 0, zero bounds and no view, whatever dpi was asked for.
        EXPECT_EQ(failed.dpi, 0u) << path;
        EXPECT_EQ(failed.bounds.b, Point(0, 0)) << path;
        EXPECT_FALSE(failed.view.data) << path;
    }
}

TEST(GraphicType, IsAnAspectThatNoStreamMakes) {
    // The record checks the type's id, name and description and its "Aspect" base, along with the
    // remaining fields as listed.
    testing_support::expectRegistered(
        {Graphic::typeID, "Graphic", "A visual representation of something.", {}, "Aspect", nullptr, false, 1});
}

} // namespace
