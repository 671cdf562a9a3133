/*
 * MT19937 generation, and the random-number calls built on it. Each way of seeding (seed,
 * seedArray, or seedFromDevice, which uses one of those two) fills the 624-word state and twists
 * it once. draw then tempers one word per call and twists again after all 624 have been handed
 * out. uniformInt, uniformFloat, uniform53 and normal shape those draws, and Random's get
 * overloads map their ranges onto them through the generator that copies share. Randomizer adds a
 * Yarrow-256 context, seeded at construction with 32 bytes from getrandom.
 */
#include "brisk/random/random.h"

#include "brisk/core/errors.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nettle/yarrow.h>
#include <string>
#include <sys/random.h>

namespace brisk {

namespace {

// shift is how far ahead the far word is that each twist step mixes in. The two masks split a word
// into its top bit and its low 31 bits.
constexpr int32_t shift = 397;
constexpr uint32_t matrix = 0x9908B0DFu;
constexpr uint32_t upperBit = 0x80000000u;
constexpr uint32_t lowerBits = 0x7FFFFFFFu;

// MT19937's initialisation by one word, without the reload.
void initialise(uint32_t* state, int32_t size, uint32_t s) {
    state[0] = s;
    // Each word comes from the one before it, starting from state[0] = s. twist has to run before
    // the first draw.
    for (int32_t i = 1; i < size; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + static_cast<uint32_t>(i);
}

// The top bit of upper joins the low 31 bits of lower, and the result is shifted right and XORed
// with far. An odd y also XORs matrix. For example, upper 0x80000000 with lower 1 gives y
// 0x80000001, so the result is far ^ 0x40000000 ^ matrix.
uint32_t mix(uint32_t upper, uint32_t lower, uint32_t far) {
    const uint32_t y = (upper & upperBit) | (lower & lowerBits);
    return far ^ (y >> 1) ^ ((y & 1u) ? matrix : 0u);
}

// The bytes of a value as they lie in memory, folded base 257.
template <class T> uint32_t foldBytes(const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    uint32_t h = 0;
    for (const unsigned char byte : bytes)
        h = h * 257u + byte;
    return h;
}

void fillFromSystem(uint8_t* out, size_t length) {
    size_t filled = 0;
    // getrandom may return fewer bytes than were asked for, so this loops until every byte is
    // filled. Interrupted calls are retried, and any other failure is fatal.
    while (filled < length) {
        const ssize_t got = getrandom(out + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            BRISK_FATAL(std::string("Cannot seed the cryptographic random generator: ") + std::strerror(errno));
        }
        filled += static_cast<size_t>(got);
    }
}

} // namespace

void MersenneTwister::seed(uint32_t s) {
    initialise(state_, size, s);
    twist();
}

void MersenneTwister::seedArray(const uint32_t* key, uint32_t length) {
    // The reference reads key[0] even for an empty key; an empty key mixes
    // in zero, as the key {0} does.
    const uint32_t zero = 0;
    if (length == 0) {
        key = &zero;
        length = 1;
    }

    initialise(state_, size, 19650218u);

    int32_t i = 1;
    uint32_t j = 0;
    // Runs max(length, 624) steps, so every key word is used at least once. i cycles over 1 ...
    // 623, and each time it wraps, state[0] takes state[623]. j cycles over the key.
    for (uint32_t k = length > size ? length : size; k > 0; --k) {
        state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525u)) + key[j] + j;
        ++i;
        ++j;
        if (i >= size) {
            state_[0] = state_[size - 1];
            i = 1;
        }
        if (j >= length)
            j = 0;
    }
    // A second pass of 623 steps, continuing from wherever i stopped.
    for (int32_t k = size - 1; k > 0; --k) {
        state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
        ++i;
        if (i >= size) {
            state_[0] = state_[size - 1];
            i = 1;
        }
    }
    // The top bit is set so the state is nonzero whatever the key.
    state_[0] = 0x80000000u;
    twist();
}

