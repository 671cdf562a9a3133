/*
 * Starts and stops PortAudio through a pair of function pointers, counting nested init calls so
 * that only the first starts the library and only the last stops it. The first successful start
 * lists every host API's devices into the device list and prints one line per device with its
 * rate, its output and input columns and its name. The list is emptied before the library stops.
 * The destructor calls shutdown until the count reaches zero or a stop fails. A driver object at
 * namespace scope is built before main.
 */
#include "imp-portaudio/driver_portaudio.h"

#include <portaudio.h>

#include <algorithm>
#include <iostream>

namespace brisk_portaudio {

namespace {

// The output or input column of a device's line: a '+' for the host API's
// default device, the channel count and the direction's letter.
void printColumn(int channels, bool isDefault, const char* letter) {
    // A direction without channels prints four spaces, the width of a one-digit column such as
    // "+2o ", so the lines stay aligned.
    if (channels > 0)
        std::cout << (isDefault ? '+' : ' ') << channels << letter;
    else
        std::cout << "    ";
}

// PortAudio gives channel counts as int; a negative count becomes 0 instead of wrapping to a huge
// unsigned number.
uint32_t channelCount(int channels) {
    return static_cast<uint32_t>(std::max(channels, 0));
}

} // namespace

// Both entries call PortAudio directly; another Library passed to the constructor replaces them.
const Driver::Library Driver::portAudio = {[]() -> int32_t { return Pa_Initialize(); },
                                           []() -> int32_t { return Pa_Terminate(); }};

Driver::Driver(std::string name, float priority, const Library& library)
    : AudioDriver(std::move(name), priority), library_(library) {}

Driver::~Driver() {
    // shutdown returns false once the count is 0 or a stop fails, which sets the count back to 1;
    // either way the loop ends.
    while (initCount_ > 0 && shutdown()) {
    }
}

bool Driver::init() {
    // Post-increment: only the call that finds the count at 0 starts the library, and later calls
    // only count.
    if (initCount_++ > 0)
        return true;

    const int32_t error = library_.initialize();
    if (error != paNoError) {
        std::cout << "Error initializing PortAudio: " << Pa_GetErrorText(error) << std::endl;
        // A failed start leaves the count at 0, as if init had never been called, so the next init
        // tries again.
        initCount_ = 0;
        return false;
    }
    enumerate();
    return true;
}

bool Driver::shutdown() {
    if (initCount_ == 0)
        return false;
    // After two inits, the first shutdown only lowers the count to 1; the second one stops the
    // library.
    if (--initCount_ > 0)
        return true;

    // The devices go first, since their destructors close their streams through PortAudio.
    devices_.clear();
    const int32_t error = library_.terminate();
    if (error != paNoError) {
        std::cout << "Error closing PortAudio: " << Pa_GetErrorText(error) << std::endl;
        // The driver stays counted as started, so shutdown can be tried again.
        initCount_ = 1;
        return false;
    }
    return true;
}

void Driver::enumerate() {
    // Only an empty list is filled; shutdown empties it, so the next start lists the devices
    // again.
    if (!devices_.empty())
        return;

    const PaHostApiIndex apiCount = Pa_GetHostApiCount();
    const PaHostApiIndex defaultApi = Pa_GetDefaultHostApi();
    std::cout << "AVAILABLE AUDIO APIs: " << apiCount << std::endl;
    for (PaHostApiIndex i = 0; i < apiCount; ++i) {
        const PaHostApiInfo* const api = Pa_GetHostApiInfo(i);
        if (!api)
            continue;
        std::cout << "  API " << i << " '" << api->name << "'" << (i == defaultApi ? " (*)" : "") << " with "
                  << api->deviceCount << " devices:" << std::endl;

        for (int j = 0; j < api->deviceCount; ++j) {
            const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(i, j);
            const PaDeviceInfo* const device = Pa_GetDeviceInfo(index);
            if (!device)
                continue;
            const bool defaultOutput = index == api->defaultOutputDevice;
            const bool defaultInput = index == api->defaultInputDevice;

            brisk::AudioDevice::Info info;
            info.name = device->name;
            info.api = api->name;
            // For example, a device that is both default output and default input of the default
            // API rates 3, and a plain device of another API rates 0.
            info.rating =
                (defaultOutput ? 1.0f : 0.0f) + (i == defaultApi ? 1.0f : 0.0f) + (defaultInput ? 1.0f : 0.0f);
            info.outputs = channelCount(device->maxOutputChannels);
            info.inputs = channelCount(device->maxInputChannels);
            info.rate = static_cast<uint32_t>(device->defaultSampleRate);
            // The device keeps PortAudio's global index, not its position `j` within the host API.
            devices_.push_back(std::make_unique<Device>(info, index));

            std::cout << "  |- " << device->defaultSampleRate << " ";
            printColumn(device->maxOutputChannels, defaultOutput, "o ");
            printColumn(device->maxInputChannels, defaultInput, "i ");
            std::cout << "`" << device->name << "'" << std::endl;
        }
    }
    std::cout << "-------------------------" << std::endl;
}

namespace {

// The game's driver, ready before main.
Driver driver;

} // namespace

} // namespace brisk_portaudio
