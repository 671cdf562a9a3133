#pragma once
// Runs code that ends the process (the fatal sink, signals) inside a gtest
// death-test child, in a fresh directory, with standard output in a file the
// parent reads afterwards.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing_support {

class ChildDir {
public:
    ChildDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brisk-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ChildDir() { std::filesystem::remove_all(path_); }

    // In the child: move into the directory and send standard output (and,
    // when given, standard input from text) to files there.
    void enter(const char* input = nullptr) const {
        if (chdir(path_.c_str()) != 0)
            std::abort();
        std::freopen("out.txt", "w", stdout);
        if (input) {
            std::ofstream("in.txt") << input;
            std::freopen("in.txt", "r", stdin);
        } else {
            std::freopen("/dev/null", "r", stdin);
        }
    }

    std::string read(const std::string& name) const {
        std::ifstream file(path_ / name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

private:
    std::filesystem::path path_;
};

// Runs code that must stop at the fatal sink, in a death-test child in a
// fresh directory, and checks that its report carries the message.
inline void expectFatal(const std::function<void()>& run, const std::string& message) {
    ChildDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            run();
        },
        testing::ExitedWithCode(1), "")
        << message;
    EXPECT_NE(dir.read("error.txt").find("\n" + message + "\n"), std::string::npos) << message;
}

} // namespace testing_support
