// The PortMidi back-end: on PortMidi itself, which finds no MIDI devices on
// these machines (they have no ALSA sequencer), and on a stand-in for the
// few PortMidi calls it makes, with the devices a machine could have.

#include "support/game_run.h"
#include "support/in_order.h"

#include "imp-portmidi/midi_portmidi.h"
#include "imp-portmidi/portmidi_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using brisk::MidiDevice;
using brisk::MidiDevice_PortMidi;
using brisk::MidiImp;
using brisk::MidiImp_PortMidi;
using brisk::MidiMessage;
using brisk::PortMidiLayer;
using brisk::Ref;
using testing_support::inOrder;

namespace {

// Devices 0 "Keys" (input), 1 "Synth" (output) and 2 "Port" (both), the
// default input 2. Every call is written down in the order it came.
class FakePortMidi : public PortMidiLayer {
public:
    // Only initialize, terminate, the opens, close, read and writeShort are written down;
    // countDevices, defaultInputDevice and deviceInfo leave no trace, so listing the devices adds
    // nothing to calls.
    void initialize() override { calls.push_back("initialize"); }
    void terminate() override { calls.push_back("terminate"); }
    int32_t countDevices() override { return static_cast<int32_t>(devices.size()); }
    int32_t defaultInputDevice() override { return defaultInput; }

    // Ids outside 0 to countDevices() - 1 give no info: with the three devices, 3 and -1 both
    // return nullopt.
    std::optional<DeviceInfo> deviceInfo(int32_t id) override {
        if (id < 0 || id >= countDevices())
            return std::nullopt;
        return devices[id];
    }

    // Each device has two slots in streams, 2 * id for input and 2 * id + 1 for output, so device
    // 2 opens streams[4] and streams[5]. A direction the device lacks returns nullptr, which the
    // back-end sees as a refusal, but the call is still recorded.
    Stream openInput(int32_t id, int32_t bufferSize) override {
        calls.push_back("open input " + std::to_string(id) + " buffer " + std::to_string(bufferSize));
        return devices[id].input ? &streams[2 * id] : nullptr;
    }

    Stream openOutput(int32_t id, int32_t bufferSize, int32_t latency) override {
        calls.push_back("open output " + std::to_string(id) + " buffer " + std::to_string(bufferSize) + " latency " +
                        std::to_string(latency));
        return devices[id].output ? &streams[2 * id + 1] : nullptr;
    }

    void close(Stream stream) override { calls.push_back("close " + name(stream)); }

    // Takes one waiting event per call. An empty queue returns 0 and leaves message alone, a
    // negative event is returned as it is, and any other event goes into message with a return of
    // 1.
    int32_t read(Stream stream, int32_t& message) override {
        calls.push_back("read " + name(stream));
        if (events.empty())
            return 0;
        const int32_t event = events.front();
        events.pop_front();
        if (event < 0)
            return event;
        message = event;
        return 1;
    }

    // The message is logged as six hex digits with the status in the lowest byte: NoteOn(60, 100,
    // 3) shows as 643c93, that is 0x93, then 0x3c, then 0x64. The call is recorded even when
    // failWrites makes it report failure.
    bool writeShort(Stream stream, int32_t timestamp, int32_t message) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06x", message);
        calls.push_back("write " + name(stream) + " at " + std::to_string(timestamp) + " " + hex);
        return !failWrites;
    }

    // Finds a stream's slot from its offset into streams: an odd offset is an output, an even one
    // an input, and half the offset is the device id, so offset 5 reads "output 2".
    std::string name(Stream stream) const {
        const auto at = static_cast<int32_t*>(stream) - streams;
        return (at % 2 ? "output " : "input ") + std::to_string(at / 2);
    }

    // Calls since the last look.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    // Each entry gives a name, then whether the device has input, then whether it has output.
    std::vector<DeviceInfo> devices = {{"Keys", true, false}, {"Synth", false, true}, {"Port", true, true}};
    int32_t defaultInput = 2;
    // Messages PortMidi has waiting; a negative one is an error.
    std::deque<int32_t> events;
    bool failWrites = false;
    std::vector<std::string> calls;

private:
    // Only the addresses of these ints are used, as stream handles; their values are never read.
    int32_t streams[6] = {};
};

