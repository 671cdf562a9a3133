#pragma once
// Room for a list that only the audio thread touches, made ahead on the
// main thread. Before it queues entries that will fill the list, the main
// thread sends a larger empty store; the audio thread moves its entries
// into it and sends the old store back, to be freed on the main thread. The
// audio thread thus never allocates or frees for the list.

#include "brisk/audio/util/ring_queue.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace cochlite {

// reserve and collect: main thread. adopt and push: audio thread, never
// allocate, free, lock or wait.
template <class T> class Headroom {
public:
    // Each store at least doubles the room, so fewer than 64 are ever made
    // and neither queue ever grows.
    Headroom() : fresh_(64), spent_(64) {}
    // With no audio side left.
    ~Headroom() {
        collect();
        std::vector<T>* store = nullptr;
        while (fresh_.pop(store))
            delete store;
    }
    Headroom(const Headroom&) = delete;
    Headroom& operator=(const Headroom&) = delete;

    // The list will hold at most `count` entries once what is queued now
    // has arrived.
    void reserve(std::size_t count) {
        collect();
        if (count <= planned_)
            return;
        auto* store = new std::vector<T>;
        store->reserve(std::max(count, 2 * planned_));
        planned_ = store->capacity();
        fresh_.push(store);
    }

    // Frees the stores the audio side gave up.
    void collect() {
        std::vector<T>* store = nullptr;
        while (spent_.pop(store))
            delete store;
    }

    // Takes every store that has arrived.
    void adopt(std::vector<T>& list) noexcept {
        std::vector<T>* store = nullptr;
        while (fresh_.pop(store)) {
            store->assign(list.begin(), list.end());
            list.swap(*store);
            spent_.tryPush(store);
        }
    }

    // Adds an entry taken from a queue. The store made for it was sent
    // before it was queued, so it has arrived once the entry has, even when
    // the entry came after this block's adopt: a full list takes it first.
    void push(std::vector<T>& list, const T& entry) noexcept {
        if (list.size() == list.capacity())
            adopt(list);
        list.push_back(entry);
    }

private:
    brisk::RingQueue<std::vector<T>*> fresh_;
    brisk::RingQueue<std::vector<T>*> spent_;
    // Main thread: the room of the newest store sent.
    std::size_t planned_ = 0;
};

} // namespace cochlite
