#pragma once
// What every fuzz target shares: documented fatal errors come back as an
// exception that ends the input as a pass, standard output is silenced, and
// the input is taken apart byte by byte.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// A fatal error the engine documents, thrown back by the fatal hook.
struct FatalInput {
    std::string message;
};

// Once, before the first input: sets the fatal hook and sends standard
// output (the engine's log) nowhere.
void prepare();

// The directory named by BRISK_FUZZ_SEEDS, where a target writes its seed
// inputs and then stops; empty when the variable is not set.
std::string seedDirectory();
void writeSeed(const std::string& directory, const std::string& name, const std::string& bytes);

// Reads an input from the front; past its end every read yields zero.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    size_t left() const { return empty() ? 0 : size_ - at_; }
    uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    // The next n bytes at most, as text.
    std::string text(size_t n);
    // A text up to the next zero byte (not included), or to the end.
    std::string line();
    std::string rest() { return text(left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace fuzzing
