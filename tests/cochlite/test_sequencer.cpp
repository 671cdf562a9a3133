// The sequencer: notes held by cells with hysteresis and a scale, the bend
// and the three controls, legato, incoming MIDI, and what it refuses. Cells
// get their readings from the test, or from a spectrum pulled offline.

#include "cochlite_support.h"

#include "cochlite/sequencer.h"

#include "brisk/core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using brisk::MidiMessage;
using cochlite::Cell;
using cochlite::Sequencer;
using cochlite_testing::Bank;

namespace {

using Messages = std::vector<MidiMessage>;

// Pops queued messages until pop reports none are left, keeping the order in which the sequencer
// sent them.
Messages drain(Sequencer& sequencer) {
    Messages out;
    MidiMessage m;
    while (sequencer.pop(m))
        out.push_back(m);
    return out;
}

// These helpers build messages at velocity or value 64 on channel 0, matching what the sequencer
// sends by default.
MidiMessage on(uint8_t note) {
    return MidiMessage::NoteOn(note, 64, 0);
}

MidiMessage off(uint8_t note) {
    return MidiMessage::NoteOff(note, 64, 0);
}

MidiMessage cc(uint8_t controller, uint8_t value) {
    return MidiMessage::ControlChange(controller, value, 0);
}

// A silent spectrum whose cells the test makes sing: readings set by hand
// give a cell a stable pitch, an amplitude, a brightness and a vibrato.
class SequencerTest : public testing::Test {
protected:
    // The bank starts from silence, so only cells set by sing carry a reading.
    SequencerTest() : bank(cochlite_testing::silence) {}

    // Cell i of the spectrum (note 36 + i).
    void sing(uint32_t i, float pitch, float amplitude, float vibrato = 0.0f, float brightness = 1.0f) {
        Cell* cell = bank.spectrum->cells().at(i);
        // With a weight of 1, the weighted offset is the offset itself. For example, sing(24,
        // 60.3) gives cell 24 (note 60) an offset of 0.3.
        cell->reading.weight = 1.0f;
        cell->reading.weightedOffset = pitch - static_cast<float>(cell->note);
        // Spread and power take squares, so vibrato and amplitude are read back as their square
        // roots.
        cell->reading.weightedSpread = vibrato * vibrato;
        cell->reading.outputPower = amplitude * amplitude;
        const float scale = static_cast<float>(cell->period) / brisk::TWO_PI;
        // Dividing by (period/2π)² makes brightness 1 mean the slope of a pure sine at the cell's
        // own period, since such a sine's slope is 2π/period times its amplitude.
        cell->reading.outputSlopePower = brightness * brightness * amplitude * amplitude / (scale * scale);
    }

    // Restoring a default Reading removes the cell from what update sees.
    void silence(uint32_t i) { bank.spectrum->cells().at(i)->reading = Cell::Reading{}; }

    // Updates channel 0, and its return value reports whether anything was sent or changed.
    bool update(Sequencer& sequencer, bool refresh = true) { return sequencer.update(0, bank.spectrum.get(), refresh); }

