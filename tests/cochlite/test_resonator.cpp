// The resonator: convergence on its period, steps that owe samples across
// blocks, tracking within its range, its chains, and the rack that runs
// resonators over an input.

#include "cochlite_support.h"
#include "support/deadline.h"
#include "support/fatal.h"

#include "cochlite/resonator.h"

#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/realtime_log.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using brisk::Ref;
using cochlite::Resonator;
using cochlite_testing::Generator;
using cochlite_testing::Puller;

namespace {

std::vector<float> sineSamples(uint32_t count, double period, double amplitude = 0.5) {
    std::vector<float> samples(count);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(cochlite_testing::twoPi * i / period));
    return samples;
}

// Uniform noise in -0.8 to 0.8 from a seeded mt19937: the same seed gives the same samples every
// run, so twin resonators can be fed identical input.
std::vector<float> noiseSamples(uint32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.8f, 0.8f);
    std::vector<float> samples(count);
    for (float& s : samples)
        s = sample(random);
    return samples;
}

// What the real-time log holds, as it would print it.
std::string printedLog() {
    // Tests also call this once at their start and throw the text away, so that the later call's
    // text holds only what that test logged.
    testing::internal::CaptureStdout();
    brisk::realtimeLog().print();
    return testing::internal::GetCapturedStdout();
}

