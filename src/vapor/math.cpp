/*
 * Implements the Math patch's two-operand nodes. The constructor picks a Result subclass from the
 * operation code; a set Compare bit chooses a comparison whose relation mask is the code's low
 * four bits. Each node computes its value from the operands' Scalars and derives a range (bottom,
 * span, step) from theirs, and formatting and parsing defer to an operand's Scalar. A missing
 * operand reads as 0 everywhere. Arithmetic that cannot be done stops the program with the
 * operation's text and the owning page and line.
 */
#include "vapor/math.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/examine.h"
#include "brisk/reflect/register.h"
#include "vapor/page.h"

#include <algorithm>
#include <cmath>

namespace vapor {

brisk::TypeID Math::typeID;

namespace {

const bool mathRegistered = [] {
    brisk::registered::Class<Math> c("vapor::Math", "Defines math ops.", 1);
    brisk::registered::enter(c);
    return true;
}();

std::string text(float x) {
    return brisk::toString(x);
}

} // namespace

// Sums and differences add their ranges.
class Math::Add : public Math::Result {
public:
    using Result::Result;
    float value() const override { return l() + r(); }
    // Example: operands over [0, 1] and [2, 5] give bottom 2 and span 1 + 3 = 4, the range [2, 6];
    // steps add the same way.
    float bottom() const override { return lBottom() + rBottom(); }
    float span() const override { return lSpan() + rSpan(); }
    float step() const override { return lStep() + rStep(); }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + " + " + b + ")";
    }
};

class Math::Sub : public Math::Result {
public:
    using Result::Result;
    float value() const override { return l() - r(); }
    // The lowest difference is the left's bottom less the right's top: [0, 1] minus [2, 5] gives
    // bottom -5 and span 4, the range [-5, -1].
    float bottom() const override { return lBottom() - rTop(); }
    float span() const override { return lSpan() + rSpan(); }
    float step() const override { return lStep() + rStep(); }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + " - " + b + ")";
    }
};

// Products, quotients, powers and logarithms span the products of their
// operands' ends.
class Math::Mul : public Math::Result {
public:
    using Result::Result;
    float value() const override { return l() * r(); }
    float bottom() const override { return lBottom() * rBottom(); }
    // Example: [1, 2] times [3, 4] gives bottom 3 and span 2 * 4 - 1 * 3 = 5, the range [3, 8];
    // the step is the finer of the two.
    float span() const override { return lTop() * rTop() - lBottom() * rBottom(); }
    float step() const override { return std::min(lStep(), rStep()); }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + " * " + b + ")";
    }
};

class Math::Div : public Math::Mul {
public:
    using Mul::Mul;
    float value() const override {
        const float right = r();
        // Only an exact zero, negative zero included, stops the program; any other divisor goes
        // through.
        if (right == 0)
            fail("Illegal division by zero.");
        return l() / right;
    }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + " / " + b + ")";
    }
};

class Math::Pow : public Math::Mul {
public:
    using Mul::Mul;
    float value() const override {
        const float left = l(), right = r();
        // A negative base needs a whole exponent: (-2 ^ 3) gives -8, while (-8 ^ 0.5) stops the
        // program, as does a NaN exponent with a negative base.
        if (left < 0 && !(std::floor(right) == right))
            fail("Invalid exponentiation: (" + text(left) + " ^ " + text(right) + ")");
        return powf(left, right);
    }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + " ^ " + b + ")";
    }
};

// The logarithm of the right operand to the base of the left.
class Math::Log : public Math::Mul {
public:
    using Mul::Mul;
    float value() const override {
        const float left = l(), right = r();
        // A side at or below zero stops the program; otherwise, for example, (2 Log 8) gives ln 8
        // / ln 2 = 3.
        if (right <= 0 || left <= 0)
            fail("Non-positive in logarithm: (" + text(left) + " LOG " + text(right) + ")");
        return logf(right) / logf(left);
    }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + "Log" + b + ")";
    }
};

// The left operand is the amplitude, the right the angle in radians.
class Math::Sin : public Math::Result {
public:
    using Result::Result;
    float value() const override { return l() * sinf(r()); }
    // The amplitude's top bounds the result on both sides: an amplitude up to 3 gives [-3, 3]; the
    // angle adds nothing to the range or the step.
    float bottom() const override { return -lTop(); }
    float span() const override { return 2 * lTop(); }
    float step() const override { return lStep(); }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + "Sin" + b + ")";
    }
};

class Math::Cos : public Math::Sin {
public:
    using Sin::Sin;
    // Shares the sine's range, which depends on the amplitude alone.
    float value() const override { return l() * cosf(r()); }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + "Cos" + b + ")";
    }
};

// A left operand that is not a number wins.
class Math::Min : public Math::Result {
public:
    using Result::Result;
    float value() const override {
        const float left = l(), right = r();
        // A NaN right operand also fails the comparison, so the left is returned then as well.
        return left > right ? right : left;
    }
    float bottom() const override { return std::min(lBottom(), rBottom()); }
    float span() const override { return std::min(lTop(), rTop()); }
    float step() const override { return std::min(lStep(), rStep()); }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "Min(" + a + ", " + b + ")";
    }
};

