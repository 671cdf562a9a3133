/*
 * Tests the engine's threading primitives: recursive brisk::Mutex holding and misuse,
 * brisk::Thread join, detach and destruction, fatal signals on threads, system queries and
 * brisk::Condition wake-ups. Each thread body is a std::function handed to call by address, so it
 * must outlive the thread that runs it. Most tests put a Deadline on themselves, and expectFatal
 * checks that its code ends with the given fatal message.
 */
#include "brisk/core/errors.h"
#include "brisk/util/mutex.h"
#include "brisk/util/thread.h"
#include "support/deadline.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testing_support::Deadline;
using testing_support::expectFatal;

namespace {

// Thread bodies are lambdas passed as the thread's argument.
void call(void* body) {
    (*static_cast<std::function<void()>*>(body))();
}

// Polls every millisecond and has no time limit of its own.
void waitUntil(const std::function<bool()>& condition) {
    while (!condition())
        std::this_thread::sleep_for(1ms);
}

// Counts the entries in /proc/self/task, one per thread of this process on Linux.
int threadsInProcess() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(Mutex, NestedHoldsNeedAsManyUnlocksBeforeAnotherThreadGetsIt) {
    Deadline deadline(10s);
    brisk::Mutex mutex;
    // Tries the mutex from a fresh thread, releases it if taken, and joins before reporting
    // whether tryLock succeeded.
    auto otherThreadTakes = [&mutex] {
        bool taken = false;
        std::function<void()> body = [&] {
            taken = mutex.tryLock();
            if (taken)
                mutex.unlock();
        };
        brisk::Thread other(call, &body);
        other.join();
        return taken;
    };

    mutex.lock();
    mutex.lock();
    // The owner may take the mutex a third time, so it is now held three times.
    ASSERT_TRUE(mutex.tryLock());
    // Another thread is refused after each of the first two unlocks and only succeeds once all
    // three holds are released.
    for (int held = 3; held > 0; --held) {
        EXPECT_FALSE(otherThreadTakes()) << "held " << held << " times";
        mutex.unlock();
    }
    EXPECT_TRUE(otherThreadTakes());
}

TEST(Mutex, ContendingThreadsLoseNoUpdates) {
    Deadline deadline(10s);
    constexpr int threadCount = 4;
    constexpr int increments = 1000;
    brisk::Mutex mutex;
    int counter = 0;
    // All start together, so the increments really overlap.
    std::latch start(threadCount);
    std::function<void()> body = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < increments; ++i) {
            // Takes the mutex twice per increment, so recursion is exercised under contention.
            brisk::ScopedLock outer(mutex);
            brisk::ScopedLock inner(mutex);
            ++counter;
        }
    };

    std::vector<std::unique_ptr<brisk::Thread>> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.push_back(std::make_unique<brisk::Thread>(call, &body));
    for (auto& thread : threads)
        thread->join();
    // 4 threads times 1000 increments gives 4000 when no update is lost.
    EXPECT_EQ(counter, threadCount * increments);
}

// Whether the main thread holds the mutex first, whether a second thread makes the unlock, and the
// fatal message expected.
struct MisuseCase {
    bool heldByMainThread;
    bool unlockOnOtherThread;
    const char* message;
};

class MutexMisuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(MutexMisuse, IsFatal) {
    const MisuseCase c = GetParam();
    expectFatal(
        [&c] {
            brisk::Mutex mutex;
            if (c.heldByMainThread)
                mutex.lock();
            std::function<void()> unlock = [&mutex] { mutex.unlock(); };
            if (c.unlockOnOtherThread) {
                brisk::Thread other(call, &unlock);
                other.join();
            } else {
                unlock();
            }
            std::exit(0);
        },
        c.message, "src/imp-sdl/mutex_sdl.cpp");
}