void MersenneTwister::seedFromDevice() {
    uint32_t words[size];
    bool complete = false;
    if (std::FILE* device = std::fopen("/dev/urandom", "rb")) {
        int32_t count = 0;
        // Reads one word at a time and stops at the first short read. Only a full 624 words seeds
        // from the device; a partial read falls back entirely to the time hash.
        while (count < size && std::fread(&words[count], sizeof(uint32_t), 1, device) == 1)
            ++count;
        complete = count == size;
        std::fclose(device);
    }

    if (complete)
        seedArray(words, size);
    else
        seed(timeHash(std::time(nullptr), std::clock()));
}

uint32_t MersenneTwister::timeHash(std::time_t t, std::clock_t c) {
    static std::atomic<uint32_t> calls{0};
    // The running call count is added to the folded time before the XOR with the folded clock.
    // Relaxed ordering is enough, since only the count matters.
    return (foldBytes(t) + calls.fetch_add(1, std::memory_order_relaxed)) ^ foldBytes(c);
}

void MersenneTwister::twist() {
    int32_t i = 0;
    // The first 227 words read a far word 397 ahead. The next 396 words wrap to far index i - 227,
    // which are words already renewed in this pass. The last word pairs with state[0], already
    // renewed, and far word 396.
    for (; i < size - shift; ++i)
        state_[i] = mix(state_[i], state_[i + 1], state_[i + shift]);
    for (; i < size - 1; ++i)
        state_[i] = mix(state_[i], state_[i + 1], state_[i + shift - size]);
    state_[size - 1] = mix(state_[size - 1], state_[0], state_[shift - 1]);

    // Restarts the cursor so draw hands out words 0 ... 623 of the new state.
    next_ = state_;
    left_ = size;
}

