#pragma once
// MIDI on PortMidi: the back-end lists every device PortMidi knows, the
// default input first, and each device opens its input, its output or both
// and reads and writes one short message at a time. Main thread only.

#include "imp-portmidi/portmidi_layer.h"

#include "brisk/player/midi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brisk {

class MidiDevice_PortMidi : public MidiDevice {
public:
    // Reads the device's record once and prints the device's line.
    MidiDevice_PortMidi(PortMidiLayer& layer, int32_t id);
    // Closes whatever direction is open.
    ~MidiDevice_PortMidi() override;
    MidiDevice_PortMidi(const MidiDevice_PortMidi&) = delete;
    MidiDevice_PortMidi& operator=(const MidiDevice_PortMidi&) = delete;

    std::string name() override { return info_.name; }
    // Only while both directions are closed: a caller that wants both opens
    // them in one call. A direction that PortMidi refuses stays closed.
    void open(int32_t flags) override;
    void close(int32_t flags) override;
    bool supports(int32_t flags) override;
    bool isOpen(int32_t flags) override;
    // Data bytes arrive with their top bit cleared; the timestamp is not
    // kept.
    MidiMessage read() override;
    // Sent at once, within the call.
    bool write(MidiMessage message) override;

    int32_t id() const noexcept { return id_; }

    static constexpr int32_t bufferSize = 256;

private:
    PortMidiLayer& layer_;
    const int32_t id_;
    PortMidiLayer::DeviceInfo info_;
    PortMidiLayer::Stream input_ = nullptr;
    PortMidiLayer::Stream output_ = nullptr;
};

class MidiImp_PortMidi : public MidiImp {
public:
    // Starts PortMidi and prints the device list.
    explicit MidiImp_PortMidi(Player* owner, PortMidiLayer& layer = PortMidiLayer::portMidi());
    // Lets go of the devices, then stops PortMidi.
    ~MidiImp_PortMidi() override;
    MidiImp_PortMidi(const MidiImp_PortMidi&) = delete;
    MidiImp_PortMidi& operator=(const MidiImp_PortMidi&) = delete;

    int32_t deviceCount() override { return static_cast<int32_t>(devices_.size()); }
    Ref<MidiDevice> device(int32_t index) override;

    Player* owner() const noexcept { return owner_; }

private:
    Player* const owner_;
    PortMidiLayer& layer_;
    std::vector<Ref<MidiDevice_PortMidi>> devices_;
};

} // namespace brisk
