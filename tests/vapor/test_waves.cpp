/*
 * Checks the numeric text formats, ranges, type registrations, slider mapping and parsing of
 * Scalar waves, and how a Wave hands out its Jack. Format cases run as one parameterized suite
 * named by their labels. The other tests build fixture waves (Stored, StoredAs, Plain) and check
 * each one directly. The Jack tests follow one rule: a Wave has at most one bound Jack at a time,
 * and it is freed or unbound when its handles or its Wave go.
 */
#include "vapor/wave.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using brisk::Ref;
using brisk::TypeID;
using vapor::Jack;
using vapor::Scalar;
using vapor::Wave;
using vapor_test::Plain;
using vapor_test::Stored;
using vapor_test::StoredAs;

namespace {

// One formatter call and the exact text it must return; `detail` is passed through as the
// formatter's second argument.
struct FormatCase {
    const char* label;
    std::string (*format)(float, uint8_t);
    float x;
    uint8_t detail;
    std::string text;
};

// Lets googletest print a failing case by its label rather than as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.label;
}

// Detail 0 gives about three significant figures: 3.14159 becomes "3.14" and 123.4 becomes "123".
// Detail 1 adds two more digits, so 123.456 becomes "123.46". The clock form switches to minutes
// at 60 seconds and to hours at 3600, so 3725 becomes "1:02:05".
const FormatCase formatCases[] = {
    {"GeneralBelowTen", Scalar::formatGeneral, 3.14159f, 0, "3.14"},
    {"GeneralBelowHundred", Scalar::formatGeneral, 42.5f, 0, "42.5"},
    {"GeneralHundreds", Scalar::formatGeneral, 123.4f, 0, "123"},
    {"GeneralNegative", Scalar::formatGeneral, -0.5f, 0, "-0.50"},
    {"GeneralMoreDetail", Scalar::formatGeneral, 123.456f, 1, "123.46"},
    {"GeneralMoreDetailSmall", Scalar::formatGeneral, 3.14159f, 1, "3.1416"},
    {"PercentHalf", Scalar::formatPercentage, 0.5f, 0, "50%"},
    {"PercentFive", Scalar::formatPercentage, 0.05f, 0, "5.0%"},
    {"PercentHalfOfOne", Scalar::formatPercentage, 0.005f, 0, "0.50%"},
    {"PercentNegative", Scalar::formatPercentage, -0.25f, 0, "-25%"},
    {"PercentMoreDetail", Scalar::formatPercentage, 0.5f, 1, "50.00%"},
    {"ClockSeconds", Scalar::formatClock, 5.5f, 0, "5.50"},
    {"ClockHalfMinute", Scalar::formatClock, 30, 0, "30.0"},
    {"ClockUnderAMinute", Scalar::formatClock, 59.5f, 0, "59.5"},
    {"ClockMinutes", Scalar::formatClock, 65.25f, 0, "1:05"},
    {"ClockHours", Scalar::formatClock, 3725, 0, "1:02:05"},
    {"ClockWholeHour", Scalar::formatClock, 3600, 0, "1:00:00"},
    {"ClockNegative", Scalar::formatClock, -65.25f, 0, "-1:05"},
    {"ClockMoreDetail", Scalar::formatClock, 5.5f, 1, "5.5000"},
};

class ScalarFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(ScalarFormats, WriteTheDocumentedText) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(c.format(c.x, c.detail), c.text);
}

