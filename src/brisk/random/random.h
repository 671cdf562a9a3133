#pragma once
// Random numbers: MT19937 generators behind a shared handle, and the
// randomizer module, which is the program-wide handle and also owns a
// Yarrow-256 generator for cryptographic bytes. Main thread only.

#include "brisk/core/module.h"
#include "brisk/core/refcount.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <utility>

namespace brisk {

// The published MT19937; every draw matches the reference implementation.
class MersenneTwister {
public:
    MersenneTwister() { seed(5489); }
    // next points into state, so a copy would draw from the original.
    MersenneTwister(const MersenneTwister&) = delete;
    MersenneTwister& operator=(const MersenneTwister&) = delete;

    void seed(uint32_t s);
    void seedArray(const uint32_t* key, uint32_t length);
    // 624 words from "/dev/urandom"; the time hash when the device is
    // missing or short.
    void seedFromDevice();
    // Differs on every call even for equal arguments.
    static uint32_t timeHash(std::time_t t, std::clock_t c);

    // 0 ... n, both ends included.
    uint32_t uniformInt(uint32_t n);
    // [0, 1) in steps of 2^-32.
    double uniformFloat();
    // [0, 1) in steps of 2^-53, from two draws.
    double uniform53();
    double normal(double mean, double deviation);

private:
    static constexpr int32_t size = 624;

    void twist();
    uint32_t draw();

    uint32_t state_[size];
    uint32_t* next_;
    int32_t left_;
};

// A handle to a generator; copies share it.
class Random {
public:
    explicit Random(std::unique_ptr<MersenneTwister> generator);
    Random(const Random&) = default;
    Random& operator=(const Random&) = default;
    virtual ~Random() = default;

    static Random fromSeed(uint32_t s);

    // 0 ... n.
    uint32_t get(uint32_t n);
    // a + get(b - a) modulo 2^32: a reversed pair does not lie between the two.
    uint32_t get(uint32_t a, uint32_t b);
    // n ... 0, whatever the sign of n.
    int32_t get(int32_t n);
    // Every integer between a and b, both included, in either order.
    int32_t get(int32_t a, int32_t b);
    // The uniform value is rounded to float before scaling, so get(1.0f)
    // returns exactly 1 on rare draws.
    float get(float x);
    float get(float a, float b);
    double get(double x);
    double get(double a, double b);
    // [0, n); index(0) wraps to any 32-bit value.
    uint32_t index(uint32_t n);
    float normal(float mean, float deviation);
    // x times |f| to the power of a normal deviate, negated when f is
    // negative; 0 without a draw when f is 0.
    float normalExp(float x, float f);

    void seed(uint32_t s);

private:
    struct Data : RefCounted {
        explicit Data(std::unique_ptr<MersenneTwister> generator) : generator(std::move(generator)) {}
        std::unique_ptr<MersenneTwister> generator;
    };

    MersenneTwister& generator() const { return *data_->generator; }

    Ref<Data> data_;
};

// The program-wide random source.
class Randomizer : public Module, public Random {
public:
    explicit Randomizer(const ModuleSet& modules);
    ~Randomizer() override;
    Randomizer(const Randomizer&) = delete;
    Randomizer& operator=(const Randomizer&) = delete;

    // A new generator seeded from this one's stream.
    Random spawn();

    // Bytes from the Yarrow-256 generator, which construction seeds from the
    // operating system.
    void cryptoRandom(uint8_t* buffer, uint32_t length);
    uint32_t reseedCount() const;

private:
    struct Crypto;

    HelperRef<Crypto> crypto_;
};

} // namespace brisk
