/*
 * Makes every Player's MIDI back-end a FakeMidi, which reads its device list from fakeMidiDevices
 * on each call, so devices added later are still seen.
 */
#include "fake_midi.h"

namespace vapor_test {

std::vector<brisk::Ref<FakeMidiDevice>> fakeMidiDevices;

namespace {

class FakeMidi : public brisk::MidiImp {
public:
    int32_t deviceCount() override { return static_cast<int32_t>(fakeMidiDevices.size()); }
    brisk::Ref<brisk::MidiDevice> device(int32_t index) override {
        // An index out of range gives null instead of touching the vector.
        if (index < 0 || index >= deviceCount())
            return nullptr;
        return fakeMidiDevices[index];
    }
};

} // namespace

} // namespace vapor_test

brisk::MidiImp* brisk::MidiImp::create(Player*) {
    return new vapor_test::FakeMidi;
}
