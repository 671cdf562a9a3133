// Instance pages: building one 50-line page, the first of its source (a
// compilation that records its steps) and the others (the steps run again),
// and an Array that grows by 100 such pages in one update and drops them
// again.

#include "brisk/core/module.h"
#include "brisk/storage/storage.h"
#include "vapor/array.h"
#include "vapor/compiler.h"
#include "vapor/host.h"
#include "vapor/page.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using brisk::Ref;
using vapor::Array;
using vapor::Page;

// Each line a Group over a formula of the cell's index and the line before.
std::string fiftyLinePage() {
    std::string text = "Import index;\nGroup : g0 { Input { +a = (index.x + 1); +b = index.fraction; } }\n";
    for (int line = 1; line < 49; ++line) {
        const std::string n = std::to_string(line);
        const std::string before = "g" + std::to_string(line - 1);
        text += "Group : g" + n + " { Input { +a = (" + before + ".a * 2 - index.count); +b = (" + before + ".b + " +
                n + " / 7); } }\n";
    }
    return text;
}

class Rig {
public:
    Rig() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brisk-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        std::ofstream(dir_ / "cell.page") << fiftyLinePage();
        std::ofstream(dir_ / "main.page") << "Array : a { Load(\"cell.page\"); }\n";
        page = new Page(nullptr);
        page->host = &host;
        if (!page->load(storage.file((dir_ / "main.page").string())))
            std::abort();
        array = dynamic_cast<Array*>(page->symbols.at("a"));
    }
    ~Rig() {
        page = nullptr;
        std::filesystem::remove_all(dir_);
    }

    brisk::ModuleSet modules;
    brisk::Storage storage{modules};
    std::ostringstream warnings;
    vapor::PageHost host{warnings};
    Ref<Page> page;
    Array* array = nullptr;

private:
    std::filesystem::path dir_;
};

// What the first page of a source costs.
void BM_CompileFirstInstancePage(benchmark::State& state) {
    Rig rig;
    const Ref<Array::Index> index(new Array::Index(*rig.array, 0, 0, 0));
    for (auto _ : state) {
        Ref<Page> built(new Page(nullptr));
        built->host = &rig.host;
        built->acceptSymbol("index", index.get());
        Ref<vapor::PageProgram> program;
        if (!vapor::Compiler::compilePage(*built, rig.array->source, &program))
            std::abort();
        benchmark::DoNotOptimize(program.get());
        state.PauseTiming();
        built = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompileFirstInstancePage)->Unit(benchmark::kMicrosecond);

// Every page after the first.
void BM_CompileInstancePage(benchmark::State& state) {
    Rig rig;
    const Ref<Array::Index> index(new Array::Index(*rig.array, 0, 0, 0));
    for (auto _ : state) {
        Ref<Page> built = rig.array->buildPage(*index);
        benchmark::DoNotOptimize(built.get());
        state.PauseTiming();
        built = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompileInstancePage)->Unit(benchmark::kMicrosecond);

// One update that builds, then updates, 100 pages.
void BM_ArrayGrowBy100(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.array->xSize = 100;
        rig.page->update();
        state.PauseTiming();
        rig.array->xSize = 0;
        rig.page->update();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ArrayGrowBy100)->Unit(benchmark::kMillisecond);

// One update that drops 100 pages.
void BM_ArrayDrop100(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.array->xSize = 100;
        rig.page->update();
        state.ResumeTiming();
        rig.array->xSize = 0;
        rig.page->update();
    }
}
BENCHMARK(BM_ArrayDrop100)->Unit(benchmark::kMillisecond);

} // namespace
