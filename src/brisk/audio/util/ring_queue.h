#pragma once
// The one channel between the game thread and an audio thread: one producer,
// one consumer, no lock. It never blocks and never drops: when the producer
// would catch up with the consumer it links a new cell into the ring, so the
// queue's memory is its high-water mark. Cells are freed only with the queue.

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace brisk {

// Consumer side (pop, empty): never locks, waits or allocates. Producer side
// (push): allocates only when the ring is full; the ring starts with room
// for `capacity` values. A producer on the audio thread uses tryPush, which
// never allocates.
template <class T> class RingQueue {
public:
    // The reader's cell and the writer's never hold an unread value, so the
    // ring as built has two cells more than the values it holds.
    explicit RingQueue(uint32_t capacity)
        : ring_(capacity + 2), first_(std::make_unique<Cell[]>(ring_)), capacity_(capacity) {
        for (uint32_t i = 0; i < ring_; ++i)
            first_[i].next = &first_[(i + 1) % ring_];
        reader_.store(&first_[0], std::memory_order_relaxed);
        writer_.store(&first_[1], std::memory_order_relaxed);
    }
    RingQueue(const RingQueue&) = delete;
    RingQueue& operator=(const RingQueue&) = delete;

    // Producer thread only.
    void push(const T& value) {
        Cell* const writer = writer_.load(std::memory_order_relaxed);
        writer->value = value;
        if (writer->next == reader_.load(std::memory_order_acquire)) {
            added_.push_back(std::make_unique<Cell>());
            Cell* const added = added_.back().get();
            added->next = writer->next;
            writer->next = added;
        }
        writer_.store(writer->next, std::memory_order_release);
    }

    // Producer thread only: push without growing. False, with nothing
    // stored, when the ring is full.
    bool tryPush(const T& value) noexcept(std::is_nothrow_copy_assignable_v<T>) {
        Cell* const writer = writer_.load(std::memory_order_relaxed);
        if (writer->next == reader_.load(std::memory_order_acquire))
            return false;
        writer->value = value;
        writer_.store(writer->next, std::memory_order_release);
        return true;
    }

    // Consumer thread only. False, with out unchanged, when empty.
    bool pop(T& out) noexcept(std::is_nothrow_copy_assignable_v<T>) {
        Cell* const next = reader_.load(std::memory_order_relaxed)->next;
        if (next == writer_.load(std::memory_order_acquire))
            return false;
        out = next->value;
        reader_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer thread only.
    bool empty() const noexcept {
        return reader_.load(std::memory_order_relaxed)->next == writer_.load(std::memory_order_acquire);
    }

    // Producer thread only: every cell ever made.
    uint32_t cells() const noexcept { return ring_ + static_cast<uint32_t>(added_.size()); }
    uint32_t capacity() const noexcept { return capacity_; }

private:
    struct Cell {
        T value{};
        Cell* next = nullptr;
    };

    // The ring as built, in one block, and the cells linked in since.
    uint32_t ring_;
    std::unique_ptr<Cell[]> first_;
    std::vector<std::unique_ptr<Cell>> added_;
    std::atomic<Cell*> reader_;
    std::atomic<Cell*> writer_;
    uint32_t capacity_;
};

} // namespace brisk
