// Every test case that ctest runs gets a working directory of its own.
//
// ctest runs each case of an executable as a process of its own, many at
// once, all started in the executable's one working directory; cases that
// write "log", "error.txt" or a script there would read each other's files.
// When the filter names a single case, as ctest's does, the case moves into
// a fresh directory named after it below that one. A death-test child that
// gtest starts again from the first directory moves into the same one, but
// leaves what its parent made there alone. A run of many cases (a whole
// executable, shuffled) stays where it was started, and so do the children
// its death tests start, though their filter names a single case.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class CaseDirectory : public testing::Environment {
public:
    void SetUp() override {
        const std::string filter = GTEST_FLAG_GET(filter);
        if (filter.empty() || filter.find_first_of("*?:-") != std::string::npos)
            return;
        std::string name = filter;
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        const std::filesystem::path directory = std::filesystem::current_path() / name;
        const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
        // The child of a case in a whole run stays where its parent is.
        if (deathTestChild && !std::filesystem::is_directory(directory))
            return;
        if (!deathTestChild) {
            // What an earlier run left would make this one depend on it.
            std::filesystem::remove_all(directory);
            std::filesystem::create_directory(directory);
        }
        std::filesystem::current_path(directory);
    }
};

testing::Environment* const caseDirectory = testing::AddGlobalTestEnvironment(new CaseDirectory);

} // namespace
