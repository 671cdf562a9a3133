#pragma once
// The engine's recursive mutex. The owning thread may lock it again; each
// lock needs its unlock, and only the owner may unlock. Misuse is fatal in
// every build. The platform layer implements it on a semaphore of count 1.

#include <atomic>
#include <cstdint>

struct SDL_semaphore;

namespace brisk {

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();
    // True when the calling thread now holds the mutex; never blocks.
    bool tryLock();

private:
    SDL_semaphore* semaphore_;
    // Written only by the holder, but read by any thread that asks whether it
    // is the holder, hence atomic.
    std::atomic<uint64_t> owner_{0};
    std::atomic<int32_t> depth_{0};
};

} // namespace brisk
