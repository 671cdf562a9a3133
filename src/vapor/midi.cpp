/*
 * Implements the "Midi" patch kind and registers its members for reflection. update drives
 * everything: it keeps calling open until a device is found, then runs receive when input is set
 * and send when sendOutput is set. receive writes incoming control changes into controllers and
 * points the next free auto at each controller the first time it moves. connectInput fills sent,
 * and send reads it to write values back to the device.
 */
#include "vapor/midi.h"

#include "brisk/clock/clock.h"
#include "brisk/console/parse.h"
#include "brisk/player/player.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace vapor {

brisk::TypeID Midi::typeID;

namespace {

using brisk::MidiDevice;
using brisk::MidiMessage;
using brisk::registered::member;

constexpr uint8_t kControlChange = 0xB0;
// Where the number starts in "cc7" and in "auto0".
constexpr size_t kControllerDigits = 2;
constexpr size_t kAutoDigits = 4;

const bool midiRegistered = [] {
    brisk::registered::Class<Midi> c("vapor::Midi", "Midi I/O.", 1, &brisk::registered::Class<Midi>::cannotCreate);
    c.addMember(member(&Midi::prefer, "prefer", ""))
        .addMember(member(&Midi::input, "input", ""))
        .addMember(member(&Midi::sendOutput, "output", ""))
        .addMember(member(&Midi::outputRate, "outputRate", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Midi> midiKind("Midi");

// The number of the port name from `digits` on, when it lies in 0..127.
bool portNumber(const std::string& name, size_t digits, int32_t& number) {
    // This guard keeps substr from throwing on short names. For example, "cc7" with digits 2
    // parses "7" to 7, while "cc128" fails the 0..127 range check.
    if (name.size() < digits)
        return false;
    return brisk::parse<int32_t>(name.substr(digits), number) && number >= 0 && number < Midi::kControllers;
}

} // namespace

// Starting lastSend at the current time makes the first send wait one full period.
Midi::Midi(Environment* environment) : environment(environment), lastSend(environment->clock->get_realTime()) {}

Midi::~Midi() {
    // The flags may have changed since open; if both are now off, both directions are closed.
    if (device)
        device->close(directions() == 0 ? MidiDevice::Input | MidiDevice::Output : directions());
    device = nullptr;
    for (Sent& each : sent)
        each.jack = nullptr;
}

bool Midi::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    int32_t number = 0;
    if (!addNew || !jack || !jack->scalar() || name.empty() || name[0] != 'c' ||
        !portNumber(name, kControllerDigits, number))
        return false;
    // Each controller takes a single jack, so a second '+' connection to the same name is refused.
    if (sent[number].jack)
        return false;
    sent[number].jack = jack;
    return true;
}

brisk::Ref<Jack> Midi::output(const std::string& name) {
    int32_t number = 0;
    if (name.size() < 2)
        return brisk::Ref<Jack>();
    if (name[0] == 'c' && portNumber(name, kControllerDigits, number))
        return controllers[number].jack();
    // "auto" alone or shorter has no number to read.
    if (name[0] == 'a' && name.size() > kAutoDigits && portNumber(name, kAutoDigits, number))
        return autos[number].jack();
    return brisk::Ref<Jack>();
}

void Midi::update() {
    // When neither direction is wanted, open fails, so nothing is read or sent.
    if (!device && !open())
        return;
    if (input)
        receive();
    if (sendOutput)
        send();
}

int32_t Midi::directions() const {
    return (input ? MidiDevice::Input : 0) | (sendOutput ? MidiDevice::Output : 0);
}

bool Midi::open() {
    const int32_t wanted = directions();
    if (wanted == 0)
        return false;

    const brisk::Player& player = *environment->player;
    // This loop runs at most twice. The first pass accepts only the preferred name; if that finds
    // nothing, prefer is cleared for good and the second pass takes any free device.
    for (;;) {
        const int32_t count = player.midiDeviceCount();
        for (int32_t i = 0; i < count && !device; ++i) {
            const brisk::Ref<MidiDevice> candidate = player.midiDevice(i);
            if (!candidate || (!prefer.empty() && candidate->name() != prefer))
                continue;
            // A device already open in the wanted directions is skipped.
            if (candidate->supports(wanted) && !candidate->isOpen(wanted))
                device = candidate;
        }
        if (device || prefer.empty())
            break;
        prefer.clear();
    }
    if (!device)
        return false;

    device->open(wanted);
    std::cout << "MIDI DEVICE: " << device->name() << std::endl;
    return true;
}

void Midi::receive() {
    for (;;) {
        // All queued messages are drained every frame.
        const MidiMessage message = device->read();
        if (!message.valid())
            break;
        if (message.type() != kControlChange)
            continue;
        // Bytes from outside never index past the 128 outputs.
        const uint8_t number = message.controller() & 0x7F;
        CC& controller = controllers[number];
        // The stored byte reads back through CC::value as byte/127.
        controller.number = message.controlValue() & 0x7F;
        // The first message from a controller maps the next auto to it. If cc7 moves first and
        // cc10 second, they become auto0 and auto1. Each controller maps once, so autoCount never
        // exceeds 128.
        if (controller.mapped)
            continue;
        std::cout << "mapped auto" << autoCount << " to cc" << int32_t(number) << std::endl;
        autos[autoCount].source = &controller;
        ++autoCount;
        controller.mapped = true;
    }
}

void Midi::send() {
    const float now = environment->clock->get_realTime();
    // The default rate of 25 gives a period of 0.04 seconds.
    const float period = 1 / outputRate;
    if (now <= lastSend + period)
        return;
    // A steady rate; after a long pause the schedule starts again from now
    // instead of catching up in a burst.
    lastSend = std::max(lastSend + period, now - period);

    for (int32_t number = 0; number < kControllers; ++number) {
        Sent& each = sent[number];
        const Scalar* const source = each.jack ? each.jack->scalar() : nullptr;
        if (!source)
            continue;
        const float x = source->value() * 127;
        // NaN fails x > 0 and sends 0.
        const float clamped = x > 0 ? (x < 127 ? x : 127) : 0;
        // A value of 0.5 scales to 63.5 and rounds to 64.
        const auto value = static_cast<uint8_t>(std::floor(clamped + 0.5f));
        // Only changes are written. The initial 255 never matches a 7-bit value, so the first send
        // always goes out.
        if (value == each.last)
            continue;
        each.last = value;
        device->write(
            MidiMessage{kControlChange, static_cast<uint8_t>(number & 0x7F), static_cast<uint8_t>(value & 0x7F)});
    }
}

} // namespace vapor
