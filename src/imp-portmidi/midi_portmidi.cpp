/*
 * Gives the player PortMidi's devices through the layer. The back-end starts the layer, makes one
 * device object per id with the default input first, and stops the layer after letting go of its
 * devices. Each device reads its record once, opens its streams through the layer, and turns short
 * messages into 32-bit words and back, with the status in the low byte and the data bytes above
 * it.
 */
#include "imp-portmidi/midi_portmidi.h"

#include <iostream>

namespace brisk {

MidiDevice_PortMidi::MidiDevice_PortMidi(PortMidiLayer& layer, int32_t id)
    : layer_(layer), id_(id), info_(layer.deviceInfo(id).value_or(PortMidiLayer::DeviceInfo{})) {
    std::cout << "|-" << id_ << ": `" << info_.name << "'";
    if (info_.input)
        std::cout << " in";
    if (info_.output)
        std::cout << " out";
    std::cout << std::endl;
}

MidiDevice_PortMidi::~MidiDevice_PortMidi() {
    close(Input | Output);
}

void MidiDevice_PortMidi::open(int32_t flags) {
    if (input_ || output_)
        return;
    if (flags & Input)
        input_ = layer_.openInput(id_, bufferSize);
    if (flags & Output)
        output_ = layer_.openOutput(id_, bufferSize, 0);
}

void MidiDevice_PortMidi::close(int32_t flags) {
    if (input_ && (flags & Input)) {
        layer_.close(input_);
        input_ = nullptr;
    }
    if (output_ && (flags & Output)) {
        layer_.close(output_);
        output_ = nullptr;
    }
}

bool MidiDevice_PortMidi::supports(int32_t flags) {
    // A flag fails only when it names a direction the device lacks: supports(Input | Output) on an
    // input-only device is false, and flags naming neither direction pass.
    return !((flags & Input) && !info_.input) && !((flags & Output) && !info_.output);
}

bool MidiDevice_PortMidi::isOpen(int32_t flags) {
    // True when any requested direction is open, not only when all of them are.
    return (input_ && (flags & Input)) || (output_ && (flags & Output));
}

MidiMessage MidiDevice_PortMidi::read() {
    int32_t message = 0;
    // No waiting event, or an error, gives an empty message.
    if (!input_ || layer_.read(input_, message) != 1)
        return {};
    const auto bits = static_cast<uint32_t>(message);
    // The status byte has its top bit forced on, and each data byte has its top bit cleared: the
    // word 0x00403C90 gives 0x90, 0x3C, 0x40.
    return {static_cast<uint8_t>((bits & 0xFF) | 0x80), static_cast<uint8_t>((bits >> 8) & 0x7F),
            static_cast<uint8_t>((bits >> 16) & 0x7F)};
}

bool MidiDevice_PortMidi::write(MidiMessage message) {
    if (!output_ || !message.valid())
        return false;
    // The reverse packing: status in bits 0–7, data1 in bits 8–15, data2 in bits 16–23.
    const int32_t bits = message.status | message.data1 << 8 | message.data2 << 16;
    return layer_.writeShort(output_, 0, bits);
}

MidiImp_PortMidi::MidiImp_PortMidi(Player* owner, PortMidiLayer& layer) : owner_(owner), layer_(layer) {
    layer_.initialize();
    const int32_t count = layer_.countDevices();
    const int32_t defaultInput = layer_.defaultInputDevice();
    std::cout << "MIDI Devices:" << std::endl;

    // A negative id means there is no default input; otherwise it becomes index 0, and the loop
    // skips its id so that it is listed once.
    if (defaultInput >= 0)
        devices_.push_back(new MidiDevice_PortMidi(layer_, defaultInput));
    for (int32_t id = 0; id < count; ++id) {
        if (id != defaultInput)
            devices_.push_back(new MidiDevice_PortMidi(layer_, id));
    }
}

MidiImp_PortMidi::~MidiImp_PortMidi() {
    // The list lets go of the devices before terminate, so that closing their streams still
    // reaches a running PortMidi.
    devices_.clear();
    layer_.terminate();
}

Ref<MidiDevice> MidiImp_PortMidi::device(int32_t index) {
    // An index out of range gives null.
    if (index < 0 || index >= deviceCount())
        return nullptr;
    return devices_[index];
}

MidiImp* MidiImp::create(Player* player) {
    return new MidiImp_PortMidi(player);
}

} // namespace brisk