class Math::Max : public Math::Result {
public:
    using Result::Result;
    float value() const override {
        const float left = l(), right = r();
        // As with Min, a comparison with NaN is false, so the left operand is returned.
        return right > left ? right : left;
    }
    float bottom() const override { return std::max(lBottom(), rBottom()); }
    float span() const override { return std::max(lTop(), rTop()); }
    float step() const override { return std::min(lStep(), rStep()); }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "Max(" + a + ", " + b + ")";
    }
};

// The left operand rounded to a multiple of the right keeps the left's range.
class Math::Ceil : public Math::Result {
public:
    using Result::Result;
    float value() const override {
        const float right = r();
        // Rounds up to the next multiple: 7 and 5 give ceil(1.4) * 5 = 10.
        return std::ceil(l() / right) * right;
    }
    float bottom() const override { return lBottom(); }
    float span() const override { return lSpan(); }
    float step() const override { return lStep(); }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "Ceil(" + a + ", " + b + ")";
    }
};

class Math::Floor : public Math::Ceil {
public:
    using Ceil::Ceil;
    float value() const override {
        const float right = r();
        // Rounds down: 7 and 5 give 5, and -7 and 5 give -10.
        return std::floor(l() / right) * right;
    }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "Floor(" + a + ", " + b + ")";
    }
};

class Math::Round : public Math::Ceil {
public:
    using Ceil::Ceil;
    float value() const override {
        const float right = r();
        // Halves round up: 7.5 and 5 give floor(2) * 5 = 10, and -7.5 and 5 give floor(-1) * 5 =
        // -5.
        return std::floor(l() / right + 0.5f) * right;
    }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "Round(" + a + ", " + b + ")";
    }
};

// Takes the sign of the right operand.
class Math::Mod : public Math::Result {
public:
    using Result::Result;
    float value() const override {
        const float left = l(), right = r();
        // Example: -1 and 3 give -1 - floor(-0.33) * 3 = 2; 1 and -3 give 1 - (-1) * (-3) = -2.
        return left - std::floor(left / right) * right;
    }
    float bottom() const override { return 0; }
    float span() const override { return rTop(); }
    float step() const override { return rStep(); }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return " % (" + a + ", " + b + ")";
    }
};

class Math::And : public Math::Boolean {
public:
    using Boolean::Boolean;
    // An operand that is not exactly 0, NaN included, counts as true; the result is 0 or 1.
    float value() const override { return l() == 0 || r() == 0 ? 0 : 1; }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + "&" + b + ")";
    }
};

class Math::Or : public Math::Boolean {
public:
    using Boolean::Boolean;
    // A NaN operand is not 0, so it makes the result 1.
    float value() const override { return l() != 0 || r() != 0 ? 1 : 0; }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + "|" + b + ")";
    }
};

// Neither less nor greater is equal, which takes in every comparison with a
// value that is not a number.
class Math::Cmp : public Math::Boolean {
public:
    // Bits combine into a mask: Less | Equal, 3, is <=, and Less | Greater, 6, is !=.
    enum Relation : uint32_t { Equal = 1, Less = 2, Greater = 4 };

    Cmp(Math* owner, brisk::Ref<Jack> left, brisk::Ref<Jack> right, uint32_t comparator)
        : Boolean(owner, std::move(left), std::move(right)), comparator_(comparator) {}

    float value() const override {
        const float left = l(), right = r();
        const uint32_t relation = left < right ? Less : left > right ? Greater : Equal;
        // The node yields 1 when the mask holds the relation found: mask 6 against a NaN, seen as
        // Equal, yields 0.
        return comparator_ & relation ? 1 : 0;
    }
    std::string describeWith(const std::string& a, const std::string& b) const override {
        return "(" + a + symbol() + b + ")";
    }

private:
    const char* symbol() const {
        switch (comparator_) {
        case Equal:
            return "==";
        case Less:
            return "<";
        case Less | Equal:
            return "<=";
        case Greater:
            return ">";
        case Greater | Equal:
            return ">=";
        case Less | Greater:
            return "!=";
        // Covers the masks with no symbol, 0 and 7 through 15; mask 0 always yields 0 and mask 7
        // always yields 1.
        default:
            return "?";
        }
    }

    uint32_t comparator_;
};

