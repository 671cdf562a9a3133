// Zones wrap every phase of every frame and the hot paths inside them, so
// entering and leaving a known path must cost a few nanoseconds and allocate
// nothing.

#include "brisk/core/profiler.h"

#include <benchmark/benchmark.h>

namespace {

brisk::Profiler::Zone outer("bench outer");
brisk::Profiler::Zone inner("bench inner");

void BM_ScopeKnownPath(benchmark::State& state) {
    for (auto _ : state) {
        brisk::Profiler::Scope a(outer);
        brisk::Profiler::Scope b(inner);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScopeKnownPath);

void BM_AnalyzeAndReset(benchmark::State& state) {
    brisk::Profiler& profiler = brisk::Profiler::instance();
    {
        brisk::Profiler::Scope a(outer);
        brisk::Profiler::Scope b(inner);
    }
    for (auto _ : state) {
        profiler.analyze(0.5f);
        profiler.reset();
    }
}
BENCHMARK(BM_AnalyzeAndReset);

} // namespace
