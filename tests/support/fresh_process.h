#pragma once
// Runs a test's checks in a process of their own, started afresh for that
// test alone: for what the engine settles once per run, on first use, and
// which a test can only see as the first user. In a binary run whole, any
// test before it may have been first.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testing_support {

namespace detail {

// A death-test child does not report its failures; it hands them back to the
// parent on standard error, and their count as its exit code.
[[noreturn]] inline void runChecksAndExit(const std::function<void()>& checks) {
    testing::TestPartResultArray results;
    {
        const testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        checks();
    }
    int failed = 0;
    for (int i = 0; i < results.size(); ++i) {
        const testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed()) {
            ++failed;
            std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                         result.message());
        }
    }
    std::fflush(nullptr);
    std::_Exit(failed ? 1 : 0);
}

} // namespace detail

inline void expectInFreshProcess(const std::function<void()>& checks) {
    // The "threadsafe" death-test style starts the child by running the test
    // binary again, for this test only, where "fast" would fork this process
    // with all it has settled so far. gtest restores the flag after the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(detail::runChecksAndExit(checks), testing::ExitedWithCode(0), "")
        << "checks failed in the fresh process";
}

} // namespace testing_support
