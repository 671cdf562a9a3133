#pragma once
// The resonator simulator's model: a simplified periodicity resonator run
// one sample at a time against a synthetic tone, so that its constants can
// be explored. The tone's phase advance is scaled by the resonator's
// multiplier, which is how the simulation imitates a resonator retuning its
// step rate. Single precision throughout; main thread only.
//
// The simulator module derives from SimulatorModel, so these classes are
// also reached as Simulator::Resonator, Simulator::Source and so on.

#include "cochlite/statistics.h"

#include "brisk/core/refcount.h"

#include <cstdint>
#include <vector>

namespace cochlite {

struct SimulatorModel {
    class Resonator;
    struct Partial;
    struct Source;
    class Track;

    // 2 pi as the simulator stores it.
    static constexpr float twoPi = 6.2831879f;
    static constexpr uint32_t primeCount = 168;
    // The primes below 1000, ascending.
    static const uint32_t primes[primeCount];
};

class SimulatorModel::Resonator {
public:
    // A ring fed once per period by one slot's error; inert without a
    // buffer.
    struct Undertone {
        uint32_t length = 1;
        uint32_t position = 0;
        float* buffer = nullptr;
        float rate = 0.0f;
        float statRate = 0.0f;
        float mean = 0.0f;
        float variance = 0.0f;
    };

    // The cell now against the cell P / divisor (rounded up) slots earlier.
    struct Interval {
        uint32_t divisor = 1;
        uint32_t offset = 0;
        float mean = 0.0f;
        float variance = 0.0f;
    };

    Resonator(uint32_t period, uint32_t undertoneCount, uint32_t intervalCount, float feedback, float smoothing,
              float trackGain, float range);
    // The other's four constants and period with 8 undertones and 8
    // intervals; no state is copied, the new resonator starts reset.
    Resonator(const Resonator& other);
    Resonator& operator=(const Resonator&) = delete;

    // Resets. Undertone rates are taken from feedback and smoothing as they
    // stand now. Fatal when the count exceeds the period or the prime table.
    void setup(uint32_t period, uint32_t undertoneCount, uint32_t intervalCount);
    void setupUndertones(uint32_t count, uint32_t intervalCount);
    // Multiplier 1, state and statistics 0; rates, lengths, divisors and
    // offsets kept.
    void reset();
    void process(float x);

    uint32_t period() const { return static_cast<uint32_t>(cells.size()); }
    // The O/I ratio: cell variance against cell plus error variance.
    float ratio() const;
    uint32_t strongestInterval() const;
    // 1 when no undertone passes the threshold.
    uint32_t strongestUndertone() const;
    // The source's phase advance per sample.
    float advance() const { return invPeriod * multiplier; }
    // The cell frequency relative to nominal.
    float cellFrequency() const { return 1.0f / multiplier; }

    // The comb coefficient (C.Damp), the statistics' coefficient (E.Damp),
    // the multiplier's adaptation gain (A.Rate) and its range (A.Rang).
    float feedback;
    float smoothing;
    float trackGain;
    float range;

    std::vector<float> cells;
    std::vector<float> inputs;
    uint32_t index = 0;
    std::vector<float> undertoneStore;
    std::vector<Undertone> undertones;
    std::vector<Interval> intervals;

    float inputMean = 0.0f;
    float inputVariance = 0.0f;
    float slopeMean = 0.0f;
    float slopeVariance = 0.0f;
    float cellMean = 0.0f;
    float cellVariance = 0.0f;
    float errorMean = 0.0f;
    float errorVariance = 0.0f;

    // "Old" is what the slot held one period earlier, "previous" the value
    // of the sample before.
    float cellNow = 0.0f;
    float cellPrevious = 0.0f;
    float cellOld = 0.0f;
    float cellOldPrevious = 0.0f;
    float inputNow = 0.0f;
    float inputPrevious = 0.0f;
    float inputOld = 0.0f;
    float inputOldPrevious = 0.0f;

    float multiplier = 1.0f;
    // One leaf per slot: the drift estimates.
    brisk::HelperRef<SumTree> window;
    float invPeriod = 0.0f;
};

struct SimulatorModel::Partial {
    float amplitude = 0.0f;
    // Radians.
    float phase = 0.0f;
};

// A periodic tone: entry k of the partials is harmonic k, entry 0 a
// constant term.
struct SimulatorModel::Source {
    float sample() const;
    // Advances by frequency × step cycles.
    void advance(float step);

    // Not owned.
    const std::vector<Partial>* partials = nullptr;
    // Cycles per resonator period while the multiplier is 1.
    float frequency = 1.0f;
    // Cycles, in [0, 1).
    float phase = 0.0f;
    // Cycles advanced since creation.
    float total = 0.0f;
};

// A source with its own resonator and one reading per run.
class SimulatorModel::Track {
public:
    struct Sample {
        // The log of the cells' RMS.
        float level;
        // The log of the cell frequency.
        float drift;
        float ratio;
    };

    // The resonator takes the other's constants and period, fresh.
    Track(const std::vector<Partial>* partials, float frequency, const Resonator& resonator);
    // Restarts the resonator; the source and the history are copied.
    Track(const Track& other);
    Track& operator=(const Track&) = delete;

    // n samples, then one history sample (also for n = 0).
    void run(uint32_t n);

    Source source;
    Resonator resonator;
    std::vector<Sample> history;
};

} // namespace cochlite