// The back-end over the stand-in, with what building it printed.
struct FakeMidi {
    // Building the back-end prints the device listing, which is captured into printed. The calls
    // made while building are then dropped, so each test's record starts empty.
    FakeMidi() {
        testing::internal::CaptureStdout();
        midi = std::make_unique<MidiImp_PortMidi>(nullptr, layer);
        printed = testing::internal::GetCapturedStdout();
        layer.take();
    }

    // layer is declared before midi, so it is built first and destroyed last; destroying midi
    // still closes streams and terminates through it.
    FakePortMidi layer;
    std::unique_ptr<MidiImp_PortMidi> midi;
    std::string printed;
};

using Calls = std::vector<std::string>;

TEST(PortMidi, WithoutDevicesItListsNone) {
    // Skipped where an ALSA sequencer exists, because the expected empty listing would then not
    // hold.
    if (std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has an ALSA sequencer, so PortMidi may find devices";
    testing::internal::CaptureStdout();
    // The factory must hand back the PortMidi back-end, and with no devices, any index, even -1,
    // gives no device.
    std::unique_ptr<MidiImp> midi(MidiImp::create(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MIDI Devices:\n");
    EXPECT_NE(dynamic_cast<MidiImp_PortMidi*>(midi.get()), nullptr);
    EXPECT_EQ(midi->deviceCount(), 0);
    EXPECT_FALSE(midi->device(0));
    EXPECT_FALSE(midi->device(-1));
}

// PortMidi refuses a device it does not have: nothing opens, nothing is
// read or sent.
TEST(PortMidi, ADeviceThatPortMidiRefusesStaysClosed) {
    if (std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has an ALSA sequencer, so PortMidi may find devices";
    testing::internal::CaptureStdout();
    MidiImp_PortMidi midi(nullptr);
    // The device is made directly for PortMidi id 0, which does not exist, so its name is empty
    // and it supports neither direction.
    Ref<MidiDevice_PortMidi> device = new MidiDevice_PortMidi(PortMidiLayer::portMidi(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MIDI Devices:\n|-0: `'\n");
    EXPECT_EQ(device->name(), "");
    EXPECT_FALSE(device->supports(MidiDevice::Input));
    EXPECT_FALSE(device->supports(MidiDevice::Output));
    device->open(MidiDevice::Input | MidiDevice::Output);
    EXPECT_FALSE(device->isOpen(MidiDevice::Input | MidiDevice::Output));
    EXPECT_TRUE(device->read().empty());
    EXPECT_FALSE(device->write(MidiMessage::NoteOn(60, 100)));
}

TEST(PortMidi, TheDefaultInputIsListedFirst) {
    FakeMidi fake;
    // The default input, PortMidi id 2, is listed first and becomes index 0. The others follow in
    // PortMidi's order without it, so indexes 1 and 2 are PortMidi ids 0 and 1.
    EXPECT_EQ(fake.printed, "MIDI Devices:\n|-2: `Port' in out\n|-0: `Keys' in\n|-1: `Synth' out\n");
    ASSERT_EQ(fake.midi->deviceCount(), 3);
    EXPECT_EQ(fake.midi->device(0)->name(), "Port");
    EXPECT_EQ(fake.midi->device(1)->name(), "Keys");
    EXPECT_EQ(fake.midi->device(2)->name(), "Synth");
    EXPECT_FALSE(fake.midi->device(3));
    EXPECT_FALSE(fake.midi->device(-1));

    // Without a default input, in PortMidi's order.
    FakePortMidi layer;
    // A default input of -1 leaves the listing in PortMidi's order.
    layer.defaultInput = -1;
    testing::internal::CaptureStdout();
    MidiImp_PortMidi plain(nullptr, layer);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "MIDI Devices:\n|-0: `Keys' in\n|-1: `Synth' out\n|-2: `Port' in out\n");
    EXPECT_EQ(plain.device(0)->name(), "Keys");
}

TEST(PortMidi, DevicesSayWhichDirectionsTheyOffer) {
    FakeMidi fake;
    // Indexes are the back-end's: 0 is Port, with both directions, 1 is Keys, input only, and 2 is
    // Synth, output only. Empty flags count as supported.
    const struct {
        int32_t index;
        int32_t flags;
        bool supported;
    } cases[] = {
        {0, 0, true},
        {0, MidiDevice::Input, true},
        {0, MidiDevice::Output, true},
        {0, MidiDevice::Input | MidiDevice::Output, true},
        {1, MidiDevice::Input, true},
        {1, MidiDevice::Output, false},
        {1, MidiDevice::Input | MidiDevice::Output, false},
        {2, MidiDevice::Input, false},
        {2, MidiDevice::Output, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fake.midi->device(c.index)->supports(c.flags), c.supported) << c.index << " " << c.flags;
}

// Both directions open in one call; while either is open, open does
// nothing. The output goes out without delay.
TEST(PortMidi, OpeningIsOneCallForBothDirections) {
    FakeMidi fake;
    Ref<MidiDevice> port = fake.midi->device(0);
    EXPECT_FALSE(port->isOpen(MidiDevice::Input | MidiDevice::Output));
    port->open(MidiDevice::Input | MidiDevice::Output);
    // Both streams use a 256-event buffer, and the output has latency 0, so messages are not
    // delayed.
    EXPECT_EQ(fake.layer.take(), (Calls{"open input 2 buffer 256", "open output 2 buffer 256 latency 0"}));
    EXPECT_TRUE(port->isOpen(MidiDevice::Input));
    EXPECT_TRUE(port->isOpen(MidiDevice::Output));

    port->open(MidiDevice::Input | MidiDevice::Output);
    port->open(MidiDevice::Output);
    EXPECT_EQ(fake.layer.take(), Calls{}) << "a second open changes nothing";

    port->close(MidiDevice::Input);
    EXPECT_EQ(fake.layer.take(), Calls{"close input 2"});
    EXPECT_FALSE(port->isOpen(MidiDevice::Input));
    EXPECT_TRUE(port->isOpen(MidiDevice::Output));
    // Asked about two directions at once, isOpen is true when either one is open.
    EXPECT_TRUE(port->isOpen(MidiDevice::Input | MidiDevice::Output)) << "any direction asked for";
    // open does nothing while any direction is open, so the input cannot be reopened while the
    // output stays open.
    port->open(MidiDevice::Input);
    EXPECT_EQ(fake.layer.take(), Calls{}) << "the output is still open";
    EXPECT_FALSE(port->isOpen(MidiDevice::Input));

    // Closing both directions issues a close only for the output, the one still open.
    port->close(MidiDevice::Input | MidiDevice::Output);
    EXPECT_EQ(fake.layer.take(), Calls{"close output 2"});
    port->open(MidiDevice::Input);
    EXPECT_EQ(fake.layer.take(), Calls{"open input 2 buffer 256"});
    EXPECT_TRUE(port->isOpen(MidiDevice::Input));
}

TEST(PortMidi, ADirectionThatPortMidiRefusesStaysClosed) {
    FakeMidi fake;
    Ref<MidiDevice> keys = fake.midi->device(1);
    // Keys has no output, so the fake refuses it with nullptr. The attempt is still recorded, and
    // a later write fails without any call.
    keys->open(MidiDevice::Input | MidiDevice::Output);
    EXPECT_EQ(fake.layer.take(), (Calls{"open input 0 buffer 256", "open output 0 buffer 256 latency 0"}));
    EXPECT_TRUE(keys->isOpen(MidiDevice::Input));
    EXPECT_FALSE(keys->isOpen(MidiDevice::Output));
    EXPECT_FALSE(keys->write(MidiMessage::NoteOn(60, 100)));
    EXPECT_EQ(fake.layer.take(), Calls{});
}

// A written message leaves within the call, timestamp 0, status first;
// one whose status lacks its top bit is not sent.
TEST(PortMidi, WritingSendsAShortMessageAtOnce) {
    FakeMidi fake;
    Ref<MidiDevice> synth = fake.midi->device(2);
    EXPECT_FALSE(synth->write(MidiMessage::NoteOn(60, 100))) << "not open";
    synth->open(MidiDevice::Output);
    fake.layer.take();

    EXPECT_TRUE(synth->write(MidiMessage::NoteOn(60, 100, 3)));
    EXPECT_EQ(fake.layer.take(), Calls{"write output 1 at 0 643c93"});
    // A one-byte message such as 0xF8 goes out with zero data bytes: 0000f8.
    EXPECT_TRUE(synth->write({0xF8, 0, 0}));
    EXPECT_EQ(fake.layer.take(), Calls{"write output 1 at 0 0000f8"});

    // 0x7F lacks the status top bit, and an empty message has status 0, so neither reaches
    // writeShort.
    EXPECT_FALSE(synth->write({0x7F, 60, 100}));
    EXPECT_FALSE(synth->write(MidiMessage{}));
    EXPECT_EQ(fake.layer.take(), Calls{}) << "nothing sent";

    fake.layer.failWrites = true;
    // When writeShort reports failure, write returns false.
    EXPECT_FALSE(synth->write(MidiMessage::NoteOff(60, 0)));
}

// One event per read: the status keeps its top bit, data bytes lose theirs.
TEST(PortMidi, ReadingTakesOneEventAtATime) {
    FakeMidi fake;
    Ref<MidiDevice> port = fake.midi->device(0);
    // Low byte first, 0x00C0B010 gives 0x10, 0xB0 and 0xC0. The status gains its top bit and the
    // data bytes lose theirs, giving 0x90, 0x30 and 0x40. -10000 is an error.
    fake.layer.events = {0x00C0B010, 0x00407F90, -10000};
    EXPECT_TRUE(port->read().empty()) << "not open";
    EXPECT_EQ(fake.layer.take(), Calls{});

    port->open(MidiDevice::Input);
    fake.layer.take();
    EXPECT_EQ(port->read(), (MidiMessage{0x90, 0x30, 0x40}));
    EXPECT_EQ(port->read(), (MidiMessage{0x90, 0x7F, 0x40}));
    // The error and the empty queue both yield an empty message, and each still costs one read
    // call.
    EXPECT_EQ(port->read(), MidiMessage{}) << "an error";
    EXPECT_EQ(port->read(), MidiMessage{}) << "nothing waits";
    EXPECT_EQ(fake.layer.take(), (Calls{"read input 2", "read input 2", "read input 2", "read input 2"}));
}

// The back-end lets go of its devices, which close what they have open,
// before PortMidi stops; a device held elsewhere stays open until it goes.
TEST(PortMidi, DevicesCloseBeforePortMidiStops) {
    FakeMidi fake;
    fake.midi->device(0)->open(MidiDevice::Input | MidiDevice::Output);
    Ref<MidiDevice> keys = fake.midi->device(1);
    keys->open(MidiDevice::Input);
    fake.layer.take();

    // Resetting the back-end closes both streams of index 0 (PortMidi id 2) before terminate. keys
    // is still held, so its input stays open.
    fake.midi.reset();
    EXPECT_EQ(fake.layer.take(), (Calls{"close input 2", "close output 2", "terminate"}));
    // Letting go of the last reference closes the input only now, after terminate.
    keys = nullptr;
    EXPECT_EQ(fake.layer.take(), Calls{"close input 0"});
}

// The game's start-up log.
TEST(PortMidiGame, TheStartUpLogListsNoMidiDevices) {
    if (std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has an ALSA sequencer, so PortMidi may find devices";
    testing_support::GameRun game;
    // The audio dummy setting keeps the run from needing a sound device, and testing.stop ends the
    // game after start-up.
    const testing_support::GameResult run = game.run({"#set audio.dummy 1", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    // The MIDI header is followed directly by the preloader line, so no device lines were printed
    // between them.
    EXPECT_TRUE(inOrder(run.log, {"Initializing Player...\n", "\nMIDI Devices:\n    (showing preloader)\n"}))
        << run.log;
}

} // namespace
