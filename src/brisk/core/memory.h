#pragma once
// A development aid: hooks an allocator may call to keep a record of live
// allocations under a label, catch bad deletions, and print what is live.

#include <cstdint>

namespace brisk {

void recordAllocation(const void* address, const char* label, uint32_t bytes);
void recordDeletion(const void* address);

// Prints the live memory grouped by label (labels compared as pointers).
void reportActiveMemory();

// Prints a size with a unit: "9999 B", "9KB", "10MB".
void printSize(uint32_t bytes);

} // namespace brisk
