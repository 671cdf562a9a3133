/*
 * Converts analysed spectra into a queue of MIDI messages and keeps a mirror of each channel's
 * notes, bend and three 14-bit controls. update walks the cells of one channel's spectrum, claims
 * notes with hysteresis or scale snapping, collects note-ons in pending, releases unclaimed notes
 * and then sends averaged bend and controls. input applies incoming messages to the same mirror.
 * The send helpers compare against the mirror and queue only what differs, so the mirror must
 * track what the receiver last got; the caller drains outgoing through pop.
 */
#include "cochlite/sequencer.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace cochlite {

using brisk::MidiMessage;

namespace {

// Indexed like specs and Channel::controls; used only in the error message of sendControl.
const char* const controlNames[3] = {"Amplitude", "Brightness", "Vibrato"};

// With low7, splits a 14-bit value into the two 7-bit bytes of a control pair: 8191 gives 63 and
// 127, 12805 gives 100 and 5.
uint8_t high7(uint16_t v) {
    return static_cast<uint8_t>((v >> 7) & 0x7F);
}

uint8_t low7(uint16_t v) {
    return static_cast<uint8_t>(v & 0x7F);
}

// Adding 12 before the second modulo keeps negative notes in 0 to 11: -1 gives 11, 61 gives 1.
int32_t pitchClass(int32_t note) {
    return ((note % 12) + 12) % 12;
}

} // namespace

// Linear from low..high onto 0..16384, then clamped to 16383 and truncated. With the default
// amplitude spec (0 to 0.25), x = 0.1 gives 6553.6, returned as 6553; x = 0.25 gives 16384,
// clamped.
uint16_t Sequencer::ControlSpec::map(float x) const {
    float v = (x - low) / (high - low) * 16384.0f;
    // Not a number counts as the bottom.
    if (!(v >= 0.0f))
        v = 0.0f;
    if (v > 16383.0f)
        v = 16383.0f;
    return static_cast<uint16_t>(v);
}

// Every pitch class starts in the scale, so by default inScale accepts every note and snap never
// moves one.
Sequencer::Settings::Settings() {
    std::fill(std::begin(scale), std::end(scale), true);
}

// The same values the Channel members start with: all notes silent, no bend, full amplitude,
// brightness mid-range, no vibrato.
void Sequencer::Channel::reset() {
    for (NoteState& n : notes)
        n = NoteState{};
    bend = 0;
    controls[0] = 16383;
    controls[1] = 8191;
    controls[2] = 0;
}

Sequencer::Sequencer(const Settings& given) {
    for (Channel& c : channels)
        c.reset();
    configure(given);
}

// reset runs before the new settings and specs are stored, so the note-offs and resting values it
// queues are computed with the previous ones, which on construction are the defaults.
void Sequencer::configure(const Settings& given) {
    outgoing.push_back(MidiMessage::ControlChange(126, 0, 0));
    outgoing.push_back(MidiMessage::ControlChange(124, 0, 0));
    reset(255, true);
    settings = given;
    specs[0] = settings.amplitude;
    specs[1] = settings.brightness;
    specs[2] = settings.vibrato;
}

void Sequencer::reset(uint8_t channel, bool noteOffs) {
    if (channel >= 16 && channel != 255)
        return;
    // 255 covers channels 0 to 15; any other accepted value covers just itself.
    const uint8_t first = channel == 255 ? 0 : channel;
    const uint8_t last = channel == 255 ? 15 : channel;
    for (uint32_t c = first; c <= last; ++c) {
        const uint8_t ch = static_cast<uint8_t>(c);
        if (noteOffs) {
            for (uint32_t n = 0; n < 128; ++n) {
                NoteState& state = channels[c].notes[n];
                if (!state.sounding)
                    continue;
                // Velocity 64 records the release velocity of the note-off queued below.
                state = NoteState{0, 0, 64, 0};
                outgoing.push_back(MidiMessage::NoteOff(static_cast<uint8_t>(n), 64, ch));
            }
        }
        // Resting values: bend centred, amplitude at its top, brightness mid-range, vibrato zero;
        // each helper queues only what differs from the mirror.
        sendBend(ch, 0.0f);
        sendControl(0, settings.amplitude.high, ch);
        sendControl(1, 0.5f * (settings.brightness.low + settings.brightness.high), ch);
        sendControl(2, 0.0f, ch);
    }
}