uint32_t occurrences(const std::string& text, const std::string& line) {
    uint32_t count = 0;
    // Each search resumes one character after the last hit, so overlapping matches count as well.
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// Copies a ring into a vector so that EXPECT_EQ compares every element and prints both sides on a
// mismatch.
std::vector<float> ring(const float* start, uint32_t length) {
    return std::vector<float>(start, start + length);
}

// A running window's stored samples, which its sums do not show until
// they leave it.
std::vector<int32_t> slots(const cochlite::RunningWindow& window) {
    std::vector<int32_t> stored(window.size());
    for (uint32_t i = 0; i < window.size(); ++i)
        stored[i] = window.slot(i);
    return stored;
}

// What the steps read of the history; the vector units write back only
// that part of it.
std::vector<float> recentInput(const Resonator& r) {
    std::vector<float> recent;
    for (uint32_t n = 0; n < r.recentInputs(); ++n)
        recent.push_back(r.recentInput(n));
    return recent;
}

// Every state a resonator and its chains show, equal to the last bit.
void expectSameState(const Resonator& a, const Resonator& b, const std::string& what) {
    // Every comparison is an exact EXPECT_EQ, not EXPECT_FLOAT_EQ, so a single rounding that
    // differs fails; the label passed down names the chain member at fault.
    EXPECT_EQ(a.position(), b.position()) << what;
    EXPECT_EQ(a.carry(), b.carry()) << what;
    EXPECT_EQ(a.phase(), b.phase()) << what;
    EXPECT_EQ(a.multiplier(), b.multiplier()) << what;
    EXPECT_EQ(a.inputPower(), b.inputPower()) << what;
    EXPECT_EQ(a.inputSlopePower(), b.inputSlopePower()) << what;
    EXPECT_EQ(a.outputPower(), b.outputPower()) << what;
    EXPECT_EQ(a.outputSlopePower(), b.outputSlopePower()) << what;
    EXPECT_EQ(a.rawPower(), b.rawPower()) << what;
    EXPECT_EQ(a.errorPower(), b.errorPower()) << what;
    EXPECT_EQ(a.outputWindow().sum(), b.outputWindow().sum()) << what;
    EXPECT_EQ(a.outputWindow().sumSquares(), b.outputWindow().sumSquares()) << what;
    EXPECT_EQ(a.errorWindow().sum(), b.errorWindow().sum()) << what;
    EXPECT_EQ(a.errorWindow().sumSquares(), b.errorWindow().sumSquares()) << what;
    EXPECT_EQ(slots(a.outputWindow()), slots(b.outputWindow())) << what;
    EXPECT_EQ(slots(a.errorWindow()), slots(b.errorWindow())) << what;
    EXPECT_EQ(ring(a.outputRing(), a.ringLength()), ring(b.outputRing(), b.ringLength())) << what;
    EXPECT_EQ(ring(a.filteredRing(), a.ringLength()), ring(b.filteredRing(), b.ringLength())) << what;
    EXPECT_EQ(ring(a.inputRing(), a.ringLength()), ring(b.inputRing(), b.ringLength())) << what;
    EXPECT_EQ(recentInput(a), recentInput(b)) << what;
    // Asserted so that the recursion below never asks one resonator for a chain member the other
    // lacks.
    ASSERT_EQ(a.overtoneCount(), b.overtoneCount()) << what;
    ASSERT_EQ(a.undertoneCount(), b.undertoneCount()) << what;
    for (uint32_t i = 0; i < a.overtoneCount(); ++i)
        expectSameState(*a.overtone(i), *b.overtone(i), what + ", overtone " + std::to_string(i));
    for (uint32_t i = 0; i < a.undertoneCount(); ++i)
        expectSameState(*a.undertone(i), *b.undertone(i), what + ", undertone " + std::to_string(i));
}

TEST(Resonator, BuildsUpOnItsOwnPeriodOnly) {
    struct Case {
        double signalPeriod;
        bool resonates;
    };
    // The resonator has period 8 at rate 1; period 4 resonates too, as two of its cycles fill
    // those 8 steps, while 16 fits only half a cycle and 5 and 11 fit no whole number of cycles.
    for (const Case c : {Case{8.0, true}, Case{5.0, false}, Case{11.0, false}, Case{4.0, true}, Case{16.0, false}}) {
        Ref<Resonator> resonator = new Resonator(8, 1.0f);
        const std::vector<float> input = sineSamples(20000, c.signalPeriod);
        EXPECT_EQ(resonator->process(input.data(), 20000, nullptr), 20000u) << "one step per sample";
        // Output over input power: near 1 when the tone builds up, under 0.25 otherwise.
        const float ratio = resonator->outputPower() / resonator->inputPower();
        if (c.resonates)
            EXPECT_NEAR(ratio, 1.0f, 0.05f) << c.signalPeriod;
        else
            EXPECT_LT(ratio, 0.25f) << c.signalPeriod;
    }
}

TEST(Resonator, AStepThatRunsOutOfInputOwesTheRest) {
    Ref<Resonator> resonator = new Resonator(10, 2.5f);
    const std::vector<float> input = noiseSamples(12, 3);
    EXPECT_EQ(resonator->process(input.data(), 6, nullptr), 3u) << "2, 3 and 2 of 3 samples";
    // The third step counts as soon as it begins; carry 1 is the sample it still lacks.
    EXPECT_EQ(resonator->carry(), 1);
    EXPECT_EQ(resonator->phase(), 0.5f);
    EXPECT_EQ(resonator->process(input.data() + 6, 6, nullptr), 2u) << "the owed sample, then 3 and 2";
    EXPECT_EQ(resonator->carry(), 0);

    Ref<Resonator> whole = new Resonator(10, 2.5f);
    // Step lengths alternate 2 and 3 samples, averaging 2.5: 2 + 3 + 2 + 3 + 2 fills the 12
    // samples exactly, which is why both ways end with 5 steps and no carry.
    EXPECT_EQ(whole->process(input.data(), 12, nullptr), 5u);
    expectSameState(*resonator, *whole, "two blocks of 6 against one of 12");
}

// Blocks of any length leave every state, the chains' included, as one
// call over the whole signal does; and the two go on alike.
TEST(Resonator, BlocksLeaveTheStatesOfOneCall) {
    // Held for the whole test so that both resonators run in one floating point mode.
    const brisk::NoDenormals noDenormals;
    struct Case {
        const char* name;
        uint32_t period;
        float rate;
        float range;
        bool chains;
    };
    // 2^0.125 lets the multiplier move an eighth of an octave either way; the cases with chains
    // run their members through the same blocks as well.
    const Case cases[] = {
        {"unit", 10, 1.0f, 1.0f, false},
        {"integer", 12, 3.0f, 1.0f, true},
        {"fractional", 8, 2.5f, 1.0f, false},
        {"tracking with chains", 60, 1.8181818f, std::pow(2.0f, 0.125f), true},
        {"tracking with fractional members", 7, 1.0114f, std::pow(2.0f, 0.125f), true},
        {"slower than the input", 9, 0.37f, 1.2f, true},
    };
    // Lengths from 1 to 4092 in no order, 6059 samples in all, so step boundaries fall at many
    // different points of a block.
    const std::vector<uint32_t> blocks = {1, 6, 6, 37, 2, 250, 3, 1000, 17, 4092, 5, 640};
    uint32_t total = 0;
    for (uint32_t b : blocks)
        total += b;
    // The 500 samples past the blocks feed the check that both go on alike.
    const std::vector<float> input = noiseSamples(total + 500, 11);

    for (const Case& c : cases) {
        Ref<Resonator> pieces = new Resonator(c.period, c.rate);
        Ref<Resonator> whole = new Resonator(c.period, c.rate);
        for (Resonator* r : {pieces.get(), whole.get()}) {
            r->range = c.range;
            if (c.chains)
                r->setupIntervals(0.24f, 5.1f);
        }

        uint32_t steps = 0;
        uint32_t done = 0;
        for (uint32_t b : blocks) {
            steps += pieces->process(input.data() + done, b, nullptr);
            done += b;
        }
        // The summed step counts must match too, so no step is lost or taken twice at a block
        // edge.
        EXPECT_EQ(whole->process(input.data(), total, nullptr), steps) << c.name;
        expectSameState(*pieces, *whole, c.name);

        pieces->process(input.data() + total, 500, nullptr);
        whole->process(input.data() + total, 500, nullptr);
        expectSameState(*pieces, *whole, std::string(c.name) + ", going on");
    }
}

TEST(Resonator, TrackingFollowsAnOffPitchTone) {
    Ref<Resonator> resonator = new Resonator(20, 1.0f);
    resonator->range = 1.1f;
    // 1 - exp(-1/40) is the coefficient of a one-pole smoother with a time constant of 40, used
    // here for both smoothing and tracking gain.
    resonator->smoothing = resonator->trackGain = 1.0f - std::exp(-1.0f / 40.0f);
    const std::vector<float> input = sineSamples(40000, 21.0);
    resonator->process(input.data(), 40000, nullptr);
    // 21 / 20 = 1.05, inside the range of 1.1.
    EXPECT_NEAR(resonator->multiplier(), 21.0f / 20.0f, 0.005f) << "20 steps now span 21 samples";
}

TEST(Resonator, TrackingStaysWithinItsRange) {
    struct Case {
        const char* name;
        std::vector<float> input;
    };
    // With period 20 the multiplier can span 20 / 1.08 ≈ 18.5 to 20 * 1.08 = 21.6 samples: periods
    // 31 and 13 lie outside, 19 inside.
    const float range = 1.08f;
    const Case cases[] = {
        {"far below", sineSamples(30000, 31.0)},
        {"far above", sineSamples(30000, 13.0)},
        {"slightly above", sineSamples(30000, 19.0)},
        {"noise", noiseSamples(30000, 5)},
    };
    bool reachedAnEnd = false;
    for (const Case& c : cases) {
        Ref<Resonator> resonator = new Resonator(20, 1.0f);
        resonator->range = range;
        // Checked after every 64 samples, so the bound must hold throughout and not only at the
        // end.
        for (uint32_t done = 0; done + 64 <= c.input.size(); done += 64) {
            resonator->process(c.input.data() + done, 64, nullptr);
            const float k = resonator->multiplier();
            ASSERT_GE(k, 1.0f / range) << c.name;
            ASSERT_LE(k, range) << c.name;
            // Exact equality with an end is taken to mean the multiplier was clamped there.
            reachedAnEnd = reachedAnEnd || k == range || k == 1.0f / range;
        }
    }
    EXPECT_TRUE(reachedAnEnd) << "some signal pushed the multiplier to the end of its range";
}

TEST(Resonator, APausedResonatorDoesNothing) {
    Ref<Resonator> resonator = new Resonator(12, 2.5f);
    Ref<Resonator> twin = new Resonator(12, 2.5f);
    const std::vector<float> input = noiseSamples(1001, 2);
    resonator->process(input.data(), 1001, nullptr);
    twin->process(input.data(), 1001, nullptr);
    // 1001 samples leave a step begun, which pausing must neither finish nor drop.
    ASSERT_NE(resonator->carry(), 0) << "a carry that pausing must keep";

    resonator->paused = true;
    EXPECT_EQ(resonator->process(input.data(), 1001, nullptr), 0u);
    expectSameState(*resonator, *twin, "paused");
}

TEST(Resonator, ANonPositiveRateIsReportedOnceAndRunsAtOne) {
    // Clears what earlier tests logged.
    printedLog();
    Ref<Resonator> resonator = new Resonator(8, 0.0f);
    Ref<Resonator> unit = new Resonator(8, 1.0f);
    const std::vector<float> input = noiseSamples(100, 4);
    EXPECT_EQ(resonator->process(input.data(), 100, nullptr), 100u);
    // A rate of 0 is replaced by 1 and the block runs one step per sample.
    EXPECT_EQ(resonator->rate, 1.0f);
    // A second bad rate on the same resonator must not be logged again: the count below expects
    // one message for both.
    resonator->rate = -2.0f;
    resonator->process(input.data(), 100, nullptr);
    unit->process(input.data(), 100, nullptr);
    unit->process(input.data(), 100, nullptr);
    // 200 samples at rate 1 on each side, so the two states must agree exactly.
    expectSameState(*resonator, *unit, "at rate 1");
    EXPECT_EQ(occurrences(printedLog(), "Resonator rate set to non-positive value!\n"), 1u);
}

TEST(Resonator, AReferenceGivenToAFilteringResonatorIsReportedOnceAndIgnored) {
    printedLog();
    Ref<Resonator> resonator = new Resonator(8, 1.0f);
    Ref<Resonator> twin = new Resonator(8, 1.0f);
    const std::vector<float> input = noiseSamples(100, 4);
    for (int i = 0; i < 3; ++i) {
        // The input is also given as a reference; the resonator must end as its twin that got
        // none.
        resonator->process(input.data(), 100, input.data());
        twin->process(input.data(), 100, nullptr);
    }
    expectSameState(*resonator, *twin, "without the reference");
    EXPECT_EQ(occurrences(printedLog(), "Unexpected reference in anti-aliased Resonator...\n"), 1u);
}

TEST(Resonator, AChainMemberWithoutAReferenceIsReportedOnceAndComparesWithItsInput) {
    printedLog();
    Ref<Resonator> parent = new Resonator(60, 1.0f);
    parent->setupIntervals(0.24f, 5.1f);
    Ref<Resonator> parentTwin = new Resonator(60, 1.0f);
    parentTwin->setupIntervals(0.24f, 5.1f);
    Ref<Resonator> member = parent->overtone(0);
    Ref<Resonator> twin = parentTwin->overtone(0);
    // The member is not anti-aliased, so it expects a reference; given none, it must end as its
    // twin that got its own input as the reference.
    ASSERT_FALSE(member->antiAliased());

    const std::vector<float> input = noiseSamples(300, 6);
    for (int i = 0; i < 3; ++i) {
        member->process(input.data(), 300, nullptr);
        twin->process(input.data(), 300, input.data());
    }
    expectSameState(*member, *twin, "against its input");
    EXPECT_EQ(occurrences(printedLog(), "Resonator AA is off: expecting reference...\n"), 1u);
}

TEST(Resonator, IntervalsReachThePrimesAndMultiplesInRange) {
    Ref<Resonator> resonator = new Resonator(60, 1.0f);
    resonator->setupIntervals(0.24f, 5.1f);
    // From period 60 with a range of 0.24 to 5.1: overtones at primes 2, 3 and 5 give 60 / p = 30,
    // 20 and 12, as the next prime, 7, exceeds 5.1; undertones at multiples 2, 3 and 4 give 120,
    // 180 and 240, as 1 / 4 = 0.25 is still above 0.24 and 1 / 5 = 0.2 is not.
    ASSERT_EQ(resonator->overtoneCount(), 3u);
    ASSERT_EQ(resonator->undertoneCount(), 3u);
    const uint32_t overtones[] = {30, 20, 12};
    const uint32_t undertones[] = {120, 180, 240};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(resonator->overtone(i)->period(), overtones[i]);
        EXPECT_EQ(resonator->overtone(i)->rate, 1.0f);
        EXPECT_FALSE(resonator->overtone(i)->antiAliased());
        EXPECT_EQ(resonator->undertone(i)->period(), undertones[i]);
        EXPECT_EQ(resonator->undertone(i)->rate, 1.0f);
        EXPECT_EQ(resonator->undertone(i)->range, 1.0f);
        EXPECT_EQ(cochlite::overtonePeriod(60, i), overtones[i]);
        EXPECT_EQ(cochlite::undertonePeriod(60, i), undertones[i]);
    }
    EXPECT_FALSE(resonator->overtone(3));
    EXPECT_FALSE(resonator->undertone(3));

    Ref<Resonator> small = new Resonator(8, 1.0f);
    small->setupIntervals(0.24f, 5.1f);
    // Prime 3 gives 8 / 3 ≈ 2.67, not a whole period; the member takes period 3 at rate 8 / 9, so
    // its 3 steps span 3 * 8 / 9 = 8 / 3 samples.
    ASSERT_EQ(small->overtoneCount(), 2u) << "prime 5 would give a period of 2";
    EXPECT_EQ(small->overtone(0)->period(), 4u);
    EXPECT_EQ(small->overtone(1)->period(), 3u);
    EXPECT_EQ(small->overtone(1)->rate, 8.0f / 9.0f);

    Ref<Resonator> narrow = new Resonator(60, 1.0f);
    narrow->setupIntervals(0.5f, 2.0f);
    EXPECT_EQ(narrow->overtoneCount(), 0u) << "an octave or less below the top";
    EXPECT_EQ(narrow->undertoneCount(), 0u) << "an octave or less above the bottom";

    // The prime table starts at 2 and ends at 997.
    EXPECT_EQ(cochlite::prime(0), 2u);
    EXPECT_EQ(cochlite::prime(cochlite::primeCount - 1), 997u);
}

