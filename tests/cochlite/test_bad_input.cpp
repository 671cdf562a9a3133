// Audio that is no voice at all: a minute each of silence, DC, a
// full-scale square wave and full-scale white noise runs through the whole
// bank without a fault and without an allocation in any pull. The minute
// runs at 8 kHz, where the top cells step slower than the input, to keep
// the test short.

#include "cochlite_support.h"
#include "support/heap_count.h"

#include "cochlite/cochlite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

using cochlite_testing::Bank;
using cochlite_testing::Waveform;

namespace {

struct Input {
    std::string name;
    Waveform waveform;
    bool mayPeak;
};

Waveform whiteNoise() {
    auto random = std::make_shared<std::mt19937>(17);
    return [random](uint64_t, uint32_t) { return std::uniform_real_distribution<double>(-1.0, 1.0)(*random); };
}

class BadInput : public testing::TestWithParam<Input> {};

TEST_P(BadInput, RunsAMinuteWithoutFaultOrAllocation) {
    constexpr uint32_t rate = 8000;
    constexpr uint32_t chunkFrames = 256;
    Bank bank(GetParam().waveform, rate, chunkFrames);
    const uint32_t chunks = bank.audio.chunksFor(60.0);
    const uint32_t perFrame = rate / chunkFrames / 40 + 1;

    uint64_t allocations = 0;
    uint32_t framesWithPeak = 0;
    bank.audio.pull();
    for (uint32_t done = 1; done < chunks; done += perFrame) {
        const uint64_t before = testing_support::heapAllocations();
        bank.audio.pull(perFrame);
        allocations += testing_support::heapAllocations() - before;
        bank.frame();
        if (!bank.spectrum->peaks().empty())
            ++framesWithPeak;
    }

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(bank.input->frames(), uint64_t(chunks + perFrame - 1) / perFrame * perFrame * chunkFrames);
    if (!GetParam().mayPeak) {
        EXPECT_EQ(framesWithPeak, 0u);
    }
    for (const cochlite::Cell* cell : bank.spectrum->cells()) {
        const float multiplier = cell->reading.multiplier;
        ASSERT_TRUE(multiplier >= 1.0f / cell->parameters.range && multiplier <= cell->parameters.range)
            << cell->note << ": " << multiplier;
        ASSERT_FALSE(std::isinf(cell->reading.outputPower)) << cell->note;
    }
}

INSTANTIATE_TEST_SUITE_P(Cochlite, BadInput,
                         testing::Values(Input{"Silence", cochlite_testing::silence, false},
                                         Input{"DC", [](uint64_t, uint32_t) { return 0.75; }, false},
                                         Input{"FullScaleSquare",
                                               [](uint64_t k, uint32_t) { return (k / 40) % 2 ? 1.0 : -1.0; }, true},
                                         Input{"WhiteNoise", whiteNoise(), true}),
                         [](const testing::TestParamInfo<Input>& info) { return info.param.name; });

} // namespace
