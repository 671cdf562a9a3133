#pragma once
// The streams between patches. A Wave is owned by the patch that outputs it;
// readers hold its Jack, never the Wave, so a Wave may die with its patch at
// any time and its readers then see no source. A Scalar is the numeric Wave:
// its value is computed when it is read, and it describes its range for
// sliders, displays and formatting. Main thread only.

#include "brisk/core/refcount.h"
#include "brisk/reflect/reflect.h"

#include <cstdint>
#include <string>

namespace vapor {

class Jack;
class Scalar;

class Wave : public brisk::Reflected {
public:
    static brisk::TypeID typeID;

    Wave() = default;
    // A Wave and its Jack point at each other, so a Wave is never copied.
    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;
    // Unbinds the Jack: its holders read no source from now on.
    ~Wave() override;

    brisk::TypeID type() const override { return typeID; }

    // True once the Wave has a Jack: a plain Wave hands out its Jack once.
    virtual bool jackless() const { return jack_ != nullptr; }
    virtual std::string describe() const = 0;

    // The Wave's Jack, made on first request; empty while jackless.
    brisk::Ref<Jack> jack();

private:
    friend class Jack;
    Jack* jack_ = nullptr;
};

class Scalar : public Wave {
public:
    class Clamped;
    class Norm;
    class Positive;
    class Time;

    static brisk::TypeID typeID;

    brisk::TypeID type() const override { return typeID; }
    bool jackless() const override { return false; }

    // Reads happen every frame: implementations neither allocate nor print.
    virtual float value() const = 0;
    virtual float bottom() const = 0;
    // For a logarithmic range, the ratio of top to bottom.
    virtual float span() const = 0;
    virtual bool logarithmic() const { return false; }
    // A hard upper bound as a multiple of span; 0 is no bound.
    virtual float limit() const { return 0; }
    virtual bool overshoot() const { return false; }
    // The smallest change worth showing.
    virtual float step() const { return 0; }
    virtual std::string format(float x, uint8_t detail) const;
    virtual float parse(const std::string& text, float fallback) const;

    float toSlider(float x) const;
    float fromSlider(float position) const;

    // The three text forms the range kinds choose from.
    static std::string formatGeneral(float x, uint8_t detail);
    static std::string formatPercentage(float x, uint8_t detail);
    static std::string formatClock(float x, uint8_t detail);
};

// A value in [0, 1], shown as a percentage.
class Scalar::Clamped : public Scalar {
public:
    static brisk::TypeID typeID;

    brisk::TypeID type() const override { return typeID; }
    float bottom() const override { return 0; }
    float span() const override { return 1; }
    float limit() const override { return 1; }
    float step() const override { return 0.0001f; }
    std::string format(float x, uint8_t detail) const override { return formatPercentage(x, detail); }
};

// Unbounded, with a basic range of [-1, 1].
class Scalar::Norm : public Scalar {
public:
    static brisk::TypeID typeID;

    brisk::TypeID type() const override { return typeID; }
    float bottom() const override { return -1; }
    float span() const override { return 2; }
    float step() const override { return 0.0001f; }
};

class Scalar::Positive : public Scalar {
public:
    static brisk::TypeID typeID;

    brisk::TypeID type() const override { return typeID; }
    float bottom() const override { return 0; }
    float span() const override { return 1; }
    float limit() const override { return 1e32f; }
    float step() const override { return 0.0001f; }
};

// Seconds, shown as a clock.
class Scalar::Time : public Scalar {
public:
    static brisk::TypeID typeID;

    brisk::TypeID type() const override { return typeID; }
    float bottom() const override { return 0; }
    float span() const override { return 30; }
    float step() const override { return 0.01f; }
    std::string format(float x, uint8_t detail) const override { return formatClock(x, detail); }
};

// The weak link to a Wave, shared by every reader of that Wave. It reads
// null once the Wave is gone.
class Jack : public brisk::RefCounted {
public:
    // Unbound.
    Jack() = default;
    // Bound only when the Wave has no Jack yet; otherwise unbound.
    explicit Jack(Wave* wave);
    Jack(const Jack&) = delete;
    Jack& operator=(const Jack&) = delete;
    ~Jack() override;

    Wave* wave() const noexcept { return wave_; }
    // Null when unbound, when the Wave is gone, or when it is no Scalar.
    Scalar* scalar() const noexcept { return dynamic_cast<Scalar*>(wave_); }

private:
    friend class Wave;
    Wave* wave_ = nullptr;
};

} // namespace vapor
