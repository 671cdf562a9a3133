// The "Audio" script set: scripts hold sounds, play them on the master mix
// of a dummy device, and set the master and per-sound volumes, beside the
// console's commands; and the effect sets over those sounds.

#include "audio_module_support.h"
#include "audio_support.h"

#include "brisk/audio/codec.h"
#include "brisk/audio/effect/amp.h"
#include "brisk/audio/effect/effect_bindings.h"
#include "brisk/script/scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

using audio_testing::AudioModules;
using audio_testing::SourceStream;
using brisk::AudioStream;
using brisk::Ref;

namespace {

// Every sound it opens is the same endless stereo stream at the dummy's rate.
class ScriptCodec : public brisk::AudioCodec {
public:
    ScriptCodec() : AudioCodec("scriptsound") {}
    Ref<AudioStream> open(const std::string&, bool) override {
        last = new SourceStream({2, 8000}, audio_testing::constant);
        return last;
    }
    Ref<SourceStream> last;
};

ScriptCodec codec;

const char* const kPrelude = R"as(
void expect(bool ok, const string &in what) {
    if (!ok) Console << "FAILED: " << what << "\n";
}
)as";

class AudioScripts : public testing::Test {
protected:
    AudioScripts() : modules({}, true) {
        testing::internal::CaptureStdout();
        scripts = std::make_unique<brisk::Scripts>(modules.rig.modules);
        testing::internal::GetCapturedStdout();
        bound = modules.output();
    }

    // What the script printed to the console; standard output goes to
    // `printedOut`.
    std::string run(const std::string& body) {
        std::ofstream("audio.as", std::ios::binary) << kPrelude << body;
        testing::internal::CaptureStdout();
        const bool ran = scripts->runTestScript(modules.storage->file("audio.as"));
        printedOut = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ran) << modules.output();
        return modules.output();
    }

    AudioModules modules;
    std::unique_ptr<brisk::Scripts> scripts;
    std::string bound;
    std::string printedOut;
};

TEST_F(AudioScripts, PlaySoundsAndSetTheVolume) {
    ASSERT_NE(bound.find("Registered: Audio\n"), std::string::npos) << bound;

    const std::string printed = run(R"as(
void main() {
    Sound none;
    expect(none == null, "a new Sound is null");
    expect(Audio.microphone() == null, "the dummy's main stream takes no input");
    expect(Audio.stream("missing.nocodec") == null, "no codec, no sound");

    Sound music = Audio.stream("theme.scriptsound");
    expect(!(music == null), "the codec opened it");
    Sound same = music;
    expect(same == music, "a copy holds the same stream");
    Sound other = Audio.stream("other.scriptsound", true);
    expect(!(other == music), "another stream");
    none = other;
    expect(none == other, "assigned");

    expect(!Audio.has(music) && !Audio.playing(music), "not in the mix yet");
    expect(Audio.volume(music) == 0.0f, "no volume outside the mix");
    Audio.play(music, 0.25f);
    expect(Audio.has(music) && Audio.playing(music), "playing");
    expect(Audio.volume(music) == 0.25f, "played at a quarter");
    Audio.volume(music, 0.5f);
    expect(Audio.volume(music) == 0.5f, "its volume set");
    Audio.volume(music, 0.25f);
    Audio.pause(music);
    expect(!Audio.playing(music), "paused");
    Audio.play(music);
    Audio.play(other);
    Audio.stop(other);

    Audio.set_volume(2.0f);
    expect(Audio.get_volume() == 2.0f, "master volume");
    Console.handle("hush");
    expect(Audio.get_volume() == 0.0f, "hushed");
    Audio.set_volume(1.0f);
    Console << "done";
}
)as");
    EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
    EXPECT_NE(printed.find("hush: Mum's the word!"), std::string::npos) << printed;
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;
    EXPECT_EQ(printedOut, "Could not find codec for: missing.nocodec\n");

    // What the script left playing is heard: the music at a quarter.
    brisk::Audio& audio = *modules.audio;
    for (int frame = 0; frame < 3; ++frame)
        audio.update();
    const int32_t* left = audio.dummy()->output(0);
    EXPECT_EQ(left[255], audio_testing::constant(0, 0) / 4);
    EXPECT_FALSE(audio.has(codec.last)) << "the stopped sound was given back";
}

} // namespace