    Bank bank;
};

Sequencer::Settings cMajor() {
    Sequencer::Settings settings;
    // The scale starts at C (index 0), so these twelve flags mark C, D, E, F, G, A and B.
    const bool major[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    std::copy(std::begin(major), std::end(major), std::begin(settings.scale));
    return settings;
}

TEST_F(SequencerTest, ConfiguringSendsMonoModeAndOmniOffOnly) {
    Sequencer sequencer{Sequencer::Settings()};
    EXPECT_EQ(drain(sequencer), (Messages{cc(126, 0), cc(124, 0)}));
    EXPECT_EQ(sequencer.bend(0), 0.0f);
    EXPECT_FALSE(update(sequencer)) << "no cell sings";
    EXPECT_TRUE(drain(sequencer).empty());
}

TEST_F(SequencerTest, ASteadyPitchHoldsItsNoteWithoutBendInPlainMode) {
    Sequencer sequencer{Sequencer::Settings()};
    drain(sequencer);
    sing(24, 60.3f, 0.1f, 0.5f);
    EXPECT_TRUE(update(sequencer));
    // 0.1 of the 0.25 that is full expression; vibrato as modulation.
    EXPECT_EQ(drain(sequencer), (Messages{cc(11, 51), cc(1, 64), on(60)}));
    EXPECT_EQ(sequencer.bend(0), 0.0f);
    EXPECT_EQ(sequencer.note(0, 60).sounding, 1);
    EXPECT_EQ(sequencer.note(0, 60).velocity, 64);

    EXPECT_FALSE(update(sequencer)) << "nothing changed";
    sing(24, 60.3f, 0.4f, 0.5f);
    EXPECT_TRUE(update(sequencer));
    // An amplitude of 0.4 is beyond full expression, so it clamps to 127. Modulation and the note
    // are unchanged, so nothing else is sent.
    EXPECT_EQ(drain(sequencer), (Messages{cc(11, 127)}));
    EXPECT_NEAR(sequencer.amplitude(0), 1.0f, 1e-3f);
}

TEST_F(SequencerTest, ANoteHoldsWithinItsRangeAndChangesInOneUpdate) {
    Sequencer sequencer{Sequencer::Settings()};
    drain(sequencer);
    sing(24, 60.3f, 0.1f);
    update(sequencer);
    drain(sequencer);

    sing(24, 60.55f, 0.1f);
    // 60.55 is still inside note 60's range, so nothing is sent.
    update(sequencer);
    EXPECT_TRUE(drain(sequencer).empty());
    EXPECT_EQ(sequencer.note(0, 60).sounding, 1);

    sing(24, 60.61f, 0.1f);
    // 60.61 passes the upper edge at 60.6 (the same 0.6 above the note that E shows below). The
    // old note ends and the new one starts in the same update.
    update(sequencer);
    EXPECT_EQ(drain(sequencer), (Messages{off(60), on(61)}));
    EXPECT_EQ(sequencer.note(0, 60).sounding, 0);
    EXPECT_EQ(sequencer.note(0, 61).sounding, 1);
}

TEST_F(SequencerTest, PitchesOutsideTheScaleSnapToIt) {
    // 61.2 is 0.8 from D and 1.2 from C, so it snaps to 62. 60.9 is nearer C, and 64.4 sits on E,
    // which is in the scale.
    for (const auto& [pitch, note] : {std::pair{61.2f, 62}, std::pair{60.9f, 60}, std::pair{64.4f, 64}}) {
        Sequencer sequencer{cMajor()};
        drain(sequencer);
        sing(24, pitch, 0.1f);
        update(sequencer);
        const Messages sent = drain(sequencer);
        ASSERT_FALSE(sent.empty()) << pitch;
        EXPECT_EQ(sent.back(), on(static_cast<uint8_t>(note))) << pitch;
    }
}

TEST(Sequencer, SnapSearchesBothSidesWithinItsRange) {
    Sequencer::Settings settings = cMajor();
    Sequencer sequencer(settings);
    struct Case {
        float pitch;
        int32_t note;
        bool failed;
    };
    // 66.0 lies equally far from F and G and snaps up to 67. Pitches outside 0 to 127 set failed.
    const Case cases[] = {{61.2f, 62, false}, {60.9f, 60, false}, {62.0f, 62, false},  {66.0f, 67, false},
                          {65.6f, 65, false}, {-3.0f, -2, true},  {128.0f, 128, true}, {200.4f, 200, true}};
    for (const Case& c : cases) {
        bool failed = false;
        EXPECT_EQ(sequencer.snap(c.pitch, failed).n, c.note) << c.pitch;
        EXPECT_EQ(failed, c.failed) << c.pitch;
    }

    // Only C in the scale and a range of 2: F# is too far from either C.
    Sequencer::Settings lone;
    std::fill(std::begin(lone.scale), std::end(lone.scale), false);
    lone.scale[0] = true;
    lone.snapRange = 2;
    Sequencer narrow(lone);
    bool failed = false;
    // When snapping fails, the unsnapped note 66 comes back with failed set.
    EXPECT_EQ(narrow.snap(66.0f, failed).n, 66);
    EXPECT_TRUE(failed);
    // 61 is one semitone from C, within the range of 2, and snap sets failed back to false.
    EXPECT_EQ(narrow.snap(61.0f, failed).n, 60);
    EXPECT_FALSE(failed);
}

TEST(Sequencer, TheRangeOfANoteWidensOverGapsInTheScale) {
    Sequencer sequencer(cMajor());
    float low = 0.0f;
    float high = 0.0f;
    sequencer.noteRange(64, low, high); // E: D# below is missing, F above is not
    // The span reaches 1.1 below E because D# is absent, but only 0.6 above it because F is in the
    // scale.
    EXPECT_FLOAT_EQ(low, 62.9f);
    EXPECT_FLOAT_EQ(high, 64.6f);
    EXPECT_TRUE(sequencer.accepts(64, 63.0f));
    EXPECT_FALSE(sequencer.accepts(64, 64.7f));
    EXPECT_FALSE(sequencer.accepts(63, 63.0f)) << "not in the scale";
    EXPECT_FALSE(sequencer.accepts(128, 128.0f));
}

TEST_F(SequencerTest, TwoCellsOnOneNoteStartItOnceAndSilenceReleasesIt) {
    Sequencer sequencer{Sequencer::Settings()};
    drain(sequencer);
    sing(24, 60.1f, 0.1f);
    sing(25, 59.9f, 0.1f);
    update(sequencer);
    Messages sent = drain(sequencer);
    // Cells 24 and 25 both round to 60, and the note starts once.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), on(60)), 1);
    EXPECT_EQ(sent.size(), 2u) << "expression and the note";

    silence(24);
    update(sequencer);
    // The note stays on while either cell still holds it, and ends only when the last one falls
    // silent.
    EXPECT_TRUE(drain(sequencer).empty());
    silence(25);
    update(sequencer);
    EXPECT_EQ(drain(sequencer), (Messages{off(60)}));
}

TEST_F(SequencerTest, QuietCellsPlayNothing) {
    Sequencer sequencer{Sequencer::Settings()};
    drain(sequencer);
    sing(24, 60.0f, 0.004f);
    // The threshold for playing lies between amplitudes 0.004 and 0.006.
    EXPECT_FALSE(update(sequencer));
    sing(24, 60.0f, 0.006f);
    EXPECT_TRUE(update(sequencer));
}

TEST_F(SequencerTest, FourteenBitControlSendsOnlyTheLowPartWithinABlock) {
    Sequencer::Settings settings;
    // Mode 2 on controller 7 with a range of 0 to 1. The low seven bits go on controller 39 (7 +
    // 32).
    settings.amplitude = {2, 7, 0.0f, 1.0f};
    Sequencer sequencer(settings);
    drain(sequencer);
    sing(24, 60.0f, 0.5f);
    update(sequencer);
    // 0.5 of 16384 is 8192, so the high part is 64.
    EXPECT_EQ(drain(sequencer), (Messages{cc(7, 64), on(60)}));

    sing(24, 60.0f, 0.5f + 10.5f / 16384.0f);
    update(sequencer);
    // Adding about 10 steps leaves the high part at 64, so only controller 39 is sent.
    EXPECT_EQ(drain(sequencer), (Messages{cc(39, 10)}));

    sing(24, 60.0f, 0.75f + 3.5f / 16384.0f);
    update(sequencer);
    // 0.75 gives 12288 and a high part of 96, with 3 in the low part, so both controllers change.
    EXPECT_EQ(drain(sequencer), (Messages{cc(7, 96), cc(39, 3)}));
}

TEST_F(SequencerTest, PressureModes) {
    Sequencer::Settings settings;
    // Amplitude uses mode 3 (channel pressure) and vibrato mode 4 (key pressure). A value of 0.5
    // sends 64.
    settings.amplitude = {3, 0, 0.0f, 1.0f};
    settings.vibrato = {4, 0, 0.0f, 1.0f};
    Sequencer sequencer(settings);
    drain(sequencer);
    sing(24, 60.0f, 0.5f, 0.5f);
    update(sequencer);
    EXPECT_EQ(drain(sequencer), (Messages{MidiMessage::ChannelPressure(64, 0), on(60)}));

    // Key pressure follows a note that already sounds.
    update(sequencer);
    EXPECT_EQ(drain(sequencer), (Messages{MidiMessage::KeyPressure(60, 64, 0)}));
    EXPECT_EQ(sequencer.note(0, 60).pressure, 64);
    // A third update with unchanged readings sends nothing and returns false.
    EXPECT_FALSE(update(sequencer));
}

TEST_F(SequencerTest, LegatoStartsTheNewNoteBeforeReleasingTheOld) {
    struct Case {
        uint8_t pitchMode;
        Messages expected;
    };
    const Case cases[] = {
        {0, {off(60), on(61)}},
        {2, {cc(65, 127), on(61), cc(65, 0), off(60)}},
    };
    for (const Case& c : cases) {
        Sequencer::Settings settings;
        settings.pitchMode = c.pitchMode;
        Sequencer sequencer(settings);
        sing(24, 60.0f, 0.1f);
        update(sequencer);
        drain(sequencer);
        sing(24, 61.0f, 0.1f);
        update(sequencer);
        EXPECT_EQ(drain(sequencer), c.expected) << int(c.pitchMode);
    }

    // A jump of three semitones is no legato.
    Sequencer::Settings settings;
    settings.pitchMode = 2;
    Sequencer sequencer(settings);
    sing(24, 60.0f, 0.1f);
    update(sequencer);
    drain(sequencer);
    sing(24, 63.0f, 0.1f);
    update(sequencer);
    EXPECT_EQ(drain(sequencer), (Messages{off(60), on(63)}));
}

TEST_F(SequencerTest, PitchBendModesSendTheMeanDeviation) {
    Sequencer::Settings settings;
    settings.pitchMode = 1;
    Sequencer sequencer(settings);
    drain(sequencer);
    sing(24, 60.3f, 0.1f);
    update(sequencer);
    const Messages sent = drain(sequencer);
    ASSERT_EQ(sent.size(), 3u);
    // 0.3 semitone over a range of 2 semitones gives 0.15·8192 = 1228.8, sent as 1228. Bend 4096
    // below reads back as 1 semitone, which fits the same range.
    EXPECT_EQ(sent[0], MidiMessage::PitchBend(int16_t{1228}, 0));
    EXPECT_NEAR(sequencer.bend(0), 0.3f, 1e-3f);

    silence(24);
    update(sequencer);
    // Silence ends the note and then returns the bend to zero.
    EXPECT_EQ(drain(sequencer), (Messages{off(60), MidiMessage::PitchBend(int16_t{0}, 0)}));
}

TEST_F(SequencerTest, IncomingMessagesUpdateTheStateAndPassThrough) {
    Sequencer sequencer{Sequencer::Settings()};
    drain(sequencer);
    // The second argument decides whether the message passes through. Only the note-on and the
    // 0xF8 message are forwarded.
    sequencer.input(MidiMessage::NoteOn(70, 100, 0), true);
    sequencer.input(MidiMessage::ControlChange(11, 32, 0), false);
    sequencer.input(MidiMessage::PitchBend(int16_t{4096}, 0), false);
    sequencer.input(MidiMessage{0xF8, 0, 0}, true);
    EXPECT_EQ(drain(sequencer), (Messages{MidiMessage::NoteOn(70, 100, 0), MidiMessage{0xF8, 0, 0}}));
    EXPECT_EQ(sequencer.note(0, 70).sounding, 1);
    EXPECT_EQ(sequencer.note(0, 70).velocity, 100);
    // Controller 11 at 32 reads as an amplitude of 0.25.
    EXPECT_FLOAT_EQ(sequencer.amplitude(0), 0.25f);
    EXPECT_FLOAT_EQ(sequencer.bend(0), 1.0f);

    // No cell holds the note the input started: the next update ends it.
    update(sequencer);
    const Messages sent = drain(sequencer);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], off(70));