TEST(Resonator, ChainMembersKeepTheParentsTimeConstants) {
    Ref<Resonator> resonator = new Resonator(60, 1.0f);
    resonator->feedback = 0.3f;
    resonator->smoothing = 0.01f;
    resonator->setupIntervals(0.24f, 5.1f);
    // tau1 and tau2 are the time constants, in steps, that give coefficients of 0.3 and 0.01 per
    // step.
    const float tau1 = -1.0f / std::log(1.0f - 0.3f);
    const float tau2 = -1.0f / std::log(1.0f - 0.01f);
    const float primes[] = {2.0f, 3.0f, 5.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        const Ref<Resonator> over = resonator->overtone(i);
        // The expected value is the parent's decay stretched to a time constant of p * tau1 steps,
        // p times as many as the parent's.
        EXPECT_FLOAT_EQ(over->feedback, 1.0f - std::exp(-1.0f / (primes[i] * tau1)));
        // Each overtone's period here is exactly 60 / p, so 60 / (p * period) is 1 and every
        // expected smoothing is the parent's 0.01; the formula gives something else only where a
        // period is rounded.
        EXPECT_FLOAT_EQ(over->smoothing,
                        1.0f - std::exp(-60.0f / (primes[i] * static_cast<float>(over->period()) * tau2)));
        const Ref<Resonator> under = resonator->undertone(i);
        // Undertone i's expected coefficient compounds i + 2 of the parent's steps: since exp(-1 /
        // tau1) is 0.7, it equals 1 - 0.7^(i + 2).
        EXPECT_FLOAT_EQ(under->feedback, 1.0f - std::exp(-static_cast<float>(i + 2) / tau1));
        EXPECT_NEAR(under->smoothing, 0.01f, 1e-7f);
    }

    resonator->feedback = 0.5f;
    // updateChains passes the new feedback down: undertone 0 gets 1 - (1 - 0.5)^2 = 0.75.
    resonator->updateChains();
    EXPECT_FLOAT_EQ(resonator->undertone(0)->feedback, 0.75f) << "twice the period, the same decay in seconds";
}

