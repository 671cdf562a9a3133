#pragma once
// Keys that a module answers whatever task runs, kept in one table. A module
// adds its keys when it is built and drops them when it goes; the program's
// frame loop presses a module's keys just before that module's update. So no
// module includes the input module's header to watch a key. Main thread only.

#include <functional>
#include <string>
#include <vector>

namespace brisk {

class Module;

struct HotKey {
    // The keyboard key by its script name, such as "f6".
    std::string key;
    const Module* owner;
    std::function<void()> action;
    // A key that, held, keeps this one from acting ("alt" for a key that
    // Alt turns into another's); empty for none.
    std::string unlessHeld;
};

class HotKeys {
public:
    static void add(const Module* owner, std::string key, std::function<void()> action, std::string unlessHeld = {});
    // Every key of the owner; a module calls it as it goes.
    static void drop(const Module* owner);
    // One key of the owner, for a part that goes before its module.
    static void drop(const Module* owner, const std::string& key);
    // In the order they were added.
    static const std::vector<HotKey>& table();
};

} // namespace brisk
