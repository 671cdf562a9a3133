#pragma once
// Threading helpers for engine code that needs a thread of its own: a scoped
// lock over the engine mutex, a thread object, a condition to wait on under
// that lock, and two queries. The game logic itself stays on the main thread.

#include "brisk/util/mutex.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace brisk {

class ScopedLock {
public:
    explicit ScopedLock(Mutex& mutex);
    ~ScopedLock();
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    friend class Condition;
    Mutex* mutex_;
};

class Thread {
public:
    using Function = void (*)(void* argument);

    // Starts the thread at once; when that fails the object is not joinable.
    Thread(Function function, void* argument);
    // A thread that is still running and was neither joined nor detached ends
    // the process through the terminate handler.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // True until the thread has finished or was detached.
    bool joinable() const;
    void join();
    void detach();
    // 0 once the thread is no longer joinable.
    uint32_t id() const;

private:
    // Shared with the running thread, which outlives the object once detached.
    struct State;
    struct Start;
    static void run(std::unique_ptr<Start> start);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

uint32_t hardwareConcurrency();
uint32_t currentThreadId();

// Waits under a ScopedLock, as a condition variable does. notifyOne releases
// the longest waiting thread, notifyAll every waiting thread; neither frees a
// thread that starts waiting after it, and a notify with no waiter is lost.
class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Releases the lock's mutex while waiting and takes it again before
    // returning. The mutex must be held once, not nested, or the notifier
    // could never take it.
    void wait(ScopedLock& lock);
    void notifyOne();
    void notifyAll();

private:
    std::mutex guard_;
    std::condition_variable wake_;
    // Waiters are released in the order they came, so a notify can only free
    // a thread that was already waiting, never one that arrives after it.
    uint64_t arrivals_ = 0;
    uint64_t releases_ = 0;
};

} // namespace brisk
