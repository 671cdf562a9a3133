#pragma once
// Turns the cells of a spectrum into MIDI channel messages: every loud
// enough cell holds a note at its pitch, rounded to the nearest note of a
// scale with hysteresis; the notes' mean deviation becomes pitch bend, and
// the cells' mean amplitude, brightness and vibrato become three
// configurable controls. Incoming MIDI can be passed through and updates
// the same state. The caller drains the queued messages with pop. Used by
// one thread at a time; it sends only changes.

#include "cochlite/spectrum.h"

#include "brisk/audio/note.h"
#include "brisk/core/refcount.h"
#include "brisk/player/midi.h"

#include <cstdint>
#include <deque>

namespace cochlite {

class Sequencer : public brisk::RefCounted {
public:
    // How one control is sent: mode 0 none, 1 a 7-bit control change, 2 a
    // 14-bit control change (controller and controller + 32), 3 channel
    // pressure, 4 polyphonic key pressure per note.
    struct ControlSpec {
        uint8_t mode = 0;
        uint8_t controller = 255;
        float low = 0.0f;
        float high = 1.0f;

        // low to high onto 0 to 16383.
        uint16_t map(float x) const;
    };

    struct Settings {
        Settings();

        // One per pitch class from C.
        bool scale[12];
        // How far snap searches; at most 5 is used.
        int32_t snapRange = 5;
        int16_t unused = 2048;
        // 0 plain, 1 pitch bend, 2 legato, 3 pitch bend and legato; above 3
        // the bend is sent unclamped and without legato.
        uint8_t pitchMode = 0;
        // Semitones of a full bend.
        float bendRange = 2.0f;
        // How far a note's capture range reaches beyond its half semitone.
        float slack = 0.1f;
        ControlSpec amplitude{1, 11, 0.0f, 0.25f};
        // Quieter cells play nothing.
        float minAmplitude = 0.005f;
        ControlSpec brightness{0, 74, 1.0f, 4.0f};
        ControlSpec vibrato{1, 1, 0.0f, 1.0f};
        bool useStablePitch = true;
    };

    struct NoteState {
        // A note-on was sent and no note-off since.
        uint8_t sounding = 0;
        // A cell claimed the note in the current update.
        uint8_t held = 0;
        uint8_t velocity = 0;
        // The last key pressure sent.
        uint8_t pressure = 0;
    };

    struct Channel {
        void reset();

        NoteState notes[128];
        // The last bend sent or received, as its offset from the centre.
        int16_t bend = 0;
        // 14-bit values of amplitude, brightness and vibrato.
        uint16_t controls[3] = {16383, 8191, 0};
    };

    explicit Sequencer(const Settings& settings);

    // Mono mode on, omni mode off, every channel reset, then the settings
    // taken over.
    void configure(const Settings& settings);
    // True when messages were queued. A channel above 15 or a null source
    // is refused.
    bool update(uint8_t channel, Spectrum* source, bool refresh);
    // Channel 255 means all 16; 16 to 254 do nothing.
    void reset(uint8_t channel, bool noteOffs);
    void input(brisk::MidiMessage message, bool thru);
    // False when nothing is queued.
    bool pop(brisk::MidiMessage& out);

    // Index 0 to 2: amplitude, brightness, vibrato. Queues only the parts
    // that changed; true when something was queued.
    bool sendControl(uint32_t index, float value, uint8_t channel);
    // Only for a control in mode 4.
    bool sendNoteControl(uint32_t index, float value, uint8_t channel, uint8_t note);
    void sendBend(uint8_t channel, float semitones);

    // In semitones.
    float bend(uint8_t channel) const;
    // Fractions of the 14-bit range.
    float amplitude(uint8_t channel) const;
    float brightness(uint8_t channel) const;
    float vibrato(uint8_t channel) const;
    NoteState note(uint8_t channel, uint8_t note) const;

    // The pitches the note captures, wider where the scale leaves gaps.
    void noteRange(int32_t note, float& low, float& high) const;
    bool accepts(int32_t note, float pitch) const;
    // The nearest note of the scale, towards the side the pitch leans to
    // when both are as near.
    brisk::Note snap(float pitch, bool& failed) const;

private:
    bool inScale(int32_t note) const;
    void inputControl(uint32_t index, const brisk::MidiMessage& message);
    float fraction(uint8_t channel, uint32_t index) const;

    std::deque<brisk::MidiMessage> outgoing;
    // Note-ons not yet released to outgoing.
    std::deque<brisk::MidiMessage> pending;
    Channel channels[16];
    Settings settings;
    ControlSpec specs[3];
};

} // namespace cochlite
