#pragma once
// The serial target's entries and its seed inputs: objects of every type
// written by the serializer, in each entry's form, and the inputs that
// reproduced the reader's faults.

#include <cstdint>
#include <string>

namespace fuzzing {

// How an input starts its reads (its first byte).
enum class Entry : uint8_t {
    Objects,     // objects at the top level
    Shared,      // shared-reference reads
    Values,      // values read into an object the target made
    SyncObjects, // synchronising reads into existing objects
    SyncValues,  // synchronising value reads
    SyncShared,  // a shared reference updated by synchronising reads
    File,        // a file read through FileInput, header first
    Encrypted,   // the decrypting stream, padding first
};
constexpr uint8_t kEntries = 8;

inline bool synchronising(Entry entry) {
    return entry == Entry::SyncObjects || entry == Entry::SyncValues || entry == Entry::SyncShared;
}

// The key of the encrypted entry: 32 bytes.
const uint8_t* seedKey();

void writeSerialSeeds(const std::string& directory);

} // namespace fuzzing
