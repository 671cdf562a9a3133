/*
 * Thread runs a function on a std::thread and keeps a State, shared with the running thread, under
 * its own mutex. This lets join, detach and destruction agree on whether anything is left to wait
 * for. Condition hands out tickets under an internal mutex, so waiters leave in the order they
 * arrived.
 */
#include "brisk/util/thread.h"

#include "brisk/core/errors.h"

#include <system_error>
#include <unistd.h>

namespace brisk {

struct Thread::State {
    std::mutex guard;
    std::condition_variable changed;
    // Set while join waits for the std::thread without holding the guard.
    bool busy = false;
    bool done = false;
    uint32_t id = 0;
};

struct Thread::Start {
    Function function;
    void* argument;
    std::shared_ptr<State> state;
};

ScopedLock::ScopedLock(Mutex& mutex) : mutex_(&mutex) {
    mutex_->lock();
}

ScopedLock::~ScopedLock() {
    mutex_->unlock();
}

Thread::Thread(Function function, void* argument) : state_(std::make_shared<State>()) {
    std::unique_lock lock(state_->guard);
    try {
        thread_ = std::thread(run, std::make_unique<Start>(Start{function, argument, state_}));
    } catch (const std::system_error&) {
        // When the thread cannot start, marking it done lets the destructor pass and makes id
        // return 0.
        state_->done = true;
        return;
    }

    // Only the new thread can tell its own identifier.
    state_->changed.wait(lock, [this] { return state_->id != 0; });
}

void Thread::run(std::unique_ptr<Start> start) {
    useSignalStack();
    // This copy keeps State alive past start.reset() below, while the lock on its guard is still
    // held.
    const std::shared_ptr<State> state = start->state;
    {
        std::lock_guard lock(state->guard);
        state->id = currentThreadId();
    }
    state->changed.notify_all();

    start->function(start->argument);

    std::lock_guard lock(state->guard);
    state->done = true;
    start.reset();
}

Thread::~Thread() {
    std::unique_lock lock(state_->guard);
    state_->changed.wait(lock, [this] { return !state_->busy; });
    // The thread is still running and was neither joined nor detached; as with std::thread, that
    // ends the program.
    if (!state_->done)
        std::terminate();
    lock.unlock();

    // Finished before anyone joined: reap it now.
    if (thread_.joinable())
        thread_.join();
}

bool Thread::joinable() const {
    std::lock_guard lock(state_->guard);
    return !state_->done;
}

void Thread::join() {
    std::unique_lock lock(state_->guard);
    state_->changed.wait(lock, [this] { return !state_->busy; });
    if (!thread_.joinable())
        return;
    state_->busy = true;
    // The guard is released for the join because run must take it to set done; busy makes other
    // callers wait in the meantime.
    lock.unlock();

    thread_.join();

    lock.lock();
    state_->busy = false;
    state_->done = true;
    lock.unlock();
    state_->changed.notify_all();
}

void Thread::detach() {
    std::unique_lock lock(state_->guard);
    state_->changed.wait(lock, [this] { return !state_->busy; });
    if (thread_.joinable())
        thread_.detach();
    state_->done = true;
}

uint32_t Thread::id() const {
    std::lock_guard lock(state_->guard);
    return state_->done ? 0 : state_->id;
}

uint32_t hardwareConcurrency() {
    return std::thread::hardware_concurrency();
}

uint32_t currentThreadId() {
    return static_cast<uint32_t>(gettid());
}

void Condition::wait(ScopedLock& lock) {
    std::unique_lock guard(guard_);
    // The ticket is drawn before the caller's mutex is released, so a notify that follows the
    // release already counts this waiter. With tickets 0 and 1 out and releases_ at 0, notifyOne
    // raises it to 1 and frees ticket 0 alone.
    const uint64_t ticket = arrivals_++;
    lock.mutex_->unlock();

    wake_.wait(guard, [&] { return releases_ > ticket; });
    guard.unlock();

    lock.mutex_->lock();
}

void Condition::notifyOne() {
    {
        std::lock_guard guard(guard_);
        // With no waiter outstanding, the notify is dropped, not saved for a later wait.
        if (releases_ == arrivals_)
            return;
        ++releases_;
    }
    // Only the oldest waiter may leave, and notify_one might wake another.
    wake_.notify_all();
}

void Condition::notifyAll() {
    {
        std::lock_guard guard(guard_);
        if (releases_ == arrivals_)
            return;
        releases_ = arrivals_;
    }
    wake_.notify_all();
}

} // namespace brisk
