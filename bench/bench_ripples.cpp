// The game's ripple shader drawn by the OpenGL renderer in a 960 by 640
// window, run by hand on an X server with Mesa's software renderer, from
// the checkout's top folder:
//
//   xvfb-run -s "-screen 0 1280x1024x24" env LIBGL_ALWAYS_SOFTWARE=1 build/bench/bench_ripples
//
// One frame of 1, 10 or 30 squares larger than the screen, each with one
// ripple, added over each other as a tone's page draws them: the fill cost
// that every sung tone adds to a frame, with the program built for the one
// slot in use as the kind builds it, and with the program of all four slots
// for comparison; and the same squares in the plain colour program, for the
// share of the fill itself. Vertical sync is off.

#include "brisk/graphics/graphics.h"
#include "brisk/graphics/shader.h"
#include "imp-sdl/graphics_sdl.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace brisk;

namespace {

const Rectangle kViewport(Point(-1, -2.0f / 3), Point(1, 2.0f / 3));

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

std::string text(const std::string& path) {
    std::ostringstream read;
    read << std::ifstream(path).rdbuf();
    return read.str();
}

// Built for `used` slots; 0 for the text as it stands.
Ref<Shader::Program> rippleProgram(GraphicsImp_SDL& imp, int64_t used) {
    ShaderSource source;
    source.vertex = text("vapor/shaders/ripple.vert");
    source.fragment = text("vapor/shaders/ripple.frag");
    if (used > 0) {
        for (std::string* stage : {&source.vertex, &source.fragment})
            stage->insert(stage->find('\n') + 1, "#define USED " + std::to_string(used) + "\n");
    }
    imp.compile(source);
    return new Shader::Program(source);
}

void frameOfSquares(benchmark::State& state, bool rippled) {
    GraphicsImp_SDL* imp = renderer();
    if (!imp) {
        state.SkipWithError("no window: run under an X server");
        return;
    }
    const Ref<Shader::Program> program = rippleProgram(*imp, state.range(1));
    if (program->uniform("cent", 0).type != Shader_Vec4) {
        state.SkipWithError("no ripple shader: run from the checkout's top folder");
        return;
    }

    View root;
    std::vector<Shape> squares;
    for (int64_t i = 0; i < state.range(0); ++i) {
        const float x = -0.9f + 1.8f * static_cast<float>(i) / 30;
        Shape square{Material(Color(0, 0, 0, 1), Mat_Add)};
        square.buildRectangle(-9, -9, 9, 9);
        square.temporary();
        Ref<Shader> shader(new Shader(program));
        shader->parameter("cent[0]").set(x, -0.35f, 0.0f, 0.0f);
        shader->parameter("axis[0]").set(0.0f, 0.0f, 0.0f, 0.6f);
        shader->parameter("rgba[0]").set(0.6f, 0.2f, 1.0f, 1.0f);
        shader->parameter("ripp[0]").set(40.0f, 1.0f, 4.5f, 0.0f);
        if (rippled)
            square.get_material().shader = shader;
        root.add(square, Transform());
        squares.push_back(square);
    }
    imp->render(kViewport, root, true);
    for (auto _ : state)
        imp->render(kViewport, root, false);
}
void BM_FrameOfRippleSquares(benchmark::State& state) {
    frameOfSquares(state, true);
}
BENCHMARK(BM_FrameOfRippleSquares)
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({30, 1})
    ->Args({10, 0})
    ->ArgNames({"squares", "used"})
    ->Unit(benchmark::kMillisecond);

void BM_FrameOfPlainSquares(benchmark::State& state) {
    frameOfSquares(state, false);
}
BENCHMARK(BM_FrameOfPlainSquares)
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({30, 0})
    ->ArgNames({"squares", "used"})
    ->Unit(benchmark::kMillisecond);

} // namespace
