#pragma once
// Runs code that must stop at the fatal sink, in a death-test child, and
// checks the report it leaves in "error.txt".

#include "support/child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

// What the child left behind.
struct FatalRun {
    std::string report; // "error.txt"
    std::string output; // its standard output
};

// Runs the code in a death-test child in the directory, with standard input
// from the text when given, and expects the end of a batch run at the fatal
// sink: exit code 1, and a report with the whole message under its
// "Start-up Error:" or "Run-time Error:" heading. When the source is given,
// the report names it: a file as "Source: <file> -- Line ", or a directory
// (ending in '/') that the file is in.
inline FatalRun expectFatalIn(const std::filesystem::path& dir, const std::function<void()>& run,
                              const std::string& message, const std::string& source = {}, const char* input = nullptr) {
    EXPECT_EXIT(
        {
            enterChildDir(dir, input);
            run();
        },
        testing::ExitedWithCode(1), "")
        << message;
    FatalRun left{readFile(dir / "error.txt"), readFile(dir / "out.txt")};
    EXPECT_NE(left.report.find("Error:\n" + message + "\n\n"), std::string::npos) << message << '\n' << left.report;
    if (!source.empty()) {
        const std::string named = "Source: " + source + (source.back() == '/' ? "" : " -- Line ");
        EXPECT_NE(left.report.find(named), std::string::npos) << named << '\n' << left.report;
    }
    return left;
}

// The same in a fresh directory, removed afterwards.
inline FatalRun expectFatal(const std::function<void()>& run, const std::string& message,
                            const std::string& source = {}, const char* input = nullptr) {
    const ChildDir dir;
    return expectFatalIn(dir.path(), run, message, source, input);
}

} // namespace testing_support
