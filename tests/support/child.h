#pragma once
// Runs code that ends the process (the fatal sink, signals) inside a gtest
// death-test child, in a fresh directory, with standard output in a file the
// parent reads afterwards.

#include "support/scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace testing_support {

// In the child: moves into the directory and sends standard output to
// "out.txt" there; standard input comes from the text when given, else from
// nothing.
inline void enterChildDir(const std::filesystem::path& dir, const char* input = nullptr) {
    if (chdir(dir.c_str()) != 0)
        std::abort();
    std::freopen("out.txt", "w", stdout);
    if (input) {
        std::ofstream("in.txt") << input;
        std::freopen("in.txt", "r", stdin);
    } else {
        std::freopen("/dev/null", "r", stdin);
    }
}

class ChildDir {
public:
    void enter(const char* input = nullptr) const { enterChildDir(dir_.path(), input); }

    std::string read(const std::string& name) const { return readFile(dir_.path() / name); }

    bool exists(const std::string& name) const { return std::filesystem::exists(dir_.path() / name); }

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

} // namespace testing_support
