/*
 * Builds and reads MIDI short messages. Every builder goes through one helper that ORs the channel
 * into the status byte and masks each data byte to 7 bits. Each accessor first checks that the
 * status lies in its kind's range and answers 255 otherwise. Pitch bend is held as a 14-bit number
 * centred on 8192, split into a low and a high 7-bit byte. The float builder scales a fraction of
 * a range onto that integer form.
 */
#include "brisk/player/midi.h"

#include <algorithm>
#include <cmath>

namespace brisk {

namespace {

// Example: type 0x90, channel 0x13 and data 200, 64 give status 0x93, data1 72 and data2 64.
// Channel bits above the low nibble and bit 7 of each data byte are dropped.
MidiMessage message(uint8_t type, uint8_t channel, uint8_t data1, uint8_t data2) {
    return {static_cast<uint8_t>(type | (channel & 0x0F)), static_cast<uint8_t>(data1 & 0x7F),
            static_cast<uint8_t>(data2 & 0x7F)};
}

// The range is inclusive, so 0x80 to 0x8F covers all sixteen channels of one type.
bool within(uint8_t status, uint8_t first, uint8_t last) {
    return status >= first && status <= last;
}

} // namespace

MidiMessage MidiMessage::NoteOn(uint8_t note, uint8_t velocity, uint8_t channel) {
    return message(0x90, channel, note, velocity);
}

MidiMessage MidiMessage::NoteOff(uint8_t note, uint8_t velocity, uint8_t channel) {
    return message(0x80, channel, note, velocity);
}

MidiMessage MidiMessage::KeyPressure(uint8_t note, uint8_t pressure, uint8_t channel) {
    return message(0xA0, channel, note, pressure);
}

MidiMessage MidiMessage::ChannelPressure(uint8_t pressure, uint8_t channel) {
    // Channel pressure carries its value in data1 and leaves data2 at zero, which is where
    // pressure() reads it for the 0xD0 range.
    return message(0xD0, channel, pressure, 0);
}

MidiMessage MidiMessage::ControlChange(uint8_t controller, uint8_t value, uint8_t channel) {
    return message(0xB0, channel, controller, value);
}

MidiMessage MidiMessage::PitchBend(int16_t value, uint8_t channel) {
    // Shifts the signed bend into 0..16383. For example, -1 becomes 8191, and -32768 clamps to 0.
    const int32_t v = std::clamp(int32_t(value) + 8192, 0, 16383);
    // 8191 splits into a low 7 bits of 127 in data1 and a high 7 bits of 63 in data2.
    return message(0xE0, channel, static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>((v >> 7) & 0x7F));
}

// Converting a float outside int16's range is undefined, so the bend is
// clamped first; 0/0 and x/0 have no direction and stay at the centre.
MidiMessage MidiMessage::PitchBend(float value, float range, uint8_t channel) {
    // Example: a value of 1 with a range of 2 gives 4096, while a value of 5 with a range of 2
    // gives 20480 and is clamped to 8191 below.
    const float bend = value * 8192.0f / range;
    if (range == 0.0f || std::isnan(bend))
        return PitchBend(int16_t{0}, channel);
    return PitchBend(static_cast<int16_t>(std::clamp(bend, -8192.0f, 8191.0f)), channel);
}

uint8_t MidiMessage::type() const {
    // System messages, 0xF0 and up, have no channel nibble, so the whole status byte is their
    // type.
    return status < 0xF0 ? status & 0xF0 : status;
}

uint8_t MidiMessage::channel() const {
    return status < 0xF0 ? status & 0x0F : 255;
}

uint8_t MidiMessage::note() const {
    // 0x80 to 0xAF spans note off, note on and key pressure, the three kinds that carry a note in
    // data1.
    return within(status, 0x80, 0xAF) ? data1 & 0x7F : 255;
}

uint8_t MidiMessage::velocity() const {
    // Key pressure is left out here because its data2 is a pressure, which pressure() reads
    // instead.
    return within(status, 0x80, 0x9F) ? data2 & 0x7F : 255;
}

uint8_t MidiMessage::pressure() const {
    if (within(status, 0xA0, 0xAF))
        return data2 & 0x7F;
    if (within(status, 0xD0, 0xDF))
        return data1 & 0x7F;
    return 255;
}

uint8_t MidiMessage::controller() const {
    return within(status, 0xB0, 0xBF) ? data1 & 0x7F : 255;
}

uint8_t MidiMessage::controlValue() const {
    return within(status, 0xB0, 0xBF) ? data2 & 0x7F : 255;
}

uint8_t MidiMessage::program() const {
    return within(status, 0xC0, 0xCF) ? data1 & 0x7F : 255;
}

int16_t MidiMessage::bend() const {
    if (!within(status, 0xE0, 0xEF))
        return 255;
    // The inverse of the builder: data2 64 with data1 0 gives 64*128 - 8192 = 0, the centre.
    return static_cast<int16_t>((data2 & 0x7F) * 128 + (data1 & 0x7F) - 8192);
}

float MidiMessage::bendAmount(float range) const {
    // Example: a bend of 4096 with a range of 2 gives 1.0.
    return static_cast<float>(bend()) * range / 8192.0f;
}

} // namespace brisk
