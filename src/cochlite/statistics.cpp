/*
 * Turns the windows' stored sums into readings. RunningWindow keeps exact 64-bit fixed-point sums
 * and converts them to float only when read, dividing by full scale squared wherever samples were
 * squared. SumTree keeps float sums in an implicit binary tree that set rebuilds from leaf to
 * root, and its root, node 1, holds the totals that every reading uses.
 */
#include "cochlite/statistics.h"

#include <algorithm>
#include <cmath>

namespace cochlite {

namespace {

constexpr float fullScaleSquared = static_cast<float>(RunningWindow::fullScale * RunningWindow::fullScale);

// Twice the smallest power of two that is at least n.
uint32_t treeNodes(uint32_t n) {
    // Smears the top set bit of n − 1 downward. For example, n = 5 gives 4, which becomes 7, so 8
    // leaves and 16 nodes; n = 8 also gives 16.
    uint32_t v = n - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return (v + 1) * 2;
}

} // namespace

RunningWindow::RunningWindow(uint32_t size)
    : size_(size), inverse_(1.0f / static_cast<float>(size)), ring_(std::make_unique<int32_t[]>(size)) {}

void RunningWindow::reset() noexcept {
    std::fill(ring_.get(), ring_.get() + size_, 0);
    sum_ = 0;
    sumSquares_ = 0;
}

float RunningWindow::variance() const noexcept {
    const float s = static_cast<float>(sum_);
    // Computes Σx² − (Σx)²/N, over N. For example, samples 0.5 and −0.5 give a sum of 0 and a
    // variance of about 0.25.
    return inverse_ * (static_cast<float>(sumSquares_) - s * (inverse_ * s)) / fullScaleSquared;
}

float RunningWindow::deviation() const noexcept {
    return std::sqrt(variance());
}

float RunningWindow::meanSquare() const noexcept {
    return static_cast<float>(sumSquares_) / fullScaleSquared * inverse_;
}

float RunningWindow::rms() const noexcept {
    return std::sqrt(meanSquare());
}

SumTree::SumTree(uint32_t size)
    : size_(size), inverse_(1.0f / static_cast<float>(size)), nodeCount_(treeNodes(size)),
      nodes_(std::make_unique<Node[]>(nodeCount_)) {}

void SumTree::reset() noexcept {
    std::fill(nodes_.get(), nodes_.get() + nodeCount_, Node{});
}

void SumTree::set(uint32_t index, float x) noexcept {
    const uint32_t leaf = index % size_ + nodeCount_ / 2;
    nodes_[leaf] = {x, x * x};
    for (uint32_t n = leaf / 2; n != 0; n /= 2) {
        nodes_[n].sum = nodes_[2 * n].sum + nodes_[2 * n + 1].sum;
        nodes_[n].sumSquares = nodes_[2 * n].sumSquares + nodes_[2 * n + 1].sumSquares;
    }
}

float SumTree::mean() const noexcept {
    return nodes_[1].sum * inverse_;
}

float SumTree::variance() const noexcept {
    const Node& root = nodes_[1];
    return inverse_ * (root.sumSquares - root.sum * root.sum * inverse_);
}

float SumTree::deviation() const noexcept {
    return std::sqrt(variance());
}

} // namespace cochlite