// The generator names each instance by its label, so labels must stay unique and valid as test
// names.
INSTANTIATE_TEST_SUITE_P(Cases, ScalarFormats, testing::ValuesIn(formatCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Each kind reuses one of the formatters above: Clamped uses the percentage form, Time uses the
// clock form, and Norm, Positive and a plain Stored use the general form.
TEST(ScalarKinds, ChooseTheirFormsAndRanges) {
    const StoredAs<Scalar::Clamped> clamped;
    const StoredAs<Scalar::Norm> norm;
    const StoredAs<Scalar::Positive> positive;
    const StoredAs<Scalar::Time> time;
    const Stored plain;

    EXPECT_EQ(clamped.format(0.05f, 0), "5.0%");
    EXPECT_EQ(time.format(3725, 0), "1:02:05");
    EXPECT_EQ(norm.format(0.05f, 0), "0.05");
    EXPECT_EQ(positive.format(123.456f, 1), "123.46");
    EXPECT_EQ(plain.format(-0.5f, 0), "-0.50");

    struct Range {
        const Scalar& scalar;
        float bottom, span, limit, step;
    };
    // Expected bottom, span, limit and step for each kind, compared exactly as the kind reports
    // them.
    const Range ranges[] = {
        {clamped, 0, 1, 1, 0.0001f},
        {norm, -1, 2, 0, 0.0001f},
        {positive, 0, 1, 1e32f, 0.0001f},
        {time, 0, 30, 0, 0.01f},
    };
    for (const Range& r : ranges) {
        const std::string name = r.scalar.type().name();
        EXPECT_EQ(r.scalar.bottom(), r.bottom) << name;
        EXPECT_EQ(r.scalar.span(), r.span) << name;
        EXPECT_EQ(r.scalar.limit(), r.limit) << name;
        EXPECT_EQ(r.scalar.step(), r.step) << name;
        EXPECT_FALSE(r.scalar.logarithmic()) << name;
        EXPECT_FALSE(r.scalar.overshoot()) << name;
        EXPECT_FALSE(r.scalar.jackless()) << name;
        EXPECT_TRUE(r.scalar.isA(Scalar::typeID)) << name;
        EXPECT_TRUE(r.scalar.isA(Wave::typeID)) << name;
    }
    // A Stored given no kind reports Scalar's own type rather than a subtype.
    EXPECT_EQ(plain.type(), Scalar::typeID);
}

// Every kind must resolve from its qualified name and report its description and parent. It must
// have version 1 and no members; Wave is the root, with an empty TypeID as parent.
TEST(ScalarKinds, AreRegisteredAndNeverReadFromAStream) {
    struct Entry {
        TypeID type;
        const char* name;
        TypeID parent;
        const char* description;
    };
    const Entry entries[] = {
        {Wave::typeID, "vapor::Wave", TypeID(), "A stream of data which can be fed between Patches in the VCT."},
        {Scalar::typeID, "vapor::Scalar", Wave::typeID, "A low-frequency stream of numeric data."},
        {Scalar::Clamped::typeID, "vapor::Scalar::Clamped", Scalar::typeID,
         "A Scalar whose value's range is [0.0, 1.0].  Displayed as a percentage."},
        {Scalar::Norm::typeID, "vapor::Scalar::Norm", Scalar::typeID,
         "An unclamped Scalar whose basic range is [-1.0, 1.0]."},
        {Scalar::Positive::typeID, "vapor::Scalar::Positive", Scalar::typeID,
         "A scalar representing some positive value."},
        {Scalar::Time::typeID, "vapor::Scalar::Time", Scalar::typeID,
         "A Scalar representing a length of time in seconds."},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(TypeID::fromName(e.name), e.type) << e.name;
        EXPECT_EQ(e.type.description(), e.description) << e.name;
        EXPECT_EQ(e.type.parent(), e.parent) << e.name;
        EXPECT_EQ(e.type.version(), 1u) << e.name;
        EXPECT_TRUE(e.type.members().empty()) << e.name;
    }
}

// The linear map is (value - bottom) / span. For Norm, (0.25 + 1) / 2 = 0.625. The log map gives
// low · range^slider: 20 · 1000^0.5 ≈ 632.46, and 20000 = 20 · 1000 maps back to 1.
TEST(ScalarSlider, MapsLinearAndLogarithmicRanges) {
    const StoredAs<Scalar::Norm> norm;
    EXPECT_FLOAT_EQ(norm.toSlider(0.25f), 0.625f);
    EXPECT_FLOAT_EQ(norm.fromSlider(0.625f), 0.25f);

    Stored logarithmic;
    logarithmic.log = true;
    logarithmic.low = 20;
    logarithmic.range = 1000;
    EXPECT_NEAR(logarithmic.fromSlider(0.5f), 632.46f, 0.01f);
    EXPECT_FLOAT_EQ(logarithmic.toSlider(20000), 1);
    EXPECT_FLOAT_EQ(logarithmic.toSlider(logarithmic.fromSlider(0.3f)), 0.3f);
}

// A number after leading spaces is read and any trailing text is ignored. Text with no leading
// number, or an empty string, returns the fallback unchanged.
TEST(ScalarParse, ReadsALeadingNumberOrFallsBack) {
    const Stored scalar;
    EXPECT_EQ(scalar.parse("abc", 7), 7);
    EXPECT_EQ(scalar.parse(" 2.5 volts", 7), 2.5f);
    EXPECT_EQ(scalar.parse("", -1), -1);
    EXPECT_EQ(scalar.parse("-0.75", 0), -0.75f);
}

// Repeated jack() calls share one Jack, which points back to its Wave and, for a Scalar, to the
// Scalar too.
TEST(Jacks, EveryReaderOfAScalarHoldsTheSameJack) {
    Stored scalar(1);
    const Ref<Jack> first = scalar.jack();
    const Ref<Jack> second = scalar.jack();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->wave(), &scalar);
    EXPECT_EQ(first->scalar(), &scalar);
}

// Once the last handle drops, the next jack() builds a new Jack held only by the returned handle.
TEST(Jacks, ReleasingEveryHandleLetsTheWaveMakeAFreshJack) {
    Stored scalar(1);
    Ref<Jack> jack = scalar.jack();
    jack = nullptr;

    const Ref<Jack> fresh = scalar.jack();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->scalar(), &scalar);
    EXPECT_EQ(fresh->refCount(), 1);
}

