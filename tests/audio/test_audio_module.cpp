// The audio module with the console, a keyboard the test drives, and either
// the dummy device or a fake driver's devices.

#include "audio_module_support.h"
#include "audio_support.h"

#include "brisk/audio/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using audio_testing::AudioModules;
using audio_testing::deviceInfo;
using audio_testing::FakeDriver;
using audio_testing::SourceStream;
using brisk::Audio;
using brisk::AudioFormat;
using brisk::AudioStream;
using brisk::Keyboard;
using brisk::Ref;

namespace {

// Records every path it is asked to open, with " looping" appended when the loop flag is set, and
// answers each with a fresh mono 8000 Hz SourceStream, so a test can check which files reached the
// codec, in what order and with which flag.
class TestCodec : public brisk::AudioCodec {
public:
    TestCodec() : AudioCodec("tstaudio") {}
    Ref<AudioStream> open(const std::string& path, bool loop) override {
        opened.push_back(path + (loop ? " looping" : ""));
        return new SourceStream({1, 8000});
    }
    std::vector<std::string> opened;
};

// A namespace-scope instance, so it already exists before any test runs;
// OpensSoundFilesThroughTheCodecForTheirExtension clears its record first, since the instance is
// shared by the whole test program.
TestCodec testCodec;

// One way of landing on the dummy device: setup holds console lines handed to AudioModules,
// useDummy is the module's own request for the dummy, and withDriver puts a fake driver with one
// output device in place.
struct DummyCase {
    const char* name;
    std::vector<std::string> setup;
    bool useDummy;
    bool withDriver;
};

class DummyChoice : public testing::TestWithParam<DummyCase> {};

// Nothing is logged for it, and the driver, if any, is never started.
TEST_P(DummyChoice, RunsOnTheDummyDevice) {
    const DummyCase& c = GetParam();
    // Kept in an optional so the driver exists only for cases that want one, and built before the
    // modules so it is already present while they start.
    std::optional<FakeDriver> driver;
    if (c.withDriver)
        driver.emplace("fake", 1, std::vector{deviceInfo("Speakers", 2, 0)});

    AudioModules modules(c.setup, c.useDummy);
    // built lists, one name per line, the driver's devices the module looked at; it stays empty,
    // so no device was queried.
    EXPECT_EQ(modules.built, "");
    const Audio& audio = *modules.audio;
    ASSERT_NE(audio.dummy(), nullptr);
    EXPECT_EQ(audio.device(), audio.dummy());
    EXPECT_EQ(audio.driver(), nullptr);
    EXPECT_EQ(audio.device()->info().name, "Dummy Audio");
    EXPECT_EQ(audio.device()->info().api, "VIRTUAL");
    EXPECT_EQ(audio.device()->info().rate, 8000u);
    // Two channels at the dummy's 8000 Hz, whatever the driver would have offered.
    EXPECT_EQ(audio.format(), (AudioFormat{2, 8000}));
    EXPECT_EQ(audio.get_volume(), 1.0f);
    if (driver) {
        EXPECT_EQ(driver->inits, 0);
    }

    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 3; ++frame)
        modules.audio->update();
    // Nothing reaches stdout, yet each update writes one "audio:" line to the console monitor,
    // reading 0 on the dummy.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(modules.console->monitorText.str(), "audio: 0\naudio: 0\naudio: 0\n");
    // Each update renders exactly one buffer of 256 frames: three of them at 8000 Hz give 768 /
    // 8000 = 0.096 seconds of stream time.
    EXPECT_EQ(audio.dummy()->streamTime(audio.dummy()->mainStream()), 3 * 256 / 8000.0);
}

// The last two cases have no driver at all, and "audio.dummy 0" still ends on the dummy, so the
// variable is not needed when nothing else is there. Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Cases, DummyChoice,
                         testing::Values(DummyCase{"variableSet", {"set audio.dummy 1"}, false, true},
                                         DummyCase{"askedByTheProgram", {}, true, true},
                                         DummyCase{"noDriverRegistered", {}, false, false},
                                         DummyCase{"variableZero", {"set audio.dummy 0"}, false, false}),
                         [](const testing::TestParamInfo<DummyCase>& info) { return std::string(info.param.name); });

