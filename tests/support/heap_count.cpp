#include "support/heap_count.h"

#include <cstdlib>
#include <new>

namespace {
thread_local uint64_t allocations = 0;
}

namespace testing_support {

uint64_t heapAllocations() noexcept {
    return allocations;
}

} // namespace testing_support

#if defined(__SANITIZE_THREAD__)
#define BRISK_HEAP_UNCOUNTED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRISK_HEAP_UNCOUNTED 1
#endif
#endif

#ifdef BRISK_HEAP_UNCOUNTED
// ThreadSanitizer's runtime defines the allocation operators itself, and
// its allocator's hooks also see what it allocates on the program's behalf:
// there nothing is counted, and the allocation checks are the other builds'.
#else

// Out of line: inlined into a call site, the compiler takes the free below
// for a mismatch with the new there.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new[](std::size_t size) {
    return ::operator new(size);
}

[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}

[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}

[[gnu::noinline]] void operator delete[](void* block) noexcept {
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

#endif
