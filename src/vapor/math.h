#pragma once
// The nodes of a page's formulas. A node owns one result Scalar whose value
// is computed from two operand Scalars on every read, down the whole tree,
// with no caching; the result also answers range, step and text questions
// from its operands. An operand that is absent, gone or no Scalar reads 0.
// Division by zero, a negative base under a fractional exponent and a
// non-positive logarithm stop the program when they are read.

#include "brisk/core/refcount.h"
#include "vapor/patch.h"
#include "vapor/wave.h"

#include <cstdint>
#include <string>

namespace vapor {

class Math : public Patch {
public:
    // Operation codes of the page language's operator table.
    enum class Op : int32_t {
        Add = 1,
        Sub = 2,
        Mul = 3,
        Div = 4,
        Pow = 5,
        Log = 7,
        Sin = 8,
        Cos = 9,
        Min = 17,
        Max = 18,
        Ceil = 19,
        Floor = 20,
        Round = 21,
        Mod = 22,
        And = 33,
        Or = 34,
        // Set on comparisons, whose low four bits are the relations they
        // accept: bit 0 equal, bit 1 less, bit 2 greater.
        Compare = 64,
    };

    class Result;
    class Boolean;
    class Add;
    class Sub;
    class Mul;
    class Div;
    class Pow;
    class Log;
    class Sin;
    class Cos;
    class Min;
    class Max;
    class Ceil;
    class Floor;
    class Round;
    class Mod;
    class And;
    class Or;
    class Cmp;

    static brisk::TypeID typeID;

    // A null operand is an empty Jack that never resolves.
    Math(int32_t code, brisk::Ref<Jack> left, brisk::Ref<Jack> right, int32_t line);

    brisk::TypeID type() const override { return typeID; }

    Result& result() const { return *result_; }
    int32_t line() const { return line_; }

private:
    int32_t line_;
    brisk::Ref<Result> result_;
};

// What every node's result shares: its operands and the answers that the
// operation does not fix.
class Math::Result : public Scalar {
public:
    Result(Math* owner, brisk::Ref<Jack> left, brisk::Ref<Jack> right);

    std::string describe() const override;
    bool logarithmic() const override;
    bool overshoot() const override;
    std::string format(float x, uint8_t detail) const override;
    float parse(const std::string& text, float fallback) const override;

protected:
    // Null while the operand is absent, gone or no Scalar.
    const Scalar* leftScalar() const noexcept { return left_->wave() ? leftSource_ : nullptr; }
    const Scalar* rightScalar() const noexcept { return right_->wave() ? rightSource_ : nullptr; }

    float l() const noexcept;
    float r() const noexcept;
    float lBottom() const noexcept;
    float rBottom() const noexcept;
    float lSpan() const noexcept;
    float rSpan() const noexcept;
    float lStep() const noexcept;
    float rStep() const noexcept;
    float lTop() const noexcept { return lBottom() + lSpan(); }
    float rTop() const noexcept { return rBottom() + rSpan(); }

    // The operand whose text form serves both: the more general one.
    const Scalar* formatter() const;
    // Stops the program with the operation, its page and its line.
    [[noreturn]] void fail(const std::string& what) const;

    virtual std::string describeWith(const std::string& left, const std::string& right) const = 0;

    Math* owner_;

private:
    brisk::Ref<Jack> left_;
    brisk::Ref<Jack> right_;
    const Scalar* leftSource_;
    const Scalar* rightSource_;
};

// Results that are 0 or 1.
class Math::Boolean : public Math::Result {
public:
    using Result::Result;

    float bottom() const override { return 0; }
    float span() const override { return 1; }
    float limit() const override { return 1; }
    float step() const override { return 0.001f; }
    bool logarithmic() const override { return false; }
    bool overshoot() const override { return false; }
    std::string format(float x, uint8_t detail) const override { return Scalar::format(x, detail); }
    float parse(const std::string& text, float fallback) const override { return Scalar::parse(text, fallback); }
};

} // namespace vapor
