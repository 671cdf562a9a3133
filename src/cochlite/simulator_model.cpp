#include "cochlite/simulator_model.h"

#include "brisk/core/errors.h"
#include "brisk/core/numbers.h"

#include <cmath>

namespace cochlite {

const uint32_t SimulatorModel::primes[primeCount] = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,  71,  73,
    79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181,
    191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307,
    311, 313, 317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433,
    439, 443, 449, 457, 461, 463, 467, 479, 487, 491, 499, 503, 509, 521, 523, 541, 547, 557, 563, 569, 571,
    577, 587, 593, 599, 601, 607, 613, 617, 619, 631, 641, 643, 647, 653, 659, 661, 673, 677, 683, 691, 701,
    709, 719, 727, 733, 739, 743, 751, 757, 761, 769, 773, 787, 797, 809, 811, 821, 823, 827, 829, 839, 853,
    857, 859, 863, 877, 881, 883, 887, 907, 911, 919, 929, 937, 941, 947, 953, 967, 971, 977, 983, 991, 997};

namespace {

void follow(float v, float c, float& mean, float& variance) {
    const float d = v - mean;
    variance += c * (d * d - variance);
    mean += c * d;
}

} // namespace

SimulatorModel::Resonator::Resonator(uint32_t period, uint32_t undertoneCount, uint32_t intervalCount, float feedback,
                                     float smoothing, float trackGain, float range)
    : feedback(feedback), smoothing(smoothing), trackGain(trackGain), range(range) {
    setup(period, undertoneCount, intervalCount);
}

SimulatorModel::Resonator::Resonator(const Resonator& other)
    : feedback(other.feedback), smoothing(other.smoothing), trackGain(other.trackGain), range(other.range) {
    setup(other.period(), 8, 8);
}

void SimulatorModel::Resonator::setup(uint32_t period, uint32_t undertoneCount, uint32_t intervalCount) {
    window = brisk::HelperRef<SumTree>(new SumTree(period));
    cells.resize(period);
    inputs.resize(period);
    undertones.resize(period);
    invPeriod = 1.0f / static_cast<float>(period);
    reset();
    setupUndertones(undertoneCount, intervalCount);
}

void SimulatorModel::Resonator::setupUndertones(uint32_t count, uint32_t intervalCount) {
    const uint32_t p = period();
    for (Undertone& u : undertones)
        u = Undertone{};
    if (count > p)
        BRISK_FATAL("Resonator: undertone count exceeds resonator size");
    if (count > primeCount)
        BRISK_FATAL("Resonator: undertone count exceeds known primes");

    uint32_t total = 0;
    for (uint32_t j = 0; j < count; ++j)
        total += primes[j];
    undertoneStore.resize(total);

    const float statRate = 1.0f - std::pow(1.0f - smoothing, static_cast<float>(p));
    uint32_t offset = 0;
    for (uint32_t j = 0; j < count; ++j) {
        Undertone& u = undertones[j];
        u.length = primes[j];
        u.buffer = undertoneStore.data() + offset;
        u.rate = feedback;
        u.statRate = statRate;
        offset += primes[j];
    }

    intervals.resize(intervalCount + 1);
    for (uint32_t j = 0; j <= intervalCount; ++j) {
        Interval& interval = intervals[j];
        interval.divisor = j == 0 ? 1 : primes[j - 1];
        interval.offset = (interval.divisor - 1) * p / interval.divisor;
    }
}

void SimulatorModel::Resonator::reset() {
    multiplier = 1.0f;
    index = 0;
    inputMean = inputVariance = slopeMean = slopeVariance = 0.0f;
    cellMean = cellVariance = errorMean = errorVariance = 0.0f;
    cellNow = cellPrevious = cellOld = cellOldPrevious = 0.0f;
    inputNow = inputPrevious = inputOld = inputOldPrevious = 0.0f;
    window->reset();
    for (float& c : cells)
        c = 0.0f;
    for (float& i : inputs)
        i = 0.0f;
    for (Undertone& u : undertones) {
        u.position = 0;
        if (u.buffer) {
            for (uint32_t k = 0; k < u.length; ++k)
                u.buffer[k] = 0.0f;
        }
        u.mean = u.variance = 0.0f;
    }
    for (Interval& interval : intervals)
        interval.mean = interval.variance = 0.0f;
}