TEST(Resonator, OversizedIntervalsAreFatal) {
    // From period 60, a low end of 1/200 or a high end of 1000 must end the process with this
    // message, raised from the resonator's source file.
    for (const auto& range : {std::pair{1.0f / 200.0f, 5.1f}, std::pair{0.5f, 1000.0f}}) {
        testing_support::expectFatal(
            [&] {
                Ref<Resonator> resonator = new Resonator(60, 1.0f);
                resonator->setupIntervals(range.first, range.second);
            },
            "Oversized range given to Resonator::setupIntervals", "src/cochlite/resonator.cpp");
    }
}

TEST(Resonator, CopiedPeriodsArePhaseAligned) {
    Ref<Resonator> resonator = new Resonator(8, 1.0f);
    const std::vector<float> input = sineSamples(20003, 8.0);
    resonator->process(input.data(), 20000, nullptr);
    float first[8];
    // Taken after 20000 samples of a sine at the resonator's own period.
    resonator->copyPeriod(first);
    resonator->process(input.data() + 20000, 3, nullptr);
    float later[8];
    resonator->copyPeriod(later);
    // Three samples later the copy matches within 1e-3: the copy follows the phase, not where the
    // ring happens to be written.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_NEAR(later[i], first[i], 1e-3f) << i;

    const float* const output = resonator->outputRing();
    const uint32_t position = resonator->position();
    // The ring holds 16 entries, two periods; the copy's slot (position + 1 + i) % 8 takes the
    // ring's slot (position + 1 + i) % 16, the eight entries just after position.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(later[(position + 1 + i) % 8], output[(position + 1 + i) % 16]);
}

// Counts the pulls it is told of.
class CountingDelegate : public Resonator::Rack::Delegate {
public:
    // Called with each pull's frame count; pulls and frames add up over the whole test.
    void rackPulled(Resonator::Rack&, uint32_t frames) noexcept override {
        ++pulls;
        this->frames += frames;
    }
    uint32_t pulls = 0;
    uint64_t frames = 0;
};

TEST(Rack, ResonatorsAreAddedOnceAndComeBackAfterRemoval) {
    Ref<Generator> input = new Generator(cochlite_testing::sine(440.0), 48000);
    Ref<CountingDelegate> delegate = new CountingDelegate;
    Ref<Resonator::Rack> rack = new Resonator::Rack(brisk::Signal(input), delegate);
    Ref<Resonator> resonator = new Resonator(8, 1.0f);
    rack->add(resonator);
    // Adding the same resonator twice leaves one reference owned.
    rack->add(resonator);
    EXPECT_EQ(rack->ownedCount(), 1u);

    Puller audio(rack, 3);
    audio.pull();
    // At period 8 and rate 1, a pull of 3 frames moves the position by 3.
    EXPECT_EQ(resonator->position(), 3u) << "run once per pull";
    EXPECT_EQ(delegate->pulls, 1u);
    EXPECT_EQ(delegate->frames, 3u);

    rack->remove(resonator);
    rack->tick(1);
    // After removal the rack still owns the resonator at tick(1), though it no longer runs it; at
    // tick(2) it lets go, leaving the test's Ref as the only reference.
    EXPECT_EQ(rack->ownedCount(), 1u) << "held until the audio side lets go";
    audio.pull();
    EXPECT_EQ(resonator->position(), 3u) << "no longer run";
    rack->tick(2);
    EXPECT_EQ(rack->ownedCount(), 0u);
    EXPECT_EQ(resonator->refCount(), 1);
}

TEST(Rack, PlaysSilenceOnEveryChannelAndRunsLongChunksInPieces) {
    for (uint32_t channels : {1u, 2u, 8u}) {
        Ref<Generator> input = new Generator(cochlite_testing::sine(300.0, 0.9), 44100, channels);
        Ref<Resonator::Rack> rack = new Resonator::Rack(brisk::Signal(input), nullptr);
        Ref<Resonator> resonator = new Resonator(8, 1.0f);
        rack->add(resonator);

        brisk::ScratchHeap heap;
        // 5000 frames, more than one of the rack's 4096-sample pieces.
        brisk::AudioChunk chunk(&heap, {channels, 44100}, nullptr, 5000, {});
        {
            const brisk::AudioSide side;
            rack->pull(chunk);
        }
        for (uint32_t c = 0; c < channels; ++c) {
            for (uint32_t i = 0; i < chunk.frames; ++i)
                ASSERT_EQ(chunk.buffers[c][i], 0) << "channel " << c << ", frame " << i;
        }
        // 5000 steps at rate 1, run as 4096 + 904, leave the ring of 16 at 5000 % 16 = 8.
        EXPECT_EQ(resonator->position(), 5000u % 16u) << "every frame, across two pieces";
        EXPECT_GT(resonator->inputPower(), 0.01f);
    }
}

