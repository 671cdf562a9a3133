// The kind "Midi" on fake devices behind the player's MIDI back-end: which
// device it opens, what the device's control changes become, and what it
// sends back.

#include "sound_rig.h"

#include "fixtures.h"
#include "vapor/midi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brisk::MidiMessage;
using brisk::Ref;
using vapor::Midi;
using vapor_test::FakeMidiDevice;
using vapor_test::Stored;

namespace {

// Direction flags for fake devices and for what they record as opened and closed; a device that
// does both uses kIn | kOut.
constexpr int32_t kIn = brisk::MidiDevice::Input;
constexpr int32_t kOut = brisk::MidiDevice::Output;

// Runs Midi patches on the sound rig against fake devices. It can register a device, run one frame
// and capture what it prints, and read a Midi output port as a number.
class MidiTest : public vapor_test::SoundRig {
protected:
    // Devices join the global fake list that the MIDI back-end searches. The returned Ref lets a
    // test read opens, closes and written and feed incoming.
    Ref<FakeMidiDevice> device(const std::string& name, int32_t directions) {
        const Ref<FakeMidiDevice> made(new FakeMidiDevice(name, directions));
        vapor_test::fakeMidiDevices.push_back(made);
        return made;
    }

    // What one frame printed, `seconds` of real time after the last.
    std::string frameSaying(float seconds = 0.1f) {
        // The clock moves before the frame so time-paced work sees the time pass, and stdout is
        // captured so tests can compare the exact text printed.
        fakeClock->t += seconds;
        testing::internal::CaptureStdout();
        frame();
        return testing::internal::GetCapturedStdout();
    }

    // Returns -1 when the port has no jack or no scalar, so a missing port is told apart from an
    // unmapped auto port, which reads 0.
    static float valueOf(Midi& midi, const std::string& port) {
        const Ref<vapor::Jack> jack = midi.output(port);
        return jack && jack->scalar() ? jack->scalar()->value() : -1;
    }

