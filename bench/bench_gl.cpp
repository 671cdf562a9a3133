// The OpenGL renderer in a 960 by 640 window, run by hand on an X server
// with Mesa's software renderer:
//
//   xvfb-run -s "-screen 0 1280x1024x24" env LIBGL_ALWAYS_SOFTWARE=1 build/bench/bench_gl
//
// One frame of 1000 shapes already built; the first frame, which builds
// them; 30 perspective views of 100 shapes each; a 10 000-vertex outline
// tessellated and uploaded; and text as the console and its monitor draw
// it, in the game's font. Frames are shown with vertical sync off,
// so the swap's copy to the screen is part of each.

#include "brisk/graphics/codec.h"
#include "brisk/graphics/font.h"
#include "brisk/graphics/graphics.h"
#include "brisk/storage/storage.h"
#include "imp-sdl/gl_shape.h"
#include "imp-sdl/graphics_sdl.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace brisk;

namespace {

const Rectangle kViewport(Point(-1, -2.0f / 3), Point(1, 2.0f / 3));

// One window for every benchmark of the run.
GraphicsImp_SDL* renderer() {
    static std::unique_ptr<GraphicsImp_SDL> made = [] {
        auto imp = std::make_unique<GraphicsImp_SDL>(nullptr);
        if (!imp->start(Point(960, 640), false, false))
            return std::unique_ptr<GraphicsImp_SDL>();
        imp->setVsync(false);
        return imp;
    }();
    return made.get();
}

// Shapes of a few kinds over the screen: squares, circles and triangles,
// opaque and transparent.
std::vector<Shape> someShapes(int count) {
    std::vector<Shape> shapes;
    for (int i = 0; i < count; ++i) {
        const float x = -0.95f + 0.06f * static_cast<float>(i % 32);
        const float y = -0.6f + 0.04f * static_cast<float>(i / 32 % 30);
        Shape shape{Material(Color(static_cast<float>(i % 7) / 7, 0.5f, 0.8f, i % 3 ? 1.0f : 0.5f))};
        if (i % 3 == 0)
            shape.buildRectangle(x, y, x + 0.05f, y + 0.03f);
        else if (i % 3 == 1)
            shape.buildCircle(Point(x + 0.025f, y + 0.015f), 0.02f);
        else {
            Shape::Piece& piece = shape.add();
            piece.add(x, y);
            piece.add(x + 0.05f, y);
            piece.add(x + 0.025f, y + 0.03f);
        }
        shapes.push_back(shape);
    }
    return shapes;
}

View flatTree(const std::vector<Shape>& shapes) {
    View root;
    for (const Shape& shape : shapes)
        root.add(shape, Transform());
    return root;
}

void BM_FrameOfThousandCachedShapes(benchmark::State& state) {
    GraphicsImp_SDL* imp = renderer();
    if (!imp) {
        state.SkipWithError("no window: run under an X server");
        return;
    }
    const std::vector<Shape> shapes = someShapes(1000);
    const View root = flatTree(shapes);
    imp->render(kViewport, root, true);
    for (auto _ : state)
        imp->render(kViewport, root, false);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_FrameOfThousandCachedShapes)->Unit(benchmark::kMillisecond);

// Every shape is new, so the frame tessellates and uploads each.
void BM_FirstFrameBuildingThousandShapes(benchmark::State& state) {
    GraphicsImp_SDL* imp = renderer();
    if (!imp) {
        state.SkipWithError("no window: run under an X server");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto shapes = std::make_unique<std::vector<Shape>>(someShapes(1000));
        const View root = flatTree(*shapes);
        state.ResumeTiming();
        imp->render(kViewport, root, true);
        state.PauseTiming();
        shapes.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_FirstFrameBuildingThousandShapes)->Unit(benchmark::kMillisecond);

// A camera with a field of view over 30 layers at increasing depth, each a
// view of 100 shapes, with fog.
void BM_ThirtyPerspectiveViewsOfHundredShapes(benchmark::State& state) {
    GraphicsImp_SDL* imp = renderer();
    if (!imp) {
        state.SkipWithError("no window: run under an X server");
        return;
    }
    const std::vector<Shape> shapes = someShapes(100);
    View root;
    View camera = root.child(0);
    camera.parallax(Angle(0.8f), 1);
    camera.fog(Color(0, 0, 0, 1), 2, 40);
    for (int layer = 0; layer < 30; ++layer) {
        View view = camera.child(static_cast<float>(30 - layer));
        view.set_z(-static_cast<float>(layer));
        for (const Shape& shape : shapes)
            view.add(shape, Transform());
    }
    imp->render(kViewport, root, true);
    for (auto _ : state)
        imp->render(kViewport, root, false);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3000));
}
BENCHMARK(BM_ThirtyPerspectiveViewsOfHundredShapes)->Unit(benchmark::kMillisecond);

