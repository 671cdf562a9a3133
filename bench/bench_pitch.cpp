// The bank's side of the pitch comparison with the yardstick trackers:
// writes the test signals as WAV files (16-bit mono, 48 kHz) into a folder,
// reads each back, runs the whole bank over it in 256-frame blocks with the
// fronts updated after every block (a reading per 256 samples, as the
// trackers' hop), and prints one line per file, tab-separated:
//
//   file, seconds of audio, CPU seconds of reading and analysis,
//   median |error| in cents of the peak cell's pitch from 0.5 s on (or -
//   for the voice, which has no single pitch), share of blocks with a peak
//
// The script pitch-yardstick runs it and the trackers on the same files.

#include "voice_signal.h"

#include "cochlite/cochlite.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/sides.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t rate = 48000;
constexpr uint32_t hop = 256;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void put(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Engine samples to 16 bits, rounded.
void writeWav(const std::filesystem::path& path, const std::vector<int32_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put(out, 36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, rate, 4);
    put(out, rate * 2, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, bytes, 4);
    for (int32_t s : samples)
        put(out, static_cast<uint16_t>(static_cast<int16_t>(std::clamp((s + 128) >> 8, -32768, 32767))), 2);
}

// The files written above, as engine samples.
std::vector<int32_t> readWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int32_t> samples;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.data() + at, 4);
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
            size |= uint32_t(uint8_t(bytes[at + 4 + i])) << (8 * i);
        if (id == "data") {
            const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            samples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const auto low = uint8_t(bytes[at + 8 + 2 * i]);
                const auto high = uint8_t(bytes[at + 9 + 2 * i]);
                samples[i] = int32_t(int16_t(uint16_t(low | high << 8))) * 256;
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

class Recording : public brisk::AudioStream {
public:
    explicit Recording(std::vector<int32_t> samples) : AudioStream({1, rate}), samples_(std::move(samples)) {}
    void pull(brisk::AudioChunk& chunk) noexcept override {
        for (uint32_t i = 0; i < chunk.frames; ++i, ++next_)
            chunk.buffers[0][i] = next_ < samples_.size() ? samples_[next_] : 0;
    }
    std::size_t size() const { return samples_.size(); }

private:
    std::vector<int32_t> samples_;
    std::size_t next_ = 0;
};

struct File {
    std::string name;
    voice_bench::Tone tone;
    double seconds;
    bool steady;
};

void analyse(const std::filesystem::path& path, const File& file) {
    const double start = cpuSeconds();
    brisk::Ref<Recording> recording = new Recording(readWav(path));
    brisk::Ref<cochlite::Cochlite> analyser = new cochlite::Cochlite;
    const brisk::Ref<cochlite::Spectrum::Front> spectrum = analyser->addSpectrumInput(recording);
    const brisk::Ref<cochlite::Resonator::Rack> rack = spectrum->rack();
    brisk::ScratchStack stack;
    stack.prepare();

    const double expected = 69.0 + 12.0 * std::log2(file.tone.frequency / 440.0);
    const uint32_t blocks = static_cast<uint32_t>(recording->size() / hop);
    const uint32_t settled = static_cast<uint32_t>(0.5 * rate / hop);
    std::vector<double> errors;
    uint32_t withPeak = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        brisk::AudioChunk chunk(&stack, {1, rate}, nullptr, hop, {b, 0.0f, 1.0f, b});
        {
            const brisk::AudioSide side;
            const brisk::NoDenormals noDenormals;
            rack->pull(chunk);
        }
        rack->tick(b + 1);
        analyser->update();
        if (spectrum->peaks().empty())
            continue;
        ++withPeak;
        if (b >= settled)
            errors.push_back(std::fabs(100.0 * (spectrum->peaks()[0]->pitch() - expected)));
    }
    const double taken = cpuSeconds() - start;

    std::string median = "-";
    if (file.steady && !errors.empty()) {
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", errors[errors.size() / 2]);
        median = text;
    }
    std::printf("%s\t%.3f\t%.4f\t%s\t%.3f\n", path.filename().c_str(), double(recording->size()) / rate, taken,
                median.c_str(), double(withPeak) / std::max(blocks, 1u));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bench_pitch <folder for the signals>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    std::vector<File> files;
    for (const double f : {110.0, 196.0, 262.0, 440.0, 660.0})
        files.push_back({"tone-" + std::to_string(int(f)) + ".wav", voice_bench::Tone{f}, 5.0, true});
    files.push_back({"voice.wav", voice_bench::voice(), 60.0, false});
    files.push_back({"start-up.wav", voice_bench::Tone{440.0}, 0.1, false});

    for (const File& file : files)
        writeWav(folder / file.name, voice_bench::render(file.tone, rate, file.seconds));
    for (const File& file : files)
        analyse(folder / file.name, file);
    return 0;
}
