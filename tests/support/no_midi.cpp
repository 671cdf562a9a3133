// MIDI for unit tests that build a Player: a back-end without devices. The
// tests of the player and its neighbours hold them to what they do with the
// back-ends they are given, whatever MIDI ports the machine has; the
// platform's back-end has tests of its own.

#include "brisk/player/midi.h"

namespace brisk {

namespace {

class NoMidi : public MidiImp {
public:
    int32_t deviceCount() override { return 0; }
    Ref<MidiDevice> device(int32_t) override { return nullptr; }
};

} // namespace

MidiImp* MidiImp::create(Player*) {
    return new NoMidi;
}

} // namespace brisk
