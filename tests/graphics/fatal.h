#pragma once
// Runs code that must stop at the fatal sink, in a death-test child, and
// checks the report it leaves: the message and the source file.

#include "support/child.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace graphics_test {

inline void expectFatal(const std::function<void()>& run, const std::string& message, const std::string& source) {
    testing_support::ChildDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            run();
        },
        testing::ExitedWithCode(1), "")
        << message;
    const std::string report = dir.read("error.txt");
    EXPECT_NE(report.find("Error:\n" + message + "\n\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Source: src/brisk/graphics/" + source + " -- Line "), std::string::npos) << report;
}

} // namespace graphics_test
