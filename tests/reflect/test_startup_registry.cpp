#include "support/child.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

TEST(StartupRegistry, DuplicateTypeNameStopsBeforeMain) {
    testing_support::ChildDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            execl(DUP_TYPES, DUP_TYPES, static_cast<char*>(nullptr));
            std::_Exit(99);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(dir.read("out.txt"), "(program not yet active)\n\n");
    const std::string report = dir.read("error.txt");
    EXPECT_NE(report.find("Start-up Error:\nTwo registered types have same name: Twin\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Source: src/brisk/reflect/reflect.cpp -- Line "), std::string::npos) << report;
}

} // namespace
