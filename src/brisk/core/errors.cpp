#include "brisk/core/errors.h"

#include "brisk/core/profiler.h"
#include "brisk/core/program_hook.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <semaphore.h>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brisk {

std::atomic<int> errorLevel{0};

namespace {

// Read by the sinks on any thread; written once by the program's start.
std::atomic<const ProgramHook*> installedHook{nullptr};
std::atomic<FatalHook> fatalHook{nullptr};

// The sinks may run while static objects are still being built (a type
// registered twice), possibly before any file that sets up the standard
// streams has been initialised.
void initStreams() {
    static const std::ios_base::Init streams;
}

bool programActive() {
    const ProgramHook* hook = installedHook.load(std::memory_order_acquire);
    return hook && hook->active();
}

std::string binaryPath() {
    const ProgramHook* hook = installedHook.load(std::memory_order_acquire);
    return hook ? hook->binaryPath() : "(unknown)";
}

// Names of the open zones, innermost first, out to "[root]".
std::vector<std::string> openZones() {
    std::vector<std::string> names;
    for (const Profiler::Node* node = Profiler::instance().current(); node; node = node->parent)
        names.push_back(node->name);
    return names;
}

void appendReport(int level, const std::string& message, const char* file, int line, bool mainThread) {
    FILE* report = std::fopen("error.txt", "a");
    if (!report)
        return;

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);

