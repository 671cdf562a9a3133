// The MIDI back-end of a platform without MIDI devices, until the platform
// layer has a real one.

#include "brisk/player/player_dummy.h"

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
