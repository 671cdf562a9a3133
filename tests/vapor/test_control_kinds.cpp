// The kinds that shape numbers: Color, Curve, Variables, Total, LFO and
// Timer, fed from Scalars the test holds and stepped with the frame step the
// test sets.

#include "brisk/core/numbers.h"
#include "vapor/color_model.h"
#include "vapor/curve.h"
#include "vapor/lfo.h"
#include "vapor/timer.h"
#include "vapor/total.h"
#include "vapor/variables.h"

#include "fixtures.h"
#include "kind_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using brisk::Ref;
using vapor::Jack;
using vapor::Patch;
using vapor_test::KindTest;
using vapor_test::Stored;

namespace {

// Looks up the named output and returns its scalar's current value. When the output or its scalar
// is absent it records a failure naming the output and returns -12345, so the test keeps going
// with a plainly wrong number instead of dereferencing null.
float valueOf(Patch& patch, const std::string& output) {
    const Ref<Jack> jack = patch.output(output);
    EXPECT_TRUE(jack && jack->scalar()) << output;
    return jack && jack->scalar() ? jack->scalar()->value() : -12345;
}

class ControlKinds : public KindTest {};

// Before the first update all six channels read 0. After one update with no inputs connected, all
// six read 1, which is white.
TEST_F(ControlKinds, ColorWithNothingConnectedIsWhiteAfterItsFirstUpdate) {
    const Ref<Patch> color = make("Color");
    const char* outputs[] = {"r", "g", "b", "red", "green", "blue"};
    for (const char* name : outputs)
        EXPECT_EQ(valueOf(*color, name), 0) << name;
    color->update();
    for (const char* name : outputs)
        EXPECT_EQ(valueOf(*color, name), 1) << name;
    // The long and short channel names give the very same jack, not two jacks that happen to hold
    // equal values.
    EXPECT_EQ(color->output("red"), color->output("r"));
    EXPECT_EQ(color->output("red")->scalar()->describe(), "HSV Color Channel");
    EXPECT_EQ(color->output("red")->scalar()->type(), vapor::Scalar::Clamped::typeID);
    EXPECT_FALSE(color->output("alpha"));
}

// Hue wraps around 1 and the other two inputs are clamped. For example, -0.25 acts as 0.75 and
// gives (0.5, 0, 1); 2 and -1 both act as 0 and give red; saturation 2 acts as 1; value -1 gives
// black. In the last row v(1-s) = 0.5·0.5 = 0.25 for red, while green and blue take v = 0.5.
TEST_F(ControlKinds, ColorConvertsHueSaturationAndValue) {
    const struct {
        float hue, sat, val;
        float r, g, b;
    } cases[] = {
        {1.0f / 3, 1, 1, 0, 1, 0},  {0.5f, 1, 1, 0, 1, 1},
        {-0.25f, 1, 1, 0.5f, 0, 1}, {2, 1, 1, 1, 0, 0},
        {-1, 1, 1, 1, 0, 0},        {0, 2, 1, 1, 0, 0},
        {0.5f, 1, -1, 0, 0, 0},     {0.5f, 0.5f, 0.5f, 0.25f, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh patch and fresh sources, so no state carries over from the
        // previous row.
        const Ref<Patch> color = make("Color");
        Stored hue(c.hue), sat(c.sat), val(c.val);
        ASSERT_TRUE(color->connectInput("hue", hue, false));
        ASSERT_TRUE(color->connectInput("sat", sat, false));
        ASSERT_TRUE(color->connectInput("val", val, false));
        // Every row sets model to 7 before updating, and the expected values in the table hold for
        // that setting.
        dynamic_cast<vapor::ColorModel&>(*color).model = 7;
        color->update();
        EXPECT_NEAR(valueOf(*color, "r"), c.r, 1e-6) << c.hue << ' ' << c.sat << ' ' << c.val;
        EXPECT_NEAR(valueOf(*color, "green"), c.g, 1e-6) << c.hue << ' ' << c.sat << ' ' << c.val;
        EXPECT_NEAR(valueOf(*color, "b"), c.b, 1e-6) << c.hue << ' ' << c.sat << ' ' << c.val;
        // The clamping only changes what the patch outputs. The connected source keeps its raw
        // value, so a saturation of 2 still reads 2.
        EXPECT_EQ(sat.value(), c.sat);
    }
}

// Three connections are refused: an existing input connected with the third argument true, an
// input name this kind does not have, and a source with no scalar (Plain).
TEST_F(ControlKinds, ColorRefusesWhatItDoesNotTake) {
    const Ref<Patch> color = make("Color");
    Stored source(0.5f);
    vapor_test::Plain plain;
    EXPECT_FALSE(color->connectInput("hue", source, true));
    EXPECT_FALSE(color->connectInput("alpha", source, false));
    EXPECT_FALSE(color->connectInput("sat", plain, false));
}

// A failing conversion and a NaN input are handled differently. An infinite hue prints a warning
// to stdout and outputs black. A NaN saturation prints nothing and lets NaN reach red and blue,
// while green reads 1.
TEST_F(ControlKinds, AnInfiniteHueWarnsAndGivesBlackAndANaNSaturationGivesNaNSilently) {
    const Ref<Patch> color = make("Color");
    Stored hue(std::numeric_limits<float>::infinity()), sat(1);
    color->connectInput("hue", hue, false);
    color->connectInput("sat", sat, false);
    // Capture has to start before update() so the warning is caught. GetCapturedStdout both
    // returns the text and ends the capture.
    testing::internal::CaptureStdout();
    color->update();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("***WARNING***"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Failure in HSV computation is Quill's fault...  V="), std::string::npos) << printed;
    EXPECT_NE(printed.find(", H="), std::string::npos) << printed;
    for (const char* name : {"r", "g", "b"})
        EXPECT_EQ(valueOf(*color, name), 0) << name;

    // The same patch is reused. Changing the held numbers only takes effect at the next update.
    hue.number = 0.25f;
    sat.number = std::numeric_limits<float>::quiet_NaN();
    testing::internal::CaptureStdout();
    color->update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::isnan(valueOf(*color, "r")));
    EXPECT_EQ(valueOf(*color, "g"), 1);
    EXPECT_TRUE(std::isnan(valueOf(*color, "b")));
}

// Builds a Curve for each test. It also keeps a raw pointer to the concrete type so the test can
// reach its tuning members. The pointer borrows from patch, which owns the object. A frame step of
// 1 makes each update one frame period.
class CurveKind : public KindTest {
protected:
    void SetUp() override {
        KindTest::SetUp();
        patch = make("Curve");
        curve = &dynamic_cast<vapor::Curve&>(*patch);
        environment->frameStep = 1;
    }

    Ref<Patch> patch;
    vapor::Curve* curve = nullptr;
};

// With linear = 1 and damp2 = 0, each update moves x one unit toward the target of 10. Frame n
// therefore reads n with a delta of 1. Once x reaches the target it stays there with a delta of 0.
TEST_F(CurveKind, ALinearStepReachesAJumpAndItsDeltaReadsTheClimb) {
    Stored source(0);
    // Declaring x while the source still reads 0 sets the starting value, so the later jump to 10
    // is what the curve climbs toward.
    ASSERT_TRUE(curve->connectInput("x", source, true));
    curve->linear = 1;
    curve->damp2 = 0;
    source.number = 10;
    for (int frame = 1; frame <= 10; ++frame) {
        curve->update();
        EXPECT_FLOAT_EQ(valueOf(*curve, "x"), static_cast<float>(frame)) << frame;
        EXPECT_FLOAT_EQ(valueOf(*curve, "x.delta"), 1) << frame;
    }
    curve->update();
    EXPECT_EQ(valueOf(*curve, "x"), 10);
    EXPECT_EQ(valueOf(*curve, "x.delta"), 0);

    // Rates are per frame period: a frame twice as long moves twice as far.
    source.number = 0;
    // With a frame step of 2 the value moves 2 units (10 to 8), but the delta reads -1 because it
    // is measured per frame period. A frame step of 0 moves nothing, and the delta reads 0 rather
    // than a division result.
    environment->frameStep = 2;
    curve->update();
    EXPECT_EQ(valueOf(*curve, "x"), 8);
    EXPECT_EQ(valueOf(*curve, "x.delta"), -1);
    environment->frameStep = 0;
    curve->update();
    EXPECT_EQ(valueOf(*curve, "x"), 8);
    EXPECT_EQ(valueOf(*curve, "x.delta"), 0);
}

// Two damps work in sequence. The stage eases toward the target by damp, then x eases toward the
// stage by damp2. With both at 0.5 and a target of 8, stage = 0 + 0.5·8 = 4 and x = 0 + 0.5·4 = 2,
// so the delta is 2. Under the default settings, the first update leaves x at 0.
TEST_F(CurveKind, DampsEaseTowardTheTargetAndAreLoweredTo1) {
    Stored source(0);
    ASSERT_TRUE(curve->connectInput("x", source, true));
    source.number = 8;
    curve->update();
    EXPECT_EQ(valueOf(*curve, "x"), 0);

    curve->damp = 0.5f;
    curve->damp2 = 0.5f;
    curve->update();
    EXPECT_EQ(curve->states.at("x").stage, 4);
    EXPECT_EQ(valueOf(*curve, "x"), 2);
    EXPECT_EQ(valueOf(*curve, "x.delta"), 2);

    // Damps above 1 are written back into the members as 1. With both damps at 1, x lands on the
    // target of 8 in a single update.
    curve->damp = 3;
    curve->damp2 = 5;
    curve->update();
    EXPECT_EQ(curve->damp, 1);
    EXPECT_EQ(curve->damp2, 1);
    EXPECT_EQ(valueOf(*curve, "x"), 8);
}

// A name that is not yet declared cannot be connected with false, and a declared name cannot be
// declared again. A null jack is refused, and no output exists for a name until it is declared.
// With initialize off, a newly declared x starts at 0, not at the source's 3.
TEST_F(CurveKind, InitializeStartsAtTheSourceAndInputsAreAddedOnce) {
    Stored first(3, "first"), second(5, "second");
    EXPECT_FALSE(curve->connectInput("x", first, false));
    ASSERT_TRUE(curve->connectInput("x", first, true));
    EXPECT_EQ(valueOf(*curve, "x"), 0);
    EXPECT_FALSE(curve->connectInput("x", second, true));
    EXPECT_FALSE(curve->connectInput("y", second, false));
    EXPECT_FALSE(curve->connectInput("z", Ref<Jack>(), true));
    EXPECT_FALSE(curve->output("y"));
    EXPECT_TRUE(curve->output("x.delta"));

    // With initialize on, both a new declaration and a reconnection of x start at the source's
    // value of 5. That covers the output and the stage alike. The descriptions then carry the new
    // source's name.
    curve->initialize = true;
    ASSERT_TRUE(curve->connectInput("y", second, true));
    EXPECT_EQ(valueOf(*curve, "y"), 5);
    EXPECT_EQ(curve->states.at("y").stage, 5);
    ASSERT_TRUE(curve->connectInput("x", second, false));
    EXPECT_EQ(valueOf(*curve, "x"), 5);
    EXPECT_EQ(curve->output("x")->scalar()->describe(), "Curve(second)");
    EXPECT_EQ(curve->output("x.delta")->scalar()->describe(), "Delta-Curve(second)");

    // Plain Smooth is the same kind.
    EXPECT_EQ(make("Smooth")->type(), vapor::Curve::typeID);
}

// The outputs report the live source's range: low 2, range 4 and resolution 0.5 become bottom 2,
// span 4 and step 0.5. The source sits on the heap so that reset() can destroy it while the curve
// is still alive.
TEST_F(CurveKind, OutputsAnswerTheSourcesRangeAndAnOrphanEasesToZero) {
    auto source = std::make_unique<Stored>(6, "level");
    source->low = 2;
    source->range = 4;
    source->resolution = 0.5f;
    curve->initialize = true;
    ASSERT_TRUE(curve->connectInput("x", *source, true));
    const Ref<Jack> x = curve->output("x");
    const Ref<Jack> delta = curve->output("x.delta");
    EXPECT_EQ(x->scalar()->bottom(), 2);
    EXPECT_EQ(delta->scalar()->span(), 4);
    EXPECT_EQ(delta->scalar()->step(), 0.5f);
    EXPECT_EQ(x->scalar()->type(), vapor::Scalar::typeID);

    // Once the source is gone, both outputs describe themselves as orphaned and fall back to
    // bottom 0 and span 1. With damp 1 and linear 2, the last value of 6 eases toward 0 by 2 per
    // update: 4, then 2, then 0.
    source.reset();
    EXPECT_EQ(x->scalar()->describe(), "Orphaned Curve");
    EXPECT_EQ(delta->scalar()->describe(), "Delta-Orphaned Curve");
    EXPECT_EQ(x->scalar()->bottom(), 0);
    EXPECT_EQ(x->scalar()->span(), 1);
    curve->damp = 1;
    curve->linear = 2;
    curve->update();
    EXPECT_EQ(curve->states.at("x").stage, 4);
    EXPECT_EQ(x->scalar()->value(), 4);
    curve->update();
    curve->update();
    EXPECT_EQ(x->scalar()->value(), 0);

    // Dropping the patch's last reference leaves the jacks the test still holds without scalars.
    // The outputs do not outlive their patch.
    patch = nullptr;
    curve = nullptr;
    EXPECT_FALSE(x->scalar());
    EXPECT_FALSE(delta->scalar());
}

// Variables follow the same declaration rules, but they keep no entries in inputs. The value is
// sampled once when declared (3). Source changes between updates are invisible, and only the
// latest (5) is picked up at update.
TEST_F(ControlKinds, VariablesSampleTheirSourcesOncePerUpdate) {
    const Ref<Patch> variables = make("Variables");
    Stored source(3, "level");
    EXPECT_FALSE(variables->connectInput("v", source, false));
    EXPECT_FALSE(variables->connectInput("v", Ref<Jack>(), true));
    ASSERT_TRUE(variables->connectInput("v", source, true));
    EXPECT_FALSE(variables->connectInput("v", source, true));
    EXPECT_TRUE(variables->inputs.empty());

    const Ref<Jack> v = variables->output("v");
    EXPECT_EQ(v->scalar()->value(), 3);
    EXPECT_EQ(v->scalar()->describe(), "Var(level)");
    source.number = 4;
    source.number = 5;
    EXPECT_EQ(v->scalar()->value(), 3);
    variables->update();
    EXPECT_EQ(v->scalar()->value(), 5);

    // Reconnecting with false switches the source, and the new value of 7 is taken at once.
    // Connecting a null jack is accepted and orphans the variable. The variable keeps its last
    // value of 7 and falls back to a span of 1.
    Stored other(7, "other");
    ASSERT_TRUE(variables->connectInput("v", other, false));
    EXPECT_EQ(v->scalar()->value(), 7);
    ASSERT_TRUE(variables->connectInput("v", Ref<Jack>(), false));
    variables->update();
    EXPECT_EQ(v->scalar()->value(), 7);
    EXPECT_EQ(v->scalar()->describe(), "Orphaned Variable");
    EXPECT_EQ(v->scalar()->span(), 1);
}

// Outputs exist only for declared names, so a patch with nothing declared has none, not even
// "default".
TEST_F(ControlKinds, AVariablesPatchWithoutInputsHasNoOutputs) {
    const Ref<Patch> variables = make("Variables");
    variables->update();
    EXPECT_TRUE(variables->outputs.empty());
    EXPECT_FALSE(variables->output("default"));
}

class TotalKind : public KindTest {
protected:
    void SetUp() override {
        KindTest::SetUp();
        total = make("Total");
    }

    // Checks all six statistics of one group, tagging each failure with the group name.
    void expectStatistics(const std::string& group, float sum, float mean, float deviation, float product, float max,
                          float min) {
        EXPECT_FLOAT_EQ(valueOf(*total, group + ".sum"), sum) << group;
        EXPECT_FLOAT_EQ(valueOf(*total, group + ".mean"), mean) << group;
        EXPECT_FLOAT_EQ(valueOf(*total, group + ".deviation"), deviation) << group;
        EXPECT_FLOAT_EQ(valueOf(*total, group + ".product"), product) << group;
        EXPECT_FLOAT_EQ(valueOf(*total, group + ".max"), max) << group;
        EXPECT_FLOAT_EQ(valueOf(*total, group + ".min"), min) << group;
    }

    Ref<Patch> total;
};

// The declaring source only stands in until a member joins. After two joins, the statistics cover
// 2 alone, and after four joins they cover 2 and 4. The deviation of 2 and 4 is sqrt(((2-3)² +
// (4-3)²)/(2-1)) = sqrt 2. The statistics are read live, so changing four to 3 makes the sum 5
// without an update.
TEST_F(TotalKind, AGroupGivesItsSixStatistics) {
    Stored declared(5), two(2), four(4);
    ASSERT_TRUE(total->connectInput("score", declared, true));
    expectStatistics("score", 5, 5, 0, 5, 5, 5);
    ASSERT_TRUE(total->connectInput("score", two, false));
    expectStatistics("score", 2, 2, 0, 2, 2, 2);
    ASSERT_TRUE(total->connectInput("score", four, false));
    expectStatistics("score", 6, 3, std::sqrt(2.0f), 8, 4, 2);
    four.number = 3;
    EXPECT_EQ(valueOf(*total, "score.sum"), 5);
}

// Joining before declaring, declaring a null jack or a non-scalar, and declaring the same group
// twice are all refused. Both the inputs and outputs maps stay empty, and outputs are resolved by
// name. The bare group name aliases the sum. Unknown statistics and unknown groups give null.
TEST_F(TotalKind, ConnectionsDeclareOnceThenJoin) {
    Stored five(5);
    vapor_test::Plain plain;
    EXPECT_FALSE(total->connectInput("score", five, false));
    EXPECT_FALSE(total->connectInput("score", Ref<Jack>(), true));
    EXPECT_FALSE(total->connectInput("score", plain, true));
    ASSERT_TRUE(total->connectInput("score", five, true));
    EXPECT_FALSE(total->connectInput("score", five, true));
    EXPECT_TRUE(total->inputs.empty());
    EXPECT_TRUE(total->outputs.empty());

    EXPECT_EQ(total->output("score"), total->output("score.sum"));
    EXPECT_NE(total->output("score.sum"), total->output("score.mean"));
    EXPECT_FALSE(total->output("score.median"));
    EXPECT_FALSE(total->output("other.sum"));
    EXPECT_EQ(total->output("score.product")->scalar()->describe(), "Produce");
    EXPECT_EQ(total->output("score.deviation")->scalar()->describe(), "Deviation");
    EXPECT_EQ(total->output("score.max")->scalar()->step(), 0.00001f);
    EXPECT_EQ(make("Statistics")->type(), vapor::Total::typeID);
    EXPECT_EQ(make("Stats")->type(), vapor::Total::typeID);
}

// The member sits on the heap so reset() can destroy it mid-test. While it lives, the statistics
// cover only it (4). Once it is gone, it is skipped and the declaring source's -1 shows through.
TEST_F(TotalKind, GoneMembersAreSkippedAndDroppedWhenAnotherJoins) {
    Stored declared(-1);
    auto gone = std::make_unique<Stored>(4);
    ASSERT_TRUE(total->connectInput("g", declared, true));
    ASSERT_TRUE(total->connectInput("g", *gone, false));
    expectStatistics("g", 4, 4, 0, 4, 4, 4);
    gone.reset();
    expectStatistics("g", -1, -1, 0, -1, -1, -1);

    // The dead member still counts in members until another member joins. At that point it is
    // dropped, so the size stays 1 with only the new member (9) left.
    auto& set = *dynamic_cast<vapor::Total&>(*total).groups.at("g");
    EXPECT_EQ(set.members.size(), 1u);
    Stored joined(9);
    ASSERT_TRUE(total->connectInput("g", joined, false));
    EXPECT_EQ(set.members.size(), 1u);
    expectStatistics("g", 9, 9, 0, 9, 9, 9);
}

// Max starts from -1e24 and min from +1e24. A group whose only member is -3e24 therefore reports a
// max of -1e24, and a group of 3e24 reports a min of 1e24.
TEST_F(TotalKind, ExtremesStartFromPlusAndMinus1e24) {
    Stored declared(0), low(-3e24f), high(3e24f);
    ASSERT_TRUE(total->connectInput("low", declared, true));
    ASSERT_TRUE(total->connectInput("low", low, false));
    ASSERT_TRUE(total->connectInput("high", declared, true));
    ASSERT_TRUE(total->connectInput("high", high, false));
    EXPECT_EQ(valueOf(*total, "low.max"), -1e24f);
    EXPECT_EQ(valueOf(*total, "low.min"), -3e24f);
    EXPECT_EQ(valueOf(*total, "high.min"), 1e24f);
    EXPECT_EQ(valueOf(*total, "high.max"), 3e24f);
}

// Updating with no input gives 0.5. With curve 0.5 the rows follow low + (high - low)·(0.5 +
// 0.5·sin(2π(u + phase))). For example, u = 0.25 gives 1, u = 0.75 gives 0, and phase 0.25 with u
// = 0 also gives 1. Swapped bounds (10, 2) still give high = 2 at the peak. The curve 0 and curve
// 1 rows give the listed values.
TEST_F(ControlKinds, TheLFOShapesASineBetweenItsBounds) {
    const Ref<Patch> patch = make("LFO");
    auto& lfo = dynamic_cast<vapor::LFO&>(*patch);
    lfo.update();
    EXPECT_NEAR(valueOf(lfo, "default"), 0.5f, 1e-6);

    Stored u(0);
    ASSERT_TRUE(lfo.connectInput("default", u, false));
    const struct {
        float u, phase, curve, low, high, out;
    } cases[] = {
        {0, 0, 0.5f, 0, 1, 0.5f},
        {0.25f, 0, 0.5f, 0, 1, 1},
        {0.5f, 0, 0.5f, 0, 1, 0.5f},
        {0.75f, 0, 0.5f, 0, 1, 0},
        {0.125f, 0, 0.5f, 0, 1, 0.5f + 0.5f * std::sin(static_cast<float>(M_PI) / 4)},
        {0, 0, 0, 0, 1, 0},
        {0.1f, 0, 0, 0, 1, 1},
        {0.75f, 0, 0, 0, 1, 0},
        {0.25f, 0, 0.5f, 10, 2, 2},
        {0, 0.25f, 0.5f, 0, 1, 1},
        {0.125f, 0, 1, 0, 1, 0.75f},
    };
    for (const auto& c : cases) {
        u.number = c.u;
        lfo.phase = c.phase;
        lfo.curve = c.curve;
        lfo.low = c.low;
        lfo.high = c.high;
        lfo.update();
        EXPECT_NEAR(valueOf(lfo, "default"), c.out, 2e-6) << c.u << ' ' << c.phase << ' ' << c.curve;
    }
    EXPECT_EQ(lfo.output("default")->scalar()->describe(), "LFO");
    EXPECT_EQ(lfo.output("default")->scalar()->type(), vapor::Scalar::Time::typeID);
    // The LFO reports priority -1 and the Timer reports 1.
    EXPECT_EQ(lfo.priority(), -1);
}

TEST_F(ControlKinds, TheTimerCountsRealFrameTimeAtItsRate) {
    const Ref<Patch> patch = make("Timer");
    auto& timer = dynamic_cast<vapor::Timer&>(*patch);
    // The clock's frame delta times the frame step is what one update adds at rate 1. It is formed
    // in long double and rounded once so that EXPECT_EQ can compare exactly.
    const float frame = clock->get_delta();
    ASSERT_GT(frame, 0);
    environment->frameStep = 1.5f;
    const float increment = static_cast<float>(static_cast<long double>(frame) * 1.5f);

    timer.update();
    EXPECT_EQ(valueOf(timer, "default"), increment);
    EXPECT_EQ(valueOf(timer, "time"), increment);
    EXPECT_EQ(timer.output("time"), timer.output("default"));

    // With rate 0 nothing is added. Rate 2 adds two increments (1 + 2 = 3 increments), and two
    // updates at rate -4 take away eight, which ends below zero.
    Stored rate(0), reset(1);
    ASSERT_TRUE(timer.connectInput("rate", rate, false));
    timer.update();
    EXPECT_EQ(valueOf(timer, "time"), increment);
    rate.number = 2;
    timer.update();
    EXPECT_FLOAT_EQ(valueOf(timer, "time"), 3 * increment);
    rate.number = -4;
    timer.update();
    timer.update();
    EXPECT_LT(valueOf(timer, "time"), 0);

    // A nonzero reset clears the time before each update adds one increment, so two updates still
    // end at one increment. NaN counts as a reset too. With a reset of 0, time accumulates again
    // to two increments.
    rate.number = 1;
    ASSERT_TRUE(timer.connectInput("reset", reset, false));
    timer.update();
    timer.update();
    EXPECT_EQ(valueOf(timer, "time"), increment);
    reset.number = std::numeric_limits<float>::quiet_NaN();
    timer.update();
    EXPECT_EQ(valueOf(timer, "time"), increment);
    reset.number = 0;
    timer.update();
    EXPECT_FLOAT_EQ(valueOf(timer, "default"), 2 * increment);
    EXPECT_EQ(timer.output("time")->scalar()->describe(), "time");
    EXPECT_EQ(timer.priority(), 1);
}

} // namespace
