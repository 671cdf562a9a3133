// Fonts, the SVG codec, text layout, the draw tree and Ogg decoding: loading
// Courier Prime through the font codec, an SVG of 1000 paths at dpi 0, the
// layout of 10 KB of text, a tree of 10 000 shapes built, handed to the
// headless renderer and cleared, and one second of 48 kHz stereo Ogg pulled
// in 512-frame chunks as a device callback would.

#include "brisk/audio/chunk.h"
#include "brisk/audio/codec.h"
#include "brisk/graphics/codec.h"
#include "brisk/graphics/font.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/svg.h"
#include "brisk/storage/storage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace brisk;

namespace {

// Resolved against BRISK_RESOURCE_DIR at compile time, so the font must sit in the resource
// directory of the build the benchmark runs from.
const std::string kCourierPrime = std::string(BRISK_RESOURCE_DIR) + "/Courier Prime.ttf";

// The codec is found once, outside the timed loop, so each iteration times only decoding the file
// into a new Font; a load that fails records the error but the loop goes on.
void BM_LoadCourierPrime(benchmark::State& state) {
    ModuleSet modules;
    Storage storage(modules);
    const File file = storage.file(kCourierPrime);
    Codec<Font>* codec = Codec<Font>::find(file);
    if (!codec) {
        state.SkipWithError("no font codec");
        return;
    }
    for (auto _ : state) {
        Font font;
        if (!codec->load(file, font))
            state.SkipWithError("Courier Prime did not load");
        benchmark::DoNotOptimize(font.data.get());
    }
}
BENCHMARK(BM_LoadCourierPrime)->Unit(benchmark::kMillisecond);

// Closed paths of a straight side and three curves each.
std::string thousandPaths() {
    // A 1000 by 1000 canvas; each path starts on a grid of 40 per row, 25 units apart, with rows
    // 40 apart, so i = 999 starts at (975, 960).
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">";
    for (int i = 0; i < 1000; ++i) {
        const int x = (i % 40) * 25;
        const int y = (i / 40) * 40;
        text += "<path fill=\"#" + std::string(i % 2 ? "336699" : "993366") + "\" stroke=\"black\" d=\"M " +
                std::to_string(x) + " " + std::to_string(y) + " l 20 0 c 0 10 -5 20 -10 20 s -10 -10 -10 -20 " +
                "q 0 -5 0 0 z\"/>";
    }
    return text + "</svg>";
}

void BM_DecodeSvgThousandPaths(benchmark::State& state) {
    const std::string text = thousandPaths();
    for (auto _ : state) {
        VectorImage image;
        if (!svg::decode(text, image))
            state.SkipWithError("the picture did not decode");
        benchmark::DoNotOptimize(image.view.data.get());
    }
    // Counts the whole SVG source once per iteration, so the rate is bytes of markup decoded.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeSvgThousandPaths)->Unit(benchmark::kMillisecond);

void BM_LayoutTenKilobytes(benchmark::State& state) {
    // A font made in memory rather than loaded: printable ASCII 32 to 126 with empty shapes and
    // advances of 1.0, 1.1 or 1.2 by code modulo 3, so 'A' (65) gets 1.2.
    Font font;
    for (uint32_t c = 32; c < 127; ++c)
        font.setGlyph(c, Font::Glyph{ShapeSet(), 1.0f + static_cast<float>(c % 3) * 0.1f});
    // Every lowercase letter followed by 'o' is kerned, giving layout pairs to look up.
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        font.setKerning(c, 'o', -0.05f);
    std::string text;
    // Whole sentences are appended until the text reaches at least 10 240 bytes, so it may run a
    // little over.
    while (text.size() < 10 * 1024)
        text += "The quick brown fox jumps over the lazy dog, and sings as it goes.\n";
    // The same Layout object is passed to every call.
    Font::Layout layout;
    for (auto _ : state) {
        font.layout(layout, text, 1, -1, 80, 0, 1);
        benchmark::DoNotOptimize(layout.chars.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LayoutTenKilobytes)->Unit(benchmark::kMicrosecond);

// 100 child views of 100 shapes each, some at the same depth, rendered by
// the headless renderer and cleared as a frame does.
void BM_ViewTreeOfTenThousandShapes(benchmark::State& state) {
    GraphicsImp_Dummy renderer(nullptr);
    Shape shape{Material(RED)};
    shape.buildRectangle(0, 0, 1, 1);
    const Rectangle viewport(Point(-1, -0.75f), Point(1, 0.75f));
    // The root lives outside the loop and is cleared at the end of each iteration, so every
    // iteration builds the tree from empty.
    View root;
    for (auto _ : state) {
        for (int v = 0; v < 100; ++v) {
            // Depth v % 10 gives ten depths, each shared by ten children.
            View child = root.child(static_cast<float>(v % 10));
            for (int s = 0; s < 100; ++s)
                child.add(shape, Transform(Point(static_cast<float>(s), static_cast<float>(v))));
        }
        renderer.render(viewport, root, false);
        root.clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_ViewTreeOfTenThousandShapes)->Unit(benchmark::kMillisecond);

// Synthesizes one second of 48 kHz stereo, two sines, into a fresh temporary directory; made is
// true only if the directory was created and sox exited with 0, and the directory is removed on
// destruction.
class OggSecond {
public:
    OggSecond() {
        char pattern[] = "/tmp/brisk-bench-XXXXXX";
        if (mkdtemp(pattern))
            dir = pattern;
        path = dir + "/second.ogg";
        const std::string command = "sox -q -r 48000 -c 2 -n " + path + " synth 1 sine 440 sine 660 2>/dev/null";
        made = !dir.empty() && std::system(command.c_str()) == 0;
    }
    ~OggSecond() {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    std::string dir;
    std::string path;
    bool made = false;
};

void BM_DecodeOggSecond(benchmark::State& state) {
    const OggSecond file;
    AudioCodec* codec = AudioCodec::find(file.path);
    // Null when the file was not made or no codec matches its path, which the check below reports.
    const Ref<AudioStream> stream = file.made && codec ? codec->open(file.path, true) : nullptr;
    if (!stream) {
        state.SkipWithError("no Ogg file (is sox installed?)");
        return;
    }
    constexpr uint32_t kFrames = 512;
    std::vector<int32_t> left(kFrames), right(kFrames);
    int32_t* buffers[] = {left.data(), right.data()};
    for (auto _ : state) {
        // 48000 is not a multiple of 512, so this runs 94 pulls, the last starting at 47 616,
        // covering 48 128 frames. Each chunk wraps the same two buffers.
        for (uint32_t done = 0; done < 48000; done += kFrames) {
            AudioChunk chunk(nullptr, {2, 48000}, buffers, kFrames, AudioChunk::Header{});
            stream->pull(chunk);
        }
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(BM_DecodeOggSecond)->Unit(benchmark::kMillisecond);

} // namespace
