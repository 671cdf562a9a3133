#pragma once
// MIDI devices as the player lists them. The platform's MIDI back-end finds
// the ports; the note helpers and the computer-keyboard device build on
// these.

#include "brisk/core/refcount.h"

#include <cstdint>
#include <string>

namespace brisk {

class Player;

// A MIDI short message; all zeros means no message. Builders mask the
// channel to 4 bits and data to 7; an accessor answers 255 for a message
// that is not of its kind.
struct MidiMessage {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;

    static MidiMessage NoteOn(uint8_t note, uint8_t velocity, uint8_t channel = 0);
    static MidiMessage NoteOff(uint8_t note, uint8_t velocity, uint8_t channel = 0);
    static MidiMessage KeyPressure(uint8_t note, uint8_t pressure, uint8_t channel = 0);
    static MidiMessage ChannelPressure(uint8_t pressure, uint8_t channel = 0);
    static MidiMessage ControlChange(uint8_t controller, uint8_t value, uint8_t channel = 0);
    // -8192 to 8191 around the centre; beyond is clamped.
    static MidiMessage PitchBend(int16_t value, uint8_t channel = 0);
    // value / range of the full bend; a range of 0 or a NaN bend is the
    // centre, anything beyond the 14 bits is clamped.
    static MidiMessage PitchBend(float value, float range, uint8_t channel);

    // Status bit 7 set / clear.
    bool valid() const { return (status & 0x80) != 0; }
    bool empty() const { return !valid(); }
    uint8_t type() const;
    uint8_t channel() const;
    uint8_t note() const;
    uint8_t velocity() const;
    uint8_t pressure() const;
    uint8_t controller() const;
    uint8_t controlValue() const;
    uint8_t program() const;
    // -8192 to 8191 for a bend; a non-bend message reads as 255.
    int16_t bend() const;
    float bendAmount(float range) const;

    friend bool operator==(const MidiMessage&, const MidiMessage&) = default;
};

class MidiDevice : public RefCounted {
public:
    // Directions, combined as flags.
    enum : int32_t { Input = 1, Output = 2 };

    virtual std::string name() = 0;
    virtual void open(int32_t flags) = 0;
    virtual void close(int32_t flags) = 0;
    // Offers every requested direction.
    virtual bool supports(int32_t flags) = 0;
    // Any requested direction is open.
    virtual bool isOpen(int32_t flags) = 0;
    // The next incoming message, all zeros when none waits.
    virtual MidiMessage read() = 0;
    // False when output is not open or the message is not valid.
    virtual bool write(MidiMessage message) = 0;
};

// The platform's MIDI back-end, one per player.
class MidiImp {
public:
    virtual ~MidiImp() = default;

    // Once per frame, from the player's update.
    virtual void update() {}
    virtual int32_t deviceCount() = 0;
    // Null when the index is out of range.
    virtual Ref<MidiDevice> device(int32_t index) = 0;

    static MidiImp* create(Player* player);
};

} // namespace brisk