    // Builds a control change with status 0xB0, the MIDI control change status on the first
    // channel.
    static MidiMessage cc(uint8_t controller, uint8_t value) { return MidiMessage{0xB0, controller, value}; }
};

// Loading with default settings opens the device for input only. In the first batch the note is
// ignored, and the repeated cc7 updates the value without mapping it again. cc7 ends at 64/127 ≈
// 0.5039, which auto0 mirrors, and cc1 is mapped third as auto2.
TEST_F(MidiTest, ControllersMapToAutoOutputsInTheOrderTheyAreMoved) {
    const Ref<FakeMidiDevice> knobs = device("Knobs", kIn);
    Midi* midi = load<Midi>("Midi : m { }\n", "m");
    ASSERT_TRUE(midi);
    EXPECT_EQ(frameSaying(), "MIDI DEVICE: Knobs\n");
    EXPECT_EQ(knobs->opens, std::vector<int32_t>{kIn});

    knobs->incoming = {cc(7, 127), cc(10, 5), MidiMessage::NoteOn(60, 100), cc(7, 64), cc(1, 0)};
    EXPECT_EQ(frameSaying(), "mapped auto0 to cc7\nmapped auto1 to cc10\nmapped auto2 to cc1\n");
    EXPECT_EQ(midi->autoCount, 3);
    EXPECT_NEAR(valueOf(*midi, "cc7"), 0.5039f, 1e-4f);
    EXPECT_NEAR(valueOf(*midi, "auto0"), 0.5039f, 1e-4f);
    EXPECT_NEAR(valueOf(*midi, "auto1"), 5.0f / 127, 1e-6f);
    EXPECT_EQ(valueOf(*midi, "auto3"), 0) << "unmapped";

    // Both controllers are mapped already, so nothing is printed and only their values change.
    knobs->incoming = {cc(10, 127), cc(7, 127)};
    EXPECT_EQ(frameSaying(), "");
    EXPECT_EQ(valueOf(*midi, "auto1"), 1.0f);
    EXPECT_EQ(valueOf(*midi, "cc7"), 1.0f);

    // A message that is not one ends the frame's reading.
    knobs->incoming = {MidiMessage{0x00, 1, 2}, cc(7, 0)};
    // Reading stops at the 0x00 message, so cc7 keeps 1. The cc(7, 0) left in the fake queue is
    // read on the next frame.
    frameSaying();
    EXPECT_EQ(valueOf(*midi, "cc7"), 1.0f);
    frameSaying();
    EXPECT_EQ(valueOf(*midi, "cc7"), 0.0f);
}

// Bytes from outside are masked to 7 bits before they index anything.
TEST_F(MidiTest, ADataByteOf200WritesNothingPast127) {
    const Ref<FakeMidiDevice> knobs = device("Knobs", kIn);
    Midi* midi = load<Midi>("Midi : m { }\n", "m");
    frameSaying();
    // 200 & 127 is 72 for both controller and value, and 255 & 127 is 127, which reads 1.0.
    knobs->incoming = {cc(200, 200), cc(255, 255)};
    EXPECT_EQ(frameSaying(), "mapped auto0 to cc72\nmapped auto1 to cc127\n");
    EXPECT_EQ(midi->controllers[72].number, 72);
    EXPECT_EQ(valueOf(*midi, "cc127"), 1.0f);
    EXPECT_EQ(midi->autoCount, 2);
}

// cc<n> reaches controllers[n] and auto<n> reaches autos[n], for n from 0 to 127. As cx5 and axxx9
// show, the characters between the first letter and the number are not checked. Names with no
// digits, a sign, or a number above 127 give no jack.
TEST_F(MidiTest, PortNames) {
    Midi* midi = load<Midi>("Midi : m { }\n", "m");
    struct Port {
        const char* name;
        vapor::Wave* wave;
    };
    for (const Port& port :
         {Port{"cc7", &midi->controllers[7]}, Port{"cc0", &midi->controllers[0]},
          Port{"cc127", &midi->controllers[127]}, Port{"cx5", &midi->controllers[5]}, Port{"auto0", &midi->autos[0]},
          Port{"auto127", &midi->autos[127]}, Port{"axxx9", &midi->autos[9]}, Port{"cc128", nullptr},
          Port{"cc-1", nullptr}, Port{"ccx", nullptr}, Port{"c", nullptr}, Port{"cc", nullptr}, Port{"ab", nullptr},
          Port{"auto", nullptr}, Port{"auto128", nullptr}, Port{"x5", nullptr}, Port{"", nullptr}}) {
        const Ref<vapor::Jack> jack = midi->output(port.name);
        EXPECT_EQ(jack ? jack->wave() : nullptr, port.wave) << port.name;
    }

    Stored value;
    vapor_test::Plain plain;
    // Input ports are added only with addNew, only from a Scalar, and only on cc names; auto names
    // are refused.
    EXPECT_FALSE(midi->connectInput("cc3", value.jack(), false)) << "only with '+'";
    EXPECT_FALSE(midi->connectInput("cc3", plain.jack(), true)) << "only a Scalar";
    for (const char* refused : {"cc128", "cc-1", "ccx", "c", "ab", "auto0", "x5"})
        EXPECT_FALSE(midi->connectInput(refused, value.jack(), true)) << refused;
    for (const char* accepted : {"cc0", "cc127", "cx5"})
        EXPECT_TRUE(midi->connectInput(accepted, value.jack(), true)) << accepted;
    // Each controller takes one input, so after cx5 binds controller 5, cc5 is refused and sent[5]
    // holds the jack.
    EXPECT_FALSE(midi->connectInput("cc5", value.jack(), true)) << "cx5 took controller 5";
    EXPECT_TRUE(midi->sent[5].jack);
}

// With input off and sending on, only the output direction opens, and the first frame sends every
// connected value. A value becomes round(value × 127) clamped to 0..127 (0.5 gives 64). A message
// goes out only when that byte changes: 0.003 gives 0, 0.0041 gives 1, 1.2 clamps to 127 and -1
// clamps to 0.
TEST_F(MidiTest, SendsChangedValuesAsControlChanges) {
    const Ref<FakeMidiDevice> synth = device("Synth", kIn | kOut);
    Midi* midi = load<Midi>("Midi : m { }\n", "m");
    midi->input = false;
    midi->sendOutput = true;
    Stored low(0.5f);
    Stored high(0);
    ASSERT_TRUE(midi->connectInput("cc0", low.jack(), true));
    ASSERT_TRUE(midi->connectInput("cc127", high.jack(), true));
    EXPECT_EQ(frameSaying(), "MIDI DEVICE: Synth\n");
    EXPECT_EQ(synth->opens, std::vector<int32_t>{kOut});
    EXPECT_EQ(synth->written, (std::vector<MidiMessage>{cc(0, 64), cc(127, 0)}));

    struct Step {
        float low, high;
        std::vector<MidiMessage> sent;
    };
    for (const Step& step : {Step{0.5f, 0, {}}, Step{1.2f, 0.003f, {cc(0, 127)}},
                             Step{-1, 0.0041f, {cc(0, 0), cc(127, 1)}}, Step{-1, 0.5f, {cc(127, 64)}}}) {
        synth->written.clear();
        low.number = step.low;
        high.number = step.high;
        frameSaying();
        EXPECT_EQ(synth->written, step.sent) << step.low << " " << step.high;
    }
}

// 40 frames a second against 25 sends a second; the value changes every
// frame, so every pass sends.
TEST_F(MidiTest, SendsAtTheOutputRate) {
    const Ref<FakeMidiDevice> synth = device("Synth", kOut);
    Midi* midi = load<Midi>("Midi : m { }\n", "m");
    midi->input = false;
    midi->sendOutput = true;
    Stored moving(0);
    ASSERT_TRUE(midi->connectInput("cc1", moving.jack(), true));
    // This first frame opens the device and sends the starting value, one second before the timed
    // loop begins.
    frameSaying(1);
    int sends = 0;
    for (int second = 0; second < 10; ++second) {
        size_t before = synth->written.size();
        for (int i = 0; i < 40; ++i) {
            moving.number = static_cast<float>(i) / 40;
            fakeClock->t += 1.0f / 40;
            // Calling update directly skips the frame and its stdout capture. With 40 updates a
            // second, about 25 of them send.
            midi->update();
        }
        const int inSecond = static_cast<int>(synth->written.size() - before);
        EXPECT_NEAR(inSecond, 25, 1) << second;
        sends += inSecond;
    }
    EXPECT_NEAR(sends, 250, 1);

    // After a pause the schedule starts from now, without a burst.
    fakeClock->t += 5;
    const size_t before = synth->written.size();
    for (int i = 0; i < 4; ++i) {
        moving.number = static_cast<float>(i + 1) / 10;
        fakeClock->t += 1.0f / 40;
        midi->update();
    }
    // The four updates span 0.1 s, which leaves room for about three sends at 25 a second. A
    // schedule that tried to make up the five paused seconds would send on all four.
    EXPECT_LE(synth->written.size() - before, 3u);
}

// A preferred name that matches a device opens that device. A name no device has is cleared, and
// the first free input device is taken instead. A device held by one Midi is not given to another,
// so the third finds none, prints nothing and keeps a null device.
TEST_F(MidiTest, APreferredNameThatNoDeviceHasIsDropped) {
    device("Keys", kIn);
    device("Pads", kIn);
    Midi* wanted = load<Midi>("Midi : m { prefer = \"Pads\"; }\n", "m");
    EXPECT_EQ(frameSaying(), "MIDI DEVICE: Pads\n");
    EXPECT_EQ(wanted->prefer, "Pads");

    Midi* unknown = load<Midi>("Midi : n { prefer = \"Nothing\"; }\n", "n");
    EXPECT_EQ(frameSaying(), "MIDI DEVICE: Keys\n") << "Pads is open already";
    EXPECT_EQ(unknown->prefer, "");

    Midi* third = load<Midi>("Midi : o { }\n", "o");
    EXPECT_EQ(frameSaying(), "") << "every device is taken";
    EXPECT_FALSE(third->device);
}

// Each frame without a device searches again, and an output-only device is skipped while input is
// wanted. Turning input off after opening neither closes the device nor opens it again.
TEST_F(MidiTest, WithoutADeviceItSearchesEveryFrame) {
    Midi* midi = load<Midi>("Midi : m { }\n", "m");
    EXPECT_EQ(frameSaying(), "");
    device("Synth", kOut);
    EXPECT_EQ(frameSaying(), "") << "no input";
    const Ref<FakeMidiDevice> keys = device("Keys", kIn);
    EXPECT_EQ(frameSaying(), "MIDI DEVICE: Keys\n");
    midi->input = false;
    EXPECT_EQ(frameSaying(), "");
    EXPECT_EQ(keys->opens.size(), 1u) << "the device stays open";
}

// With neither direction wanted, no device is opened, even one that supports both.
TEST_F(MidiTest, NoDirectionOpensNothing) {
    const Ref<FakeMidiDevice> keys = device("Keys", kIn | kOut);
    Midi* midi = load<Midi>("Midi : m { }\n", "m");
    midi->input = false;
    EXPECT_EQ(frameSaying(), "");
    EXPECT_TRUE(keys->opens.empty());
}

// Directions as the members name them when the patch goes, 3 for neither.
struct CloseCase {
    // The flags set before the first frame, and the direction that frame must open.
    bool input, output;
    int32_t opened;
    // The flags set just before the page goes, and the direction the destructor must close.
    bool inputAtEnd, outputAtEnd;
    int32_t closed;
};

// The global list is cleared so each case starts with one fresh Port. Clearing environment->pages
// destroys the Midi, and closes must follow the end flags, not what was opened: in the fourth
// case, input was opened but only output is closed.
TEST_F(MidiTest, TheDestructorClosesWhatTheMembersNameAtTheEnd) {
    for (const CloseCase& c :
         {CloseCase{true, false, kIn, true, false, kIn}, CloseCase{false, true, kOut, false, true, kOut},
          CloseCase{true, true, kIn | kOut, true, true, kIn | kOut}, CloseCase{true, false, kIn, false, true, kOut},
          CloseCase{true, false, kIn, false, false, kIn | kOut}}) {
        vapor_test::fakeMidiDevices.clear();
        const Ref<FakeMidiDevice> port = device("Port", kIn | kOut);
        Midi* midi = load<Midi>("Midi : m { }\n", "m");
        midi->input = c.input;
        midi->sendOutput = c.output;
        frameSaying();
        EXPECT_EQ(port->opens, std::vector<int32_t>{c.opened});
        midi->input = c.inputAtEnd;
        midi->sendOutput = c.outputAtEnd;
        environment->pages.clear();
        EXPECT_EQ(port->closes, std::vector<int32_t>{c.closed});
    }
}

} // namespace
