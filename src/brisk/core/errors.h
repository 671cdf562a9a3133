#pragma once
// The two sinks every subsystem reports through: fatal errors, which never
// return, and warnings, which print and return. Signals and uncaught
// exceptions are routed into them once installSignalHandlers has run.

#include <atomic>
#include <string>

namespace brisk {

// Fatal-sink entries in this process; only grows. Above 1 means the sink was
// entered again while it handled an earlier error.
extern std::atomic<int> errorLevel;

[[noreturn]] void fatalError(std::string message, const char* file, int line);
void reportWarning(std::string message, const char* file, int line);

// Takes a fatal error before the sink does anything with it. Fuzz targets,
// and tests that feed hostile input, set one that throws, so a documented
// error ends the input rather than the process; one that returns leaves the
// error to the sink. The game never sets it. Signals and uncaught exceptions
// never reach it: nothing may be thrown out of those.
using FatalHook = void (*)(const std::string& message, const char* file, int line);
void setFatalHook(FatalHook hook);

// "Interrupt", "Abort", ... for the signals the engine handles.
std::string signalName(int signal);

// Abort, floating-point error, illegal instruction and segment violation
// become fatal errors on the thread they come to, and an uncaught exception
// too. An interrupt (SIGINT) is one as well, but while the program runs no
// handler draws it: the handler may have interrupted the window system,
// whose lock the error screen would then wait for forever, so the frame loop
// takes it (takeInterrupt). SIGTERM is a request to quit (takeTermination).
// SIGPIPE is ignored so a closed socket is an error return, not a death.
// A watchdog thread started here ends the process at the fatal sink, without
// drawing or waiting for a person, when an interrupt or termination has not
// been taken within a second or comes twice, and when a fatal error has not
// brought up its screen or prompt within a few seconds (writing the report
// when the stuck entry has not). SIGALRM bounds the watchdog's own report.
// The handlers run on a stack of their own (useSignalStack for the calling
// thread), so a stack overflow ends in the fatal report too.
void installSignalHandlers();

// Main thread, once a frame: true once after a SIGTERM, which the caller
// then answers by quitting as a closed window does.
bool takeTermination();

// Main thread, once a frame, where it holds nothing of the window system:
// after a SIGINT, the fatal error the signal names, with its screen, as the
// signal would have raised it; otherwise it returns.
void takeInterrupt();

// The error screen calls this once it shows: from then on it may wait for a
// person as long as they like.
void errorScreenShown();

// Gives the calling thread a separate stack for signal handlers, kept until
// the thread ends: a fault that comes from overflowing the thread's own
// stack can then still be reported. Threads the engine starts call it.
void useSignalStack();

// Ends the process by a segment violation with the system's default action,
// so the system or a debugger sees a crash.
void crash();

// True on the process's initial thread, the one that runs game logic.
bool onMainThread();

// True when BRISK_BATCH=1: nothing may wait for a person.
bool batchMode();

} // namespace brisk

#define BRISK_FATAL(message) ::brisk::fatalError((message), __FILE__, __LINE__)
#define BRISK_WARNING(message) ::brisk::reportWarning((message), __FILE__, __LINE__)
