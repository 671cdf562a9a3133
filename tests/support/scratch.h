#pragma once
// Fresh directories for tests: one of their own for a run of the program or a
// death-test child, or as the working directory of a whole test. Files are
// made and checked with std::filesystem, independently of the code under
// test.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

namespace testing_support {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A fresh, empty directory under the system's temporary directory; it goes,
// with everything in it, when this does.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brisk-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Each test runs in a fresh directory of its own, which is also its working
// directory while it runs.
class ScratchTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        scratch_ = dir_->path();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        dir_.reset();
    }

    static void put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string get(const std::string& path) { return readFile(path); }

    static bool present(const std::string& path) {
        return std::filesystem::exists(std::filesystem::symlink_status(path));
    }

    std::filesystem::path scratch_;

private:
    std::unique_ptr<TempDir> dir_;
    std::filesystem::path previous_;
};

} // namespace testing_support