// Every bit of a resonator's and its chains' states, FNV-1a.
class StateDigest {
public:
    // Fields go in a fixed order, scalars, window sums, rings, then undertones before overtones,
    // each recursively; any change of order changes the digest expected below.
    void add(const Resonator& r) {
        for (uint32_t v : {r.position(), static_cast<uint32_t>(r.carry())})
            mix(v);
        for (float v : {r.phase(), r.multiplier(), r.inputPower(), r.inputSlopePower(), r.outputPower(),
                        r.outputSlopePower(), r.rawPower(), r.errorPower()})
            mix(std::bit_cast<uint32_t>(v));
        for (int64_t v : {r.outputWindow().sum(), r.outputWindow().sumSquares(), r.errorWindow().sum()}) {
            // A 64-bit sum goes in as its low 32 bits, then its high 32.
            mix(static_cast<uint32_t>(v));
            mix(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
        }
        for (const float* ring : {r.outputRing(), r.filteredRing(), r.inputRing()}) {
            for (uint32_t i = 0; i < r.ringLength(); ++i)
                mix(std::bit_cast<uint32_t>(ring[i]));
        }
        for (uint32_t i = 0; i < r.undertoneCount(); ++i)
            add(*r.undertone(i));
        for (uint32_t i = 0; i < r.overtoneCount(); ++i)
            add(*r.overtone(i));
    }
    uint64_t value() const { return hash_; }

private:
    void mix(uint32_t word) {
        // FNV-1a over the word's bytes from lowest to highest: xor in a byte, then multiply by the
        // 64-bit FNV prime; hash_ starts at the 64-bit offset basis.
        for (int b = 0; b < 4; ++b) {
            hash_ ^= (word >> (8 * b)) & 0xFF;
            hash_ *= 0x100000001B3ull;
        }
    }
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

// A hummed tone with vibrato, a slow glide and a little hiss, made from the
// frame number alone.
double hummedTone(uint64_t k, uint32_t rate) {
    const double t = double(k) / rate;
    // The phase's derivative over 2π gives 150 + 60t Hz, a glide up by 60 Hz each second; the
    // vibrato term adds a 5 Hz swing of about 2% of that frequency.
    const double base = 150.0 + 60.0 * t;
    const double phase = cochlite_testing::twoPi * (150.0 * t + 30.0 * t * t) +
                         0.02 * base / 5.0 * std::sin(cochlite_testing::twoPi * 5.0 * t);
    double x = 0.0;
    // Six harmonics at 0.25 / h, so the tone without hiss stays within ±0.25 * (1 + 1/2 + ... +
    // 1/6) ≈ ±0.61.
    for (int h = 1; h <= 6; ++h)
        x += 0.25 / h * std::sin(h * phase);
    const uint32_t hiss = static_cast<uint32_t>(k) * 1664525u + 1013904223u;
    // The top 24 bits of a linear congruential value of k, scaled to [0, 1) and centred, so the
    // hiss stays within ±0.01.
    return x + 0.02 * (double(hiss >> 8) / double(1u << 24) - 0.5);
}

// The ways the steps can run: one resonator at a time, in the vector units'
// AVX2 encoding, and in AVX-512's.
enum class Path { Plain, Avx2, Avx512 };

std::string pathName(const testing::TestParamInfo<Path>& info) {
    return info.param == Path::Plain ? "Plain" : info.param == Path::Avx2 ? "Avx2" : "Avx512";
}

// Takes the path of its parameter, or skips where the processor has no way
// to; puts back the choice it found.
class Paths : public testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        // The choice is set first and then read back: where the processor lacks the feature the
        // read-back is false and the test skips.
        Resonator::useVectorUnits(GetParam() != Path::Plain);
        Resonator::useAvx512(GetParam() == Path::Avx512);
        if (GetParam() != Path::Plain && !Resonator::vectorUnits())
            GTEST_SKIP() << "this processor has no AVX2: only the plain steps run here";
        if (GetParam() == Path::Avx512 && !Resonator::avx512())
            GTEST_SKIP() << "this processor has no AVX-512: its encoding of the steps is not tested here";
    }
    void TearDown() override {
        // Puts back the choice found when the fixture was built.
        Resonator::useVectorUnits(vectorUnits_);
        Resonator::useAvx512(avx512_);
    }

private:
    // Initialised when the fixture object is made, before SetUp changes the choice.
    const bool vectorUnits_ = Resonator::vectorUnits();
    const bool avx512_ = Resonator::avx512();
};

// The whole bank over two seconds keeps, to the last bit, the states it had
// when each resonator ran alone through a plain loop: a change in the order
// of any float operation shows here.
using BankPaths = Paths;

TEST_P(BankPaths, TheBanksStatesStayBitForBit) {
    cochlite_testing::Bank bank(hummedTone);
    // Two seconds' worth of the bank's chunks, all pulled on the test's own thread.
    bank.audio.pull(bank.audio.chunksFor(2.0));
    StateDigest digest;
    // Resonators are added in the order of cells(), which the digest depends on.
    for (const cochlite::Cell* cell : bank.spectrum->cells())
        digest.add(*static_cast<const cochlite::Cell::Front*>(cell)->back()->resonator());
    // Taken from the bank before its resonators ran side by side; the
    // tolerance is none.
    EXPECT_EQ(digest.value(), 0xD311B39BB576B35Full);
    EXPECT_EQ(bank.spectrum->cells().size(), 65u);
}

