// Arbitrary bytes as a Fennel ".fen" settings file, read by the synthesizer's
// loading constructor; whatever loads then renders a few blocks with every
// voice sounding. Every input loads and renders or ends in a documented
// fatal error.

#include "support/fuzz_support.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/sides.h"
#include "brisk/core/module.h"
#include "brisk/storage/storage.h"
#include "vapor/synth.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using vapor::Synth;

namespace {

// The one sample rate used throughout: for the seed synths, for the loaded synth and for the
// format of each rendered chunk.
constexpr int32_t kRate = 44100;
constexpr int32_t kVoices = 3;
// Two blocks and a part of a third, in chunks that split blocks.
constexpr uint32_t kChunks[] = {100, 37, 63};

// A temporary folder for this process, made in LLVMFuzzerInitialize; every input is written to the
// same "input.fen" inside it.
std::filesystem::path folder;

// Only the unit's type and its three dials are written; its modulation fields keep whatever they
// held before.
void set(Synth& synth, int32_t x, int32_t y, uint16_t type, float dial0, float dial1, float dial2) {
    Synth::UnitState& s = synth.unit(x, y).game;
    s.type = type;
    s.dial0 = dial0;
    s.dial1 = dial1;
    s.dial2 = dial2;
}

void writeSeeds(const std::string& directory) {
    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    std::filesystem::create_directories(directory);
    auto save = [&](const Synth& synth, const std::string& name) {
        synth.save(storage.file((std::filesystem::path(directory) / name).string()));
    };

    // Each seed is a synth built in code and saved through Storage, so the corpus starts from
    // files the saver itself produced.
    save(Synth(1, kRate, 1, 1, 1), "seed-blank");

    Synth sine(1, kRate, 1, 1, 1);
    set(sine, 0, 0, Synth::Sine, 1, 1, 0);
    save(sine, "seed-sine");

    // Modulation into an envelope, with feedback from the bottom row.
    Synth chain(1, kRate, 3, 2, 1);
    set(chain, 0, 0, Synth::Sine, 2, 1, 0);
    set(chain, 1, 0, Synth::Env, 0, 8, 0.6f);
    chain.unit(1, 0).game.amPower = 3;
    chain.unit(1, 0).game.fmPower = 2;
    set(chain, 2, 0, Synth::Low, 3, 1, 0);
    chain.unit(2, 0).game.amMode = 10;
    chain.unit(2, 0).game.amX = 2;
    chain.unit(2, 0).game.amY = 1;
    set(chain, 0, 1, Synth::Triangle, 1, 0.8f, 0);
    chain.unit(0, 1).game.fmMode = Synth::PM;
    chain.unit(0, 1).game.fmPower = 0.7f;
    set(chain, 1, 1, Synth::Sawtooth, 1, 1, 0);
    chain.unit(1, 1).game.amMode = Synth::RM;
    chain.unit(1, 1).game.amX = 1;
    chain.unit(1, 1).game.fmMode = Synth::FM;
    chain.unit(1, 1).game.fmPower = 0.5f;
    chain.unit(1, 1).game.fmY = 1;
    set(chain, 2, 1, Synth::Mix, 1, 0.7f, 0.25f);
    chain.unit(2, 1).game.amMode = 10;
    chain.unit(2, 1).game.amPower = 1;
    chain.unit(2, 1).game.amX = 1;
    chain.unit(2, 1).game.amY = 1;
    chain.unit(2, 1).game.fmMode = 10;
    chain.unit(2, 1).game.fmPower = 0.5f;
    chain.unit(2, 1).game.fmX = 2;
    set(chain, 0, 0, Synth::Square, 0.5f, 0.9f, 0);
    save(chain, "seed-chain");

    Synth full(1, kRate, 8, 8, 1);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            set(full, x, y, static_cast<uint16_t>(1 + (x + y) % 4), 1.0f + 0.5f * x, 1, 0);
            full.unit(x, y).game.fmMode = Synth::PM;
            full.unit(x, y).game.fmPower = 0.5f;
            // Each unit takes its modulation from the next column and the row above, wrapping at
            // the edges: x = 7 reads column 0, and y = 0 reads row 7.
            full.unit(x, y).game.fmX = static_cast<uint8_t>((x + 1) % 8);
            full.unit(x, y).game.fmY = static_cast<uint8_t>(y > 0 ? y - 1 : 7);
        }
    }
    set(full, 7, 7, 0x7000, 1, 1, 0);
    save(full, "seed-full");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepare();
    const std::string seeds = fuzzing::seedDirectory();
    // With a seed directory the run only writes seeds and exits, so no input is fuzzed.
    if (!seeds.empty()) {
        writeSeeds(seeds);
        std::exit(0);
    }
    folder = std::filesystem::temp_directory_path() / ("fuzz-synth-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = (folder / "input.fen").string();
    // The file is truncated, so no bytes are left over from a longer earlier input.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

    const brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    try {
        const brisk::Ref<Synth> synth = new Synth(storage.file(path), 2, kRate, kVoices);
        for (int32_t v = 0; v < kVoices; ++v)
            synth->key(v, 1.0f / static_cast<float>(v + 1), 110.0f * static_cast<float>(v + 1), true);
        synth->tick(0);

        // There are 128 samples per channel, which is more than the largest chunk of 100. The same
        // buffers are reused for every chunk.
        std::vector<int32_t> left(128), right(128);
        int32_t* buffers[2] = {left.data(), right.data()};
        const brisk::AudioSide side;
        float start = 0.0f;
        // The three chunks total 200 samples. Start advances by 0.3 each time, giving the ranges
        // 0–0.3, 0.3–0.6 and 0.6–0.9.
        for (const uint32_t n : kChunks) {
            brisk::AudioChunk chunk(nullptr, {2, kRate}, buffers, n, {1, start, start + 0.3f, 0});
            synth->pull(chunk);
            start += 0.3f;
        }
    } catch (const fuzzing::FatalInput&) {
        // A documented fatal error ends the input.
    }
    return 0;
}
