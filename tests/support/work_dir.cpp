// Every test case that ctest runs gets a working directory of its own.
//
// ctest runs each case of an executable as a process of its own, many at
// once, all started in the executable's one working directory; cases that
// write "log", "error.txt" or a script there would read each other's files.
// When the filter names a single case, as ctest's does, the case moves into
// a fresh directory named after it below that one, and so do the death-test
// children it starts. A run of many cases (a whole executable, shuffled)
// stays where it was started, children and all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class CaseDirectory : public testing::Environment {
public:
    void SetUp() override {
        // gtest starts a death-test child again in the first directory; it
        // follows its parent by the name the parent leaves in the
        // environment, and leaves what the parent made there alone.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
            if (const char* directory = std::getenv(kVariable))
                std::filesystem::current_path(directory);
            return;
        }
        unsetenv(kVariable);

        const std::string filter = GTEST_FLAG_GET(filter);
        if (filter.empty() || filter.find_first_of("*?:-") != std::string::npos)
            return;
        std::string name = filter;
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        const std::filesystem::path directory = std::filesystem::current_path() / name;
        // What an earlier run left would make this one depend on it.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directory(directory);
        std::filesystem::current_path(directory);
        setenv(kVariable, directory.c_str(), 1);
    }

private:
    static constexpr const char* kVariable = "BRISK_TEST_CASE_DIRECTORY";
};

testing::Environment* const caseDirectory = testing::AddGlobalTestEnvironment(new CaseDirectory);

} // namespace
