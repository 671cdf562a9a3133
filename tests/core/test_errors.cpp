/*
 * Checks how fatal errors, warnings and signals end the process. fatalError appends a report to
 * error.txt and prints to standard output; then, depending on BRISK_BATCH, the thread, the error
 * level and the installed ProgramHook, it exits with code 1, waits at a prompt, shows the
 * program's screen, or crashes by SIGSEGV. Most cases run the failing body in a child process
 * inside a ChildDir, whose files and given input the parent reads afterwards. Termination and
 * interrupt signals are held until the frame loop takes them, and are forced through the sink when
 * nobody does.
 */
#include "brisk/core/errors.h"
#include "brisk/core/profiler.h"
#include "brisk/core/program_hook.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <thread>

using testing_support::ChildDir;
using testing_support::expectFatal;
using testing_support::expectFatalIn;
using testing_support::FatalRun;

namespace {

// The line of fifty dashes closes the backtrace block in the report.
const std::string dashes50(50, '-');

// It is called inside each body, so the variable changes only in the process that runs that body.
void batch(bool on) {
    if (on)
        setenv("BRISK_BATCH", "1", 1);
    else
        unsetenv("BRISK_BATCH");
}

// No program hook is installed, so the sink reports a start-up error with an unknown binary and
// only the root zone in the backtrace.
TEST(FatalError, BeforeAnyProgramWritesStartUpReportAndExitsInBatch) {
    const FatalRun left = expectFatal(
        [] {
            batch(true);
            brisk::fatalError("Something broke.", "src/brisk/test.cpp", 42);
        },
        "Something broke.", "src/brisk/test.cpp");

    const std::string& report = left.report;
    // rfind(..., 0) == 0 checks that the report starts with this header.
    EXPECT_EQ(report.rfind("<Brisk/Engine> Error Report (level 1)\n on ", 0), 0u) << report;
    EXPECT_NE(report.find("\n\nStart-up Error:\nSomething broke.\n\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Binary: (unknown)\n"), std::string::npos);
    EXPECT_NE(report.find("Source: src/brisk/test.cpp -- Line 42\n\n"), std::string::npos);
    EXPECT_NE(report.find("Profiler Backtrace:\n| [root]\n" + dashes50 + "\n\n"), std::string::npos) << report;

    EXPECT_EQ(left.output, "(program not yet active)\n\n");
}

// Two fatal runs in one directory must leave two reports in one file.
TEST(FatalError, ReportIsAppendedAndDateHasNoLeadingZeros) {
    const ChildDir dir;
    for (int i = 0; i < 2; ++i) {
        expectFatalIn(
            dir.path(),
            [] {
                batch(true);
                brisk::fatalError("again", "f", 1);
            },
            "again", "f");
    }
    const std::string report = dir.read("error.txt");
    size_t first = report.find("Error Report (level 1)");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(report.find("Error Report (level 1)", first + 1), std::string::npos);

    // " on Y-M-D at h:m:s": plain decimal fields.
    const size_t on = report.find("\n on ");
    // Starts just past the five characters of "\n on " and ends at that line's newline.
    const std::string line = report.substr(on + 5, report.find('\n', on + 1) - on - 5);
    int y, mo, d, h, mi, s;
    // The fields are parsed as numbers and rebuilt without padding; "07" would parse as 7, rebuild
    // as "7" and fail the comparison.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d-%d-%d at %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << line;
    const std::string rebuilt = std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d) + " at " +
                                std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(s);
    EXPECT_EQ(line, rebuilt);
}

// input is what enter gives the child as its answer, nullptr for none; crashes is whether that
// answer should end in SIGSEGV.
struct PromptCase {
    const char* input;
    bool crashes;
};

class FatalPrompt : public testing::TestWithParam<PromptCase> {};

