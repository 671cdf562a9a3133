// MIDI notes and short messages, and the computer keyboard played as a MIDI
// device through a test back-end's keys and a clock the test steps.

#include "player/test_backend.h"
#include "support/fake_clock.h"

#include "brisk/audio/note.h"
#include "brisk/audio/pc_midi.h"
#include "brisk/clock/clock.h"
#include "brisk/player/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using brisk::Keyboard;
using brisk::MidiMessage;
using brisk::Note;
using brisk::PCMidi;

namespace {

// The expected values follow floored division by 12: note -13 gives octave floor(-13 / 12) - 1 =
// -3 and pitch class -13 - 12 * (-2) = 11, and note 60 gives octave 4 and pitch class 0.
TEST(Note, NamesOctavesAndFrequencies) {
    struct Case {
        int32_t n;
        int32_t pitchClass, octave;
        const char* sharp;
        const char* flat;
    };
    const Case cases[] = {
        {60, 0, 4, "C", "C"},    {61, 1, 4, "C#", "Db"}, {64, 4, 4, "E", "E"},   {69, 9, 4, "A", "A"},
        {70, 10, 4, "A#", "Bb"}, {71, 11, 4, "B", "B"},  {-1, 11, -2, "B", "B"}, {-12, 0, -2, "C", "C"},
        {-13, 11, -3, "B", "B"}, {0, 0, -1, "C", "C"},   {127, 7, 9, "G", "G"},  {54, 6, 3, "F#", "Gb"},
    };
    for (const Case& c : cases) {
        const Note note(c.n);
        EXPECT_EQ(note.pitchClass(), c.pitchClass) << c.n;
        EXPECT_EQ(note.octave(), c.octave) << c.n;
        EXPECT_EQ(note.name(false), c.sharp) << c.n;
        EXPECT_EQ(note.name(true), c.flat) << c.n;
        // Building from octave and pitch class must give the number back, as 12 * (octave + 1) +
        // pitchClass; for example (-3, 11) gives 12 * (-2) + 11 = -13.
        EXPECT_EQ(Note(c.octave, c.pitchClass).n, c.n);
    }
    EXPECT_EQ(Note(4, 0).n, 60);
    // Note 69 is the reference pitch and is compared exactly. Note 57 is an octave lower, at half
    // the frequency, and the others are checked within a tolerance.
    EXPECT_EQ(Note(69).frequency(), 440.0f);
    EXPECT_NEAR(Note(57).frequency(), 220.0f, 1e-4f);
    EXPECT_NEAR(Note(60).frequency(), 261.6256f, 1e-3f);
}

// The `what` text labels each failure, so a table row that fails can be told apart.
void expectBytes(const MidiMessage& m, uint8_t status, uint8_t data1, uint8_t data2, const std::string& what) {
    EXPECT_EQ(m.status, status) << what;
    EXPECT_EQ(m.data1, data1) << what;
    EXPECT_EQ(m.data2, data2) << what;
}

// The channel is masked to four bits and the data bytes to seven. For example, NoteOn(200, 255,
// 17) gives status 0x90 | (17 & 0x0F) = 0x91, note 200 & 0x7F = 0x48 and velocity 0x7F. With no
// channel given, NoteOff uses channel 0.
TEST(MidiMessage, BuildersMaskChannelAndData) {
    expectBytes(MidiMessage::NoteOn(60, 100, 3), 0x93, 60, 100, "note on");
    expectBytes(MidiMessage::NoteOn(200, 255, 17), 0x91, 0x48, 0x7F, "note on, masked");
    expectBytes(MidiMessage::NoteOff(48, 64), 0x80, 48, 64, "note off");
    expectBytes(MidiMessage::KeyPressure(61, 9, 15), 0xAF, 61, 9, "key pressure");
    expectBytes(MidiMessage::ChannelPressure(77, 2), 0xD2, 77, 0, "channel pressure");
    expectBytes(MidiMessage::ControlChange(7, 127, 1), 0xB1, 7, 127, "control change");
}

// Integer bends are offset by 8192 into 0..16383, clamped, then split into a low seven bits
// (data1) and a high seven bits (data2); 0 gives 8192, which is data1 0 and data2 0x40. Float
// bends scale amount / range by 8192: 1.0 over a range of 2 gives 4096 + 8192 = 0x3000, which is
// data2 0x60. NaN and a zero range give the centre.
TEST(MidiMessage, PitchBendsAreClampedToFourteenBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        MidiMessage message;
        uint8_t data1, data2;
    };
    const Case cases[] = {
        {"9000", MidiMessage::PitchBend(9000, 0), 0x7F, 0x7F},
        {"-9000", MidiMessage::PitchBend(-9000, 0), 0, 0},
        {"0", MidiMessage::PitchBend(0, 0), 0, 0x40},
        {"-8192", MidiMessage::PitchBend(-8192, 0), 0, 0},
        {"8191", MidiMessage::PitchBend(8191, 0), 0x7F, 0x7F},
        {"half of a range of 2", MidiMessage::PitchBend(1.0f, 2.0f, 0), 0, 0x60},
        {"a quarter down", MidiMessage::PitchBend(-0.5f, 2.0f, 0), 0, 0x30},
        {"five times the range", MidiMessage::PitchBend(5.0f, 1.0f, 0), 0x7F, 0x7F},
        {"far below", MidiMessage::PitchBend(-1e30f, 1.0f, 0), 0, 0},
        {"infinity", MidiMessage::PitchBend(INFINITY, 1.0f, 0), 0x7F, 0x7F},
        {"minus infinity", MidiMessage::PitchBend(-INFINITY, 1.0f, 0), 0, 0},
        {"not a number", MidiMessage::PitchBend(nan, 1.0f, 0), 0, 0x40},
        {"a range of 0", MidiMessage::PitchBend(1.0f, 0.0f, 0), 0, 0x40},
        {"nothing over nothing", MidiMessage::PitchBend(0.0f, 0.0f, 0), 0, 0x40},
    };
    for (const Case& c : cases)
        expectBytes(c.message, 0xE0, c.data1, c.data2, c.what);
    // The channel lands in the low nibble of the 0xE0 status, for both the integer and the float
    // builders.
    expectBytes(MidiMessage::PitchBend(0, 5), 0xE5, 0, 0x40, "on channel 5");
    expectBytes(MidiMessage::PitchBend(0.5f, 1.0f, 9), 0xE9, 0, 0x60, "float, on channel 9");
}