INSTANTIATE_TEST_SUITE_P(Cases, MutexMisuse,
                         testing::Values(MisuseCase{false, false, "Cannot unlock unlocked mutex!"},
                                         MisuseCase{false, true, "Cannot unlock unlocked mutex!"},
                                         MisuseCase{true, true, "Mutex unlock by other thread!"}));

TEST(Thread, StaysJoinableUntilJoinedAndCanAskAboutItselfDuringTheJoin) {
    Deadline deadline(10s);
    std::latch gate(1);
    brisk::Thread* self = nullptr;
    uint32_t ownId = 0;
    bool joinableDuringJoin = false;
    uint32_t idDuringJoin = 0;
    std::function<void()> body = [&] {
        ownId = brisk::currentThreadId();
        gate.wait();
        joinableDuringJoin = self->joinable();
        idDuringJoin = self->id();
    };

    brisk::Thread thread(call, &body);
    // Set after construction; the body reads it only after the gate opens.
    self = &thread;
    EXPECT_TRUE(thread.joinable());
    const uint32_t id = thread.id();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, brisk::currentThreadId());

    // Opens the gate once the main thread is most likely inside join.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(50ms);
        gate.count_down();
    });
    thread.join();
    opener.join();

    EXPECT_EQ(ownId, id);
    EXPECT_TRUE(joinableDuringJoin);
    EXPECT_EQ(idDuringJoin, id);
    // After join, the handle is no longer joinable and its ID reads 0; a second join is accepted.
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(thread.id(), 0u);
    thread.join();
}

enum class Ending { Join, Detach, DestroyOnly };

class FinishedThread : public testing::TestWithParam<Ending> {};

// Under ThreadSanitizer a thread that is never reaped is reported as leaked;
// elsewhere the standard thread underneath terminates the process.
TEST_P(FinishedThread, IsReapedHoweverItsObjectEnds) {
    Deadline deadline(10s);
    bool ran = false;
    std::function<void()> body = [&ran] { ran = true; };
    {
        brisk::Thread thread(call, &body);
        // A thread that has ended reports not joinable and an ID of 0 even before join or detach.
        waitUntil([&thread] { return !thread.joinable(); });
        EXPECT_EQ(thread.id(), 0u);
        if (GetParam() == Ending::Join)
            thread.join();
        else if (GetParam() == Ending::Detach)
            thread.detach();
    }
    EXPECT_TRUE(ran);
}

INSTANTIATE_TEST_SUITE_P(Endings, FinishedThread, testing::Values(Ending::Join, Ending::Detach, Ending::DestroyOnly));

TEST(Thread, DetachedThreadOutlivesItsObject) {
    Deadline deadline(10s);
    // The thread count before starting, which the process must return to once the detached thread
    // ends.
    const int before = threadsInProcess();
    std::latch gate(1);
    std::atomic<bool> finished = false;
    std::function<void()> body = [&] {
        gate.wait();
        finished.store(true, std::memory_order_release);
    };
    {
        brisk::Thread thread(call, &body);
        thread.detach();
        // Detaching clears the handle at once, just as a join does.
        EXPECT_FALSE(thread.joinable());
        EXPECT_EQ(thread.id(), 0u);
    }

    // The thread ends after its object is gone; its end must not touch it.
    gate.count_down();
    // Waits until the body has run and the thread is gone from the process.
    waitUntil([&] { return finished.load(std::memory_order_acquire) && threadsInProcess() == before; });
}

TEST(Thread, DestroyedWhileRunningEndsTheProcessThroughTheTerminateHandler) {
    const testing_support::FatalRun left = expectFatal(
        [] {
            brisk::installSignalHandlers();
            std::latch never(1);
            std::function<void()> body = [&never] { never.wait(); };
            { brisk::Thread thread(call, &body); }
            std::exit(0);
        },
        "Uncaught exception", "Exception Handler");
    EXPECT_NE(left.report.find("Source: Exception Handler -- Line 0\n"), std::string::npos) << left.report;
}