// The best-rated device with outputs wins; the earlier of two equals.
TEST(AudioModule, PlaysOnTheDriversBestDeviceWithOutputs) {
    // The microphone is rated highest but has no outputs, so it is skipped; "First best" and
    // "Second best" tie at 2.0 and the earlier one, devices[2], is taken.
    FakeDriver driver("fake", 1,
                      {deviceInfo("Microphone", 0, 2, 48000, 3.0f), deviceInfo("Low", 2, 0, 48000, 1.0f),
                       deviceInfo("First best", 6, 2, 44100, 2.0f), deviceInfo("Second best", 2, 0, 48000, 2.0f)});
    // The load set on the chosen device is what the monitor line at the first update reports:
    // 0.123 shows as 13.
    driver.devices[2]->load = 0.123;

    // Held on the heap so the test can end the module itself and then check that teardown closed
    // the device once and shut the driver down once.
    auto* modules = new AudioModules;
    EXPECT_EQ(modules->built, "Microphone\nLow\nFirst best\nSecond best\n");
    Audio& audio = *modules->audio;
    EXPECT_EQ(audio.driver(), &driver);
    EXPECT_EQ(audio.device(), driver.devices[2].get());
    EXPECT_EQ(audio.dummy(), nullptr);
    // The chosen device has six outputs, but the format keeps two channels and takes the device's
    // 44100 Hz rate.
    EXPECT_EQ(audio.format(), (AudioFormat{2, 44100}));
    EXPECT_EQ(driver.inits, 1);
    EXPECT_EQ(driver.devices[2]->opens, 1);
    EXPECT_FALSE(audio.microphone()) << "the main stream takes no input";

    audio.update();
    EXPECT_EQ(modules->console->monitorText.str(), "audio: 13\n");

    delete modules;
    EXPECT_EQ(driver.devices[2]->closes, 1);
    EXPECT_EQ(driver.shutdowns, 1);
}

// The only device has inputs alone, so the module plays on the dummy while still keeping the
// driver, and shuts that driver down once when the modules leave the inner scope.
TEST(AudioModule, WithoutADeviceWithOutputsItFallsBackToTheDummy) {
    FakeDriver driver("fake", 1, {deviceInfo("Microphone", 0, 2, 48000, 3.0f)});
    {
        AudioModules modules;
        EXPECT_EQ(modules.built, "Microphone\n");
        EXPECT_NE(modules.audio->dummy(), nullptr);
        EXPECT_EQ(modules.audio->driver(), &driver);
    }
    EXPECT_EQ(driver.shutdowns, 1);
}

// Sounds go through the master mixer and the scheduler into the dummy's
// buffer, a frame at a time.
TEST(AudioModule, PlaysSoundsThroughTheMasterMix) {
    AudioModules modules({}, true);
    Audio& audio = *modules.audio;
    Ref<SourceStream> sound = new SourceStream({2, 8000}, audio_testing::constant);
    // Played at half volume while the master stays at 1.0.
    audio.play(sound, 0.5f);
    EXPECT_TRUE(audio.playing(sound));
    EXPECT_TRUE(audio.has(sound));
    EXPECT_EQ(audio.volume(sound), 0.5f);

    // Copies the 256 samples the dummy rendered last on its second output channel.
    auto lastBuffer = [&] { return std::vector<int32_t>(audio.dummy()->output(1), audio.dummy()->output(1) + 256); };
    for (int frame = 0; frame < 3; ++frame)
        audio.update();
    EXPECT_EQ(lastBuffer(), std::vector<int32_t>(256, audio_testing::constant(0, 0) / 2));

    // Master 2.0 times the sound's 0.5 makes the next buffer carry the source's constant unscaled.
    audio.set_volume(2.0f);
    EXPECT_EQ(audio.master()->getVolume(), 2.0f);
    audio.update();
    EXPECT_EQ(lastBuffer(), std::vector<int32_t>(256, audio_testing::constant(0, 0)));

    audio.pause(sound);
    audio.update();
    EXPECT_EQ(lastBuffer(), std::vector<int32_t>(256, 0));

    audio.stop(sound);
    audio.update();
    audio.update();
    // After the stop and two more updates the module no longer knows the sound.
    EXPECT_FALSE(audio.has(sound));
    // The test's own Ref is the only one left, so the module kept no reference to the stopped
    // sound.
    EXPECT_EQ(sound->refCount(), 1);
}

// Writes one line into the real-time log at its first pull.
class Talker : public AudioStream {
public:
    Talker() : AudioStream({2, 8000}) {}
    // Writes its line only on the first pull, then marks talked so later pulls stay quiet; the
    // chunk is always filled with silence.
    void pull(brisk::AudioChunk& chunk) noexcept override {
        if (!talked)
            brisk::realtimeLog().line("pulled on the audio side");
        talked = true;
        chunk.silence();
    }
    bool talked = false;
};

// What the audio side writes into the real-time log is printed by the
// module's update in the frame the device rendered it, and what is left at
// shutdown by the module's end.
TEST(AudioModule, PrintsTheRealtimeLogEveryFrameAndAtShutdown) {
    // Held in a unique_ptr so reset can end the module while stdout is being captured.
    auto modules = std::make_unique<AudioModules>(std::vector<std::string>{}, true);
    Ref<Talker> talker = new Talker;
    modules->audio->play(talker);
    audio_testing::printedLog();

    std::string printed;
    // Runs at most four frames, stopping at the one in which the talker was pulled; printed keeps
    // only the stdout of that last update, which shows the line printed in the same frame's
    // update.
    for (int frame = 0; frame < 4 && !talker->talked; ++frame) {
        testing::internal::CaptureStdout();
        modules->audio->update();
        printed = testing::internal::GetCapturedStdout();
    }
    ASSERT_TRUE(talker->talked);
    EXPECT_EQ(printed, "pulled on the audio side\n");

    // Written after the last update, so only the module's end can print it.
    brisk::realtimeLog().line("said at the end");
    testing::internal::CaptureStdout();
    modules.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "said at the end\n");
}