// One frame for one channel. Messages reach outgoing in this order: a legato group if any,
// note-offs, bend and controls, then any remaining note-ons.
bool Sequencer::update(uint8_t c, Spectrum* source, bool refresh) {
    if (c > 15 || !source)
        return false;
    const size_t before = outgoing.size();
    Channel& channel = channels[c];

    // Cleared for all 128 notes so that every note no cell claims in this frame is released below.
    for (NoteState& state : channel.notes)
        state.held = 0;
    float sumDeviation = 0.0f;
    float sumAmplitude = 0.0f;
    float sumBrightness = 0.0f;
    float sumVibrato = 0.0f;
    int32_t count = 0;

    for (const Cell* cell : source->cells()) {
        const float p = settings.useStablePitch ? cell->stablePitch() : cell->pitch();
        // Nearest note with ties upward: 60.5 gives 61, 60.49 gives 60.
        const float r = std::floor(p + 0.5f);
        const float a = cell->amplitude();
        // Also refuses a pitch that is not a number.
        if (!(r >= 0.0f && r <= 127.0f) || a < settings.minAmplitude)
            continue;
        const float b = cell->brightness();
        const float v = cell->vibrato();
        float deviation = p - r;
        int32_t n = static_cast<int32_t>(r);

        // Hysteresis: a note already sounding within five semitones keeps the cell if its range
        // accepts the pitch, so a pitch near a boundary does not flip notes. The search runs from
        // -5 upward and takes the first match, not the nearest. Example with every note in scale:
        // p = 60.55 rounds to 61, sounding note 60 accepts up to 60.6, so n = 60 and deviation
        // becomes -0.45 + 1 = 0.55.
        for (int32_t i = -5; i <= 5; ++i) {
            const int32_t k = n + i;
            if (k >= 0 && k < 128 && channel.notes[k].sounding && accepts(k, p)) {
                n = k;
                deviation -= static_cast<float>(i);
                break;
            }
        }

        // Keeps deviation equal to p - n. In C major, p = 61.3 gives n = 61 and deviation 0.3;
        // snap picks 62 because the pitch leans up, so deviation becomes -0.7. A cell with no
        // scale note within reach is dropped.
        if (!inScale(n)) {
            bool failed = false;
            const int32_t snapped = snap(p, failed).n;
            if (failed)
                continue;
            deviation -= static_cast<float>(snapped - n);
            n = snapped;
        }

        NoteState& state = channel.notes[n];
        state.held = 1;
        if (!state.sounding) {
            state.sounding = 1;
            state.velocity = 64;
            // New notes wait in pending so they can be placed after the releases or inside a
            // legato group.
            pending.push_back(MidiMessage::NoteOn(static_cast<uint8_t>(n), 64, c));
        } else if (refresh) {
            // Per-note key pressure goes out only for controls in mode 4 and only for notes that
            // were already sounding.
            sendNoteControl(0, a, c, static_cast<uint8_t>(n));
            sendNoteControl(1, b, c, static_cast<uint8_t>(n));
            sendNoteControl(2, v, c, static_cast<uint8_t>(n));
        }

        // Only cells that produced a note count towards the averages.
        sumDeviation += deviation;
        sumAmplitude += a;
        sumBrightness += b;
        sumVibrato += v;
        ++count;
    }

    // A new note forces bend and controls to be resent.
    if (!pending.empty())
        refresh = true;

    // Legato: the new note starts, with portamento on, before the notes a
    // semitone or two away are released.
    bool moved = false;
    // Only the first pending note is checked; a neighbour counts when it sounds but no cell holds
    // it, so it is about to be released.
    if ((settings.pitchMode == 2 || settings.pitchMode == 3) && !pending.empty()) {
        const int32_t first = pending.front().note();
        bool neighbour = false;
        for (int32_t d : {-2, -1, 1, 2}) {
            const int32_t k = first + d;
            if (k >= 0 && k < 128 && channel.notes[k].sounding && !channel.notes[k].held)
                neighbour = true;
        }
        if (neighbour) {
            // Controller 65 on before the note-ons and off after them; the neighbour's note-off
            // then follows in the release loop.
            outgoing.push_back(MidiMessage::ControlChange(65, 127, c));
            outgoing.insert(outgoing.end(), pending.begin(), pending.end());
            pending.clear();
            outgoing.push_back(MidiMessage::ControlChange(65, 0, c));
            moved = true;
        }
    }

    // Also releases notes turned on by input that no cell supports.
    for (uint32_t n = 0; n < 128; ++n) {
        NoteState& state = channel.notes[n];
        if (!state.sounding || state.held)
            continue;
        state.sounding = 0;
        state.velocity = 64;
        state.pressure = 0;
        outgoing.push_back(MidiMessage::NoteOff(static_cast<uint8_t>(n), 64, c));
        refresh = true;
    }

    if (refresh) {
        // With no cells, bend and vibrato go to rest while amplitude and brightness keep their
        // last values.
        if (count == 0) {
            sendBend(c, 0.0f);
            sendControl(2, 0.0f, c);
        } else {
            const float k = static_cast<float>(count);
            // Mean over claimed cells: deviations 0.2 and -0.1 give a bend of 0.05 semitones.
            sendBend(c, sumDeviation / k);
            sendControl(0, sumAmplitude / k, c);
            sendControl(1, sumBrightness / k, c);
            sendControl(2, sumVibrato / k, c);
        }
    }

    // Without legato the note-ons follow the note-offs and the new bend and controls.
    if (!moved) {
        outgoing.insert(outgoing.end(), pending.begin(), pending.end());
        pending.clear();
    }
    // Counts every message queued during this call, not only note changes.
    return outgoing.size() > before;
}

