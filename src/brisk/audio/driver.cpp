#include "brisk/audio/driver.h"

#include <iterator>
#include <map>

namespace brisk {

namespace {

// Built at the first registration, so drivers that are static objects of
// other libraries may register in any order; they leave it again at exit.
std::multimap<float, AudioDriver*>& driverRegistry() {
    static std::multimap<float, AudioDriver*> drivers;
    return drivers;
}

} // namespace

AudioDriver::AudioDriver(std::string name, float priority) : name_(std::move(name)) {
    driverRegistry().emplace(priority, this);
}

AudioDriver::~AudioDriver() {
    auto& drivers = driverRegistry();
    for (auto entry = drivers.begin(); entry != drivers.end(); ++entry) {
        if (entry->second == this) {
            drivers.erase(entry);
            break;
        }
    }
}

AudioDriver* AudioDriver::best() {
    const auto& drivers = driverRegistry();
    return drivers.empty() ? nullptr : std::prev(drivers.end())->second;
}

uint32_t AudioDriver::count() {
    return static_cast<uint32_t>(driverRegistry().size());
}

AudioDriver* AudioDriver::get(uint32_t index) {
    const auto& drivers = driverRegistry();
    if (index >= drivers.size())
        return nullptr;
    return std::next(drivers.begin(), index)->second;
}

AudioDriver* AudioDriver::find(const std::string& name) {
    for (const auto& [priority, driver] : driverRegistry()) {
        if (driver->name() == name)
            return driver;
    }
    return nullptr;
}

} // namespace brisk
