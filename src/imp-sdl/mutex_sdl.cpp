/*
 * A recursive mutex built on an SDL semaphore of count one. The holder's thread id and a depth let
 * the same thread lock again without waiting. Only the unlock that brings the depth back to zero
 * posts the semaphore for other threads. lock waits for the semaphore, and tryLock returns false
 * at once while another thread holds it. A failing semaphore call, or an unlock by a thread that
 * does not hold the lock, is reported as fatal.
 */
#include "brisk/core/errors.h"
#include "brisk/util/mutex.h"

#include <SDL.h>

namespace brisk {

// Thread ids are kept in the 64-bit owner field, so the SDL id type has to fit in it.
static_assert(sizeof(SDL_threadID) <= sizeof(uint64_t));

namespace {

uint64_t caller() {
    return SDL_ThreadID();
}

} // namespace

Mutex::Mutex() : semaphore_(SDL_CreateSemaphore(1)) {}

Mutex::~Mutex() {
    SDL_DestroySemaphore(semaphore_);
}

void Mutex::lock() {
    const uint64_t self = caller();
    // A repeat lock by the holder only counts one more level: lock, lock, unlock leaves depth 1
    // with the semaphore still taken.
    if (owner_.load(std::memory_order_relaxed) == self) {
        depth_.fetch_add(1, std::memory_order_relaxed);
        return;
    }

    if (SDL_SemWait(semaphore_) < 0)
        BRISK_FATAL("Error locking mutex...");

    owner_.store(self, std::memory_order_relaxed);
    depth_.store(1, std::memory_order_relaxed);
}

bool Mutex::tryLock() {
    const uint64_t self = caller();
    if (owner_.load(std::memory_order_relaxed) == self) {
        depth_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // SDL_SemTryWait gives 0 when it took the semaphore, a negative value on error, and a positive
    // value when the semaphore is already taken.
    const int result = SDL_SemTryWait(semaphore_);
    if (result < 0)
        BRISK_FATAL("Error locking mutex...");
    if (result != 0)
        return false;

    owner_.store(self, std::memory_order_relaxed);
    depth_.store(1, std::memory_order_relaxed);
    return true;
}

void Mutex::unlock() {
    if (depth_.load(std::memory_order_relaxed) == 0)
        BRISK_FATAL("Cannot unlock unlocked mutex!");
    if (owner_.load(std::memory_order_relaxed) != caller())
        BRISK_FATAL("Mutex unlock by other thread!");

    // fetch_sub returns the old depth, so only the release of the outermost level (old depth 1)
    // goes on to free the mutex.
    if (depth_.fetch_sub(1, std::memory_order_relaxed) != 1)
        return;
    // The owner is cleared before the post; otherwise a later lock by this thread would still
    // match the owner and only raise the depth instead of waiting.
    owner_.store(0, std::memory_order_relaxed);
    if (SDL_SemPost(semaphore_) < 0)
        BRISK_FATAL("Error unlocking mutex...");
}

} // namespace brisk
