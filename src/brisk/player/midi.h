#pragma once
// MIDI devices as the player lists them. The platform's MIDI back-end finds
// the ports; the note helpers and the computer-keyboard device build on
// these.

#include "brisk/core/refcount.h"

#include <cstdint>
#include <string>

namespace brisk {

class Player;

// A MIDI short message; all zeros means no message.
struct MidiMessage {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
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
