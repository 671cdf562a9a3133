#pragma once
// A MIDI device played on the computer keyboard: the two lower rows of a
// typewriter keyboard and the two upper rows give 29 semitones from the
// octave's C. Game thread only.

#include "brisk/core/module.h"
#include "brisk/player/midi.h"

#include <cstdint>
#include <string>

namespace brisk {

class ProxyButton;

class PCMidi : public MidiDevice {
public:
    static constexpr uint32_t keySlots = 32;

    // The owner's module set supplies the clock and the keyboard.
    PCMidi(const Module& owner, uint8_t velocity);

    std::string name() override { return "Computer Keyboard MIDI"; }
    void open(int32_t) override {}
    void close(int32_t) override {}
    bool supports(int32_t) override { return true; }
    bool isOpen(int32_t) override { return false; }
    // Each change of the current frame once, in ascending note order.
    MidiMessage read() override;
    bool write(MidiMessage) override { return false; }

    // -1 to 7; 3 after construction, so z is note 48.
    int32_t octave() const { return int32_t(octave_) - 1; }
    void setOctave(int32_t n);

    // Takes the keys' state at most once per clock frame. Without new
    // notes, a key struck now sounds nothing until it has been let go, while
    // a note already sounding still ends when its key is let go.
    void poll(bool newNotes = true);

private:
    enum : uint8_t { Sounding = 1, Changed = 2 };
    static constexpr uint8_t noNote = 255;

    uint64_t frame() const;

    const Module& owner_;
    uint64_t lastFrame_ = UINT64_MAX;
    uint8_t notes_[128] = {};
    uint8_t keyNotes_[keySlots];
    const ProxyButton* keys_[keySlots] = {};
    // Struck while new notes were refused; silent until let go.
    bool muted_[keySlots] = {};
    uint8_t readIndex_ = 0;
    uint8_t octave_ = 4;
    uint8_t velocity_;
};

} // namespace brisk
