/*
 * Tests the Math node, which joins two scalar operands with an operator code and reads them again
 * each time its result is read. The file covers the values each operator gives, including NaN,
 * negative and zero operands; absent, destroyed or non-scalar operands, which read as zero;
 * ranges, steps and flags derived from the operands; the text that describes an operation; the
 * choice of format and parse between the operands; and fatal reports that name the operation, page
 * and line. Each test builds Stored scalars, wraps them with node() and reads result().
 */
#include "vapor/math.h"

#include "vapor/page.h"

#include "fixtures.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using brisk::Ref;
using vapor::Jack;
using vapor::Math;
using vapor::Page;
using vapor::Scalar;
using vapor_test::Stored;
using vapor_test::StoredAs;

namespace {

using Op = Math::Op;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The Math constructor takes an int32 operator code, so the enum is cast to one.
int32_t code(Op op) {
    return static_cast<int32_t>(op);
}

// Comparison codes as the operator table gives them.
constexpr int32_t kEqual = 65, kLess = 66, kLessEqual = 67, kGreater = 68, kGreaterEqual = 69, kNotEqual = 70;

Ref<Math> node(int32_t op, const Scalar* left, const Scalar* right, int32_t line = 1) {
    return Ref<Math>(new Math(op, left ? const_cast<Scalar*>(left)->jack() : Ref<Jack>(),
                              right ? const_cast<Scalar*>(right)->jack() : Ref<Jack>(), line));
}

// value is the expected result of op applied to left and right; a NaN there asks only that the
// result be NaN.
struct ValueCase {
    const char* label;
    int32_t op;
    float left, right;
    float value;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.label;
}

// Worked from the table: Mod takes the sign of the right operand (-7 % 5 = 3, 7 % -5 = -3); Ceil,
// Floor and Round go to a multiple of the right operand (7 → 10, 5, 5; 8 rounds to 10); Log(2, 8)
// = 3 takes the left operand as the base; Sin and Cos scale by the left operand; a NaN wins in Min
// and Max only on the left.
const ValueCase valueCases[] = {
    {"Add", code(Op::Add), 2, 3, 5},
    {"Sub", code(Op::Sub), 2, 3, -1},
    {"Mul", code(Op::Mul), 2, 3, 6},
    {"Div", code(Op::Div), 6, 3, 2},
    {"DivZeroByOne", code(Op::Div), 0, 1, 0},
    {"DivByNaNPasses", code(Op::Div), 1, kNaN, kNaN},
    {"PowNegativeWholeExponent", code(Op::Pow), -2, 3, -8},
    {"PowNegativeEvenExponent", code(Op::Pow), -2, 2, 4},
    {"PowFraction", code(Op::Pow), 4, 0.5f, 2},
    {"Log", code(Op::Log), 2, 8, 3},
    {"LogOfNaNPasses", code(Op::Log), 2, kNaN, kNaN},
    {"SinAmplitude", code(Op::Sin), 2, 1.5707964f, 2},
    {"SinZero", code(Op::Sin), 2, 0, 0},
    {"CosAmplitude", code(Op::Cos), 3, 0, 3},
    {"Min", code(Op::Min), 1, 2, 1},
    {"MinLeftNaNWins", code(Op::Min), kNaN, 1, kNaN},
    {"MinRightNaNLoses", code(Op::Min), 1, kNaN, 1},
    {"Max", code(Op::Max), 1, 2, 2},
    {"MaxLeftNaNWins", code(Op::Max), kNaN, 1, kNaN},
    {"Ceil", code(Op::Ceil), 7, 5, 10},
    {"Floor", code(Op::Floor), 7, 5, 5},
    {"RoundDown", code(Op::Round), 7, 5, 5},
    {"RoundUp", code(Op::Round), 8, 5, 10},
    {"CeilByZeroIsNotChecked", code(Op::Ceil), 7, 0, kNaN},
    {"Mod", code(Op::Mod), 7, 5, 2},
    {"ModNegativeLeft", code(Op::Mod), -7, 5, 3},
    {"ModNegativeRight", code(Op::Mod), 7, -5, -3},
    {"ModBothNegative", code(Op::Mod), -7, -5, -2},
    {"AndFalse", code(Op::And), 1, 0, 0},
    {"AndTrue", code(Op::And), 2, -3, 1},
    {"AndNaNIsTrue", code(Op::And), kNaN, 1, 1},
    {"OrFalse", code(Op::Or), 0, 0, 0},
    {"OrTrue", code(Op::Or), 0, 2, 1},
    {"EqualNaN", kEqual, kNaN, 5, 1},
    {"NotEqualNaN", kNotEqual, kNaN, 5, 0},
    {"EqualDiffers", kEqual, 1, 2, 0},
    {"Less", kLess, 1, 2, 1},
    {"LessEqualOnEqual", kLessEqual, 2, 2, 1},
    {"GreaterIsFalse", kGreater, 1, 2, 0},
    {"GreaterEqual", kGreaterEqual, 3, 2, 1},
    {"NotEqual", kNotEqual, 1, 2, 1},
};

class MathValues : public testing::TestWithParam<ValueCase> {};

// NaN is checked with isnan, because NaN never compares equal to itself.
TEST_P(MathValues, ComputeFromBothOperandsOnEveryRead) {
    const ValueCase& c = GetParam();
    Stored left(c.left), right(c.right);
    const Ref<Math> math = node(c.op, &left, &right);
    const float value = math->result().value();
    if (std::isnan(c.value))
        EXPECT_TRUE(std::isnan(value)) << value;
    else
        EXPECT_FLOAT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, MathValues, testing::ValuesIn(valueCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Steps x from -10 to 10 in 0.75 steps; with -3 on the right, each result must lie in [-3, 0].
TEST(MathValues, AModuloLiesBetweenANegativeRightOperandAndZero) {
    Stored left(0), right(-3);
    const Ref<Math> math = node(code(Op::Mod), &left, &right);
    for (float x = -10; x <= 10; x += 0.75f) {
        left.number = x;
        const float value = math->result().value();
        EXPECT_LE(value, 0) << x;
        EXPECT_GE(value, -3) << x;
    }
}

// The product reads the sum through the sum's result, so changing a shows on the next read:
// (2+3)*4 = 20, then (5+3)*4 = 32.
TEST(MathValues, FollowTheirSourcesDownTheTree) {
    Stored a(2), b(3), c(4);
    const Ref<Math> sum = node(code(Op::Add), &a, &b);
    const Ref<Math> product = node(code(Op::Mul), &sum->result(), &c);
    EXPECT_EQ(product->result().value(), 20);
    a.number = 5;
    EXPECT_EQ(product->result().value(), 32);
    EXPECT_EQ(product->result().describe(), "((Stored + Stored) * Stored)");
}

// Once left is destroyed, the sum reads 0 + 3 = 3, and its bottom and span come from right alone.
// A Plain operand, which is not a scalar, is treated the same way.
TEST(MathOperands, AGoneOrAbsentOperandReadsZero) {
    auto left = std::make_unique<Stored>(5, "left");
    Stored right(3, "right");
    right.low = 1;
    right.range = 2;
    const Ref<Math> sum = node(code(Op::Add), left.get(), &right);
    EXPECT_EQ(sum->result().value(), 8);

    left.reset();
    EXPECT_EQ(sum->result().value(), 3);
    EXPECT_EQ(sum->result().describe(), "(NULL + right)");
    EXPECT_EQ(sum->result().bottom(), 1);
    EXPECT_EQ(sum->result().span(), 2);

    const Ref<Math> absent = node(code(Op::Sub), nullptr, &right);
    EXPECT_EQ(absent->result().value(), -3);
    EXPECT_EQ(absent->result().describe(), "(NULL - right)");

    vapor_test::Plain plain;
    const Ref<Math> notScalar(new Math(code(Op::Add), plain.jack(), right.jack(), 1));
    EXPECT_EQ(notScalar->result().value(), 3);
    EXPECT_EQ(notScalar->result().describe(), "(NULL + right)");
}

// bottom, span, step and limit are the expected range of the result for the fixed operands set in
// ComeFromTheOperandsRanges.
struct RangeCase {
    const char* label;
    int32_t op;
    float bottom, span, step, limit;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.label;
}

// Left: bottom 1, span 2 (top 3), step 0.1; right: bottom -2, span 4 (top 2), step 0.5.
const RangeCase rangeCases[] = {
    {"Add", code(Op::Add), -1, 6, 0.6f, 0},    {"Sub", code(Op::Sub), -1, 6, 0.6f, 0},
    {"Mul", code(Op::Mul), -2, 8, 0.1f, 0},    {"Div", code(Op::Div), -2, 8, 0.1f, 0},
    {"Pow", code(Op::Pow), -2, 8, 0.1f, 0},    {"Log", code(Op::Log), -2, 8, 0.1f, 0},
    {"Sin", code(Op::Sin), -3, 6, 0.1f, 0},    {"Cos", code(Op::Cos), -3, 6, 0.1f, 0},
    {"Min", code(Op::Min), -2, 2, 0.1f, 0},    {"Max", code(Op::Max), 1, 3, 0.1f, 0},
    {"Ceil", code(Op::Ceil), 1, 2, 0.1f, 0},   {"Floor", code(Op::Floor), 1, 2, 0.1f, 0},
    {"Round", code(Op::Round), 1, 2, 0.1f, 0}, {"Mod", code(Op::Mod), 0, 2, 0.5f, 0},
    {"And", code(Op::And), 0, 1, 0.001f, 1},   {"Or", code(Op::Or), 0, 1, 0.001f, 1},
    {"Compare", kLess, 0, 1, 0.001f, 1},
};

class MathRanges : public testing::TestWithParam<RangeCase> {};

// Worked for Add: bottom 1 + (-2) = -1, span 2 + 4 = 6, step 0.1 + 0.5 = 0.6. And, Or and
// comparisons give 0 to 1 with step 0.001 and limit 1.
TEST_P(MathRanges, ComeFromTheOperandsRanges) {
    const RangeCase& c = GetParam();
    Stored left(1), right(1);
    left.low = 1;
    left.range = 2;
    left.resolution = 0.1f;
    right.low = -2;
    right.range = 4;
    right.resolution = 0.5f;
    const Ref<Math> math = node(c.op, &left, &right);
    const Scalar& result = math->result();
    EXPECT_FLOAT_EQ(result.bottom(), c.bottom);
    EXPECT_FLOAT_EQ(result.span(), c.span);
    EXPECT_FLOAT_EQ(result.step(), c.step);
    EXPECT_EQ(result.limit(), c.limit);
}

INSTANTIATE_TEST_SUITE_P(Cases, MathRanges, testing::ValuesIn(rangeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A result is logarithmic or overshoots only when both operands are and the operator is not a
// comparison; an absent operand makes both false.
TEST(MathRanges, LogarithmicAndOvershootNeedBothOperands) {
    Stored left, right;
    left.log = right.log = true;
    left.over = right.over = true;
    const Ref<Math> both = node(code(Op::Mul), &left, &right);
    EXPECT_TRUE(both->result().logarithmic());
    EXPECT_TRUE(both->result().overshoot());

    const Ref<Math> compare = node(kLess, &left, &right);
    EXPECT_FALSE(compare->result().logarithmic());
    EXPECT_FALSE(compare->result().overshoot());

    right.log = false;
    right.over = false;
    EXPECT_FALSE(both->result().logarithmic());
    EXPECT_FALSE(both->result().overshoot());

    const Ref<Math> one = node(code(Op::Mul), &left, nullptr);
    EXPECT_FALSE(one->result().logarithmic());
    EXPECT_FALSE(one->result().overshoot());
}

struct DescriptionCase {
    int32_t op;
    const char* text;
};

TEST(MathDescriptions, NameTheOperationAndBothOperands) {
    const DescriptionCase cases[] = {
        {code(Op::Add), "(a + b)"},
        {code(Op::Sub), "(a - b)"},
        {code(Op::Mul), "(a * b)"},
        {code(Op::Div), "(a / b)"},
        {code(Op::Pow), "(a ^ b)"},
        {code(Op::Log), "(aLogb)"},
        {code(Op::Sin), "(aSinb)"},
        {code(Op::Cos), "(aCosb)"},
        {code(Op::Min), "Min(a, b)"},
        {code(Op::Max), "Max(a, b)"},
        {code(Op::Ceil), "Ceil(a, b)"},
        {code(Op::Floor), "Floor(a, b)"},
        {code(Op::Round), "Round(a, b)"},
        {code(Op::Mod), " % (a, b)"},
        {code(Op::And), "(a&b)"},
        {code(Op::Or), "(a|b)"},
        {kEqual, "(a==b)"},
        {kLess, "(a<b)"},
        {kLessEqual, "(a<=b)"},
        {kGreater, "(a>b)"},
        {kGreaterEqual, "(a>=b)"},
        {kNotEqual, "(a!=b)"},
    };
    // Named a and b so that the expected texts show where each operand's name is placed.
    Stored a(1, "a"), b(2, "b");
    for (const DescriptionCase& c : cases) {
        EXPECT_EQ(node(c.op, &a, &b)->result().describe(), c.text) << c.op;
    }
}

// Parses every text as twice its number, to show whose parse is used.
class Doubling : public StoredAs<Scalar::Clamped> {
public:
    // Doubles the number, so a parsed 1.5 reads 3 only where this operand's parse is the one used.
    float parse(const std::string& text, float fallback) const override { return 2 * Scalar::parse(text, fallback); }
};

// Two clamped operands keep the percent format, but one general operand makes the text general; an
// absent operand does not count, so time alone gives "1:05". And and comparisons fall back to the
// general format and parse; with no operands, parse returns the fallback 4.
TEST(MathText, UsesTheMoreGeneralOperandsFormat) {
    StoredAs<Scalar::Clamped> clamped;
    StoredAs<Scalar::Time> time;
    Stored general;
    Doubling doubling;

    EXPECT_EQ(node(code(Op::Add), &clamped, &clamped)->result().format(0.05f, 0), "5.0%");
    EXPECT_EQ(node(code(Op::Add), &clamped, &general)->result().format(0.05f, 0), "0.05");
    EXPECT_EQ(node(code(Op::Add), &clamped, &time)->result().format(65.25f, 0), "65.2");
    EXPECT_EQ(node(code(Op::Add), &time, nullptr)->result().format(65.25f, 0), "1:05");
    EXPECT_EQ(node(code(Op::Add), nullptr, nullptr)->result().format(0.05f, 0), "0.05");
    EXPECT_EQ(node(code(Op::And), &clamped, &clamped)->result().format(0.05f, 0), "0.05");

    EXPECT_EQ(node(code(Op::Add), &doubling, &doubling)->result().parse("1.5", 0), 3);
    EXPECT_EQ(node(code(Op::Add), &general, &doubling)->result().parse("1.5", 0), 1.5f);
    EXPECT_EQ(node(code(Op::Add), nullptr, &doubling)->result().parse("1.5", 0), 3);
    EXPECT_EQ(node(kEqual, &doubling, &doubling)->result().parse("1.5", 0), 1.5f);
    EXPECT_EQ(node(code(Op::Add), nullptr, nullptr)->result().parse("x", 4), 4);
}

// The result's jack is the same Ref on every call and leads back to the result.
TEST(MathNode, IsAPatchWithoutPortsWhoseResultIsAScalar) {
    Stored a(1), b(2);
    const Ref<Math> math = node(code(Op::Add), &a, &b, 9);
    EXPECT_EQ(math->type(), Math::typeID);
    EXPECT_EQ(math->line(), 9);
    EXPECT_TRUE(math->inputs.empty());
    EXPECT_TRUE(math->outputs.empty());
    EXPECT_TRUE(math->controls.empty());
    EXPECT_EQ(math->result().type(), Scalar::typeID);

    const Ref<Jack> jack = math->result().jack();
    ASSERT_TRUE(jack);
    EXPECT_EQ(jack->scalar(), &math->result());
    EXPECT_EQ(jack, math->result().jack());
}

// report is the full text expected from the fatal stop, ending with the page name and line.
struct FatalCase {
    const char* label;
    int32_t op;
    float left, right;
    std::string report;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.label;
}

// Negative zero counts as a division by zero too, since -0.0 compares equal to 0.
const FatalCase fatalCases[] = {
    {"DivisionByZero", code(Op::Div), 1, 0,
     "Illegal division by zero.\nOperation: (left / right)\npages/sums.page, line 12"},
    {"DivisionByNegativeZero", code(Op::Div), 1, -0.0f,
     "Illegal division by zero.\nOperation: (left / right)\npages/sums.page, line 12"},
    {"FractionalPowerOfNegative", code(Op::Pow), -2, 0.5f,
     "Invalid exponentiation: (-2 ^ 0.5)\nOperation: (left ^ right)\npages/sums.page, line 12"},
    {"NaNPowerOfNegative", code(Op::Pow), -2, kNaN,
     "Invalid exponentiation: (-2 ^ nan)\nOperation: (left ^ right)\npages/sums.page, line 12"},
    {"LogarithmBaseZero", code(Op::Log), 0, 8,
     "Non-positive in logarithm: (0 LOG 8)\nOperation: (leftLogright)\npages/sums.page, line 12"},
    {"LogarithmOfNegative", code(Op::Log), 2, -1,
     "Non-positive in logarithm: (2 LOG -1)\nOperation: (leftLogright)\npages/sums.page, line 12"},
};

class MathFatal : public testing::TestWithParam<FatalCase> {};

TEST_P(MathFatal, StopsTheProgramWithTheOperationAndItsPlace) {
    const FatalCase& c = GetParam();
    const Ref<Page> page(new Page(nullptr));
    page->name = "pages/sums.page";
    Stored left(c.left, "left"), right(c.right, "right");
    const Ref<Math> math = node(c.op, &left, &right, 12);
    math->parent = page.get();
    testing_support::expectFatal([&] { math->result().value(); }, c.report);
}

INSTANTIATE_TEST_SUITE_P(Cases, MathFatal, testing::ValuesIn(fatalCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The check runs on each read: 1 / 2 reads 0.5, and the same node stops the program once the
// divisor is 0.
TEST(MathFatal, ADivisorThatReachesZeroStopsTheProgramThen) {
    const Ref<Page> page(new Page(nullptr));
    page->name = "pages/run.page";
    Stored left(1, "left"), right(2, "right");
    const Ref<Math> math = node(code(Op::Div), &left, &right, 3);
    math->parent = page.get();
    EXPECT_EQ(math->result().value(), 0.5f);
    right.number = 0;
    testing_support::expectFatal([&] { math->result().value(); },
                                 "Illegal division by zero.\nOperation: (left / right)\npages/run.page, line 3");
}

} // namespace
