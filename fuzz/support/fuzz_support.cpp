/*
 * Shared harness support. prepare turns brisk fatal errors into FatalInput exceptions and silences
 * stdout. seedDirectory and writeSeed serve seed generation, and Input reads the fuzz bytes
 * without passing their end.
 */
#include "support/fuzz_support.h"

#include "brisk/core/errors.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzzing {

namespace {

// The file and line are dropped; harnesses catch FatalInput and end the input.
void throwBack(const std::string& message, const char*, int) {
    throw FatalInput{message};
}

} // namespace

void prepare() {
    // The static initialiser runs once, however often prepare is called; it aborts if stdout
    // cannot be reopened.
    static const bool done = [] {
        brisk::setFatalHook(throwBack);
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
        return true;
    }();
    (void)done;
}

std::string seedDirectory() {
    const char* directory = std::getenv("BRISK_FUZZ_SEEDS");
    // Empty when BRISK_FUZZ_SEEDS is unset, which means fuzzing runs normally.
    return directory ? directory : "";
}

void writeSeed(const std::string& directory, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(directory);
    std::ofstream(std::filesystem::path(directory) / name, std::ios::binary) << bytes;
}

std::string Input::text(size_t n) {
    // Clamped to the bytes left, so a short input gives a shorter string.
    const size_t take = n < left() ? n : left();
    std::string result(reinterpret_cast<const char*>(data_ + at_), take);
    at_ += take;
    return result;
}

std::string Input::line() {
    std::string result;
    while (!empty()) {
        const char c = static_cast<char>(data_[at_++]);
        // The zero byte is consumed but not included; without one, all remaining bytes are taken.
        if (c == 0)
            break;
        result += c;
    }
    return result;
}

} // namespace fuzzing