// Outside batch runs with no program, the sink prompts. Blank lines and spaces are passed over:
// "\n \n S" and "s\n" crash, while "\n\n  x", "e\n", an empty answer and no answer all exit.
TEST_P(FatalPrompt, AnswerDecidesBetweenExitAndCrash) {
    const PromptCase c = GetParam();
    const ChildDir dir;
    auto body = [] {
        batch(false);
        brisk::fatalError("Waiting.", "f", 7);
    };
    if (c.crashes) {
        EXPECT_EXIT(
            {
                dir.enter(c.input);
                body();
            },
            testing::KilledBySignal(SIGSEGV), "");
    } else {
        expectFatalIn(dir.path(), body, "Waiting.", "f", c.input);
    }

    // The prompt text reaches out.txt whichever answer is given.
    const std::string out = dir.read("out.txt");
    EXPECT_NE(out.find("(program not yet active)\n\nType 'S' for signal, or anything else to exit.\n>> "),
              std::string::npos)
        << out;
}

INSTANTIATE_TEST_SUITE_P(Answers, FatalPrompt,
                         testing::Values(PromptCase{nullptr, false}, PromptCase{"", false}, PromptCase{"e\n", false},
                                         PromptCase{"\n\n  x", false}, PromptCase{"s\n", true},
                                         PromptCase{"\n \n S", true}));

// An "s\n" is waiting on input, yet batch mode never prompts.
TEST(FatalError, BatchModeReadsNothing) {
    const FatalRun left = expectFatal(
        [] {
            batch(true);
            brisk::fatalError("No one is there.", "f", 1);
        },
        "No one is there.", "f", "s\n");
    EXPECT_EQ(left.output.find("Type 'S'"), std::string::npos);
}

// The exact text a running program's error path prints to standard output, before the level tail.
std::string screenText(const std::string& message, const std::string& file, int line) {
    return "\n\n\n*********************************\n*        COMPUTER ERROR         *\n"
           "* THE VERY BAD THING ARE HAPPEN *\n*********************************\n\n" +
           message + "\n\n" + file + ": Line " + std::to_string(line) + "\nInfo dumped to error.txt.\n\n" +
           "Press E [exit] or S [crash].\n";
}

struct LevelCase {
    int previousLevel;
    const char* tail;
};

class FatalLevel : public testing::TestWithParam<LevelCase> {};