// Each accessor answers only for the kinds that carry that field and gives 255 otherwise. A system
// status such as 0xF8 keeps its whole status as the type and has no channel. The bend is (data2 <<
// 7 | data1) - 8192, so 0x7F 0x7F gives 8191 and 0 0 gives -8192.
TEST(MidiMessage, AccessorsAnswer255ForOtherKinds) {
    struct Case {
        MidiMessage m;
        uint8_t type, channel, note, velocity, pressure, controller, controlValue, program;
        int16_t bend;
    };
    const Case cases[] = {
        {{0x93, 60, 100}, 0x90, 3, 60, 100, 255, 255, 255, 255, 255},
        {{0x80, 48, 64}, 0x80, 0, 48, 64, 255, 255, 255, 255, 255},
        {{0xA2, 61, 9}, 0xA0, 2, 61, 255, 9, 255, 255, 255, 255},
        {{0xB1, 7, 127}, 0xB0, 1, 255, 255, 255, 7, 127, 255, 255},
        {{0xC5, 7, 0}, 0xC0, 5, 255, 255, 255, 255, 255, 7, 255},
        {{0xD4, 77, 0}, 0xD0, 4, 255, 255, 77, 255, 255, 255, 255},
        {{0xE3, 0, 0x40}, 0xE0, 3, 255, 255, 255, 255, 255, 255, 0},
        {{0xE0, 0x7F, 0x7F}, 0xE0, 0, 255, 255, 255, 255, 255, 255, 8191},
        {{0xE0, 0, 0}, 0xE0, 0, 255, 255, 255, 255, 255, 255, -8192},
        {{0xF8, 0, 0}, 0xF8, 255, 255, 255, 255, 255, 255, 255, 255},
    };
    for (const Case& c : cases) {
        const std::string what = "status " + std::to_string(c.m.status);
        EXPECT_TRUE(c.m.valid()) << what;
        EXPECT_EQ(c.m.type(), c.type) << what;
        EXPECT_EQ(c.m.channel(), c.channel) << what;
        EXPECT_EQ(c.m.note(), c.note) << what;
        EXPECT_EQ(c.m.velocity(), c.velocity) << what;
        EXPECT_EQ(c.m.pressure(), c.pressure) << what;
        EXPECT_EQ(c.m.controller(), c.controller) << what;
        EXPECT_EQ(c.m.controlValue(), c.controlValue) << what;
        EXPECT_EQ(c.m.program(), c.program) << what;
        EXPECT_EQ(c.m.bend(), c.bend) << what;
    }
    // A default message is empty. A status without its top bit set is not valid. data2 0x60 is a
    // bend of 4096, and 4096 / 8192 of a range of 2 is 1.0. bendAmount on a message that is not a
    // bend gives 255.
    EXPECT_TRUE(MidiMessage{}.empty());
    EXPECT_FALSE(MidiMessage({0x7F, 1, 1}).valid());
    EXPECT_EQ(MidiMessage({0xE0, 0, 0x60}).bendAmount(2.0f), 1.0f);
    EXPECT_EQ(MidiMessage({0x90, 0, 0}).bendAmount(8192.0f), 255.0f);
}