    sequencer.input(MidiMessage::NoteOn(71, 90, 3), false);
    // A note-on with velocity 0 acts as a release and clears the stored velocity.
    sequencer.input(MidiMessage::NoteOn(71, 0, 3), false);
    EXPECT_EQ(sequencer.note(3, 71).sounding, 0);
    EXPECT_EQ(sequencer.note(3, 71).velocity, 0);
}

TEST_F(SequencerTest, ResetReleasesSoundingNotes) {
    Sequencer sequencer{Sequencer::Settings()};
    sing(24, 60.0f, 0.1f);
    update(sequencer);
    drain(sequencer);
    // Channels above 15 are ignored, apart from the special value 255, which this test does not
    // use.
    sequencer.reset(200, true);
    EXPECT_TRUE(drain(sequencer).empty()) << "channels 16 to 254 do nothing";
    sequencer.reset(0, true);
    const Messages sent = drain(sequencer);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], off(60));
    EXPECT_EQ(sequencer.note(0, 60).sounding, 0);
}

TEST_F(SequencerTest, RefusesABadChannelOrNoSpectrum) {
    Sequencer sequencer{Sequencer::Settings()};
    drain(sequencer);
    sing(24, 60.0f, 0.1f);
    // Channel 16 and a null spectrum are both refused with false, and nothing is queued.
    EXPECT_FALSE(sequencer.update(16, bank.spectrum.get(), true));
    EXPECT_FALSE(sequencer.update(0, nullptr, true));
    EXPECT_TRUE(drain(sequencer).empty());
    EXPECT_TRUE(sequencer.update(15, bank.spectrum.get(), true));
    // Channel 15 is accepted, and its messages carry that channel.
    EXPECT_EQ(drain(sequencer).back(), MidiMessage::NoteOn(60, 64, 15));
}