// A second Jack built on the same Wave stays unbound and reports no source.
TEST(Jacks, AJackMadeFromAWaveThatHasOneIsUnbound) {
    Stored scalar(1);
    const Ref<Jack> bound = scalar.jack();
    Ref<Jack> second(new Jack(&scalar));
    EXPECT_EQ(second->wave(), nullptr);
    EXPECT_EQ(second->scalar(), nullptr);

    // The unbound one leaves the Wave's own Jack alone when it goes.
    const Jack* const before = bound.get();
    second = nullptr;
    EXPECT_EQ(scalar.jack().get(), before);

    const Ref<Jack> empty(new Jack());
    EXPECT_EQ(empty->wave(), nullptr);
}

// Destroying the Wave clears every Jack still held, so later reads return null instead of a
// dangling pointer.
TEST(Jacks, ReadNoSourceOnceTheWaveIsGone) {
    auto scalar = std::make_unique<Stored>(1);
    const Ref<Jack> a = scalar->jack();
    const Ref<Jack> b = scalar->jack();
    scalar.reset();
    EXPECT_EQ(a->wave(), nullptr);
    EXPECT_EQ(b->scalar(), nullptr);
}

// A non-Scalar Wave is jackless while its one Jack is out, and jack() returns null until that
// handle is released.
TEST(Jacks, APlainWaveHandsOutItsJackOnce) {
    Plain wave;
    EXPECT_FALSE(wave.jackless());
    Ref<Jack> jack = wave.jack();
    ASSERT_TRUE(jack);
    EXPECT_EQ(jack->wave(), &wave);
    EXPECT_EQ(jack->scalar(), nullptr);
    EXPECT_TRUE(wave.jackless());
    EXPECT_FALSE(wave.jack());

    jack = nullptr;
    EXPECT_FALSE(wave.jackless());
    EXPECT_TRUE(wave.jack());
}

} // namespace
