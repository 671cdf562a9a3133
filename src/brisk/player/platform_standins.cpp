// Stand-ins for the platform layer's input and MIDI back-ends until it
// provides them: no devices of either kind. This file goes when it lands.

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
