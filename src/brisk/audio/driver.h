#pragma once
// Audio drivers find the machine's audio devices. The platform layer
// registers its driver before main; the Audio module asks the registry for
// the best one and chooses a device from it.

#include "brisk/audio/device.h"

#include <cstdint>
#include <string>

namespace brisk {

class AudioDriver {
public:
    // Registers the driver; among equal priorities the later one wins.
    AudioDriver(std::string name, float priority);
    // Leaves the registry.
    virtual ~AudioDriver();
    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;

    // Starts the back-end and builds the device list; calls nest, and only
    // the first starts anything.
    virtual bool init() = 0;
    // Undoes one init; the last deletes the devices and stops the back-end.
    virtual bool shutdown() = 0;
    virtual int32_t deviceCount() = 0;
    // Only asked for an index below the count; the driver keeps the device.
    virtual AudioDevice* device(int32_t index) = 0;
    // Builds the device list.
    virtual void enumerate() {}

    const std::string& name() const noexcept { return name_; }

    // The driver of the highest priority; null when none is registered.
    static AudioDriver* best();
    static uint32_t count();
    // In ascending priority order; null past the end.
    static AudioDriver* get(uint32_t index);
    // By exact name; null when none has it.
    static AudioDriver* find(const std::string& name);

private:
    std::string name_;
};

} // namespace brisk