namespace {

// The effect sets: scripts build Amps, Pans and Pitches over sounds, call
// their members by the names declared, read the accessors as properties too,
// and pass each effect wherever a Sound is expected.
TEST_F(AudioScripts, EffectsAreBuiltOverSoundsAndPassedAsSounds) {
    for (const char* set : {"Audio_Amp", "Audio_Pan", "Audio_Pitch"})
        EXPECT_NE(bound.find(std::string("Registered: ") + set + "\n"), std::string::npos) << bound;

    const std::string printed = run(R"as(
void main() {
    Sound music = Audio.stream("theme.scriptsound");
    Amp@ amp = Amp(music, -0.5);
    expect(amp.get_volume() == -0.5f, "a built volume is kept as given");
    amp.set_volume(-0.5);
    expect(amp.get_volume() == 0.0f, "a set volume below 0 is 0");
    expect(amp.get_decibels() < -1e30f, "0 is minus infinity decibels");
    amp.volume = 0.5;
    expect(amp.volume == 0.5f, "volume reads as a property");
    amp.set_decibels(20);
    expect(abs(amp.volume - 10) < 1e-4f, "20 dB is 10");
    expect(abs(Decibels(20) - 10) < 1e-4f && abs(ToDecibels(10) - 20) < 1e-4f, "the decibel functions");
    amp.rampExponential();
    amp.rampLinear();

    Pan@ pan = Pan(amp);
    expect(pan.get_left() == 1.0f && pan.get_right() == 1.0f, "centred at level 1");
    pan.set_pan(0.5);
    expect(pan.get_left() == 0.5f && pan.get_right() == 1.0f && pan.get_pan() == 0.5f, "half right");
    pan.pan = -0.5;
    pan.level = 2;
    expect(pan.left == 2.0f && pan.right == 1.0f && pan.get_level() == 2.0f, "level after pan");
    pan.set_left(-1);
    pan.set_right(1);
    expect(pan.pan == 0.0f && pan.level == 1.0f, "gains of opposite sign");
    Pan@ placed = Pan(Sound(), -1.0f, 0.5f);
    expect(placed.left == 0.5f && placed.right == 0.0f, "built off centre");
    pan.rampExponential();
    pan.rampLinear();

    Pitch@ pitch = Pitch(pan, 2.0f);
    expect(pitch.get_rate() == 2.0f, "a built rate");
    pitch.set_note(-12);
    expect(abs(pitch.rate - 0.5f) < 1e-6f && abs(pitch.get_note() + 12) < 1e-4f, "an octave down");
    pitch.rate = -1;
    expect(pitch.rate == 0.0f, "a rate below 0 is 0");
    pitch.note = 12;
    expect(abs(Semitones(12) - 2) < 1e-5f && abs(ToSemitones(2) - 12) < 1e-4f, "the semitone functions");
    Pitch@ plain = Pitch(music);

    Sound asSound = pitch;
    expect(!(asSound == null), "an effect is a Sound");
    Audio.play(pitch, 0.5f);
    expect(Audio.has(pitch) && Audio.playing(pitch), "played as a Sound");
    Audio.volume(pitch, 0.25f);
    pitch.set_rate(1);
    Console << "done";
}
)as");
    EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;
}

// What a script builds is heard: the codec's sound through an Amp at half
// and a Pan to the left, on the master mix.
TEST_F(AudioScripts, AnEffectChainAScriptBuildsIsHeard) {
    const std::string printed = run(R"as(
void main() {
    Amp@ amp = Amp(Audio.stream("theme.scriptsound"), 0.5f);
    Audio.play(Pan(amp, -1.0f));
    Console << "done";
}
)as");
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;
    brisk::Audio& audio = *modules.audio;
    for (int frame = 0; frame < 3; ++frame)
        audio.update();
    EXPECT_EQ(audio.dummy()->output(0)[255], audio_testing::constant(0, 0) / 2);
    EXPECT_EQ(audio.dummy()->output(1)[255], 0);
}

// Over a null Sound an effect plays silence: in the mix, nothing.
TEST_F(AudioScripts, EffectsOverANullSoundAreSilent) {
    const std::string printed = run(R"as(
void main() {
    Sound none;
    Amp@ amp = Amp(none);
    Pan@ pan = Pan(none, 0.5f);
    Pitch@ pitch = Pitch(none, 2.0f);
    Audio.play(amp);
    Audio.play(pan);
    Audio.play(Pitch(amp));
    expect(!Audio.has(pan), "nothing to mix");
    Console << "done";
}
)as");
    EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;
    brisk::Audio& audio = *modules.audio;
    for (int frame = 0; frame < 3; ++frame)
        audio.update();
    EXPECT_EQ(audio.dummy()->output(0)[255], 0);
}

// The script's handle counts one reference; its release leaves a count of
// 0 alone, and the conversion to Sound adds one.
TEST(EffectScriptTypes, CountReferencesAsScriptsHoldThem) {
    brisk::Amp* amp = new brisk::Amp(brisk::Signal(), 1.0f);
    brisk::releaseScriptRef(amp);
    EXPECT_EQ(amp->refCount(), 0);
    brisk::addScriptRef(amp);
    {
        const Ref<AudioStream> sound = brisk::soundOf(amp);
        EXPECT_EQ(amp->refCount(), 2);
    }
    EXPECT_EQ(amp->refCount(), 1);
    brisk::releaseScriptRef(amp);
}

} // namespace