// Runs `work` on a thread of its own, whose stack it paints first, and
// answers how much of that stack the work wrote.
std::size_t stackWritten(const std::function<void()>& work) {
    constexpr std::size_t size = 1u << 20;
    constexpr std::size_t page = 4096;
    std::vector<unsigned char> memory(size + page);
    // Rounds the start up to a page boundary; if the buffer is already aligned it moves a whole
    // page, which the extra page in the buffer also covers.
    unsigned char* const stack = memory.data() + (page - reinterpret_cast<std::uintptr_t>(memory.data()) % page);
    // The 0xA5 paint marks bytes the thread never wrote.
    std::fill(stack, stack + size, 0xA5);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, size);
    pthread_t thread;
    auto body = [](void* w) -> void* {
        (*static_cast<const std::function<void()>*>(w))();
        return nullptr;
    };
    // The thread runs on the painted buffer; work is passed as a pointer and called through the
    // lambda, which captures nothing and so converts to the function pointer pthread_create needs.
    EXPECT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    // The stack grows down from its top.
    std::size_t untouched = 0;
    // Scans up from the low end to the first repainted byte; as the stack grows down from the top,
    // everything above it counts as used.
    while (untouched < size && stack[untouched] == 0xA5)
        ++untouched;
    return size - untouched;
}

// The vector units' steps hold more than a hundred kilobytes of state: a
// pull takes them from the rack's workspace, made on the main thread, and
// leaves the audio thread's stack alone.
TEST_P(BankPaths, APullTakesLittleOfTheAudioThreadsStack) {
    cochlite_testing::Bank bank(hummedTone);
    // The first pulls run on the test's thread, so the measured pull is not the bank's first.
    bank.audio.pull(8);
    // A thread with empty work sets the baseline, so thread start-up is not counted against the
    // pull.
    const std::size_t idle = stackWritten([] {});
    const std::size_t pulling = stackWritten([&] { bank.audio.pull(8); });
    // Less than 32 KiB above the empty thread.
    EXPECT_LT(pulling - idle, 32u * 1024u);
}

INSTANTIATE_TEST_SUITE_P(Steps, BankPaths, testing::Values(Path::Plain, Path::Avx2, Path::Avx512), pathName);

// With AVX-512, every other block runs in AVX2's encoding, so that each
// meets the states the other leaves.
using VectorPaths = Paths;

void chooseForBlock(Path path, uint32_t block) {
    Resonator::useVectorUnits(true);
    // AVX-512 only on even blocks of the Avx512 path; the Avx2 path never turns it on.
    Resonator::useAvx512(path == Path::Avx512 && block % 2 == 0);
}

