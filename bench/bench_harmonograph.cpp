// The harmonograph's frame on the dummy renderer: one update with 16
// harmonics over 1000 vertices (slots, uniforms, the line and its view), and
// one text mesh export of 1000 vertices with 8 harmonics, which blocks the
// frame it runs in. The update must not allocate once warm, apart from the
// view the environment makes every frame.

#include "support/heap_count.h"
#include "vapor/environment_modules.h"

#include "brisk/graphics/graphics.h"
#include "vapor/environment.h"
#include "vapor/harmonograph.h"
#include "vapor/registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

class Number : public vapor::Scalar {
public:
    explicit Number(float v) : v(v) {}
    std::string describe() const override { return "Number"; }
    float value() const override { return v; }
    float bottom() const override { return 0; }
    float span() const override { return 1; }
    float v;
};

// A program of 16 slots as the shader declares them, so the dummy renderer
// uploads to as many as the real one.
brisk::Ref<brisk::Shader::Program> sixteenSlots() {
    brisk::ShaderSource source;
    const auto add = [&source](int32_t type, const std::string& name) {
        const auto at = static_cast<int32_t>(source.uniforms.size());
        source.uniforms.push_back({type, at, at, name});
    };
    for (const char* name : {"perspective", "spatialDecay", "colorDecay", "centerZ"})
        add(brisk::Shader_Float, name);
    for (int i = 0; i < 16; ++i) {
        for (const char* name : {"axis", "rgba", "harm"})
            add(brisk::Shader_Vec4, std::string(name) + "[" + std::to_string(i) + "]");
    }
    return new brisk::Shader::Program(source);
}

// The environment on headless modules, in a directory of its own, which the
// exports write into.
class Rig : public vapor_test::EnvironmentModules {
public:
    Rig() : out_(std::cout.rdbuf(nullptr)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "brisk-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);

        buildEnvironment();
        environment->shaderCache["vapor/shaders/harmonograph"] = sixteenSlots();
    }

    ~Rig() {
        patch = nullptr;
        numbers.clear();
        tearDownEnvironment();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
        std::cout.rdbuf(out_);
    }

    // A harmonograph with that many harmonics, each with every input fed.
    vapor::Harmonogram& harmonograph(int harmonics) {
        patch = vapor::PatchRegistry::table().at("Harmonograph")->create(environment.get());
        auto& h = dynamic_cast<vapor::Harmonogram&>(*patch);
        for (int i = 0; i < harmonics; ++i) {
            h.connectInput("new", feed(static_cast<float>(i + 1)), true);
            for (const char* port : {"x", "y", "z", "r", "g", "b", "a", "phase", "width", "decay"})
                h.connectInput(std::string("new.") + port, feed(0.5f + 0.01f * static_cast<float>(i)), false);
        }
        return h;
    }

    brisk::Ref<vapor::Jack> feed(float v) {
        numbers.push_back(std::make_unique<Number>(v));
        return numbers.back()->jack();
    }

    std::vector<std::unique_ptr<Number>> numbers;
    brisk::Ref<vapor::Patch> patch;

private:
    std::streambuf* out_;
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

void HarmonographUpdate(benchmark::State& state) {
    Rig rig;
    vapor::Harmonogram& h = rig.harmonograph(16);
    h.update();
    rig.graphics->update();

    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = testing_support::heapAllocations();
        h.update();
        allocations += testing_support::heapAllocations() - before;
        state.PauseTiming();
        rig.graphics->update();
        state.ResumeTiming();
    }
    state.counters["allocations/update"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    if (h.vertexCount() != 1000 || h.slots.size() != 16)
        state.SkipWithError("not 1000 vertices and 16 slots");
}
BENCHMARK(HarmonographUpdate);

void HarmonographExport(benchmark::State& state) {
    Rig rig;
    vapor::Harmonogram& h = rig.harmonograph(8);
    h.update();
    for (auto _ : state)
        h.exportMesh();
    if (h.vertexCount() != 1000)
        state.SkipWithError("not 1000 vertices");
}
BENCHMARK(HarmonographExport)->Unit(benchmark::kMillisecond);

} // namespace