// The keyboard from a test back-end, a clock the test steps, and a PCMidi
// on a module that carries both.
class KeyboardMidi : public testing::Test {
protected:
    // The Clock takes ownership of the fake implementation through the unique_ptr, and clockImp
    // keeps a plain pointer to it. The initializer list follows the order in which the members are
    // declared.
    KeyboardMidi()
        : clockImp(new testing_support::FakeClockImp), clock(rig.modules, std::unique_ptr<brisk::ClockImp>(clockImp)) {
        // Player and clock are put into rig.modules before owner is made from rig.modules.
        rig.modules.player = &player;
        rig.modules.clock = &clock;
        owner = std::make_unique<brisk::Module>(rig.modules);
        // Stdout is captured only around the PCMidi construction, so that its printed line can be
        // checked later.
        testing::internal::CaptureStdout();
        midi = new PCMidi(*owner, 100);
        printed = testing::internal::GetCapturedStdout();
    }

    // The end of one frame and the start of the next: input sampled, the
    // clock stepped.
    void frame() {
        player.update();
        clock.update();
    }

    // Every message of the current frame.
    std::vector<MidiMessage> messages() {
        // Reads until the first invalid message, which drains everything queued for this frame.
        std::vector<MidiMessage> out;
        for (MidiMessage m = midi->read(); m.valid(); m = midi->read())
            out.push_back(m);
        return out;
    }

    // Reaches the back-end's driven button for one keyboard member, such as &Keyboard::z.
    testing_support::DrivenButton& key(brisk::ProxyButton Keyboard::*member) { return input->key(member); }

    testing_support::InputModules rig;
    testing_support::TestBackEnd* input = nullptr;
    brisk::Player player{rig.modules, testing_support::TestBackEnd::factory(input)};
    testing_support::FakeClockImp* clockImp;
    brisk::Clock clock;
    std::unique_ptr<brisk::Module> owner;
    brisk::Ref<PCMidi> midi;
    std::string printed;
};

using Messages = std::vector<MidiMessage>;