// The lanes of the vector units end where the plain steps do on input far
// out of range too, where the output windows' fixed point no longer fits
// 32 bits, and further, where its squares wrap round 64 bits; with groups
// of every size, with chains too long for one pass over a group's
// members, with periods of one step, whose rings hold two, and with
// periods just too short and just long enough for eight steps to read
// nothing another of them writes, through processEach directly, and with
// more tracking resonators than it puts in order of pace at once.
TEST_P(VectorPaths, VectorUnitsEndAsThePlainSteps) {
    // One workspace serves every processEach call in the test.
    Resonator::Workspace workspace;
    const brisk::NoDenormals noDenormals;
    const float octave = std::pow(2.0f, 0.125f);
    struct Case {
        const char* name;
        double amplitude;
        uint32_t resonators;
        float low;
        // 0 mixes periods of 60, 30 and 12 to 16 steps.
        uint32_t period = 0;
    };
    for (const Case c :
         {Case{"a hum", 0.5, 21, 0.24f}, Case{"a hum a thousand times full scale", 1000.0, 21, 0.24f},
          Case{"a hum a billion times full scale", 1e9, 21, 0.24f}, Case{"one of each", 0.5, 9, 0.24f},
          Case{"two", 0.5, 2, 0.24f}, Case{"long chains", 0.5, 16, 0.05f},
          Case{"periods of one step", 0.5, 9, 0.24f, 1}, Case{"periods of two steps", 0.5, 9, 0.24f, 2},
          Case{"periods of seven steps", 0.5, 9, 0.24f, 7}, Case{"periods of eight steps", 0.5, 9, 0.24f, 8},
          Case{"more than are put in order of pace at once", 0.5, 131, 0.24f}}) {
        std::vector<float> input(48000);
        for (uint32_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(c.amplitude * hummedTone(i, 48000));
        std::vector<Ref<Resonator>> wide;
        std::vector<Ref<Resonator>> plain;
        for (uint32_t i = 0; i < c.resonators; ++i) {
            // A case period of 0 mixes 60, 30 and 12 + i % 5, that is 12 to 16.
            const uint32_t period = c.period ? c.period : i % 3 == 0 ? 60 : i % 3 == 1 ? 30 : 12 + i % 5;
            for (std::vector<Ref<Resonator>>* list : {&wide, &plain}) {
                // Rates of 0.9 + 0.37 * i differ for every resonator, from 0.9 up to 49.0 at i =
                // 130.
                Ref<Resonator> r = new Resonator(period, 0.9f + 0.37f * static_cast<float>(i));
                r->range = octave;
                r->setupIntervals(c.low, 5.1f);
                list->push_back(r);
            }
        }
        std::vector<Resonator*> wideList;
        std::vector<Resonator*> plainList;
        for (uint32_t i = 0; i < c.resonators; ++i) {
            wideList.push_back(wide[i].get());
            plainList.push_back(plain[i].get());
        }
        // 48000 samples in 192 blocks of 250.
        for (uint32_t done = 0; done < input.size(); done += 250) {
            chooseForBlock(GetParam(), done / 250);
            Resonator::processEach(wideList.data(), c.resonators, input.data() + done, 250, workspace);
            // Turned off before the reference runs so every plain resonator takes the plain steps;
            // chooseForBlock turns the vector units on again for the next block.
            Resonator::useVectorUnits(false);
            // Each alone, so that processEach losing or repeating one
            // shows too.
            for (Resonator* r : plainList)
                r->process(input.data() + done, 250, nullptr);
        }
        for (uint32_t i = 0; i < c.resonators; ++i)
            expectSameState(*wide[i], *plain[i], std::string(c.name) + ", resonator " + std::to_string(i));
    }
}

// A chain member that the vector units stepped once per sample keeps the
// last three samples of each run for its interpolation, as the plain steps
// keep them: it reads them once it takes steps of another rate. Blocks of
// one to three samples leave runs shorter than three steps, which keep
// some of the samples from the run before.
TEST_P(VectorPaths, ChainMembersKeepTheirLastSamplesAsThePlainSteps) {
    Resonator::Workspace workspace;
    const brisk::NoDenormals noDenormals;
    const float octave = std::pow(2.0f, 0.125f);
    struct Case {
        const char* name;
        std::vector<uint32_t> blocks;
    };
    for (const Case& c : {Case{"long blocks", {250}}, Case{"blocks of one to three samples", {1, 2, 3, 1, 1, 2}},
                          Case{"long and short blocks", {250, 2, 97, 1, 3}}}) {
        std::vector<float> input(24000);
        for (uint32_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(0.5 * hummedTone(i, 48000));
        std::vector<Ref<Resonator>> wide;
        std::vector<Ref<Resonator>> plain;
        std::vector<Resonator*> wideList;
        for (uint32_t i = 0; i < 12; ++i) {
            const uint32_t period = i % 3 == 0 ? 60 : i % 3 == 1 ? 30 : 12 + i % 5;
            for (std::vector<Ref<Resonator>>* list : {&wide, &plain}) {
                Ref<Resonator> r = new Resonator(period, 0.9f + 0.37f * static_cast<float>(i));
                r->range = octave;
                r->setupIntervals(0.24f, 5.1f);
                list->push_back(r);
            }
            wideList.push_back(wide.back().get());
        }
        uint32_t done = 0;
        for (uint32_t b = 0; done < input.size(); ++b) {
            // Half way, every member leaves the unit steps for steps that
            // interpolate.
            if (done >= input.size() / 2 && wide[0]->overtone(0)->rate == 1.0f) {
                // The switch happens once: afterwards the member's rate is 1.25, not 1, so only
                // the first block starting at or past 12000 samples changes rates.
                for (std::vector<Ref<Resonator>>* list : {&wide, &plain}) {
                    for (const Ref<Resonator>& r : *list) {
                        for (uint32_t n = 0; n < r->overtoneCount(); ++n)
                            r->overtone(n)->rate = 1.25f;
                        for (uint32_t n = 0; n < r->undertoneCount(); ++n)
                            r->undertone(n)->rate = 1.25f;
                    }
                }
            }
            // The cycle of block lengths repeats; the last block is cut to the input that remains.
            const uint32_t count = std::min(c.blocks[b % c.blocks.size()], static_cast<uint32_t>(input.size()) - done);
            chooseForBlock(GetParam(), b);
            Resonator::processEach(wideList.data(), static_cast<uint32_t>(wideList.size()), input.data() + done, count,
                                   workspace);
            Resonator::useVectorUnits(false);
            for (const Ref<Resonator>& r : plain)
                r->process(input.data() + done, count, nullptr);
            done += count;
        }
        for (uint32_t i = 0; i < wide.size(); ++i)
            expectSameState(*wide[i], *plain[i], std::string(c.name) + ", resonator " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, VectorPaths, testing::Values(Path::Avx2, Path::Avx512), pathName);

// A value a tool writes into a parameter that the resonators cannot run
// with, block after block, on every path: no block takes more steps than its
// samples allow, each resonator reports the value once, and all run on when
// a sane value comes back. Before, trackGain = NaN took no step and never
// returned, and rate = 1e-4 took millions of steps a block. A fault that
// comes back fails the run rather than hanging it.
using ParameterPaths = Paths;

TEST_P(ParameterPaths, AValueTheResonatorsCannotRunWithIsHeldAndReportedOnce) {
    struct Parameter {
        const char* name;
        // A pointer to member lets one loop write each of the five float parameters.
        float Resonator::*field;
        // Whether 0 and small values are the parameter's own.
        bool coefficient;
    };
    const Parameter parameters[] = {{"rate", &Resonator::rate, false},
                                    {"range", &Resonator::range, false},
                                    {"trackGain", &Resonator::trackGain, true},
                                    {"feedback", &Resonator::feedback, true},
                                    {"smoothing", &Resonator::smoothing, true}};
    // Told apart by what the table says, not by comparing floats, which
    // read a subnormal as 0 where denormals are zero.
    struct Value {
        const char* name;
        float value;
        bool nonPositive;
        // A coefficient's own value.
        bool coefficient;
    };
    const Value values[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), false, false},
                            {"+inf", std::numeric_limits<float>::infinity(), false, false},
                            {"-inf", -std::numeric_limits<float>::infinity(), true, false},
                            {"0", 0.0f, true, true},
                            {"a subnormal", std::numeric_limits<float>::denorm_min(), false, false},
                            {"1e-4", 1e-4f, false, true}};
    constexpr uint32_t block = 256;
    std::vector<float> input(block * 24);
    for (uint32_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(0.5 * hummedTone(i, 48000));
    const testing_support::Deadline deadline(std::chrono::seconds(60), "A resonator's block");
    Resonator::Workspace workspace;

    for (const Parameter& parameter : parameters) {
        for (const Value& value : values) {
            const std::string what = std::string(parameter.name) + " = " + value.name;
            std::vector<Ref<Resonator>> resonators;
            std::vector<Resonator*> list;
            for (const auto& [period, rate] : {std::pair{20u, 1.02f}, std::pair{30u, 0.93f}, std::pair{12u, 1.3f}}) {
                Ref<Resonator> r = new Resonator(period, rate);
                r->range = std::pow(2.0f, 0.125f);
                r->setupIntervals(0.24f, 5.1f);
                resonators.push_back(r);
                list.push_back(r.get());
            }
            const uint32_t count = static_cast<uint32_t>(list.size());
            std::vector<float> sane;
            for (Resonator* r : list)
                sane.push_back(r->*parameter.field);
            printedLog();

            // At most four steps a sample, and one more for a step begun.
            const uint32_t most = count * (4 * block + 1);
            uint32_t b = 0;
            for (; b < 4; ++b) {
                // Written again before every block, since a resonator may replace a value it
                // cannot run with, as a rate of 0 became 1 earlier.
                for (Resonator* r : list)
                    r->*parameter.field = value.value;
                // most is 3 * (4 * 256 + 1) = 3075 steps per block for the three resonators.
                EXPECT_LE(Resonator::processEach(list.data(), count, input.data() + b * block, block, workspace), most)
                    << what;
            }
            const bool nonPositiveRate = parameter.field == &Resonator::rate && value.nonPositive;
            // Only a coefficient set to 0 or 1e-4 is a value the resonators run with, and then
            // nothing is logged.
            const bool runs = parameter.coefficient && value.coefficient;
            const std::string line =
                nonPositiveRate ? "Resonator rate set to non-positive value!\n"
                                : "Resonator " + std::string(parameter.name) + " set to a value it cannot run with!\n";
            const std::string log = printedLog();
            // Once per resonator, three in all, across the four blocks of the bad value.
            EXPECT_EQ(occurrences(log, line), runs ? 0u : count) << what << ": once for each resonator";
            // Any line naming Resonator counts here, so no other message may appear.
            EXPECT_EQ(occurrences(log, "Resonator"), runs ? 0u : count) << what << ": nothing else";

            // What the last step owed is paid within one of the rack's
            // pieces, 4096 samples.
            for (uint32_t i = 0; i < count; ++i)
                list[i]->*parameter.field = sane[i];
            uint32_t lastSteps = 0;
            for (; b < input.size() / block; ++b) {
                const uint32_t steps =
                    Resonator::processEach(list.data(), count, input.data() + b * block, block, workspace);
                EXPECT_LE(steps, most) << what;
                lastSteps = steps;
            }
            // More than 3 * 256 / 2 = 384 steps in the last block.
            EXPECT_GT(lastSteps, count * block / 2) << what << ": each runs on at its own rate";
            for (Resonator* r : list) {
                for (const float state : {r->inputPower(), r->outputPower(), r->errorPower(), r->rawPower(),
                                          r->multiplier(), r->phase(), r->outputWindow().mean()})
                    EXPECT_TRUE(std::isfinite(state)) << what;
                // The input power must have built up from the tone.
                EXPECT_GT(r->inputPower(), 0.0f) << what;
                for (uint32_t n = 0; n < r->overtoneCount(); ++n)
                    EXPECT_TRUE(std::isfinite(r->overtone(n)->outputPower())) << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, ParameterPaths, testing::Values(Path::Plain, Path::Avx2, Path::Avx512), pathName);

// Resonators that the rack steps side by side, groups of eight and a
// remainder, end in the states each reaches alone, chains included, and
// the ones it cannot group run among them untouched.
TEST(Rack, ResonatorsSideBySideEndAsEachAlone) {
    // In the modes the rack runs in.
    const brisk::NoDenormals noDenormals;
    struct Kind {
        uint32_t period;
        float rate;
        float range;
        bool chains;
    };
    // 2^0.125, an eighth of an octave either way.
    const float octave = std::pow(2.0f, 0.125f);
    // Twelve kinds that mix tracking and fixed ranges, chains and none, whole and fractional
    // rates.
    const Kind kinds[] = {
        {60, 7.27f, octave, true}, {60, 3.9f, octave, true}, {30, 1.02f, octave, true}, {8, 0.81f, octave, true},
        {60, 1.0f, 1.0f, true},    {12, 2.5f, 1.0f, false},  {60, 11.3f, 1.2f, true},   {7, 1.0114f, octave, true},
        {30, 0.37f, 1.2f, false},  {60, 2.0f, octave, true}, {18, 1.5f, 1.05f, true},   {60, 5.55f, octave, false},
    };
    Ref<Generator> source = new Generator(hummedTone, 48000);
    Ref<Resonator::Rack> rack = new Resonator::Rack(brisk::Signal(source), nullptr);
    std::vector<Ref<Resonator>> together;
    std::vector<Ref<Resonator>> alone;
    for (const Kind& kind : kinds) {
        for (std::vector<Ref<Resonator>>* list : {&together, &alone}) {
            Ref<Resonator> r = new Resonator(kind.period, kind.rate);
            r->range = kind.range;
            if (kind.chains)
                r->setupIntervals(0.24f, 5.1f);
            list->push_back(r);
        }
        rack->add(together.back());
    }
    // Index 3 is paused on both sides, so it must end untouched among the others.
    together[3]->paused = true;
    alone[3]->paused = true;

    // Pulls of 250 frames, matching the blocks fed to the resonators run alone.
    Puller audio(rack, 250);
    // A second generator with the same function replays the rack's input for the resonators run
    // alone.
    Ref<Generator> twin = new Generator(hummedTone, 48000);
    std::vector<float> samples;
    for (uint32_t block = 0; block < 40; ++block) {
        audio.pull();
        brisk::ScratchHeap heap;
        brisk::AudioChunk chunk(&heap, {1, 48000}, nullptr, 250, {});
        twin->pull(chunk);
        samples.resize(250);
        // The test holds only if this conversion yields, bit for bit, the floats the rack gave its
        // resonators.
        for (uint32_t i = 0; i < 250; ++i)
            samples[i] = static_cast<float>(chunk.buffers[0][i]) * (1.0f / 8388607.0f);
        for (const Ref<Resonator>& r : alone)
            r->process(samples.data(), 250, nullptr);
    }
    for (std::size_t i = 0; i < alone.size(); ++i)
        expectSameState(*together[i], *alone[i], "resonator " + std::to_string(i));
}

TEST(Rack, DestructionReleasesEverythingAndSaysSo) {
    Ref<Generator> input = new Generator(cochlite_testing::silence, 48000);
    Ref<CountingDelegate> delegate = new CountingDelegate;
    Ref<Resonator> resonator = new Resonator(8, 1.0f);
    Ref<Resonator::Rack> rack = new Resonator::Rack(brisk::Signal(input), delegate);
    rack->add(resonator);
    // The rack reports its input's format.
    EXPECT_EQ(rack->format(), input->format());

    testing::internal::CaptureStdout();
    // Dropping the test's Ref destroys the rack, which prints this line.
    rack = nullptr;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Resonator rack destroyed\n");
    // The resonator, delegate and input are each back to the test's one reference, so the rack
    // released them all.
    EXPECT_EQ(resonator->refCount(), 1);
    EXPECT_EQ(delegate->refCount(), 1);
    EXPECT_EQ(input->refCount(), 1);
}

} // namespace
