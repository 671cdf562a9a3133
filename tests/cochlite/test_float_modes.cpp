// The bank in the float modes every pull of the audio graph runs in,
// flush-to-zero and denormals-are-zero: after a sound ends, no decaying
// state settles on a subnormal value, and the states differ from the plain
// arithmetic's only where a step would have been subnormal. A follower
// x += c (v - x) decaying toward 0 stops once c x falls below the smallest
// normal float, short of where the plain arithmetic creeps on in subnormal
// steps; everything counted in fixed point stays the same to the bit.

#include "cochlite_support.h"

#include "cochlite/resonator.h"

#include "brisk/audio/util/no_denormals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using brisk::Ref;
using cochlite::Resonator;

namespace {

bool subnormal(float x) {
    return x != 0.0f && std::fabs(x) < FLT_MIN;
}

// What a resonator's floats and integers show, with its chains'.
struct Floats {
    std::vector<float> values;
    std::vector<int64_t> exact;
    float smallest = 1.0f;

    void add(const Resonator& r) {
        for (const float v :
             {r.inputPower(), r.inputSlopePower(), r.outputPower(), r.outputSlopePower(), r.rawPower(), r.errorPower()})
            values.push_back(v);
        for (const float* ring : {r.outputRing(), r.filteredRing(), r.inputRing()})
            values.insert(values.end(), ring, ring + r.ringLength());
        for (const int64_t v : {int64_t(r.position()), int64_t(r.carry()), r.outputWindow().sum(),
                                r.outputWindow().sumSquares(), r.errorWindow().sum(), r.errorWindow().sumSquares()})
            exact.push_back(v);
        exact.push_back(std::bit_cast<int32_t>(r.phase()));
        exact.push_back(std::bit_cast<int32_t>(r.multiplier()));
        for (const cochlite::RunningWindow* window : {&r.outputWindow(), &r.errorWindow()}) {
            for (uint32_t i = 0; i < window->size(); ++i)
                exact.push_back(window->slot(i));
        }
        for (uint32_t i = 0; i < r.undertoneCount(); ++i)
            add(*r.undertone(i));
        for (uint32_t i = 0; i < r.overtoneCount(); ++i)
            add(*r.overtone(i));
    }

    // The smallest coefficient of a follower or comb, chains included.
    static float smallestCoefficient(const Resonator& r) {
        float smallest = std::min(r.smoothing, r.feedback);
        for (uint32_t i = 0; i < r.undertoneCount(); ++i)
            smallest = std::min(smallest, smallestCoefficient(*r.undertone(i)));
        for (uint32_t i = 0; i < r.overtoneCount(); ++i)
            smallest = std::min(smallest, smallestCoefficient(*r.overtone(i)));
        return smallest;
    }

    uint32_t subnormals() const {
        return static_cast<uint32_t>(std::count_if(values.begin(), values.end(), subnormal));
    }
};

// Resonators of every kind the rack runs, with and without chains, each
// tuned somewhere in the voice's range.
std::vector<Ref<Resonator>> bank() {
    const float octave = std::pow(2.0f, 0.125f);
    const struct {
        uint32_t period;
        float rate;
        float range;
        bool chains;
    } kinds[] = {
        {60, 7.27f, octave, true}, {60, 3.9f, octave, true}, {30, 1.02f, octave, true}, {8, 0.81f, octave, true},
        {60, 1.0f, 1.0f, true},    {12, 2.5f, 1.0f, false},  {60, 11.3f, 1.2f, true},   {7, 1.0114f, octave, true},
        {30, 0.37f, 1.2f, false},  {60, 2.0f, octave, true}, {18, 1.5f, 1.05f, true},   {60, 5.55f, octave, false},
    };
    std::vector<Ref<Resonator>> resonators;
    for (const auto& kind : kinds) {
        Ref<Resonator> r = new Resonator(kind.period, kind.rate);
        r->range = kind.range;
        if (kind.chains)
            r->setupIntervals(0.24f, 5.1f);
        resonators.push_back(r);
    }
    return resonators;
}

struct Signal {
    const char* name;
    cochlite_testing::Waveform sound;
    double seconds;
};

// The bank over a sound and then several seconds of digital silence, as the
// rack runs it, in the modes or without them.
Floats run(const Signal& signal, bool modes) {
    constexpr uint32_t rate = 48000;
    constexpr uint32_t block = 256;
    std::vector<Ref<Resonator>> resonators = bank();
    std::vector<Resonator*> list;
    for (const Ref<Resonator>& r : resonators)
        list.push_back(r.get());

    const uint32_t sounding = static_cast<uint32_t>(signal.seconds * rate);
    const uint32_t total = sounding + 8 * rate;
    std::vector<float> input(block);
    Resonator::Workspace workspace;
    std::optional<brisk::NoDenormals> noDenormals;
    if (modes)
        noDenormals.emplace();
    for (uint32_t done = 0; done < total; done += block) {
        for (uint32_t i = 0; i < block; ++i)
            input[i] = done + i < sounding ? static_cast<float>(signal.sound(done + i, rate)) : 0.0f;
        Resonator::processEach(list.data(), static_cast<uint32_t>(list.size()), input.data(), block, workspace);
    }

    Floats floats;
    floats.smallest = 1.0f;
    for (const Resonator* r : list) {
        floats.add(*r);
        floats.smallest = std::min(floats.smallest, Floats::smallestCoefficient(*r));
    }
    return floats;
}

TEST(FloatModes, SilenceAfterASoundLeavesNoSubnormalState) {
    const Signal signals[] = {
        {"a hum", cochlite_testing::sine(196.0, 0.5), 1.0},
        {"a quiet high tone", cochlite_testing::sine(1500.0, 0.001), 1.0},
        {"a click", [](uint64_t k, uint32_t) { return k < 4 ? 0.9 : 0.0; }, 0.001},
    };
    const bool vectorUnits = Resonator::vectorUnits();
    float largestOfAll = 0.0f;
    for (const Signal& signal : signals) {
        for (const bool vector : {true, false}) {
            Resonator::useVectorUnits(vector);
            const std::string what = std::string(signal.name) + (vector ? ", vector units" : ", plain steps");
            const Floats with = run(signal, true);
            const Floats without = run(signal, false);

            EXPECT_GT(without.subnormals(), 0u) << what << ": the plain arithmetic keeps subnormal states";
            EXPECT_EQ(with.subnormals(), 0u) << what;
            EXPECT_EQ(with.exact, without.exact) << what;
            ASSERT_EQ(with.values.size(), without.values.size()) << what;
            float largest = 0.0f;
            for (size_t i = 0; i < with.values.size(); ++i)
                largest = std::max(largest, std::fabs(with.values[i] - without.values[i]));
            EXPECT_LT(largest, FLT_MIN / with.smallest) << what << ", the smallest coefficient " << with.smallest;
            largestOfAll = std::max(largestOfAll, largest);
        }
    }
    Resonator::useVectorUnits(vectorUnits);
    RecordProperty("largest_difference", testing::PrintToString(largestOfAll));
}

} // namespace