// Never set, so the recursion runs until the stack overflows; volatile keeps the check and the
// frames from being optimised away.
volatile bool stopRecursion = false;

// Each level holds a 1 KiB frame and uses it after the recursive call, so no level can be dropped.
[[gnu::noinline]] int overflowStack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (stopRecursion)
        return 0;
    return overflowStack(depth + 1) + frame[0];
}

// A thread the engine starts has a signal stack of its own too.
TEST(Thread, StackOverflowOnAThreadEndsInTheFatalReport) {
    testing_support::expectFatal(
        [] {
            brisk::installSignalHandlers();
            std::function<void()> body = [] { overflowStack(0); };
            brisk::Thread thread(call, &body);
            thread.join();
            std::exit(0);
        },
        "Signal raised: Memory Access Violation (11)");
}

TEST(Thread, QueriesReportTheSystemsView) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    uint32_t processors = 0;
    for (std::string line; std::getline(cpuinfo, line);)
        processors += line.rfind("processor", 0) == 0;
    EXPECT_EQ(brisk::hardwareConcurrency(), processors);
    // On Linux the main thread's ID equals the process ID.
    EXPECT_EQ(brisk::currentThreadId(), static_cast<uint32_t>(getpid()));
}

enum class Notify { One, All };

class PingPong : public testing::TestWithParam<Notify> {};

TEST_P(PingPong, TwoThreadsTakeTurnsOnACounter) {
    Deadline deadline(10s);
    constexpr int turns = 1000;
    brisk::Mutex mutex;
    brisk::Condition turnChanged;
    int counter = 0;
    // One player increments when the counter is even and the other when it is odd, each waiting
    // under the lock until its turn.
    auto player = [&](int parity) {
        for (int i = 0; i < turns; ++i) {
            brisk::ScopedLock lock(mutex);
            while (counter % 2 != parity)
                turnChanged.wait(lock);
            ++counter;
            // With only two threads, waking one waiter suffices; the All variant checks that
            // broadcasting keeps the turns correct too.
            if (GetParam() == Notify::One)
                turnChanged.notifyOne();
            else
                turnChanged.notifyAll();
        }
    };
    std::function<void()> ping = [&] { player(0); };
    std::function<void()> pong = [&] { player(1); };

    brisk::Thread first(call, &ping);
    brisk::Thread second(call, &pong);
    first.join();
    second.join();
    // Each player takes 1000 turns.
    EXPECT_EQ(counter, 2 * turns);
}

INSTANTIATE_TEST_SUITE_P(Notifies, PingPong, testing::Values(Notify::One, Notify::All));

TEST(Condition, NotifyAllReleasesEveryWaiter) {
    Deadline deadline(10s);
    constexpr int waiterCount = 4;
    brisk::Mutex mutex;
    brisk::Condition arrivedChanged;
    brisk::Condition start;
    int arrived = 0;
    int released = 0;
    bool go = false;
    std::function<void()> waiter = [&] {
        brisk::ScopedLock lock(mutex);
        ++arrived;
        // Tells the main thread about each arrival; the waiter keeps the mutex until start.wait
        // releases it.
        arrivedChanged.notifyOne();
        while (!go)
            start.wait(lock);
        ++released;
    };

    std::vector<std::unique_ptr<brisk::Thread>> threads;
    for (int i = 0; i < waiterCount; ++i)
        threads.push_back(std::make_unique<brisk::Thread>(call, &waiter));
    {
        brisk::ScopedLock lock(mutex);
        // Waits for all four arrivals under the mutex.
        while (arrived < waiterCount)
            arrivedChanged.wait(lock);
        // Every waiter is inside start.wait now: one broadcast must free them all.
        go = true;
        start.notifyAll();
    }
    for (auto& thread : threads)
        thread->join();
    // All four waiters were released by the one notifyAll.
    EXPECT_EQ(released, waiterCount);
}

} // namespace