Math::Math(int32_t code, brisk::Ref<Jack> left, brisk::Ref<Jack> right, int32_t line) : Patch(Portless{}), line_(line) {
    // A missing operand becomes an empty jack, so Result can ask both jacks for a scalar without a
    // null check.
    if (!left)
        left = new Jack();
    if (!right)
        right = new Jack();

    // The Compare bit overrides the rest of the code; the code's low four bits, masked below, are
    // the relation mask.
    if (code & static_cast<int32_t>(Op::Compare)) {
        result_ = new Cmp(this, std::move(left), std::move(right), static_cast<uint32_t>(code) & 15u);
        return;
    }
    switch (static_cast<Op>(code)) {
    case Op::Add:
        result_ = new Add(this, std::move(left), std::move(right));
        break;
    case Op::Sub:
        result_ = new Sub(this, std::move(left), std::move(right));
        break;
    case Op::Mul:
        result_ = new Mul(this, std::move(left), std::move(right));
        break;
    case Op::Div:
        result_ = new Div(this, std::move(left), std::move(right));
        break;
    case Op::Pow:
        result_ = new Pow(this, std::move(left), std::move(right));
        break;
    case Op::Log:
        result_ = new Log(this, std::move(left), std::move(right));
        break;
    case Op::Sin:
        result_ = new Sin(this, std::move(left), std::move(right));
        break;
    case Op::Cos:
        result_ = new Cos(this, std::move(left), std::move(right));
        break;
    case Op::Min:
        result_ = new Min(this, std::move(left), std::move(right));
        break;
    case Op::Max:
        result_ = new Max(this, std::move(left), std::move(right));
        break;
    case Op::Ceil:
        result_ = new Ceil(this, std::move(left), std::move(right));
        break;
    case Op::Floor:
        result_ = new Floor(this, std::move(left), std::move(right));
        break;
    case Op::Round:
        result_ = new Round(this, std::move(left), std::move(right));
        break;
    case Op::Mod:
        result_ = new Mod(this, std::move(left), std::move(right));
        break;
    case Op::And:
        result_ = new And(this, std::move(left), std::move(right));
        break;
    case Op::Or:
        result_ = new Or(this, std::move(left), std::move(right));
        break;
    default:
        // Only the operator table makes nodes, and it holds no other code.
        BRISK_FATAL("Unknown math operation code " + std::to_string(code) + ".");
    }
}

// The operands' scalars are looked up from the jacks once, when the node is built.
Math::Result::Result(Math* owner, brisk::Ref<Jack> left, brisk::Ref<Jack> right)
    : owner_(owner), left_(std::move(left)), right_(std::move(right)), leftSource_(left_->scalar()),
      rightSource_(right_->scalar()) {}

// These accessors read 0 for an operand with no scalar, so a missing side counts as the value 0
// with the range [0, 0].
float Math::Result::l() const noexcept {
    const Scalar* const source = leftScalar();
    return source ? source->value() : 0;
}

float Math::Result::r() const noexcept {
    const Scalar* const source = rightScalar();
    return source ? source->value() : 0;
}

float Math::Result::lBottom() const noexcept {
    const Scalar* const source = leftScalar();
    return source ? source->bottom() : 0;
}

float Math::Result::rBottom() const noexcept {
    const Scalar* const source = rightScalar();
    return source ? source->bottom() : 0;
}

float Math::Result::lSpan() const noexcept {
    const Scalar* const source = leftScalar();
    return source ? source->span() : 0;
}

float Math::Result::rSpan() const noexcept {
    const Scalar* const source = rightScalar();
    return source ? source->span() : 0;
}

float Math::Result::lStep() const noexcept {
    const Scalar* const source = leftScalar();
    return source ? source->step() : 0;
}

float Math::Result::rStep() const noexcept {
    const Scalar* const source = rightScalar();
    return source ? source->step() : 0;
}

std::string Math::Result::describe() const {
    const Scalar* const left = leftScalar();
    const Scalar* const right = rightScalar();
    // A missing operand shows as NULL in the text.
    return describeWith(left ? left->describe() : "NULL", right ? right->describe() : "NULL");
}

bool Math::Result::logarithmic() const {
    const Scalar* const left = leftScalar();
    const Scalar* const right = rightScalar();
    // True only when both operands are logarithmic; a missing one makes it false.
    return left && right && left->logarithmic() && right->logarithmic();
}

bool Math::Result::overshoot() const {
    const Scalar* const left = leftScalar();
    const Scalar* const right = rightScalar();
    return left && right && left->overshoot() && right->overshoot();
}

// Picks the operand of the more general type: when the right is a kind of the left's type the left
// formats, and the other way round; unrelated types give null and the plain Scalar formatting, and
// with one operand missing the other is used.
const Scalar* Math::Result::formatter() const {
    const Scalar* const left = leftScalar();
    const Scalar* const right = rightScalar();
    if (left && right) {
        if (right->isA(left->type()))
            return left;
        if (left->isA(right->type()))
            return right;
        return nullptr;
    }
    return left ? left : right;
}

std::string Math::Result::format(float x, uint8_t detail) const {
    const Scalar* const source = formatter();
    return source ? source->format(x, detail) : Scalar::format(x, detail);
}

float Math::Result::parse(const std::string& text, float fallback) const {
    const Scalar* const source = formatter();
    return source ? source->parse(text, fallback) : Scalar::parse(text, fallback);
}

void Math::Result::fail(const std::string& what) const {
    // The message names the operation with its operands' descriptions and the owner's parent page,
    // or Unknown Page when it has none.
    const std::string page = owner_->parent ? owner_->parent->name : "Unknown Page";
    BRISK_FATAL(what + "\nOperation: " + describe() + "\n" + page + ", line " + std::to_string(owner_->line()));
}

} // namespace vapor