// With an active program, the output is the screen text plus a tail chosen by the previous level:
// 0 gives "(graphical)", 1 gives level 2, and 2 or 7 give "3+". The report's level is the previous
// level plus one.
TEST_P(FatalLevel, WithProgramPrintsScreenTextAndLevel) {
    const LevelCase c = GetParam();
    const FatalRun left = expectFatal(
        [&c] {
            batch(true);
            // What a running program tells the sinks about itself.
            struct Running : brisk::ProgramHook {
                std::string binaryPath() const override { return "/opt/veloria/veloria"; }
                bool active() const override { return true; }
            };
            static const Running program;
            brisk::installProgramHook(&program);
            // Setting the level directly stands for errors that were already in progress.
            brisk::errorLevel = c.previousLevel;
            brisk::fatalError("Run-time trouble.", "src/brisk/x.cpp", 9);
        },
        "Run-time trouble.", "src/brisk/x.cpp");

    EXPECT_EQ(left.output, screenText("Run-time trouble.", "src/brisk/x.cpp", 9) + c.tail);
    const std::string& report = left.report;
    EXPECT_NE(report.find("(level " + std::to_string(c.previousLevel + 1) + ")"), std::string::npos);
    EXPECT_NE(report.find("Run-time Error:\nRun-time trouble.\n"), std::string::npos);
    EXPECT_NE(report.find("Binary: /opt/veloria/veloria\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Levels, FatalLevel,
                         testing::Values(LevelCase{0, "(graphical)\n\n"}, LevelCase{1, "\n(Error level 2)\n"},
                                         LevelCase{2, "\n(Error level 3+)\n"}, LevelCase{7, "\n(Error level 3+)\n"}));

// The program's screens: shown at level 1 (waiting only outside batch runs,
// and crashing or exiting as the user chose), the notice at level 2.
struct ScreenCase {
    int previousLevel;
    bool batchRun;
    bool crashChosen;
    const char* shown;
};

class FatalScreen : public testing::TestWithParam<ScreenCase> {};

// The hook writes to standard error, which EXPECT_EXIT matches against shown. The screen waits
// only outside batch, its return value picks crash or exit, and a previous level of 1 brings the
// notice instead of the screen.
TEST_P(FatalScreen, TheProgramsScreensShowAndDecide) {
    const ScreenCase c = GetParam();
    const ChildDir dir;
    auto body = [&c] {
        batch(c.batchRun);
        struct Running : brisk::ProgramHook {
            explicit Running(bool crashes) : crashes(crashes) {}
            std::string binaryPath() const override { return "veloria"; }
            bool active() const override { return true; }
            bool errorScreen(const std::string& text, bool wait) const override {
                std::cerr << "screen " << (wait ? "waits" : "shown") << " " << text.size() << std::endl;
                return crashes;
            }
            void errorNotice() const override { std::cerr << "notice" << std::endl; }
            bool crashes;
        };
        static const Running program(c.crashChosen);
        brisk::installProgramHook(&program);
        brisk::errorLevel = c.previousLevel;
        brisk::fatalError("Trouble.", "f", 1);
    };
    if (c.crashChosen)
        EXPECT_EXIT(
            {
                dir.enter(nullptr);
                body();
            },
            testing::KilledBySignal(SIGSEGV), c.shown);
    else
        EXPECT_EXIT(
            {
                dir.enter(nullptr);
                body();
            },
            testing::ExitedWithCode(1), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Choices, FatalScreen,
                         testing::Values(ScreenCase{0, true, false, "screen shown"},
                                         ScreenCase{0, false, false, "screen waits"},
                                         ScreenCase{0, false, true, "screen waits"},
                                         ScreenCase{1, true, false, "notice"}));

// Zones are listed from the innermost open scope out to the root.
TEST(FatalError, BacktraceListsOpenZonesInnermostFirst) {
    const FatalRun left = expectFatal(
        [] {
            batch(true);
            static brisk::Profiler::Zone outer("outer zone");
            static brisk::Profiler::Zone inner("inner zone");
            brisk::Profiler::Scope a(outer);
            brisk::Profiler::Scope b(inner);
            brisk::fatalError("deep", "f", 1);
        },
        "deep", "f");
    EXPECT_NE(left.report.find("Profiler Backtrace:\n| inner zone\n| outer zone\n| [root]\n---"), std::string::npos);
}

TEST(FatalError, OffTheMainThreadExitsWithoutPrompt) {
    const FatalRun left = expectFatal(
        [] {
            batch(false);
            // Off the main thread, the sink does not prompt even outside batch and with input
            // waiting, but it still writes the report.
            std::thread([] { brisk::fatalError("audio side", "src/brisk/audio/a.cpp", 3); }).join();
        },
        "audio side", "src/brisk/audio/a.cpp", "x\n");
    EXPECT_EQ(left.output.find("Type 'S'"), std::string::npos);
    EXPECT_NE(left.report.find("audio side"), std::string::npos);
}

struct SignalCase {
    int signal;
    const char* name;
};

class FatalSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(FatalSignal, BecomesFatalErrorNamedBySignal) {
    const SignalCase c = GetParam();
    const std::string message = "Signal raised: " + std::string(c.name) + " (" + std::to_string(c.signal) + ")";
    const FatalRun left = expectFatal(
        [&c] {
            batch(true);
            brisk::installSignalHandlers();
            std::raise(c.signal);
            // Reached only if the handler returned without ending the process.
            std::exit(0);
        },
        message, "Signal Handler");
    const std::string& report = left.report;
    EXPECT_NE(report.find(message + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Source: Signal Handler -- Line 0\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         testing::Values(SignalCase{SIGABRT, "Abort"}, SignalCase{SIGFPE, "Math Exception"},
                                         SignalCase{SIGILL, "Illegal Instruction"}, SignalCase{SIGINT, "Interrupt"},
                                         SignalCase{SIGSEGV, "Memory Access Violation"}));

// Being volatile, it is read on every call, so the compiler cannot drop the early return or prove
// the recursion endless.
volatile bool stopRecursion = false;

// Each frame keeps a buffer alive across the call, so the recursion can be
// neither flattened nor dropped; it ends only when the stack does.
[[gnu::noinline]] int overflowStack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (stopRecursion)
        return 0;
    return overflowStack(depth + 1) + frame[0];
}

// Running out of stack ends in the same report as a memory access violation.
TEST(FatalError, StackOverflowEndsInTheFatalReport) {
    testing_support::expectFatal(
        [] {
            batch(true);
            brisk::installSignalHandlers();
            overflowStack(0);
            std::exit(0);
        },
        "Signal raised: Memory Access Violation (11)", "Signal Handler");
}

TEST(FatalError, AbortReportsSignalSix) {
    const FatalRun left = expectFatal(
        [] {
            batch(true);
            brisk::installSignalHandlers();
            std::abort();
        },
        "Signal raised: Abort (6)", "Signal Handler");
    EXPECT_NE(left.report.find("Signal raised: Abort (6)\n"), std::string::npos);
}

TEST(FatalError, UncaughtExceptionIsFatal) {
    const FatalRun left = expectFatal(
        [] {
            batch(true);
            brisk::installSignalHandlers();
            // An exception that escapes a thread function calls std::terminate, and that leads
            // into the exception handler's report.
            std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        },
        "Uncaught exception", "Exception Handler");
    const std::string& report = left.report;
    EXPECT_NE(report.find("Uncaught exception\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Source: Exception Handler -- Line 0\n"), std::string::npos);
}

// Exit code 5 shows that raising SIGPIPE returned instead of ending the process.
TEST(FatalError, SigpipeIsIgnored) {
    ChildDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            brisk::installSignalHandlers();
            std::raise(SIGPIPE);
            std::exit(5);
        },
        testing::ExitedWithCode(5), "");
}

// crash must end by SIGSEGV both with and without the handlers, so the handler never turns it into
// a report.
TEST(Crash, EndsBySegmentViolation) {
    EXPECT_EXIT(brisk::crash(), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(
        {
            brisk::installSignalHandlers();
            brisk::crash();
        },
        testing::KilledBySignal(SIGSEGV), "");
}

struct Taken {
    std::string message;
    std::string file;
    int line;
};

// Throwing is the only way the hook can keep fatalError from reaching the sink.
void throwTaken(const std::string& message, const char* file, int line) {
    throw Taken{message, file, line};
}

// This runs in this process, not a child: the hook throws before the sink runs, so errorLevel is
// unchanged, and the hook is cleared afterwards so later tests reach the sink again.
TEST(FatalHook, ThrowingHookTakesTheErrorBeforeTheSink) {
    const int levelBefore = brisk::errorLevel;
    brisk::setFatalHook(throwTaken);
    try {
        brisk::fatalError("hostile input", "src/brisk/reader.cpp", 7);
        ADD_FAILURE() << "the hook did not throw";
    } catch (const Taken& taken) {
        EXPECT_EQ(taken.message, "hostile input");
        EXPECT_EQ(taken.file, "src/brisk/reader.cpp");
        EXPECT_EQ(taken.line, 7);
    }
    brisk::setFatalHook(nullptr);
    EXPECT_EQ(brisk::errorLevel, levelBefore);
}

// A hook does not catch signals, and a hook that returns passes the error on, so both cases still
// write the report and exit with code 1.
TEST(FatalHook, SignalsAndReturningHooksStillEndInTheSink) {
    struct Case {
        brisk::FatalHook hook;
        std::function<void()> raise;
        std::string message;
    } cases[] = {
        {throwTaken, [] { std::raise(SIGSEGV); }, "Signal raised: Memory Access Violation (11)"},
        {[](const std::string&, const char*, int) {}, [] { brisk::fatalError("passed on", "f", 1); }, "passed on"},
    };
    for (const Case& c : cases) {
        ChildDir dir;
        EXPECT_EXIT(
            {
                dir.enter();
                batch(true);
                brisk::installSignalHandlers();
                brisk::setFatalHook(c.hook);
                c.raise();
                std::exit(0);
            },
            testing::ExitedWithCode(1), "");
        EXPECT_NE(dir.read("error.txt").find(c.message + "\n"), std::string::npos) << c.message;
    }
}

// A termination request waits for the frame loop to take it; taken, it
// never ends the process by itself.
TEST(Termination, ARequestIsTakenOnceAndThenLeavesTheProcessAlone) {
    // Exit 2 means a request was seen before any SIGTERM, and exit 3 means it was not taken
    // exactly once; only 7 shows the taken request left the process running.
    ChildDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            batch(true);
            brisk::installSignalHandlers();
            if (brisk::takeTermination())
                std::exit(2);
            std::raise(SIGTERM);
            if (!brisk::takeTermination() || brisk::takeTermination())
                std::exit(3);
            // Past the moment an untaken request ends the process.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

// A request that is not taken (a frame that never ends) or that comes twice
// ends the process at the sink soon after, without waiting for a person even
// outside batch runs.
TEST(Termination, AnUntakenOrRepeatedRequestEndsAtTheSink) {
    // One untaken request must end things within 3 s, and a second request within 0.9 s. Neither
    // may prompt, although batch is off.
    for (const int requests : {1, 2}) {
        const auto started = std::chrono::steady_clock::now();
        const FatalRun left = expectFatal(
            [requests] {
                batch(false);
                brisk::installSignalHandlers();
                for (int i = 0; i < requests; ++i)
                    std::raise(SIGTERM);
                for (;;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            },
            "Signal raised: Terminate (15)", "Signal Handler");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, requests == 1 ? 3.0 : 0.9) << requests;
        EXPECT_EQ(left.output.find("Type 'S' for signal"), std::string::npos) << left.output;
    }
}

// A running program as the sinks see it; its screen tells on standard
// error which error it shows.
struct RunningProgram : brisk::ProgramHook {
    std::string binaryPath() const override { return "veloria"; }
    bool active() const override { return true; }
    bool errorScreen(const std::string& text, bool wait) const override {
        const size_t message = text.find("Signal raised");
        std::cerr << "screen " << (wait ? "waits" : "shown") << " for "
                  << text.substr(message, text.find('\n', message) - message) << std::endl;
        return false;
    }
};

void startRunning() {
    // static, so the installed pointer stays valid after the function returns.
    static const RunningProgram program;
    brisk::installProgramHook(&program);
}

// The interrupt's handler draws nothing, since it may have interrupted the
// window system; the frame loop takes the interrupt and shows its screen.
TEST(Interrupt, WhileTheProgramRunsTheFrameLoopTakesItAndShowsTheScreen) {
    const ChildDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            batch(false);
            brisk::installSignalHandlers();
            startRunning();
            brisk::takeInterrupt();
            std::raise(SIGINT);
            std::cerr << "the handler returned" << std::endl;
            brisk::takeInterrupt();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "the handler returned\nscreen waits for Signal raised: Interrupt \\(2\\)\n");
    const std::string report = dir.read("error.txt");
    EXPECT_NE(report.find("(level 1)"), std::string::npos) << report;
    EXPECT_NE(report.find("Run-time Error:\nSignal raised: Interrupt (2)\n\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Source: Signal Handler -- Line 0\n"), std::string::npos) << report;
}

// An interrupt that no frame takes (a frame that never ends, a window
// system that stopped answering) ends the process at the sink about a
// second later, at once when it comes twice, with neither screen nor prompt.
TEST(Interrupt, UntakenOrRepeatedEndsAtTheSinkWithoutScreenOrPrompt) {
    for (const int requests : {1, 2}) {
        const ChildDir dir;
        const auto started = std::chrono::steady_clock::now();
        // "^$" requires empty standard error, so no screen appeared; the "s\n" on input goes
        // unread, since out.txt has no prompt.
        EXPECT_EXIT(
            {
                dir.enter("s\n");
                batch(false);
                brisk::installSignalHandlers();
                startRunning();
                for (int i = 0; i < requests; ++i)
                    std::raise(SIGINT);
                for (;;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            },
            testing::ExitedWithCode(1), "^$")
            << requests;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, requests == 1 ? 3.0 : 0.9) << requests;
        EXPECT_NE(dir.read("error.txt").find("Run-time Error:\nSignal raised: Interrupt (2)\n\n"), std::string::npos)
            << requests;
        EXPECT_EQ(dir.read("out.txt").find("Type 'S' for signal"), std::string::npos) << requests;
    }
}

// Where a fatal error on the main thread may stick before it reaches a
// person: in its screen (a fault inside the window system, whose lock the
// screen waits for), or before its report (a fault inside a lock that the
// report needs).
struct StuckCase {
    const char* label;
    bool beforeTheReport;
    bool bySignal;
};

// gtest calls this to print the parameter.
void PrintTo(const StuckCase& c, std::ostream* os) {
    *os << c.label;
}

class FatalStuck : public testing::TestWithParam<StuckCase> {};

TEST_P(FatalStuck, TheWatchdogEndsTheProcessWithTheReport) {
    const StuckCase c = GetParam();
    const ChildDir dir;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            dir.enter("s\n");
            batch(false);
            brisk::installSignalHandlers();
            struct Stuck : brisk::ProgramHook {
                explicit Stuck(bool early) : early(early) {}
                static void hang() {
                    for (;;)
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                }
                std::string binaryPath() const override {
                    // It hangs only on the main thread, so a report written from another thread
                    // still gets the path and reaches error.txt.
                    if (early && brisk::onMainThread())
                        hang();
                    return "veloria";
                }
                bool active() const override { return true; }
                bool errorScreen(const std::string&, bool) const override {
                    hang();
                    return false;
                }
                bool early;
            };
            static const Stuck program(c.beforeTheReport);
            brisk::installProgramHook(&program);
            if (c.bySignal)
                std::raise(SIGSEGV);
            else
                brisk::fatalError("Stuck.", "src/brisk/stuck.cpp", 5);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The process must be ended with exit code 1 well within nine seconds, with the report
    // written.
    EXPECT_LT(seconds, 9.0);
    const std::string message = c.bySignal ? "Signal raised: Memory Access Violation (11)" : "Stuck.";
    const std::string report = dir.read("error.txt");
    EXPECT_NE(report.find("Run-time Error:\n" + message + "\n\n"), std::string::npos) << report;
    EXPECT_EQ(dir.read("out.txt").find("Type 'S' for signal"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Entries, FatalStuck,
                         testing::Values(StuckCase{"ScreenOfAnError", false, false},
                                         StuckCase{"ScreenOfASignal", false, true},
                                         StuckCase{"ReportOfAnError", true, false},
                                         StuckCase{"ReportOfASignal", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Once the screen shows, the person may take as long as they like: the
// choice made after the watchdog's time still decides.
TEST(ShownScreen, WaitsAsLongAsThePersonLikes) {
    const ChildDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            batch(false);
            brisk::installSignalHandlers();
            struct Slow : brisk::ProgramHook {
                std::string binaryPath() const override { return "veloria"; }
                bool active() const override { return true; }
                bool errorScreen(const std::string&, bool) const override {
                    // Telling the sink that the screen is shown stops the watchdog, so the 6.5 s
                    // sleep that follows does not end the process.
                    brisk::errorScreenShown();
                    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
                    // true chooses crash; death by SIGSEGV shows the late choice still counted.
                    return true;
                }
            };
            static const Slow program;
            brisk::installProgramHook(&program);
            brisk::fatalError("Take your time.", "f", 1);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_NE(dir.read("error.txt").find("Take your time.\n"), std::string::npos);
}

TEST(SignalName, NamesByPlatformConstants) {
    EXPECT_EQ(brisk::signalName(SIGINT), "Interrupt");
    EXPECT_EQ(brisk::signalName(SIGILL), "Illegal Instruction");
    EXPECT_EQ(brisk::signalName(SIGFPE), "Math Exception");
    EXPECT_EQ(brisk::signalName(SIGSEGV), "Memory Access Violation");
    EXPECT_EQ(brisk::signalName(SIGABRT), "Abort");
    EXPECT_EQ(brisk::signalName(22), "Unknown Signal");
    EXPECT_EQ(brisk::signalName(SIGTERM), "Unknown Signal");
}

TEST(Warning, PrintsSourceMessageAndBacktraceThenReturns) {
    static brisk::Profiler::Zone zone("warning zone");
    testing::internal::CaptureStdout();
    {
        brisk::Profiler::Scope scope(zone);
        // On the main thread, the warning includes the backtrace of the open zones.
        brisk::reportWarning("Odd but fine.", "src/brisk/w.cpp", 12);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n\n\n***WARNING***\nsrc/brisk/w.cpp: Line 12\nOdd but fine.\n\n"
                   "Profiler Backtrace:\n| warning zone\n| [root]\n\n\n");
}

TEST(Warning, OffTheMainThreadPrintsOnlyItsText) {
    testing::internal::CaptureStdout();
    // Off the main thread there is no backtrace, only the header, source and message.
    std::thread([] { brisk::reportWarning("from the side", "net.cpp", 1); }).join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n\n\n***WARNING***\nnet.cpp: Line 1\nfrom the side\n\n");
}

} // namespace
