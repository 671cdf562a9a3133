// The task "cochlite.response": the filters under test, the probes, and the
// curves the keys choose.

#include "tool_rig.h"

#include "cochlite/response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using brisk::Keyboard;
using brisk::Ref;
using namespace cochlite_response;
using Rig = cochlite_testing::ToolRig<ResponseTest>;

namespace {

// The amplitude each probe measured, as the plot draws it (0 to 1).
std::vector<float> amplitudes(const Response& response) {
    std::vector<float> out;
    brisk::Shape curve;
    // The trailing false selects the linear scale; passing true switches plot to decibels, as the
    // tab test further down shows.
    response.plot(curve, brisk::WHITE, 0.9f, 0.5f, false);
    // Plotted y is centred on zero, so adding 0.5 moves it back into the 0 to 1 range the tests
    // compare against.
    for (const brisk::Point& p : curve[0].vertices)
        out.push_back(p.y + 0.5f);
    return out;
}

// Maps a frequency to a probe index at 0.02 per probe: the 401 probes span 0 to 8 (see the measure
// test). For example, x = 0.5 gives index 25 and x = 8 gives index 400, so x must stay within 0 to
// 8.
float at(const std::vector<float>& a, float x) {
    return a[static_cast<size_t>(std::lround(x / 0.02f))];
}

// Decibels is a static on ResponseTest that outlives any one rig. The fixture clears it before and
// after each test, so the tab test's switch cannot change how a later test plots.
class ResponseTaskTest : public testing::Test {
protected:
    ResponseTaskTest() { ResponseTest::decibels = false; }
    ~ResponseTaskTest() override { ResponseTest::decibels = false; }
};

TEST(ResponseFilters, EachProcessesAsItsRuleSays) {
    PassiveLowpass low(1.0f, 0.01f);
    EXPECT_FLOAT_EQ(low.c, 1.0f - std::exp(-6.2831879f * 0.01f));
    // From rest, the first output is c times the input, so an input of 1 returns c itself.
    EXPECT_FLOAT_EQ(low.process(1.0f), low.c);

    PassiveHighpass high(1.0f, 0.01f);
    EXPECT_FLOAT_EQ(high.process(1.0f), high.a);
    // For a constant input the output shrinks by a factor of a each step: a, then a·a.
    EXPECT_FLOAT_EQ(high.process(1.0f), high.a * high.a) << "a constant decays";

    DerivativeLowpass derivative(1.0f, 0.01f);
    EXPECT_FLOAT_EQ(derivative.process(1.0f), derivative.c * 0.999999f);

    Resonator ring(3, 0.5f);
    // The expected values fit out = 0.5·in + 0.5·(output three steps back): 0.5·2 = 1, then 0.5·4
    // = 2, then 0. The fourth step gives 0.5·2 + 0.5·1 = 1.5.
    EXPECT_EQ(ring.process(2.0f), 1.0f);
    EXPECT_EQ(ring.process(4.0f), 2.0f);
    ring.process(0.0f);
    EXPECT_EQ(ring.process(2.0f), 1.5f) << "the first slot again";

    Resonator_Heap heap(2, 1.0f);
    EXPECT_EQ(heap.process(1.0f), 0.5f);
    EXPECT_EQ(heap.process(-1.0f), 1.0f);

    Chain empty;
    // A chain with no filters returns its input unchanged.
    EXPECT_EQ(empty.process(0.7f), 0.7f);
}

TEST(ResponseFilters, ClonesKeepParametersAndStartReset) {
    Ref<Chain> chain(new Chain);
    chain->add(Ref<Filter>(new PassiveHighpass(0.25f, 0.01f)));
    chain->add(Ref<Filter>(new Resonator_Heap(5, 0.2f)));
    // Runs the chain on 20 samples first, so it holds non-zero state that a clone must not carry
    // over.
    for (int32_t i = 0; i < 20; ++i)
        chain->process(static_cast<float>(i % 3));
    const Ref<Filter> copy = chain->clone();
    // This clone is made from a copy-constructed chain, so the reset must also hold when cloning a
    // copy of a used chain.
    const Ref<Filter> fresh = Ref<Chain>(new Chain(*chain))->clone();
    Ref<Chain> reference(new Chain);
    reference->add(Ref<Filter>(new PassiveHighpass(0.25f, 0.01f)));
    reference->add(Ref<Filter>(new Resonator_Heap(5, 0.2f)));
    // Both clones must match a freshly built chain sample for sample, which shows they keep the
    // parameters and start from rest.
    for (int32_t i = 0; i < 10; ++i) {
        const float x = std::sin(static_cast<float>(i));
        const float expected = reference->process(x);
        EXPECT_EQ(copy->process(x), expected);
        EXPECT_EQ(fresh->process(x), expected);
    }
}

TEST(ResponseFilters, MeasureMakesFourHundredOneProbesOfTheirOwn) {
    Response response;
    const Ref<Filter> prototype(new PassiveLowpass(1.0f, 0.01f));
    response.measure(prototype);
    ASSERT_EQ(response.probes.size(), 401u);
    EXPECT_EQ(response.probes[0].omega, 0.0f);
    EXPECT_FLOAT_EQ(response.probes[400].omega, 8.0f * 6.2831879f);
    // Each probe gets its own filter, distinct from its neighbours' and from the prototype.
    // Sharing one filter would mix the state of every frequency.
    EXPECT_NE(response.probes[1].filter, response.probes[2].filter);
    EXPECT_NE(response.probes[1].filter, prototype);
    EXPECT_EQ(prototype->refCount(), 1) << "the response keeps no reference";
    response.clear();
    EXPECT_TRUE(response.probes.empty());
}

TEST_F(ResponseTaskTest, NothingIsMeasuredUntilAKeyIsPressed) {
    Rig rig;
    rig.frames(2);
    for (const Response& response : rig.task->responses)
        EXPECT_TRUE(response.probes.empty());
    const auto& drawn = rig.task->view.data->drawList;
    ASSERT_EQ(drawn.size(), 5u) << "background, frame and three empty curves";
    EXPECT_EQ(drawn[1].shape.size(), 8u) << "the frame and seven column lines";
    EXPECT_EQ(drawn[2].shape[0].size(), 0u);
}

TEST_F(ResponseTaskTest, TheBareCosineSettlesFlatAtOneButAtZero) {
    Rig rig;
    rig.press(&Keyboard::n);
    rig.frames(120);
    const std::vector<float> a = amplitudes(rig.task->responses[0]);
    ASSERT_EQ(a.size(), 401u);
    EXPECT_EQ(a[0], 0.0f) << "the probe at x = 0 never measures";
    // Only probes from index 25 (x = 0.5) upward are checked; the lower ones are left unchecked.
    for (size_t i = 25; i < a.size(); ++i)
        ASSERT_NEAR(a[i], 1.0f, 0.01f) << i;
    EXPECT_TRUE(rig.task->responses[1].probes.empty());
}

TEST_F(ResponseTaskTest, TheLowPassFallsFromOneTowardsZero) {
    Rig rig;
    rig.press(&Keyboard::l);
    rig.frames(120);
    const std::vector<float> a = amplitudes(rig.task->responses[0]);
    // Compares points 0.5 apart, from x = 1 against x = 0.5 upward, and each must be strictly
    // lower than the one before.
    for (size_t i = 50; i < a.size(); i += 25)
        ASSERT_LT(a[i], a[i - 25]) << i;
    // The expected values follow 1/sqrt(1 + x²): 0.894 at x = 0.5, 0.707 at x = 1 and 0.124 at x =
    // 8.
    EXPECT_NEAR(at(a, 0.5f), 1.0f / std::sqrt(1.0f + 0.25f), 0.02f);
    EXPECT_NEAR(at(a, 1.0f), 1.0f / std::sqrt(2.0f), 0.02f);
    EXPECT_NEAR(at(a, 8.0f), 1.0f / std::sqrt(65.0f), 0.02f);
}

TEST_F(ResponseTaskTest, CombsPeakAtMultiplesOfTheirFundamentals) {
    Rig rig;
    rig.press(&Keyboard::r);
    rig.frames(120);
    const float fundamentals[3] = {0.5f, 1.0f, 2.0f};
    for (int32_t i = 0; i < 3; ++i) {
        const std::vector<float> a = amplitudes(rig.task->responses[i]);
        const float f = fundamentals[i];
        for (float peak : {f, 2.0f * f, 3.0f * f}) {
            EXPECT_GT(at(a, peak), 0.9f) << i << " at " << peak;
            // Half a fundamental past each peak lies midway to the next one, where the response
            // must drop below 0.3.
            EXPECT_LT(at(a, peak + 0.5f * f), 0.3f) << i << " between peaks";
        }
    }
}

TEST_F(ResponseTaskTest, HChoosesOneHighPassAndJThreeHeaps) {
    Rig rig;
    rig.press(&Keyboard::r);
    rig.press(&Keyboard::h);
    ResponseTest& task = *rig.task;
    EXPECT_EQ(task.responses[0].probes.size(), 401u);
    // Probe 5 stands for the whole set: every probe holds a clone of the one chosen filter type.
    EXPECT_NE(dynamic_cast<PassiveHighpass*>(task.responses[0].probes[5].filter.get()), nullptr);
    EXPECT_TRUE(task.responses[1].probes.empty()) << "a key that fills fewer slots empties the others";
    EXPECT_TRUE(task.responses[2].probes.empty());

    rig.press(&Keyboard::j);
    for (const Response& response : task.responses) {
        ASSERT_EQ(response.probes.size(), 401u);
        EXPECT_NE(dynamic_cast<Resonator_Heap*>(response.probes[5].filter.get()), nullptr);
    }
}

TEST_F(ResponseTaskTest, AKeyRestartsTheMeasurementTabOnlyChangesTheDrawing) {
    Rig rig;
    rig.press(&Keyboard::k);
    rig.frames(10);
    ResponseTest& task = *rig.task;
    const float power = task.responses[1].probes[100].power;
    ASSERT_GT(power, 0.0f);

    // Holds tab down for exactly one frame, then releases it, so the flag flips once.
    rig.key(&Keyboard::tab).down = true;
    rig.frame();
    rig.key(&Keyboard::tab).down = false;
    EXPECT_TRUE(ResponseTest::decibels);
    EXPECT_GT(task.responses[1].probes[100].power, 0.0f) << "still measuring";
    // 1 + dB / 40, so an amplitude of 0.1 draws at half height.
    brisk::Shape curve;
    Response single;
    single.probes.resize(2);
    // A power of 0.005 is an amplitude of 0.1 if power = amplitude²/2. That is -20 dB, which gives
    // 1 - 20/40 = 0.5 height, and after the -0.5 offset that is y = 0.
    single.probes[1].power = 0.005f;
    single.plot(curve, brisk::WHITE, 0.9f, 0.5f, true);
    EXPECT_NEAR(curve[0].vertices[1].y, 0.0f, 1e-5f);
    EXPECT_EQ(curve[0].vertices[0].y, -0.5f) << "silence at -40 dB and below";

    rig.press(&Keyboard::l);
    EXPECT_TRUE(task.responses[1].probes.empty());
    // The old slot-1 value came from 10 frames of measuring, while the new slot-0 measurement has
    // run none yet.
    EXPECT_LT(task.responses[0].probes[100].power, power) << "measured from zero again";
}

} // namespace