// line is typed into the console, output is the reply expected there, and volume is the master
// volume expected afterwards, read both from the module and from its master mixer.
struct CommandCase {
    const char* name;
    const char* line;
    const char* output;
    float volume;
};

class AudioCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(AudioCommands, ReplyThroughTheConsole) {
    const CommandCase& c = GetParam();
    AudioModules modules({}, true);
    modules.console->execute(c.line);
    EXPECT_EQ(modules.output(), c.output);
    EXPECT_EQ(modules.audio->get_volume(), c.volume);
    EXPECT_EQ(modules.audio->master()->getVolume(), c.volume);
}

// Every rejected line and every help request leaves the starting volume of 1.0; the "audio" prefix
// is accepted for both commands, and two values are a usage error, like none.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioCommands,
    testing::Values(
        CommandCase{"volume", "volume 2", "Master volume changed to 2\n", 2.0f},
        CommandCase{"prefixedVolume", "audio volume .5", "Master volume changed to 0.5\n", 0.5f},
        CommandCase{"volumeNotANumber", "volume x", "volume: ERROR: 'volume' expects a decimal number.\n", 1.0f},
        CommandCase{"volumeWithoutValue", "volume", "volume: ERROR: usage is 'volume <vol>'\n", 1.0f},
        CommandCase{"volumeWithTwoValues", "volume 1 2", "volume: ERROR: usage is 'volume <vol>'\n", 1.0f},
        CommandCase{"hush", "hush", "hush: Mum's the word!\n", 0.0f},
        CommandCase{"prefixedHush", "audio hush", "hush: Mum's the word!\n", 0.0f},
        CommandCase{"hushHelp", "help hush", "\n'hush' or 'audio hush' silences all audio.\n\n", 1.0f},
        CommandCase{"volumeHelp", "help volume",
                    "\n'volume <vol>' sets the volume.\n    0.0 is silence, 1.0 is normal.  2.0 is double!\n\n", 1.0f}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Silent, then a tenth, then full, then silent again; the key must come up
// between presses.
TEST(AudioModule, F6CyclesTheMasterVolume) {
    AudioModules modules({}, true);
    testing_support::DrivenButton& f6 = modules.input->key(&Keyboard::f6);
    std::vector<float> volumes;
    // The audio phase of a frame: its hot keys, then its update.
    auto audioPhase = [&modules] {
        modules.player->update();
        brisk::pressHotKeys(*modules.rig.modules.keyboard, modules.audio);
        modules.audio->update();
    };
    // Each press is held down for a second phase before it is released; that held phase must not
    // step the volume again, which is why only one value is recorded per press.
    for (int press = 0; press < 4; ++press) {
        f6.down = true;
        audioPhase();
        volumes.push_back(modules.audio->get_volume());

        audioPhase();
        f6.down = false;
        audioPhase();
    }
    // Starting from 1.0, the cycle goes to 0, 0.1, 1 and back to 0.
    EXPECT_EQ(volumes, (std::vector<float>{0.0f, 0.1f, 1.0f, 0.0f}));
    EXPECT_EQ(modules.output(), "Master volume changed to 0\nMaster volume changed to 0.1\n"
                                "Master volume changed to 1\nMaster volume changed to 0\n");
}

TEST(AudioModule, OpensSoundFilesThroughTheCodecForTheirExtension) {
    testCodec.opened.clear();
    // Audio::stream is static and works before any module exists; the extension is matched without
    // regard to case.
    EXPECT_TRUE(Audio::stream("music/Theme.TSTAUDIO"));
    EXPECT_TRUE(Audio::stream("loop.tstaudio", true));
    AudioModules modules({}, true);
    // streamFile reaches the same codec through a file of the module's storage, with the loop flag
    // passed along.
    EXPECT_TRUE(Audio::streamFile(modules.storage->file("sounds/step.tstaudio"), false));
    EXPECT_EQ(testCodec.opened,
              (std::vector<std::string>{"music/Theme.TSTAUDIO", "loop.tstaudio looping", "sounds/step.tstaudio"}));

    testing::internal::CaptureStdout();
    // An extension no codec claims gives a null stream and one printed line naming the path.
    EXPECT_FALSE(Audio::stream("sounds/step.wav"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not find codec for: sounds/step.wav\n");
}

} // namespace
