// Timeline files of arbitrary bytes through Timeline::load, then every
// output pulled at a few points, on axes 0 to 2 (ranges may name any axis).
// Every input loads, is refused, or ends in a documented fatal error; no
// value is read from outside the axis values.

#include "support/fuzz_support.h"

#include "brisk/storage/storage.h"
#include "vapor/timeline.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using vapor::Timeline;

namespace {

// Per-process temporary directory set up by LLVMFuzzerInitialize. written() puts seed.tl in it and
// each input is written to input.tl here, so it must exist before either runs.
std::filesystem::path folder;

// A Scalar whose value is whatever the harness stores in number, with bottom and span fixed at 0
// and 1. Three of these drive axes 0 to 2, so the harness picks every axis value the timeline
// reads.
class Held : public vapor::Scalar {
public:
    std::string describe() const override { return "Held"; }
    float value() const override { return number; }
    float bottom() const override { return 0; }
    float span() const override { return 1; }
    float number = 0;
};

// Fills a Range in argument order axis, bot, lo, hi, top; for example range(0, 0, 1, 2, 3) sets
// bot 0, lo 1, hi 2, top 3 on axis 0.
Timeline::Range range(uint32_t axis, float bot, float lo, float hi, float top) {
    Timeline::Range r;
    r.axis = axis;
    r.bot = bot;
    r.lo = lo;
    r.hi = hi;
    r.top = top;
    return r;
}

// Writes a Timeline holding the regions to seed.tl through brisk Storage and returns that file's
// bytes, so seeds have the exact layout that load reads. The file is read back only after the
// write statement has finished.
std::string written(const std::vector<Timeline::Region>& regions) {
    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    const brisk::Ref<Timeline> t = new Timeline;
    for (const Timeline::Region& r : regions)
        t->add(r);
    const std::filesystem::path file = folder / "seed.tl";
    storage.file(file.string()).openWrite() << t.get();
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bounds vector is moved into the region instead of being copied.
Timeline::Region region(const std::string& label, std::vector<Timeline::Range> bounds) {
    Timeline::Region r(label);
    r.bounds = std::move(bounds);
    return r;
}

// Four seeds. The first is an empty timeline. The second has regions on axes 0 and 1. The third
// has three regions with one label: one range with all four points equal, and one region with no
// bounds. The fourth names axes 2, 9 and 0x7fffffff, beyond the three the harness binds.
void writeSeeds(const std::string& seeds) {
    const std::vector<std::vector<Timeline::Region>> files = {
        {},
        {region("A", {range(0, 0, 1, 2, 3)}), region("B", {range(1, 0.5f, 1, 2, 4), range(0, -1, 0, 0, 1)})},
        {region("Same", {range(0, 3, 3, 3, 3)}), region("Same", {range(0, 1, 2, 2, 9)}), region("Same", {})},
        {region("Dawn", {range(0, -10, -5, 20, 25)}), region("Dawn.x", {range(2, 0, 0, 1, 1)}),
         region("Far", {range(9, 0, 1, 2, 3), range(0x7fffffff, 0, 1, 2, 3)})},
    };
    // Names the seeds seed-0 through seed-3, in list order.
    int i = 0;
    for (const auto& regions : files)
        fuzzing::writeSeed(seeds, "seed-" + std::to_string(i++), written(regions));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Installs the fatal hook first, so fatal errors raised while writing seeds throw FatalInput
    // as well.
    fuzzing::prepare();
    folder = std::filesystem::temp_directory_path() / ("fuzz-timeline-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string seeds = fuzzing::seedDirectory();
    // With a seed directory set, the process only writes seeds, removes its folder and exits
    // without fuzzing.
    if (!seeds.empty()) {
        writeSeeds(seeds);
        std::filesystem::remove_all(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = folder / "input.tl";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    const brisk::Ref<Timeline> timeline = new Timeline;
    // The axes outlive every update and output read in this call, and they are bound before load
    // so the loaded regions find axes 0 to 2 in place.
    Held axes[3];
    for (uint32_t i = 0; i < 3; ++i)
        timeline->setAxis(i, axes[i].jack());
    try {
        timeline->load(storage.file(file.string()));
    } catch (const fuzzing::FatalInput&) {
        // A documented fatal error ends the input.
        return 0;
    }

    // Covers huge magnitudes, NaN and ordinary values. Axis i reads x*(i+1), so the three axes
    // differ; for example x=10 gives 10, 20 and 30. 1e30 scaled by 3 is still finite in float.
    const float points[] = {-1e30f, -5, 0, 0.5f, 1, 10, 1e30f, NAN};
    for (const float x : points) {
        for (uint32_t i = 0; i < 3; ++i)
            axes[i].number = x * float(i + 1);
        // Runs after the axis numbers change, so the outputs read below reflect this point.
        timeline->update();
        for (const auto& [name, wave] : timeline->outputs) {
            // The volatile store keeps the value() call from being optimised away. static_cast
            // treats every output as a Scalar.
            volatile const float value = static_cast<const vapor::Scalar*>(wave)->value();
            (void)value;
            (void)wave->describe();
        }
    }
    return 0;
}
