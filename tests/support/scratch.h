#pragma once
// Each test runs in a fresh directory of its own, which is also its working
// directory while it runs; files are made and checked with std::filesystem,
// independently of the code under test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

class ScratchTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "brisk-storage-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(scratch_);
    }

    static void put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string get(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    static bool present(const std::string& path) {
        return std::filesystem::exists(std::filesystem::symlink_status(path));
    }

    std::filesystem::path scratch_;

private:
    std::filesystem::path previous_;
};

} // namespace testing_support