// Passing through happens before any check, so invalid and system messages are forwarded too; only
// channel messages change the mirror.
void Sequencer::input(MidiMessage message, bool thru) {
    if (thru)
        outgoing.push_back(message);
    if (!message.valid() || message.status >= 0xF0)
        return;

    Channel& channel = channels[message.channel()];
    switch (message.type()) {
    // A note-on with velocity 0 falls through to the note-off case.
    case 0x90:
        if (message.velocity() > 0) {
            NoteState& state = channel.notes[message.note()];
            state.sounding = 1;
            state.velocity = message.velocity();
            break;
        }
        [[fallthrough]];
    case 0x80: {
        NoteState& state = channel.notes[message.note()];
        state.sounding = 0;
        state.pressure = 0;
        state.velocity = message.velocity();
        break;
    }
    case 0xB0:
    // Control changes and channel pressure are offered to all three controls; inputControl decides
    // by mode and controller number.
    case 0xD0:
        for (uint32_t i = 0; i < 3; ++i)
            inputControl(i, message);
        break;
    case 0xE0:
        // Keeps the mirror in step so sendBend does not repeat a bend the receiver already has.
        channel.bend = message.bend();
        break;
    default:
        break;
    }
}

// Decodes what sendControl encodes. In modes 0 and 2 the MSB controller sets the high bits and
// zeroes the low ones, and controller + 32 replaces the low 7 bits: CC 11 value 100 stores 12800,
// then CC 43 value 5 gives 12805. Mode 1 takes only the MSB, mode 3 only channel pressure, mode 4
// nothing.
void Sequencer::inputControl(uint32_t index, const MidiMessage& message) {
    const ControlSpec& spec = specs[index];
    uint16_t& stored = channels[message.channel()].controls[index];
    const bool change = message.type() == 0xB0;
    const int32_t controller = message.controller();
    const uint16_t value = change ? message.controlValue() : message.pressure();

    switch (spec.mode) {
    case 0:
    case 2:
        if (change && controller == spec.controller + 32)
            stored = static_cast<uint16_t>((stored & ~0x7F) | value);
        else if (change && controller == spec.controller)
            stored = static_cast<uint16_t>(value << 7);
        break;
    case 1:
        if (change && controller == spec.controller)
            stored = static_cast<uint16_t>(value << 7);
        break;
    case 3:
        if (!change)
            stored = static_cast<uint16_t>(value << 7);
        break;
    default:
        break;
    }
}

// First in, first out.
bool Sequencer::pop(MidiMessage& out) {
    if (outgoing.empty())
        return false;
    out = outgoing.front();
    outgoing.pop_front();
    return true;
}

// The mirror is overwritten with the full value in every mode, so amplitude, brightness and
// vibrato report it even when mode 0 or 4 sends nothing.
bool Sequencer::sendControl(uint32_t index, float value, uint8_t channel) {
    ControlSpec& spec = specs[index];
    uint16_t& stored = channels[channel].controls[index];
    const uint16_t v = spec.map(value);
    bool sent = false;

    switch (spec.mode) {
    case 0:
    case 4:
        break;
    case 2:
        // A 14-bit pair needs a controller below 32 so that controller + 32 is its LSB; higher
        // controllers fall through to the 7-bit case.
        if (spec.controller < 32) {
            if (high7(v) != high7(stored)) {
                outgoing.push_back(MidiMessage::ControlChange(spec.controller, high7(v), channel));
                // Zeroing the stored low bits after an MSB, as inputControl does for an incoming
                // MSB, makes the LSB go out unless it is 0.
                stored = static_cast<uint16_t>(high7(v) << 7);
                sent = true;
            }
            if (low7(v) != low7(stored)) {
                outgoing.push_back(MidiMessage::ControlChange(spec.controller + 32, low7(v), channel));
                sent = true;
            }
            break;
        }
        [[fallthrough]];
    case 1:
        if (high7(v) != high7(stored)) {
            outgoing.push_back(MidiMessage::ControlChange(spec.controller, high7(v), channel));
            sent = true;
        }
        break;
    case 3:
        if (high7(v) != high7(stored)) {
            outgoing.push_back(MidiMessage::ChannelPressure(high7(v), channel));
            sent = true;
        }
        break;
    default:
        // An unknown mode is reported and then turned into mode 0, so the message appears once.
        std::cout << "Invalid control mode for " << controlNames[index] << ": " << int32_t(spec.mode) << std::endl;
        spec.mode = 0;
        break;
    }
    stored = v;
    return sent;
}

