/*
 * Wires the player module to its back-ends. The constructor builds the input back-end from a
 * factory, the MIDI back-end from the platform, and a fallback gamepad. Each frame, update pumps
 * both back-ends and then updates every Control in the universe.
 */
#include "brisk/player/player.h"

#include "brisk/player/player_dummy.h"

namespace brisk {

// Only picks a factory and delegates to the factory constructor.
Player::Player(const ModuleSet& modules, bool useDummy)
    : Player(modules, useDummy
                          ? BackEndFactory([](Player* player) -> PlayerImp* { return new PlayerImp_Dummy(player); })
                          : BackEndFactory(&PlayerImp::create)) {}

// inputMask points at inputGate itself, so back-ends holding the mask see every later write to the
// gate.
Player::Player(const ModuleSet& modules, const BackEndFactory& makeBackEnd) : Module(modules), inputMask(inputGate) {
    backEnd_.reset(makeBackEnd(this));
    midi_.reset(MidiImp::create(this));
    inputGate[0] = true;
    inputGate[1] = true;
    fallbackGamepad_ = std::make_unique<PlayerImp_Dummy::DummyGamepad>(this, "No Gamepad");
}

// The fallback gamepad goes first, then the MIDI back-end, then the input
// back-end.
Player::~Player() = default;

void Player::update() {
    // The back-ends are pumped first so that the controls updated below read this frame's samples.
    backEnd_->update();
    midi_->update();
    Universe::Domain<Control>(universe->domain(Control::typeID)).forEach(&Control::update);
}

uint32_t Player::gamepadCount() const {
    return backEnd_->gamepadCount();
}

Gamepad* Player::gamepad(uint32_t index) const {
    // The back-end is only asked for an index below its count; any other index gets the fallback.
    return index < backEnd_->gamepadCount() ? backEnd_->gamepad(index) : fallbackGamepad_.get();
}

int32_t Player::midiDeviceCount() const {
    return midi_->deviceCount();
}

Ref<MidiDevice> Player::midiDevice(int32_t index) const {
    return midi_->device(index);
}

} // namespace brisk