void SimulatorModel::Resonator::process(float x) {
    const uint32_t i = index;
    const uint32_t p = period();

    cellPrevious = cellNow;
    inputPrevious = inputNow;
    cellOldPrevious = cellOld;
    inputOldPrevious = inputOld;
    cellOld = cells[i];
    inputOld = inputs[i];

    const float e = x - cells[i];
    cells[i] = feedback * e + cells[i];
    inputs[i] = x;

    Undertone& u = undertones[i];
    if (u.buffer) {
        float& b = u.buffer[u.position];
        b = b + u.rate * (e - b);
        follow(b, u.statRate, u.mean, u.variance);
        u.position = (u.position + 1) % u.length;
    }

    cellNow = cells[i];
    inputNow = x;

    follow(cells[i], smoothing, cellMean, cellVariance);
    follow(x, smoothing, inputMean, inputVariance);
    follow(e, smoothing, errorMean, errorVariance);

    for (size_t j = intervals.size(); j-- > 0;) {
        Interval& interval = intervals[j];
        const float d = cells[i] - cells[(interval.offset + i) % p];
        follow(d, smoothing, interval.mean, interval.variance);
    }

    // A source faster than the period makes this sample correlate with the
    // slope the wave had one period earlier: r > 0.
    const float oldSlope = inputOld - inputOldPrevious;
    const float centre = 0.5f * (inputPrevious + inputNow);
    follow(inputNow - inputPrevious, smoothing, slopeMean, slopeVariance);
    const float v = slopeVariance * inputVariance + 1e-20f;
    const float r = brisk::FastInvSqrt(v) * (oldSlope - slopeMean) * (centre - inputMean);
    window->set(i, r);

    multiplier = multiplier - trackGain * multiplier * (window->mean() / static_cast<float>(p));
    const float lowest = 1.0f / range;
    if (multiplier < lowest)
        multiplier = lowest;
    if (multiplier > range)
        multiplier = range;

    index = (i + 1) % p;
}

float SimulatorModel::Resonator::ratio() const {
    const float s = errorVariance + cellVariance;
    return std::sqrt(cellVariance / (s == 0.0f ? s + 1.0f : s));
}

uint32_t SimulatorModel::Resonator::strongestInterval() const {
    uint32_t best = 1;
    float r = std::sqrt(intervals[0].variance);
    if (intervals.size() >= 2) {
        const float k = 1.0f - feedback;
        for (size_t j = 1; j < intervals.size(); ++j) {
            const float d = std::sqrt(intervals[j].variance);
            if (r * k < d) {
                best = intervals[j].divisor;
                r = d;
            }
        }
    }
    return best;
}

uint32_t SimulatorModel::Resonator::strongestUndertone() const {
    float threshold = feedback * feedback;
    uint32_t best = 1;
    for (size_t j = undertones.size(); j-- > 0;) {
        const float q = undertones[j].variance / cellVariance;
        if (threshold < q) {
            best = undertones[j].length;
            threshold = q;
        }
    }
    return best;
}

float SimulatorModel::Source::sample() const {
    const float w = phase * twoPi;
    float sum = 0.0f;
    if (!partials)
        return sum;
    for (size_t k = 0; k < partials->size(); ++k) {
        const Partial& partial = (*partials)[k];
        sum += std::sin(static_cast<float>(k) * w + partial.phase) * partial.amplitude;
    }
    return sum;
}

void SimulatorModel::Source::advance(float step) {
    const float a = frequency * step;
    const float p = phase + a;
    phase = p - std::trunc(p);
    total += a;
}

SimulatorModel::Track::Track(const std::vector<Partial>* partials, float frequency, const Resonator& resonator)
    : source{partials, frequency, 0.0f, 0.0f}, resonator(resonator) {}

SimulatorModel::Track::Track(const Track& other)
    : source(other.source), resonator(other.resonator), history(other.history) {}

void SimulatorModel::Track::run(uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        resonator.process(source.sample());
        source.advance(resonator.advance());
    }
    history.push_back(
        {0.5f * std::log(resonator.cellVariance), std::log(1.0f / resonator.multiplier), resonator.ratio()});
}

} // namespace cochlite
