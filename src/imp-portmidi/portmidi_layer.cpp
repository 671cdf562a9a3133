/*
 * Implements the layer on PortMidi itself. Each method forwards to one PortMidi call and turns its
 * results into null streams, false, event counts or a device record that the back-end keeps. One
 * instance, made on the first call to portMidi(), serves every caller.
 */
#include "imp-portmidi/portmidi_layer.h"

#include <portmidi.h>

namespace brisk {

namespace {

class PortMidi : public PortMidiLayer {
public:
    void initialize() override { Pm_Initialize(); }
    void terminate() override { Pm_Terminate(); }
    int32_t countDevices() override { return Pm_CountDevices(); }
    int32_t defaultInputDevice() override { return Pm_GetDefaultInputDeviceID(); }

    std::optional<DeviceInfo> deviceInfo(int32_t id) override {
        const PmDeviceInfo* const info = Pm_GetDeviceInfo(id);
        if (!info)
            return std::nullopt;
        // A null name becomes an empty string; copying it into std::string keeps the record free
        // of PortMidi's memory.
        return DeviceInfo{info->name ? info->name : "", info->input != 0, info->output != 0};
    }

    // Without a time source of ours PortMidi uses its own.
    Stream openInput(int32_t id, int32_t bufferSize) override {
        PortMidiStream* stream = nullptr;
        // On any error the stream stays unopened and the caller gets null.
        if (Pm_OpenInput(&stream, id, nullptr, bufferSize, nullptr, nullptr) != pmNoError)
            return nullptr;
        return stream;
    }

    Stream openOutput(int32_t id, int32_t bufferSize, int32_t latency) override {
        PortMidiStream* stream = nullptr;
        if (Pm_OpenOutput(&stream, id, nullptr, bufferSize, nullptr, nullptr, latency) != pmNoError)
            return nullptr;
        return stream;
    }

    void close(Stream stream) override { Pm_Close(stream); }

    int32_t read(Stream stream, int32_t& message) override {
        PmEvent event{};
        // Asks for at most one event; on a count of 0 or below, `message` keeps its old value.
        const int count = Pm_Read(stream, &event, 1);
        if (count == 1)
            message = event.message;
        return count;
    }

    bool writeShort(Stream stream, int32_t timestamp, int32_t message) override {
        return Pm_WriteShort(stream, timestamp, message) == pmNoError;
    }
};

} // namespace

PortMidiLayer& PortMidiLayer::portMidi() {
    // A function-local static: made on the first call and kept until the program exits.
    static PortMidi layer;
    return layer;
}

} // namespace brisk