// Writing a note is refused, and with no key down a read gives nothing.
TEST_F(KeyboardMidi, IsADeviceThatOnlyReads) {
    EXPECT_EQ(printed, "Constructed PCMidi\n");
    EXPECT_EQ(midi->name(), "Computer Keyboard MIDI");
    EXPECT_TRUE(midi->supports(brisk::MidiDevice::Input | brisk::MidiDevice::Output));
    midi->open(brisk::MidiDevice::Input);
    EXPECT_FALSE(midi->isOpen(brisk::MidiDevice::Input));
    EXPECT_FALSE(midi->write(MidiMessage::NoteOn(60, 100)));
    EXPECT_EQ(messages(), Messages{});
}

// At the default octave 3, z is 12 * (3 + 1) = 48. The velocity 100 matches the value given to the
// PCMidi constructor. A change is reported in one frame only, so holding the key or reading twice
// gives nothing more.
TEST_F(KeyboardMidi, AHeldKeySendsOneNoteOnAndItsReleaseOneNoteOff) {
    key(&Keyboard::z).down = true;
    frame();
    EXPECT_EQ(messages(), Messages{MidiMessage::NoteOn(48, 100, 0)});
    EXPECT_EQ(messages(), Messages{}) << "read again in the same frame";
    for (int held = 0; held < 3; ++held) {
        frame();
        EXPECT_EQ(messages(), Messages{}) << "held, frame " << held;
    }
    key(&Keyboard::z).down = false;
    frame();
    EXPECT_EQ(messages(), Messages{MidiMessage::NoteOff(48, 100, 0)});
    frame();
    frame();
    EXPECT_EQ(messages(), Messages{});
}

// Within a frame, changes come sorted by note and not by the order the keys went down: z is 48, _2
// is 61 and p is 76. In the second frame, the note on for x (50) comes before the note off for 61
// because it is the lower note.
TEST_F(KeyboardMidi, ChangesOfAFrameComeInAscendingNoteOrder) {
    key(&Keyboard::p).down = true;
    key(&Keyboard::_2).down = true;
    key(&Keyboard::z).down = true;
    frame();
    EXPECT_EQ(messages(), (Messages{MidiMessage::NoteOn(48, 100, 0), MidiMessage::NoteOn(61, 100, 0),
                                    MidiMessage::NoteOn(76, 100, 0)}));
    key(&Keyboard::_2).down = false;
    key(&Keyboard::x).down = true;
    frame();
    EXPECT_EQ(messages(), (Messages{MidiMessage::NoteOn(50, 100, 0), MidiMessage::NoteOff(61, 100, 0)}));
}

// The release sends a note off for the note the press sent (48), not one shifted by the new
// octave. A fresh press at octave 5 gives 12 * 6 = 72.
TEST_F(KeyboardMidi, AHeldKeyKeepsItsNoteAcrossAnOctaveChange) {
    key(&Keyboard::z).down = true;
    frame();
    EXPECT_EQ(messages(), Messages{MidiMessage::NoteOn(48, 100, 0)});
    midi->setOctave(5);
    frame();
    EXPECT_EQ(messages(), Messages{});
    key(&Keyboard::z).down = false;
    frame();
    EXPECT_EQ(messages(), Messages{MidiMessage::NoteOff(48, 100, 0)});
    frame();
    key(&Keyboard::z).down = true;
    frame();
    EXPECT_EQ(messages(), Messages{MidiMessage::NoteOn(72, 100, 0)});
}

// Settings outside -1..7 are clamped to the nearer end. At octave 7, p is 12 * 8 + 28 = 124, which
// stays below 128.
TEST_F(KeyboardMidi, TheOctaveRunsFromMinusOneToSeven) {
    EXPECT_EQ(midi->octave(), 3);
    struct Case {
        int32_t set, read;
    };
    for (const Case c : {Case{10, 7}, Case{-5, -1}, Case{0, 0}, Case{7, 7}, Case{-1, -1}}) {
        midi->setOctave(c.set);
        EXPECT_EQ(midi->octave(), c.read) << c.set;
    }
    midi->setOctave(7);
    key(&Keyboard::p).down = true;
    frame();
    EXPECT_EQ(messages(), Messages{MidiMessage::NoteOn(124, 100, 0)}) << "the highest note";
}

} // namespace
