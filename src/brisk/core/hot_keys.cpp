/*
 * Holds the hot-key table in a function-local static vector built on first use; add appends, so
 * table order is adding order.
 */
#include "brisk/core/hot_keys.h"

#include <algorithm>
#include <utility>

namespace brisk {

namespace {

std::vector<HotKey>& entries() {
    static std::vector<HotKey> table;
    return table;
}

} // namespace

void HotKeys::add(const Module* owner, std::string key, std::function<void()> action, std::string unlessHeld) {
    entries().push_back({std::move(key), owner, std::move(action), std::move(unlessHeld)});
}

void HotKeys::drop(const Module* owner) {
    std::erase_if(entries(), [owner](const HotKey& entry) { return entry.owner == owner; });
}

void HotKeys::drop(const Module* owner, const std::string& key) {
    // Removes every entry matching both owner and key, so a key the owner added twice goes in one
    // call.
    std::erase_if(entries(), [owner, &key](const HotKey& entry) { return entry.owner == owner && entry.key == key; });
}

const std::vector<HotKey>& HotKeys::table() {
    return entries();
}

} // namespace brisk
