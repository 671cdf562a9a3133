// The voice's two halves of one resonator period: the audio side copying
// the peak's 60-step period into the Fourier's ring after a block, and the
// main side taking it and transforming it once a game frame. The audio
// side's heap allocations are counted; there must be none.

#include "support/heap_count.h"

#include "vapor/cochlite_voice.h"

#include "brisk/audio/util/no_denormals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t period = 60;

// One cell, always the peak, standing for both halves.
class OneCell : public cochlite::Spectrum {
public:
    OneCell() : Spectrum(nullptr, 48000), cell_(new cochlite::Cell::Back(this, period, 57, 0.0f, 0.5f, 2.0f)) {
        std::vector<float> hum;
        for (uint32_t i = 0; i < 8 * period; ++i) {
            const float t = 6.2831853f * static_cast<float>(i % period) / period;
            hum.push_back(0.5f * std::sin(t) + 0.25f * std::sin(2 * t + 1) + 0.1f * std::sin(3 * t + 2));
        }
        const brisk::NoDenormals noDenormals;
        cell_->resonator()->process(hum.data(), static_cast<uint32_t>(hum.size()), nullptr);
        cells_.push_back(cell_.get());
        peaks_.push_back(cell_.get());
    }

    brisk::Ref<cochlite::Resonator::Rack> rack() const override { return nullptr; }
    void addObserver(const brisk::Ref<Observer>&) override {}
    void removeObserver(const brisk::Ref<Observer>&) override {}
    cochlite::Cell* findCell(const cochlite::Cell* cell) const override {
        return cell == cell_.get() ? cell_.get() : nullptr;
    }
    void setPaused(bool) override {}
    bool paused() const override { return false; }

private:
    brisk::Ref<cochlite::Cell::Back> cell_;
};

// Per block; the queue is drained, untimed, whenever it is full.
void BM_VoiceObserve(benchmark::State& state) {
    OneCell spectrum;
    const brisk::Ref<vapor::CochVoice::Fourier> fourier(new vapor::CochVoice::Fourier(&spectrum));
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = testing_support::heapAllocations();
        fourier->observe(spectrum, 0.005f);
        allocations += testing_support::heapAllocations() - before;
        if (fourier->queuedCells() == vapor::CochVoice::Fourier::kQueueCapacity) {
            state.PauseTiming();
            fourier->analyze();
            state.ResumeTiming();
        }
    }
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_VoiceObserve);

// Per game frame: three blocks' periods queued, then taken and the newest
// transformed.
void BM_VoiceAnalyze(benchmark::State& state) {
    OneCell spectrum;
    const brisk::Ref<vapor::CochVoice::Fourier> fourier(new vapor::CochVoice::Fourier(&spectrum));
    for (auto _ : state) {
        for (int block = 0; block < 3; ++block)
            fourier->observe(spectrum, 0.005f);
        fourier->analyze();
        benchmark::DoNotOptimize(fourier->harmonics[1].x);
    }
}
BENCHMARK(BM_VoiceAnalyze);

} // namespace