bool Sequencer::sendNoteControl(uint32_t index, float value, uint8_t channel, uint8_t note) {
    const ControlSpec& spec = specs[index];
    if (spec.mode != 4)
        return false;
    NoteState& state = channels[channel].notes[note];
    const uint8_t pressure = high7(spec.map(value));
    if (pressure == state.pressure)
        return false;
    outgoing.push_back(MidiMessage::KeyPressure(note, pressure, channel));
    state.pressure = pressure;
    return true;
}

// Modes 0 and 2 always send centre, 1 and 3 clamp to plus or minus bendRange, higher modes pass
// the value through. Nothing is queued when the 14-bit bend equals the mirror, which input also
// updates.
void Sequencer::sendBend(uint8_t channel, float semitones) {
    const float range = settings.bendRange;
    float value = semitones;
    if (settings.pitchMode == 0 || settings.pitchMode == 2)
        value = 0.0f;
    else if (settings.pitchMode <= 3)
        value = std::clamp(value, -range, range);
    const MidiMessage message = MidiMessage::PitchBend(value, range, channel);
    if (message.bend() == channels[channel].bend)
        return;
    outgoing.push_back(message);
    channels[channel].bend = message.bend();
}

float Sequencer::bend(uint8_t channel) const {
    // A stored offset of 2048 with a range of 2 gives 0.5 semitones.
    return static_cast<float>(channels[channel].bend) * settings.bendRange / 8192.0f;
}

float Sequencer::fraction(uint8_t channel, uint32_t index) const {
    // The top value 16383 reads as just under 1.
    return static_cast<float>(std::min<uint16_t>(channels[channel].controls[index], 16383)) / 16384.0f;
}

float Sequencer::amplitude(uint8_t channel) const {
    return fraction(channel, 0);
}

float Sequencer::brightness(uint8_t channel) const {
    return fraction(channel, 1);
}

float Sequencer::vibrato(uint8_t channel) const {
    return fraction(channel, 2);
}

// No range check: channel must be below 16 and note below 128.
Sequencer::NoteState Sequencer::note(uint8_t channel, uint8_t note) const {
    return channels[channel].notes[note];
}

bool Sequencer::inScale(int32_t note) const {
    return settings.scale[pitchClass(note)];
}

// Half a semitone plus slack on each side, widened by half a semitone for each consecutive
// out-of-scale neighbour, up to four. In C major, note 64 has 65 above in scale, so high = 64.6;
// 63 below is out and 62 in, so low = 63.5 - 0.1 - 0.5 = 62.9.
void Sequencer::noteRange(int32_t note, float& low, float& high) const {
    const float n = static_cast<float>(note);
    low = n - 0.5f - settings.slack;
    high = n + 0.5f + settings.slack;
    for (int32_t step = 1; step <= 4 && !inScale(note + step); ++step)
        high += 0.5f;
    for (int32_t step = 1; step <= 4 && !inScale(note - step); ++step)
        low -= 0.5f;
}

bool Sequencer::accepts(int32_t note, float pitch) const {
    if (note < 0 || note > 127 || !inScale(note))
        return false;
    float low = 0.0f;
    float high = 0.0f;
    noteRange(note, low, high);
    return low <= pitch && pitch <= high;
}

brisk::Note Sequencer::snap(float pitch, bool& failed) const {
    failed = false;
    // Same rounding as update for non-negative pitches.
    const float rounded = std::trunc(pitch + 0.5f);
    if (!(rounded >= 0.0f && rounded <= 127.0f)) {
        failed = true;
        return brisk::Note(std::isnan(rounded) ? 0 : static_cast<int32_t>(std::clamp(rounded, -1e6f, 1e6f)));
    }
    const int32_t n = static_cast<int32_t>(rounded);
    const float f = pitch - rounded;
    if (inScale(n))
        return brisk::Note(n);
    // Searches outward one semitone at a time, at most five; the first distance with a scale note
    // wins, and a tie goes to the side of f, exactly half going up.
    const int32_t range = std::min(settings.snapRange, 5);
    for (int32_t i = 1; i <= range; ++i) {
        const bool up = inScale(n + i);
        const bool down = inScale(n - i);
        if (up && down)
            return brisk::Note(f >= 0.0f ? n + i : n - i);
        if (up)
            return brisk::Note(n + i);
        if (down)
            return brisk::Note(n - i);
    }
    failed = true;
    return brisk::Note(n);
}

} // namespace cochlite
