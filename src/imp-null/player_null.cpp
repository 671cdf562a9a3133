// The input and MIDI back-ends of a platform without input devices: the
// player's dummy back-end, and MIDI with no devices. The real back-ends
// replace these as the platform layer gains them.

#include "brisk/player/player_dummy.h"

namespace brisk {

namespace {

class NoMidi : public MidiImp {
public:
    int32_t deviceCount() override { return 0; }
    Ref<MidiDevice> device(int32_t) override { return nullptr; }
};

} // namespace

PlayerImp* PlayerImp::create(Player* player) {
    return new PlayerImp_Dummy(player);
}

MidiImp* MidiImp::create(Player*) {
    return new NoMidi;
}

} // namespace brisk