    std::fprintf(report, "<Brisk/Engine> Error Report (level %d)\n", level);
    std::fprintf(report, " on %d-%d-%d at %d:%d:%d\n\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec);
    std::fputs(programActive() ? "Run-time Error:\n" : "Start-up Error:\n", report);
    std::fprintf(report, "%s\n\n", message.c_str());
    std::fprintf(report, "Binary: %s\n", binaryPath().c_str());
    std::fprintf(report, "Source: %s -- Line %d\n\n", file, line);
    std::fputs("Profiler Backtrace:\n", report);
    // The profiler belongs to the main thread; other threads leave it alone.
    if (mainThread) {
        for (const std::string& zone : openZones())
            std::fprintf(report, "| %s\n", zone.c_str());
    }
    std::fputs("--------------------------------------------------\n\n", report);
    std::fclose(report);
}

[[noreturn]] void leave(int code) {
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

// A sink that may not wait behaves as it does off the main thread: no
// screen, no prompt, the report and the exit.
[[noreturn]] void sink(const std::string& message, const char* file, int line, bool mayWait = true);

const char* signalText(int signal) {
    switch (signal) {
    case SIGINT:
        return "Interrupt";
    case SIGILL:
        return "Illegal Instruction";
    case SIGFPE:
        return "Math Exception";
    case SIGSEGV:
        return "Memory Access Violation";
    case SIGABRT:
        return "Abort";
    default:
        return "Unknown Signal";
    }
}

// Text made in place, without allocating: a signal handler may have
// interrupted the allocator.
class FixedText {
public:
    FixedText& operator<<(const char* part) {
        while (*part && length_ + 1 < sizeof text_)
            text_[length_++] = *part++;
        text_[length_] = '\0';
        return *this;
    }
    FixedText& operator<<(int number) {
        char digits[12];
        size_t count = 0;
        unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        if (number < 0)
            *this << "-";
        while (count > 0) {
            const char digit[2] = {digits[--count], '\0'};
            *this << digit;
        }
        return *this;
    }

    const char* c_str() const { return text_; }

private:
    char text_[256] = {};
    size_t length_ = 0;
};

FixedText signalMessage(const char* name, int signal) {
    FixedText message;
    message << "Signal raised: " << name << " (" << signal << ")";
    return message;
}

// The watchdog is a thread of its own that ends the process when the thread
// that should end it cannot: a SIGINT or SIGTERM that no frame has taken in
// time, or a fatal error whose screen has not come up. Signal handlers reach
// it only through atomics and its semaphore, whose post is safe there.

using Nanoseconds = int64_t;
constexpr Nanoseconds kSecond = 1'000'000'000;
static_assert(std::atomic<Nanoseconds>::is_always_lock_free);

// A frame takes a request within a frame's time; one that never ends (a
// page can compute for hours, a window system may stop answering) would
// keep it waiting.
constexpr Nanoseconds kRequestGrace = kSecond;
// An error screen comes up within a frame's time. One that has not after
// this long waits for what it will never get, such as the lock of the window
// system that the fault interrupted.
constexpr Nanoseconds kScreenGrace = 5 * kSecond;
// The most the watchdog's own report may take: it may wait for a lock that
// the stuck thread holds.
constexpr unsigned kWatchdogReportSeconds = 2;

// A deadline the watchdog holds: 0 while nothing waits, kClaimed once the
// watchdog has acted on it.
constexpr Nanoseconds kClaimed = -1;

// clock_gettime may be called from a signal handler.
Nanoseconds monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanoseconds{now.tv_sec} * kSecond + now.tv_nsec;
}

sem_t watchdogWake;
// The process whose watchdog runs: a child forked from it has none.
std::atomic<pid_t> watchdogProcess{0};

bool watchdogHere() {
    return watchdogProcess.load() == getpid();
}

void wakeWatchdog() {
    if (watchdogHere())
        sem_post(&watchdogWake);
}

// A SIGINT or SIGTERM, which the frame loop takes at a point where it holds
// nothing of the window system.
struct Request {
    const char* name;
    int signal;
    // When the watchdog ends the process unless a frame has taken it.
    std::atomic<Nanoseconds> due{0};
};

Request interruptRequest{"Interrupt", SIGINT};
Request terminationRequest{"Terminate", SIGTERM};

// The fatal-sink entry that has still to reach a person (its screen or its
// prompt) or its exit. Kept in fixed storage and filled before the entry
// allocates anything, so that the watchdog can still write the report when
// the entry is stuck before it.
struct Pending {
    std::atomic<bool> held{false};
    std::atomic<Nanoseconds> due{0};
    std::atomic<bool> reported{false};
    FixedText message;
    const char* file = "";
    int line = 0;
};

Pending pending;

// From a signal handler too: it only copies, stores and posts.
void awaitPerson(const char* message, const char* file, int line) {
    // An earlier entry's deadline stands.
    if (pending.held.exchange(true))
        return;
    pending.message = FixedText();
    pending.message << message;
    pending.file = file;
    pending.line = line;
    pending.reported.store(false);
    pending.due.store(monotonicNow() + kScreenGrace, std::memory_order_release);
    wakeWatchdog();
}

// From now on the entry may wait as long as the person likes.
void personReached() {
    Nanoseconds due = pending.due.load();
    while (due > 0 && !pending.due.compare_exchange_weak(due, 0)) {
    }
    if (due > 0)
        pending.held.store(false);
}

// From a signal handler.
void ask(Request& request) {
    const Nanoseconds now = monotonicNow();
    Nanoseconds due = request.due.load();
    // A second request insists.
    while (due != kClaimed && !request.due.compare_exchange_weak(due, due == 0 ? now + kRequestGrace : now)) {
    }
    wakeWatchdog();
}

bool take(Request& request) {
    Nanoseconds due = request.due.load();
    while (due > 0 && !request.due.compare_exchange_weak(due, 0)) {
    }
    return due > 0;
}

// True when the deadline has passed and the watchdog now holds it.
bool claimOverdue(std::atomic<Nanoseconds>& deadline, Nanoseconds now) {
    Nanoseconds due = deadline.load(std::memory_order_acquire);
    return due > 0 && due <= now && deadline.compare_exchange_strong(due, kClaimed, std::memory_order_acquire);
}

void reportOverdue(int) {
    _exit(1);
}

// The report, the exit; the alarm ends the process if the report cannot be
// written in time.
[[noreturn]] void endUntaken(const Request& request) {
    alarm(kWatchdogReportSeconds);
    sink(signalMessage(request.name, request.signal).c_str(), "Signal Handler", 0, false);
}

[[noreturn]] void endUnreached() {
    alarm(kWatchdogReportSeconds);
    if (!pending.reported.load())
        sink(pending.message.c_str(), pending.file, pending.line, false);
    leave(1);
}

[[noreturn]] void watch() {
    useSignalStack();
    for (;;) {
        const Nanoseconds now = monotonicNow();
        for (Request* request : {&interruptRequest, &terminationRequest}) {
            if (claimOverdue(request->due, now))
                endUntaken(*request);
        }
        if (claimOverdue(pending.due, now))
            endUnreached();

        Nanoseconds next = 0;
        for (const Nanoseconds due : {interruptRequest.due.load(), terminationRequest.due.load(), pending.due.load()}) {
            if (due > 0 && (next == 0 || due < next))
                next = due;
        }
        if (next == 0) {
            sem_wait(&watchdogWake);
        } else {
            const timespec until{static_cast<time_t>(next / kSecond), static_cast<long>(next % kSecond)};
            sem_clockwait(&watchdogWake, CLOCK_MONOTONIC, &until);
        }
    }
}

void startWatchdog() {
    if (watchdogHere())
        return;
    sem_init(&watchdogWake, 0, 0);
    try {
        std::thread(watch).detach();
    } catch (const std::system_error&) {
        return;
    }
    watchdogProcess.store(getpid());
}

void fatalSignal(int signal) {
    const FixedText message = signalMessage(signalText(signal), signal);
    awaitPerson(message.c_str(), "Signal Handler", 0);
    sink(message.c_str(), "Signal Handler", 0);
}

// Nothing draws from this handler: it may have interrupted the window
// system, whose lock the screen would then wait for forever. The frame loop
// takes the interrupt; before the program runs, nothing draws and it ends
// the start-up at once.
void interruptSignal(int signal) {
    if (!watchdogHere() || !programActive())
        fatalSignal(signal);
    else
        ask(interruptRequest);
}

// SIGTERM asks the frame loop to quit as a closed window does.
void terminationSignal(int) {
    if (watchdogHere())
        ask(terminationRequest);
    else
        sink(signalMessage(terminationRequest.name, SIGTERM).c_str(), "Signal Handler", 0, false);
}

[[noreturn]] void uncaughtException() {
    sink("Uncaught exception", "Exception Handler", 0);
}

// The fatal sink formats text, writes files and may prompt: far more than
// the system's minimal signal stack holds, more still under sanitizers.
constexpr size_t kSignalStackBytes = 512 * 1024;

class SignalStack {
public:
    SignalStack() {
        void* memory = mmap(nullptr, kSignalStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kSignalStackBytes;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, kSignalStackBytes);
            return;
        }
        memory_ = memory;
    }
    // Switched off before it is freed, so nothing is left pointing at it.
    ~SignalStack() {
        if (!memory_)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, kSignalStackBytes);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    void* memory_ = nullptr;
};

void handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // As signal() sets it up, and on the signal stack.
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigaction(signal, &action, nullptr);
}

} // namespace

void useSignalStack() {
    thread_local SignalStack stack;
}

void installProgramHook(const ProgramHook* hook) {
    installedHook.store(hook, std::memory_order_release);
}

const ProgramHook* programHook() {
    return installedHook.load(std::memory_order_acquire);
}

bool onMainThread() {
    return gettid() == getpid();
}

bool batchMode() {
    const char* value = std::getenv("BRISK_BATCH");
    return value && std::string(value) == "1";
}

void setFatalHook(FatalHook hook) {
    fatalHook.store(hook, std::memory_order_release);
}

void fatalError(std::string message, const char* file, int line) {
    if (const FatalHook hook = fatalHook.load(std::memory_order_acquire))
        hook(message, file, line);
    sink(message, file, line);
}

namespace {

void sink(const std::string& message, const char* file, int line, bool mayWait) {
    awaitPerson(message.c_str(), file, line);
    initStreams();
    const int level = ++errorLevel;
    const bool mainThread = onMainThread();
    const bool interactive = mainThread && mayWait;

    std::string screen = "\n\n\n"
                         "*********************************\n"
                         "*        COMPUTER ERROR         *\n"
                         "* THE VERY BAD THING ARE HAPPEN *\n"
                         "*********************************\n\n";
    screen += message + "\n\n";
    screen += std::string(file) + ": Line " + std::to_string(line) + "\n";
    screen += "Info dumped to error.txt.\n\n";
    screen += "Press E [exit] or S [crash].\n";

    appendReport(level, message, file, line, mainThread);
    pending.reported.store(true);

    if (level == 1 && !programActive()) {
        std::cout << "(program not yet active)" << std::endl << std::endl;
    } else if (level == 1 && interactive) {
        std::cout << screen << "(graphical)" << std::endl << std::endl;
        if (installedHook.load(std::memory_order_acquire)->errorScreen(screen, !batchMode()))
            crash();
        leave(1);
    } else if (level == 1) {
        // Off the main thread nothing may touch graphics or input.
        std::cout << screen << std::endl;
    } else if (level == 2) {
        if (programActive() && interactive)
            installedHook.load(std::memory_order_acquire)->errorNotice();
        std::cout << screen << std::endl << "(Error level 2)" << std::endl;
    } else {
        std::cout << screen << std::endl << "(Error level 3+)" << std::endl;
    }

    // Nothing waits for a person in batch runs or off the main thread.
    if (batchMode() || !interactive)
        leave(1);

    std::cout << "Type 'S' for signal, or anything else to exit." << std::endl << ">> " << std::flush;
    personReached();
    char answer = 'E';
    std::cin >> answer;
    if (answer == 's' || answer == 'S')
        crash();
    leave(1);
}

} // namespace

void reportWarning(std::string message, const char* file, int line) {
    initStreams();
    std::cout << std::endl << std::endl << std::endl;
    std::cout << "***WARNING***" << std::endl;
    std::cout << file << ": Line " << line << std::endl;
    std::cout << message << std::endl << std::endl;
    if (!onMainThread())
        return;
    std::cout << "Profiler Backtrace:" << std::endl;
    for (const std::string& zone : openZones())
        std::cout << "| " << zone << std::endl;
    std::cout << std::endl << std::endl;
}

std::string signalName(int signal) {
    return signalText(signal);
}

void installSignalHandlers() {
    useSignalStack();
    startWatchdog();
    // A floating-point signal is fatal too: returning from its handler would
    // run the faulting instruction again, forever.
    handle(SIGABRT, fatalSignal);
    handle(SIGFPE, fatalSignal);
    handle(SIGILL, fatalSignal);
    handle(SIGINT, interruptSignal);
    handle(SIGSEGV, fatalSignal);
    handle(SIGPIPE, SIG_IGN);
    handle(SIGTERM, terminationSignal);
    handle(SIGALRM, reportOverdue);
    std::set_terminate(uncaughtException);
}

bool takeTermination() {
    return take(terminationRequest);
}

void takeInterrupt() {
    if (take(interruptRequest))
        sink(signalMessage(interruptRequest.name, SIGINT).c_str(), "Signal Handler", 0);
}

void errorScreenShown() {
    personReached();
}

void crash() {
    std::cout.flush();
    std::fflush(nullptr);
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
}

} // namespace brisk
