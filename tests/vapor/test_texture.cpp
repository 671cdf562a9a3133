// The kind "Texture": the notes in its file's name and the shift that fits
// them, its inputs, and how it plays, pauses and ends in the page mixer.

#include "sound_rig.h"

#include "fixtures.h"
#include "support/fatal.h"
#include "support/sound.h"
#include "vapor/texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vapor::Texture;
using vapor_test::Stored;

namespace {

// The fixture builds on SoundRig to load Texture pages, run frames and listen to the mix.
class TextureTest : public vapor_test::SoundRig {
protected:
    // A Texture of the file with these member lines, after one frame; what
    // the frame printed.
    Texture* fitted(const std::string& file, const std::string& members, std::string& said) {
        // Stdout is captured across the first frame, when the fit runs and prints any warnings,
        // and the text is handed back in said.
        Texture* texture = load<Texture>("Texture : t { " + members + " Load(\"" + file + "\"); }\n", "t");
        testing::internal::CaptureStdout();
        frame();
        said = testing::internal::GetCapturedStdout();
        return texture;
    }

    // Sound is gathered in slices of 0.05 seconds, each one frame followed by rate()/20 samples,
    // so 2.5 seconds takes 50 slices.
    std::vector<float> listenFor(double seconds) {
        std::vector<float> all;
        for (double heard = 0; heard < seconds; heard += 0.05) {
            frame();
            const std::vector<float> part = listen(rate() / 20);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
};

struct FitCase {
    const char* label;
    const char* file;
    const char* members;
    float shift;
    const char* warnings;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.label;
}

class TextureFit : public TextureTest, public testing::WithParamInterface<FitCase> {};

TEST_P(TextureFit, ShiftsTheNotesOfTheNameIntoTheScale) {
    const FitCase& c = GetParam();
    // The case's file is a copy of pad_C.ogg under another name. Only the notes in its name
    // change, not the sound.
    if (!present(c.file))
        std::filesystem::copy_file("pad_C.ogg", c.file);
    std::string said;
    Texture* texture = fitted(c.file, c.members, said);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->fitShift, c.shift);
    EXPECT_EQ(said, c.warnings);
    // The pitch effect's rate equals 2 to the power shift/12: a shift of 1 gives about 1.0595, and
    // -6 gives about 0.7071.
    EXPECT_NEAR(texture->pitchEffect->get_rate(), std::pow(2.0f, c.shift / 12), 1e-5f);
}

// With default members, C is moved up 1 and C-E-G down 6. FourNotes leaves one note off the scale,
// and WantedMissing fails to include one wanted note. An empty scale, or a name with no notes,
// gives a shift of 0.
INSTANTIATE_TEST_SUITE_P(
    Files, TextureFit,
    testing::Values(FitCase{"OneNote", "pad_C.ogg", "", 1, ""}, FitCase{"Triad", "pad_CEG.ogg", "", -6, ""},
                    FitCase{"FourNotes", "pad_CDEF.ogg", "", 1, "  WARN: offscale notes x 1\n"},
                    FitCase{"WantedInItsOwnScale", "x_C.ogg", "fitNotes = \"C\"; fitScale = \"C\";", 0, ""},
                    FitCase{"WantedMissing", "x_C.ogg", "fitNotes = \"E\"; fitScale = \"D\";", 2,
                            "  WARN: failed inclusions x 1\n"},
                    FitCase{"NoScaleNoWanted", "pad_C.ogg", "fitScale = \"\";", 0, ""},
                    FitCase{"NoNotesInTheName", "pad.ogg", "", 0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TextureTest, AFitIsMadeOnceAndOnlyFromANameWithNotes) {
    std::string said;
    Texture* named = fitted("pad_C.ogg", "", said);
    // The fit is made in the first frame. Changing fitScale afterwards leaves the shift at 1.
    EXPECT_FALSE(named->fitPending);
    named->fitScale = "C";
    frame();
    EXPECT_EQ(named->fitShift, 1) << "a later scale changes nothing";

    std::filesystem::copy_file("pad_C.ogg", "pad.ogg");
    Texture* plain = fitted("pad.ogg", "", said);
    for (int i = 0; i < 3; ++i)
        frame();
    // pad.ogg has no notes in its name, so after several frames the fit is still pending and the
    // shift stays 0.
    EXPECT_TRUE(plain->fitPending);
    EXPECT_EQ(plain->fitShift, 0);
}

struct NotesCase {
    const char* text;
    Texture::Notes notes;
};

// Only the uppercase letters A to G are notes, and b or # after a letter lowers or raises it,
// wrapping within 12, so Cb is 11 and B# is 0. Lowercase letters and other characters are skipped,
// and H is not a note, so its b is lost. A# and Bb merge into one 10, and a b with no letter
// before it counts for nothing.
TEST(TextureNotes, ReadUpperCaseLettersWithTheirSigns) {
    for (const NotesCase& c :
         {NotesCase{"GbAbBbDbEb", {1, 3, 6, 8, 10}}, NotesCase{"E#", {5}}, NotesCase{"Cb", {11}}, NotesCase{"B#", {0}},
          NotesCase{"c d e f", {}}, NotesCase{"C-E G", {0, 4, 7}}, NotesCase{"_CDEF", {0, 2, 4, 5}},
          NotesCase{"A#Bb", {10}}, NotesCase{"", {}}, NotesCase{"Hb", {}}, NotesCase{"bC", {0}}})
        EXPECT_EQ(Texture::parseNotes(c.text), c.notes) << c.text;
}

struct ShiftCase {
    Texture::Notes sound;
    const char* scale;
    const char* wanted;
    float shift;
    const char* warnings;
};

// The fit first minimises notes off the scale, then wanted notes it cannot include, then distance.
// So {0,1} in scale C with D wanted stays at 0 and warns of both. "CDb" keeps C in place at 0, and
// an empty sound gives 0 with no warning.
TEST(TextureShift, WeighsOffscaleNotesOverMissingOnesOverDistance) {
    for (const ShiftCase& c : {
             ShiftCase{{0}, "C", "C", 0, ""},
             ShiftCase{{0}, "GbAbBbDbEb", "", 1, ""},
             ShiftCase{{0}, "", "", 0, "  WARN: offscale notes x 1\n"},
             ShiftCase{{0, 1}, "C", "D", 0, "  WARN: offscale notes x 1\n  WARN: failed inclusions x 1\n"},
             ShiftCase{{0}, "C", "DE", 0, "  WARN: failed inclusions x 2\n"},
             ShiftCase{{0, 4, 7}, "GbAbBbDbEb", "", -6, ""},
             ShiftCase{{0}, "CDb", "", 0, ""},
             ShiftCase{{}, "", "", 0, ""},
         }) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Texture::fit(c.sound, c.scale, c.wanted), c.shift) << c.scale << " " << c.wanted;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warnings) << c.scale << " " << c.wanted;
    }
}

struct SpeedCase {
    float rate;
    float pitch;
    float expected;
};

TEST_F(TextureTest, RateAndPitchSetTheSpeed) {
    std::string said;
    // An empty fitScale gives a fit shift of 0, so only rate and pitch set the speed.
    Texture* texture = fitted("pad_C.ogg", "fitScale = \"\";", said);
    Stored rate(1);
    Stored pitch(0);
    ASSERT_TRUE(texture->connectInput("rate", rate.jack(), false));
    ASSERT_TRUE(texture->connectInput("pitch", pitch.jack(), false));
    // The rate is clamped between 0.00001 and 1000 and then scaled by 2^(pitch/12). So 0 and -5
    // give 0.00001, 5000 gives 1000, pitch 12 doubles the speed, and 0.5 with pitch -12 gives
    // 0.25.
    for (const SpeedCase& c : {SpeedCase{1, 0, 1}, SpeedCase{0, 0, 0.00001f}, SpeedCase{-5, 0, 0.00001f},
                               SpeedCase{5000, 0, 1000}, SpeedCase{1, 12, 2}, SpeedCase{0.5f, -12, 0.25f}}) {
        rate.number = c.rate;
        pitch.number = c.pitch;
        frame();
        EXPECT_NEAR(texture->pitchEffect->get_rate(), c.expected, c.expected * 1e-5f)
            << "rate " << c.rate << " pitch " << c.pitch;
    }
}

// Below 0.001 the volume is 0; the sound is paused a frame later, so the
// ramp down is heard, and plays again in the frame the volume rises.
TEST_F(TextureTest, PausesAFrameAfterFallingSilentAndPlaysAsItRises) {
    std::string said;
    Texture* texture = fitted("pad_C.ogg", "", said);
    const brisk::Mixer& mixer = *environment->pageMixer;
    EXPECT_TRUE(mixer.has(texture->amplifier));
    EXPECT_FALSE(mixer.playing(texture->amplifier)) << "unconnected, the volume is 0";
    Stored amp(0);
    ASSERT_TRUE(texture->connectInput("amp", amp.jack(), false));

    struct Step {
        float amp;
        float volume;
        bool playing;
    };
    for (const Step& step :
         {Step{0.5f, 0.5f, true}, Step{0.001f, 0.001f, true}, Step{0.0009f, 0, true}, Step{0, 0, false},
          Step{0, 0, false}, Step{0.3f, 0.3f, true}, Step{-1, 0, true}, Step{0.2f, 0.2f, true}}) {
        amp.number = step.amp;
        frame();
        EXPECT_EQ(texture->amplifier->get_volume(), step.volume) << step.amp;
        EXPECT_EQ(mixer.playing(texture->amplifier), step.playing) << step.amp;
    }
}

// pad_C.ogg is a second of C; shifted to D flat it loops on at 277.2 Hz.
TEST_F(TextureTest, LoopsFromMemoryAndPlaysAStreamOnce) {
    // stream 0 loads the file into memory and loops it; stream 1 streams it once. The amp input
    // reads the group's half, 0.5.
    for (const int32_t streamed : {0, 1}) {
        const std::string name = streamed ? "s" : "m";
        put("page" + name + ".vpr", "Group : g { Input { +half = 0.5; } }\nTexture : t { stream = " +
                                        std::to_string(streamed) + "; Input amp = g.half; Load(\"pad_C.ogg\"); }\n");
        brisk::Command command("load page" + name + ".vpr");
        environment->handle(command);
        ASSERT_EQ(command.replies, std::vector<std::string>{"Successfully built vapor page."});
        const auto* texture = dynamic_cast<const Texture*>(environment->pages.back()->symbols.at("t"));
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->streamName.substr(texture->streamName.size() - 9), "pad_C.ogg");

        // Over 2.5 seconds the stream sounds for about the file's one second, while the loop
        // sounds for more than 2.3 seconds.
        const testing_support::ToneReading tone = testing_support::measureTone(listenFor(2.5), rate(), 0.1);
        EXPECT_NEAR(tone.frequency, 277.18, 277.18 * 0.01) << streamed;
        if (streamed)
            EXPECT_NEAR(tone.seconds, 1.0, 0.1);
        else
            EXPECT_GT(tone.seconds, 2.3);
        // The page is cleared and 0.1 seconds is drained, so the first pass's sound does not spill
        // into the second.
        environment->pages.clear();
        listenFor(0.1);
    }
}

TEST_F(TextureTest, AMissingFileLeavesASilentTexture) {
    std::string said;
    Texture* texture = fitted("missing.ogg", "", said);
    ASSERT_TRUE(texture);
    // The Texture is still created, but with no amplifier. It keeps the file name and reports a
    // warning on the console, and the mix stays silent.
    EXPECT_FALSE(texture->amplifier);
    EXPECT_TRUE(texture->streamName.ends_with("missing.ogg"));
    EXPECT_NE(console->output.str().find("Warning: failed to load patch file `"), std::string::npos);
    frame();
    EXPECT_EQ(peak(listenFor(0.2)), 0.0f);
}

TEST_F(TextureTest, ASecondLoadIsFatal) {
    // expectFatalIn runs the load in the scratch folder; a second Load in the same Texture is
    // fatal.
    testing_support::expectFatalIn(
        scratch_, [&] { load<Texture>("Texture : t { Load(\"pad_C.ogg\"); Load(\"pad_CEG.ogg\"); }\n", "t"); },
        "Texture Load() called twice...", "src/vapor/texture.cpp");
}

} // namespace