// A star of 10 000 points, concave at every other one, filled whole.
void BM_TessellateAndUploadTenThousandVertexOutline(benchmark::State& state) {
    if (!renderer()) {
        state.SkipWithError("no window: run under an X server");
        return;
    }
    Shape star{Material(Color(1, 1, 0, 1))};
    Shape::Piece& piece = star.add();
    for (int i = 0; i < 10000; ++i) {
        const float angle = 2 * 3.14159265f * static_cast<float>(i) / 10000;
        const float radius = i % 2 ? 0.5f : 0.45f;
        piece.add(radius * std::cos(angle), radius * std::sin(angle));
    }
    for (auto _ : state) {
        GL_Shape built;
        built.capture();
        GL_Shape::tessellate(star);
        built.upload();
        benchmark::DoNotOptimize(built.indexCount);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_TessellateAndUploadTenThousandVertexOutline)->Unit(benchmark::kMillisecond);

// One pixel of the 960 by 640 window, and its top edge, in view units.
constexpr float kPixel = 2.0f / 960;
constexpr float kTop = 2.0f / 3;

// The console font as the game loads it.
Font courierPrime() {
    ModuleSet modules;
    Storage storage(modules);
    const File file = storage.file(BRISK_RESOURCE_DIR "/Courier Prime.ttf");
    Codec<Font>* codec = Codec<Font>::find(file);
    Font font;
    if (!codec || !codec->load(file, font))
        return Font(nullptr);
    return font;
}

bool textReady(benchmark::State& state, const GraphicsImp_SDL* imp, const Font& font) {
    if (imp && font.data)
        return true;
    state.SkipWithError("no window or no font: run under an X server, after a build");
    return false;
}

// A console shown over the whole window at its default font size: the
// backdrop, 31 kept lines of 73 characters and the prompt, placed anew every
// frame as the console places them.
void BM_FullConsole(benchmark::State& state) {
    GraphicsImp_SDL* imp = renderer();
    const Font font = courierPrime();
    if (!textReady(state, imp, font))
        return;
    const float scale = 16 * 0.5f * kPixel;
    Shape backdrop{Material(Color(0.0f, 0.1f, 0.0f, 0.8f))};
    backdrop.buildRectangle(-9, -9, 9, 9);
    std::vector<View> lines;
    for (int i = 0; i < 31; ++i) {
        std::string line;
        for (int word = 0; line.size() < 73; ++word)
            line += "word" + std::to_string((word + i) % 97) + " ";
        lines.push_back(font.draw(line.substr(0, 73), 1, 1));
    }
    const auto frame = [&] {
        View root;
        View layer = root.child(-1e18f);
        layer.add(backdrop, Transform());
        Transform where = Transform(Point(-1, -kTop)) & Scale(scale);
        font.draw(layer, "~ typed_", where, -34, 1, 1);
        float depth = -33;
        for (const View& line : lines) {
            where.t += Point(0, 2.5f * scale);
            layer.child(line, where, depth, 0);
            depth += 1;
        }
        imp->render(kViewport, root, false);
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 31 * 73));
}
BENCHMARK(BM_FullConsole)->Unit(benchmark::kMillisecond);

// The F9 monitor's report, 25 lines laid out, printed and drawn every frame
// in the window's upper-right corner at its small size.
void BM_Monitor(benchmark::State& state) {
    GraphicsImp_SDL* imp = renderer();
    const Font font = courierPrime();
    if (!textReady(state, imp, font))
        return;
    std::string report = "Render tree: 21%\nHardware latency: 78%\n78% Time\n(40 FPS)\nTasks: 5%\naudio: 0\n";
    for (int i = 0; i < 19; ++i)
        report += "zone " + std::to_string(i) + ":" + std::to_string(i * 7 % 100) + " |    1\n";
    Font::Layout layout;
    const auto frame = [&] {
        View root;
        View layer = root.child(-1e18f);
        font.layout(layout, report, -1, -1, 1e24f, 0, 0);
        layer.child(font.print(layout, Color(1, 1, 1, 1)), Transform(Point(1, kTop)) & Scale(6 * kPixel), -10000, 0);
        imp->render(kViewport, root, false);
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 25));
}
BENCHMARK(BM_Monitor)->Unit(benchmark::kMillisecond);

} // namespace
