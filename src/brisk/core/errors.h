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

// "Interrupt", "Abort", ... for the signals the engine handles.
std::string signalName(int signal);

// Abort, floating-point error, illegal instruction, interrupt and segment
// violation become fatal errors; an uncaught exception too. SIGPIPE is
// ignored so a closed socket is an error return, not a death.
void installSignalHandlers();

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
