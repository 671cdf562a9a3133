#pragma once
// The audio driver on PortAudio: one device per device of each host API.
// Game thread only.

#include "imp-portaudio/device_portaudio.h"

#include "brisk/audio/driver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brisk_portaudio {

class Driver : public brisk::AudioDriver {
public:
    // Starting and stopping the library, as PortAudio's error codes.
    struct Library {
        int32_t (*initialize)();
        int32_t (*terminate)();
    };
    static const Library portAudio;

    explicit Driver(std::string name = "portaudio v19", float priority = 1.0f, const Library& library = portAudio);
    // Shuts down as often as it was started, but never again after PortAudio
    // refused to stop.
    ~Driver() override;

    bool init() override;
    bool shutdown() override;
    int32_t deviceCount() override { return static_cast<int32_t>(devices_.size()); }
    brisk::AudioDevice* device(int32_t index) override { return devices_[index].get(); }
    // Prints every host API with its devices and builds the device list,
    // while it is empty.
    void enumerate() override;

    int32_t initCount() const noexcept { return initCount_; }

private:
    Library library_;
    std::vector<std::unique_ptr<Device>> devices_;
    int32_t initCount_ = 0;
};

} // namespace brisk_portaudio
