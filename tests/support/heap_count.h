#pragma once
// Counts the heap allocations of the calling thread. A binary that uses it
// links support/heap_count.cpp, which replaces the global operator new for
// the whole executable; each thread sees only its own count.

#include <cstdint>

namespace testing_support {

uint64_t heapAllocations() noexcept;

} // namespace testing_support
