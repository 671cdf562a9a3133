#include "brisk/core/errors.h"

#include "brisk/core/profiler.h"
#include "brisk/core/program_hook.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <sys/mman.h>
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

void fatalSignal(int signal) {
    sink("Signal raised: " + signalName(signal) + " (" + std::to_string(signal) + ")", "Signal Handler", 0);
}

// SIGTERM asks the frame loop to quit as a closed window does; a frame that
// never ends (a page can compute for hours) would keep it waiting, so an
// alarm ends the process when the loop has not taken the request in time.
constexpr unsigned kTerminationGraceSeconds = 1;
// The most the report may take before the system's default action ends it:
// the alarm may have interrupted an allocation, and the sink allocates.
constexpr unsigned kTerminationReportSeconds = 2;

std::atomic<bool> terminationAsked{false};
std::atomic<bool> terminationTaken{false};
static_assert(std::atomic<bool>::is_always_lock_free);

[[noreturn]] void terminateNow() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGALRM, &fallback, nullptr);
    alarm(kTerminationReportSeconds);
    sink("Signal raised: Terminate (" + std::to_string(SIGTERM) + ")", "Signal Handler", 0, false);
}

void terminationSignal(int) {
    // A second request insists.
    if (terminationAsked.exchange(true))
        terminateNow();
    alarm(kTerminationGraceSeconds);
}

void terminationOverdue(int) {
    if (!terminationTaken.load())
        terminateNow();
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

void installSignalHandlers() {
    useSignalStack();
    // A floating-point signal is fatal too: returning from its handler would
    // run the faulting instruction again, forever.
    handle(SIGABRT, fatalSignal);
    handle(SIGFPE, fatalSignal);
    handle(SIGILL, fatalSignal);
    handle(SIGINT, fatalSignal);
    handle(SIGSEGV, fatalSignal);
    handle(SIGPIPE, SIG_IGN);
    handle(SIGTERM, terminationSignal);
    handle(SIGALRM, terminationOverdue);
    std::set_terminate(uncaughtException);
}

bool takeTermination() {
    if (!terminationAsked.load() || terminationTaken.exchange(true))
        return false;
    alarm(0);
    return true;
}

void crash() {
    std::cout.flush();
    std::fflush(nullptr);
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
}

} // namespace brisk