TEST_F(SequencerTest, AnInvalidControlModeIsReportedOnceAndSwitchedOff) {
    Sequencer::Settings settings;
    // Mode 7 is not a valid control mode for brightness.
    settings.brightness = {7, 74, 1.0f, 4.0f};
    Sequencer sequencer(settings);
    drain(sequencer);
    testing::internal::CaptureStdout();
    sing(24, 60.0f, 0.1f);
    update(sequencer);
    sing(24, 60.0f, 0.2f, 0.0f, 3.0f);
    update(sequencer);
    const std::string out = testing::internal::GetCapturedStdout();
    // The message appears once, even though there are two updates.
    EXPECT_EQ(out, "Invalid control mode for Brightness: 7\n");
    // Only expression and the note go out: 0.1 sends 51 and 0.2 sends 0.2/0.25·127 = 101.6, which
    // rounds to 102. Brightness sends nothing.
    EXPECT_EQ(drain(sequencer), (Messages{cc(11, 51), on(60), cc(11, 102)}));
}

// The real bank, pulled offline: a sung A4 holds note 69 from the first
// update on. Every loud cell holds a note, so the cells that answer the
// tone at its undertones hold theirs too.
TEST(Sequencer, ASpectrumListeningToASineHoldsItsNote) {
    Bank bank(cochlite_testing::sine(440.0, 0.3));
    const auto listen = [&](int32_t frames) {
        for (int32_t frame = 0; frame < frames; ++frame) {
            // Each frame pulls five blocks of the sine before the bank's frame step.
            bank.audio.pullOnThread(5);
            bank.frame();
        }
    };
    // Sixty frames let the cells settle before the first update.
    listen(60);
    Sequencer sequencer{Sequencer::Settings()};
    drain(sequencer);
    EXPECT_TRUE(sequencer.update(0, bank.spectrum.get(), true));
    EXPECT_EQ(sequencer.note(0, 69).sounding, 1);
    EXPECT_EQ(sequencer.note(0, 57).sounding, 1) << "an octave below";
    EXPECT_EQ(sequencer.bend(0), 0.0f);

    listen(10);
    drain(sequencer);
    sequencer.update(0, bank.spectrum.get(), true);
    EXPECT_EQ(sequencer.note(0, 69).sounding, 1);
    // After ten more frames, none of the messages may touch note 69, because a note that is held
    // is not started again.
    for (const MidiMessage& m : drain(sequencer))
        EXPECT_NE(m.note(), 69) << "held, not started again";
}

} // namespace