uint32_t MersenneTwister::draw() {
    // Seeding has already twisted, so the first draw after seeding uses that state directly.
    if (left_ == 0)
        twist();
    --left_;
    uint32_t y = *next_++;

    // The fixed tempering shifts and masks are applied to each word before it is returned.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

uint32_t MersenneTwister::uniformInt(uint32_t n) {
    // mask becomes the smallest all-ones value at least n, and draws above n are redrawn. For n =
    // 5, mask is 7, so 6 and 7 are rejected and fewer than two draws are needed on average. n = 0
    // always gives 0.
    uint32_t mask = n;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;

    uint32_t value;
    do {
        value = draw() & mask;
    } while (value > n);
    return value;
}

double MersenneTwister::uniformFloat() {
    // Dividing by 2^32 keeps the largest result, 4294967295 / 4294967296, below 1.
    return draw() * (1.0 / 4294967296.0);
}

double MersenneTwister::uniform53() {
    // a keeps 27 bits and b keeps 26. a * 2^26 + b is a 53-bit integer, which 2^-53 scales into
    // [0, 1).
    const uint32_t a = draw() >> 5;
    const uint32_t b = draw() >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

double MersenneTwister::normal(double mean, double deviation) {
    double x;
    double r;
    do {
        // Dividing by 2^32 - 1 lets u and v reach both 0 and 1. Points outside the unit disc, and
        // the centre, are redrawn. Only x's deviate is returned; the second one is discarded.
        const double u = draw() / 4294967295.0;
        const double v = draw() / 4294967295.0;
        x = 2.0 * u - 1.0;
        const double y = 2.0 * v - 1.0;
        r = x * x + y * y;
    } while (r <= 0.0 || r >= 1.0);
    return mean + x * std::sqrt(-2.0 * std::log(r) / r) * deviation;
}

// Each Random built this way owns new Data, and only its later copies share it.
Random::Random(std::unique_ptr<MersenneTwister> generator) : data_(new Data(std::move(generator))) {}

Random Random::fromSeed(uint32_t s) {
    auto generator = std::make_unique<MersenneTwister>();
    generator->seed(s);
    return Random(std::move(generator));
}

uint32_t Random::get(uint32_t n) {
    return generator().uniformInt(n);
}

uint32_t Random::get(uint32_t a, uint32_t b) {
    return a + get(b - a);
}

// Negation and differences run in unsigned arithmetic so that the whole
// int32 range works, INT32_MIN included.
int32_t Random::get(int32_t n) {
    if (n >= 0)
        return static_cast<int32_t>(generator().uniformInt(static_cast<uint32_t>(n)));
    // Negative n is negated, drawn and negated back in unsigned arithmetic. For n = -5,
    // uniformInt(5) gives 0 ... 5, which becomes 0 ... -5.
    return static_cast<int32_t>(0u - generator().uniformInt(0u - static_cast<uint32_t>(n)));
}

int32_t Random::get(int32_t a, int32_t b) {
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    // For a = 3 and b = -2, ua - ub is 5, so the result runs from 3 down to -2.
    if (a <= b)
        return static_cast<int32_t>(ua + generator().uniformInt(ub - ua));
    return static_cast<int32_t>(ua - generator().uniformInt(ua - ub));
}

float Random::get(float x) {
    return static_cast<float>(generator().uniformFloat()) * x;
}

float Random::get(float a, float b) {
    // A negative span draws from a down toward b.
    const float span = b - a;
    return a + get(span);
}

double Random::get(double x) {
    return generator().uniform53() * x;
}

double Random::get(double a, double b) {
    return a + get(b - a);
}

uint32_t Random::index(uint32_t n) {
    return get(n - 1u);
}

float Random::normal(float mean, float deviation) {
    return static_cast<float>(generator().normal(mean, deviation));
}

float Random::normalExp(float x, float f) {
    if (f == 0.0f)
        return 0.0f;
    const float g = static_cast<float>(generator().normal(0.0, 1.0));
    if (f > 0.0f)
        return x * powf(f, g);
    return -(x * powf(-f, g));
}

void Random::seed(uint32_t s) {
    generator().seed(s);
}

// Defined only in this file, so the header holds it as an incomplete type without Nettle's
// headers.
struct Randomizer::Crypto {
    yarrow256_ctx context;
    yarrow_source sources[2];
    uint32_t reseedCount = 0;
};

namespace {

std::unique_ptr<MersenneTwister> deviceSeeded() {
    auto generator = std::make_unique<MersenneTwister>();
    generator->seedFromDevice();
    return generator;
}

} // namespace

Randomizer::Randomizer(const ModuleSet& modules) : Module(modules), Random(deviceSeeded()) {
    seed(static_cast<uint32_t>(std::clock()));

    // Nettle's output needs a seeded context, and nothing else ever feeds it.
    uint8_t entropy[32];
    // 32 bytes from getrandom become Yarrow's seed. The stack copy is then wiped with
    // explicit_bzero, which the compiler may not remove as a dead store.
    fillFromSystem(entropy, sizeof(entropy));
    auto* crypto = new Crypto;
    yarrow256_init(&crypto->context, 2, crypto->sources);
    yarrow256_seed(&crypto->context, sizeof(entropy), entropy);
    explicit_bzero(entropy, sizeof(entropy));
    crypto_ = HelperRef<Crypto>(crypto);
}

Randomizer::~Randomizer() = default;

Random Randomizer::spawn() {
    // A full-range draw seeds a new generator of its own. It is not shared, so later draws on
    // either one leave the other alone.
    return fromSeed(get(4294967295u));
}

void Randomizer::cryptoRandom(uint8_t* buffer, uint32_t length) {
    // Fills exactly length bytes of buffer from the Yarrow context.
    yarrow256_random(&crypto_->context, length, buffer);
}

uint32_t Randomizer::reseedCount() const {
    return crypto_->reseedCount;
}

} // namespace brisk
