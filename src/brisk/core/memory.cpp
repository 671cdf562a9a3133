/*
 * Keeps two maps keyed by address under one recursive lock: live allocations, and those already
 * deleted, so a second deletion can be told from one of memory never recorded. Each hook raises
 * busy while it touches the maps, and while busy is set the hooks return at once, so allocations
 * made by the maps themselves are not recorded. The report groups live records by label and prints
 * them largest first.
 */
#include "brisk/core/memory.h"

#include "brisk/core/errors.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

namespace brisk {

namespace {

struct Record {
    const char* label;
    uint32_t bytes;
};

using RecordMap = std::map<const void*, Record>;

// While not 0, recording is suspended so the tracker's own containers are
// not tracked.
int32_t busy = 0;

// Recursive: a hook called while the tracker itself is busy on this thread
// must find busy set, not deadlock.
std::recursive_mutex& lock() {
    // Allocated and never deleted, so the lock has no destructor to run at exit.
    static std::recursive_mutex* const mutex = new std::recursive_mutex;
    return *mutex;
}

RecordMap& live() {
    static RecordMap map;
    return map;
}

RecordMap& deleted() {
    static RecordMap map;
    return map;
}

} // namespace

void printSize(uint32_t bytes) {
    static const char units[] = " KMGT";
    for (int i = 0; i < 5; ++i) {
        // Shifts by 1024 per unit until the value is under 10000: 12345 bytes becomes 12 and
        // prints "12KB", while 9999 prints "9999 B" with the space unit.
        if (bytes < 10000) {
            std::cout << bytes << units[i] << 'B';
            return;
        }
        bytes >>= 10;
    }
}

void recordAllocation(const void* address, const char* label, uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (busy != 0)
        return;
    ++busy;
    live().emplace(address, Record{label, bytes});
    --busy;
}

void recordDeletion(const void* address) {
    bool known = false;
    bool twice = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock());
        if (busy != 0)
            return;
        ++busy;
        auto found = live().find(address);
        if (found != live().end()) {
            deleted().emplace(address, found->second);
            live().erase(found);
            known = true;
        } else {
            twice = deleted().count(address) != 0;
        }
        --busy;
    }
    // The fatal sink never returns, so it is called only after the guard's scope has ended and the
    // lock is released.
    if (known)
        return;
    if (twice)
        BRISK_FATAL("Double deletion of memory!");
    BRISK_FATAL("Deleted unallocated memory!");
}

void reportActiveMemory() {
    std::lock_guard<std::recursive_mutex> guard(lock());
    // Held for the whole report, so vector growth and stream work here record nothing.
    ++busy;

    struct Group {
        const char* label;
        uint32_t count;
        uint32_t bytes;
    };
    std::vector<Group> groups;
    uint32_t total = 0;
    for (const auto& [address, record] : live()) {
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.label == record.label; });
        if (group == groups.end())
            groups.push_back({record.label, 1, record.bytes});
        else {
            ++group->count;
            group->bytes += record.bytes;
        }
        total += record.bytes;
    }
    // Largest total first; stable, so groups with equal bytes keep the order they were first met
    // in, which is the map's address order.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.bytes > b.bytes; });

    std::cout << "---------------" << std::endl;
    std::cout << "Active Memory: ";
    printSize(total);
    std::cout << std::endl;
    std::cout << "---------------" << std::endl;
    for (const Group& group : groups) {
        printSize(group.bytes);
        std::cout << " in " << group.count << " allocs: " << group.label << std::endl;
    }
    std::cout << "---------------" << std::endl;

    --busy;
}

} // namespace brisk
