// The shape model's hot paths: polygon operations on outlines of 1000
// vertices through the real Clipper back-end, containment and nearest-point
// queries on a 10 000-vertex shape, and a figure of 200 bones and 2000
// shapes written and read back.
//
// Each Clipper job allocates and frees a few hundred kilobytes; after other
// runs, glibc's trimming of the heap top can make every job fault its pages
// in again (ten times slower). For steady figures run with
// MALLOC_TRIM_THRESHOLD_=268435456 MALLOC_MMAP_THRESHOLD_=268435456.

#include "brisk/graphics/csg.h"
#include "brisk/reflect/serialbuffer.h"
#include "brisk/reflect/serialization.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace brisk;

namespace {

// A wavy closed outline without self-crossings.
Shape outline(int vertices, float dx, float dy) {
    Shape shape{Material(RED)};
    Shape::Piece& piece = shape.add(Shape::POLYGON);
    for (int i = 0; i < vertices; ++i) {
        const float angle = TWO_PI * static_cast<float>(i) / static_cast<float>(vertices);
        const float radius = 1 + 0.3f * sinf(7 * angle);
        piece.add(dx + radius * cosf(angle), dy + radius * sinf(angle));
    }
    return shape;
}

void BM_Simplify(benchmark::State& state) {
    CSG csg;
    Shape shape = outline(1000, 0, 0);
    for (auto _ : state) {
        shape.alter();
        benchmark::DoNotOptimize(csg.simplify(shape).data.get());
    }
}
BENCHMARK(BM_Simplify);

void BM_Clip(benchmark::State& state) {
    CSG csg;
    const Shape a = outline(1000, 0, 0);
    const Shape b = outline(1000, 0.5f, 0.25f);
    const bool intersect = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(csg.clip(a, b, intersect).data.get());
}
BENCHMARK(BM_Clip)->Arg(1)->Arg(0);

void BM_Offset(benchmark::State& state) {
    CSG csg;
    const Shape shape = outline(1000, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(csg.grow(shape, 0.05f).data.get());
}
BENCHMARK(BM_Offset);

void BM_Contains(benchmark::State& state) {
    const Shape shape = outline(10000, 0, 0);
    float x = -1.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(shape.contains(Point(x, 0.1f)));
        x = x > 1.5f ? -1.5f : x + 0.01f;
    }
}
BENCHMARK(BM_Contains);

void BM_Nearest(benchmark::State& state) {
    const Shape shape = outline(10000, 0, 0);
    float x = -1.5f;
    for (auto _ : state) {
        uint32_t segment = 0;
        float parameter = 0;
        benchmark::DoNotOptimize(shape[0].nearest(Point(x, 0.1f), &segment, &parameter));
        x = x > 1.5f ? -1.5f : x + 0.01f;
    }
}
BENCHMARK(BM_Nearest);

// 200 bones, each a part of 10 shapes; siblings at distinct depths.
Figure bigFigure() {
    Figure figure;
    Figure::Bone parent = figure.root();
    for (int i = 0; i < 200; ++i) {
        Figure part;
        for (int j = 0; j < 10; ++j)
            part.data->defaults.add(Material(Color(0.1f * static_cast<float>(j), 0.5f, 0.5f)))
                .buildCircle(Point(static_cast<float>(j), 0), 0.5f, 12);
        Figure::Bone bone("bone", part, Transform(Point(0, 1)));
        bone.setParent(i % 4 == 0 ? figure.root() : parent, static_cast<float>(i));
        parent = bone;
    }
    return figure;
}

void BM_FigureWrite(benchmark::State& state) {
    const Figure figure = bigFigure();
    uint32_t bytes = 0;
    for (auto _ : state) {
        SerialBuffer buffer;
        buffer.write() << static_cast<const Reflected&>(figure);
        bytes = buffer.size();
    }
    state.counters["bytes"] = bytes;
}
BENCHMARK(BM_FigureWrite)->Unit(benchmark::kMillisecond);

void BM_FigureRead(benchmark::State& state) {
    SerialBuffer buffer;
    buffer.write() << static_cast<const Reflected&>(bigFigure());
    for (auto _ : state) {
        Figure back;
        Deserializer in = buffer.read();
        in >> static_cast<Reflected&>(back);
        benchmark::DoNotOptimize(back.data.get());
    }
}
BENCHMARK(BM_FigureRead)->Unit(benchmark::kMillisecond);

} // namespace
