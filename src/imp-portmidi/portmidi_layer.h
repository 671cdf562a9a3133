#pragma once
// The few PortMidi calls the MIDI back-end makes, and nothing more: the
// back-end's ordering, printing, flags and masks stay above this line, so a
// test can stand in for the devices a machine would have.

#include <cstdint>
#include <optional>
#include <string>

namespace brisk {

class PortMidiLayer {
public:
    // PortMidi's record of a device.
    struct DeviceInfo {
        std::string name;
        bool input = false;
        bool output = false;
    };
    // PortMidi's stream; null when none is open.
    using Stream = void*;

    virtual ~PortMidiLayer() = default;

    virtual void initialize() = 0;
    virtual void terminate() = 0;
    virtual int32_t countDevices() = 0;
    // Negative when there is none.
    virtual int32_t defaultInputDevice() = 0;
    // Empty for an id that PortMidi does not know.
    virtual std::optional<DeviceInfo> deviceInfo(int32_t id) = 0;
    // Null when PortMidi refuses.
    virtual Stream openInput(int32_t id, int32_t bufferSize) = 0;
    // Latency 0 sends each message as it is written, whatever its timestamp.
    virtual Stream openOutput(int32_t id, int32_t bufferSize, int32_t latency) = 0;
    virtual void close(Stream stream) = 0;
    // At most one event: 1 with its message, 0 when none waits, negative on
    // an error.
    virtual int32_t read(Stream stream, int32_t& message) = 0;
    // False on an error.
    virtual bool writeShort(Stream stream, int32_t timestamp, int32_t message) = 0;

    // PortMidi itself.
    static PortMidiLayer& portMidi();
};

} // namespace brisk
