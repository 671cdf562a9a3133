// The PortAudio callback path without PortAudio: 512-frame stereo callbacks
// in each sample format the driver opens streams with, the device's input
// converted in, rendered through a graph that copies the microphone out,
// and converted back into the device's output; with the heap allocations of
// the callbacks once warmed up.

#include "support/heap_count.h"

#include "imp-portaudio/device_portaudio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t frames = 512;
constexpr uint32_t rate = 48000;
constexpr uint32_t channels = 2;

// Its streams are the driver's records, opened without PortAudio.
class BenchDevice : public brisk_portaudio::Device {
public:
    explicit BenchDevice(uint32_t format) : Device(info(), -1), format_(format) {}

    bool open(Stream& stream) override {
        slot(stream) = std::make_unique<brisk_portaudio::DeviceStream>(stream, *this);
        slot(stream)->allocate(format_, brisk_portaudio::DeviceStream::minCapacity);
        return true;
    }

    brisk_portaudio::DeviceStream& record() { return *slot(mainStream()); }

private:
    static Info info() {
        Info info;
        info.name = "Bench";
        info.outputs = channels;
        info.inputs = channels;
        info.rate = rate;
        return info;
    }

    uint32_t format_;
};

// Copies the microphone out: set once the stream carries input.
class Loopback : public brisk::AudioStream {
public:
    Loopback() : AudioStream({channels, rate}) {}
    void pull(brisk::AudioChunk& chunk) noexcept override { microphone->pull(chunk); }
    brisk::Ref<brisk::AudioStream> microphone;
};

// The device's buffers in one format: interleaved, or one per channel.
struct Buffers {
    explicit Buffers(uint32_t format)
        : wide((format & brisk_portaudio::Format::int32) != 0),
          interleaved((format & brisk_portaudio::Format::nonInterleaved) == 0), samples32(wide ? channels * frames : 0),
          samples16(wide ? 0 : channels * frames) {
        for (uint32_t i = 0; i < channels * frames; ++i) {
            const int32_t value = int32_t(i % 4096) * 1024 - 2097152;
            if (wide)
                samples32[i] = value << 8;
            else
                samples16[i] = static_cast<int16_t>(value >> 8);
        }
        for (uint32_t c = 0; c < channels; ++c)
            table.push_back(wide ? static_cast<void*>(&samples32[c * frames])
                                 : static_cast<void*>(&samples16[c * frames]));
    }

    void* data() {
        if (!interleaved)
            return table.data();
        return wide ? static_cast<void*>(samples32.data()) : static_cast<void*>(samples16.data());
    }

    bool wide;
    bool interleaved;
    std::vector<int32_t> samples32;
    std::vector<int16_t> samples16;
    std::vector<void*> table;
};

// The counters are plain numbers: nanoseconds per frame and the heap
// allocations of the callbacks after the first eight.
void Callback(benchmark::State& state) {
    constexpr uint64_t warmUp = 8;
    const uint32_t format = brisk_portaudio::formats[state.range(0)];
    state.SetLabel(brisk_portaudio::DeviceStream::formatName(format));

    BenchDevice device(format);
    brisk::Ref<Loopback> loopback = new Loopback;
    device.play(loopback, channels);
    loopback->microphone = device.microphone();
    Buffers in(format);
    Buffers out(format);

    uint64_t callbacks = 0;
    uint64_t allocations = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const uint64_t before = testing_support::heapAllocations();
        device.record().process(in.data(), out.data(), frames, 0.0, 0.0);
        if (++callbacks > warmUp)
            allocations += testing_support::heapAllocations() - before;
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["ns_per_frame"] = seconds / double(state.iterations()) / frames * 1e9;
    state.counters["allocations_after_warm_up"] = double(allocations);
    device.mainStream().close();
}
BENCHMARK(Callback)->DenseRange(0, 3);

} // namespace
