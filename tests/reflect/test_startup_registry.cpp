/*
 * Starts the separately built DUP_TYPES program under expectFatal and expects it to die, before
 * becoming active, with the duplicate-name start-up error.
 */
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

TEST(StartupRegistry, DuplicateTypeNameStopsBeforeMain) {
    const testing_support::FatalRun left = testing_support::expectFatal(
        [] {
            execl(DUP_TYPES, DUP_TYPES, static_cast<char*>(nullptr));
            // Reached only if execl fails, since a successful execl never returns.
            std::_Exit(99);
        },
        "Two registered types have same name: Twin", "src/brisk/reflect/reflect.cpp");
    EXPECT_EQ(left.output, "(program not yet active)\n\n");
    EXPECT_NE(left.report.find("Start-up Error:\nTwo registered types have same name: Twin\n"), std::string::npos)
        << left.report;
}

} // namespace
