#pragma once
// Statistics over the last N samples of a signal without rescanning it: a
// ring of fixed-point samples with exact running sums, and a power-of-two
// tree of partial sums.

#include <cstdint>
#include <memory>

namespace cochlite {

namespace simd {
template <class Isa> struct VectorSteps;
} // namespace simd

// Runs on the audio thread inside a resonator: push and the readings never
// allocate, lock, wait or print. Used from one thread at a time.
//
// Samples are kept in 23-bit fixed point, so the sums stay exact and a
// window can run for hours without drift. A sample of magnitude above 1 is
// stored unclamped: the caller keeps samples in range.
class RunningWindow {
public:
    static constexpr double fullScale = 8388607.0;

    explicit RunningWindow(uint32_t size);
    RunningWindow(const RunningWindow&) = delete;
    RunningWindow& operator=(const RunningWindow&) = delete;

    void reset() noexcept;
    // The slot is index mod size: a caller that passes a step counter keeps
    // the last `size` samples.
    void push(uint32_t index, float x) noexcept {
        // Callers mostly pass positions below twice the size: spare them
        // the division.
        uint32_t slot = index;
        if (slot >= size_) {
            slot -= size_;
            if (slot >= size_)
                slot %= size_;
        }
        const int64_t old = ring_[slot];
        const int64_t v = static_cast<int64_t>(static_cast<double>(x) * fullScale);
        ring_[slot] = static_cast<int32_t>(v);
        sum_ = wrappingAdd(sum_, wrappingSub(v, old));
        sumSquares_ = wrappingAdd(sumSquares_, wrappingSub(wrappingMul(v, v), wrappingMul(old, old)));
    }

    // A signal far beyond full scale carries the sums past 64 bits: they
    // wrap round, in the scalar steps as in the vector lanes, rather than
    // being undefined.
    static int64_t wrappingAdd(int64_t a, int64_t b) noexcept {
        return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    }
    static int64_t wrappingSub(int64_t a, int64_t b) noexcept {
        return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    }
    static int64_t wrappingMul(int64_t a, int64_t b) noexcept {
        return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
    }

    float mean() const noexcept { return static_cast<float>(static_cast<double>(sum_) / fullScale * inverse_); }
    // Population variance, in full-scale units squared.
    float variance() const noexcept;
    float deviation() const noexcept;
    float meanSquare() const noexcept;
    float rms() const noexcept;

    uint32_t size() const noexcept { return size_; }
    // The stored sample of a slot, in fixed point.
    int32_t slot(uint32_t index) const noexcept { return ring_[index % size_]; }
    int64_t sum() const noexcept { return sum_; }
    int64_t sumSquares() const noexcept { return sumSquares_; }

private:
    // The resonators' vector units step many windows side by side, through
    // the same arithmetic.
    template <class Isa> friend struct simd::VectorSteps;

    uint32_t size_;
    float inverse_;
    std::unique_ptr<int32_t[]> ring_;
    int64_t sum_ = 0;
    int64_t sumSquares_ = 0;
};

// set and the readings never allocate; O(log N) per set, O(1) per reading.
class SumTree {
public:
    struct Node {
        float sum = 0.0f;
        float sumSquares = 0.0f;
    };

    explicit SumTree(uint32_t size);
    SumTree(const SumTree&) = delete;
    SumTree& operator=(const SumTree&) = delete;

    void reset() noexcept;
    void set(uint32_t index, float x) noexcept;

    float mean() const noexcept;
    float variance() const noexcept;
    float deviation() const noexcept;

    uint32_t size() const noexcept { return size_; }
    // Node 1 is the root, node n has the children 2n and 2n + 1, and the
    // leaves start at nodeCount / 2.
    uint32_t nodeCount() const noexcept { return nodeCount_; }
    const Node& node(uint32_t n) const noexcept { return nodes_[n]; }

private:
    uint32_t size_;
    float inverse_;
    uint32_t nodeCount_;
    std::unique_ptr<Node[]> nodes_;
};

} // namespace cochlite
