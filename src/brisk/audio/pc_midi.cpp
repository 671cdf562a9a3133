/*
 * Turns computer-keyboard keys into MIDI note-on and note-off messages. The constructor binds each
 * key slot to a key of the owner's keyboard. poll samples the keys once per clock frame into
 * per-note Sounding and Changed flags. read walks those flags upward from readIndex_, returns one
 * message per changed note, and returns an empty message once none is left. read polls by itself
 * when the frame has moved on, so callers need not poll first.
 */
#include "brisk/audio/pc_midi.h"

#include "brisk/clock/clock.h"
#include "brisk/player/controls.h"

#include <algorithm>
#include <iostream>

namespace brisk {

namespace {

// Semitone by semitone from the octave's C.
constexpr ProxyButton Keyboard::*keyMembers[] = {
    &Keyboard::z,  &Keyboard::s,  &Keyboard::x,  &Keyboard::d,  &Keyboard::c,  &Keyboard::v,
    &Keyboard::g,  &Keyboard::b,  &Keyboard::h,  &Keyboard::n,  &Keyboard::j,  &Keyboard::m,
    &Keyboard::q,  &Keyboard::_2, &Keyboard::w,  &Keyboard::_3, &Keyboard::e,  &Keyboard::r,
    &Keyboard::_5, &Keyboard::t,  &Keyboard::_6, &Keyboard::y,  &Keyboard::_7, &Keyboard::u,
    &Keyboard::i,  &Keyboard::_9, &Keyboard::o,  &Keyboard::_0, &Keyboard::p,
};

} // namespace

PCMidi::PCMidi(const Module& owner, uint8_t velocity) : owner_(owner), velocity_(velocity) {
    // noNote marks a slot without a note; slots past the 29 mapped keys keep null keys, which poll
    // skips.
    std::fill(std::begin(keyNotes_), std::end(keyNotes_), noNote);
    if (Keyboard* const keyboard = owner.keyboard) {
        for (size_t slot = 0; slot < std::size(keyMembers); ++slot)
            keys_[slot] = &(keyboard->*keyMembers[slot]);
    }
    std::cout << "Constructed PCMidi" << std::endl;
}

void PCMidi::setOctave(int32_t n) {
    // Stored one higher, so octave -1 is 0 and n = 3 stores 4, putting z on note 48; the cap of 8
    // keeps the top key at 96 + 28 = 124, within the 128 notes.
    octave_ = static_cast<uint8_t>(std::clamp(n + 1, 0, 8));
}

uint64_t PCMidi::frame() const {
    return owner_.clock ? owner_.clock->get_frames() : 0;
}

void PCMidi::poll(bool newNotes) {
    const uint64_t now = frame();
    // A second poll in the same frame returns here, so the explicit poll and the one inside read
    // never clear Changed twice.
    if (now == lastFrame_)
        return;
    lastFrame_ = now;
    readIndex_ = 0;
    // Only this frame's changes are reported: a held key sends its note-on
    // once.
    for (uint8_t& state : notes_)
        state &= ~Changed;

    for (uint32_t slot = 0; slot < keySlots; ++slot) {
        const ProxyButton* const key = keys_[slot];
        if (!key)
            continue;
        uint8_t& note = keyNotes_[slot];
        const bool sounding = note != noNote && (notes_[note] & Sounding);
        if (!key->get_held())
            muted_[slot] = false;
        else if (!sounding && !newNotes)
            muted_[slot] = true;
        if (key->get_held() && !muted_[slot]) {
            const uint8_t target = static_cast<uint8_t>(slot + 12 * octave_);
            // A held key keeps the note it started, whatever the octave now.
            if (note == noNote || (note != target && !(notes_[note] & Sounding)))
                note = target;
            if (!(notes_[note] & Sounding))
                notes_[note] |= Changed;
            notes_[note] |= Sounding;
        } else if (note != noNote) {
            if (notes_[note] & Sounding) {
                // Let go while sounding: Sounding is cleared and Changed set, so read sends a
                // note-off; the next poll with the key up frees the slot.
                notes_[note] = Changed;
            } else {
                notes_[note] = 0;
                note = noNote;
            }
        }
    }
}

MidiMessage PCMidi::read() {
    if (frame() != lastFrame_)
        poll();
    for (uint32_t note = readIndex_; note < 128; ++note) {
        if (notes_[note] & Changed) {
            readIndex_ = static_cast<uint8_t>(note + 1);
            if (notes_[note] & Sounding)
                return MidiMessage::NoteOn(static_cast<uint8_t>(note), velocity_, 0);
            return MidiMessage::NoteOff(static_cast<uint8_t>(note), velocity_, 0);
        }
    }
    readIndex_ = 128;
    return {};
}

} // namespace brisk
