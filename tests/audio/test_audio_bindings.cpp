// The "Audio" script set: scripts hold sounds, play them on the master mix
// of a dummy device, and set the master and per-sound volumes, beside the
// console's commands.

#include "audio_module_support.h"
#include "audio_support.h"

#include "brisk/audio/codec.h"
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
