// The PortAudio driver and its devices against the test sound server, as
// ALSA's pulse plugin offers it: the listing, counted starts and stops,
// streams that open, run and close, one that cannot open, the float modes
// the callbacks pull in, and the microphone captured through an input-only
// stream.

#include "audio/audio_support.h"
#include "support/scratch.h"
#include "support/sound.h"

#include "brisk/audio/device.h"
#include "brisk/audio/driver.h"
#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/ring_queue.h"
#include "imp-portaudio/driver_portaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using audio_testing::FakeDriver;
using audio_testing::SourceStream;
using brisk::AudioDevice;
using brisk::AudioDriver;
using brisk::Ref;
using brisk_portaudio::Driver;

namespace {

constexpr int32_t internalError = -9986;

class PortAudioDevices : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers"; }

    // Starts the driver and takes what it printed.
    static std::string start(Driver& driver, bool expected = true) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(driver.init(), expected);
        return testing_support::withoutSoundLibraryLines(testing::internal::GetCapturedStdout());
    }

    // The device of the best rating with the channels asked for.
    static AudioDevice* best(Driver& driver, bool outputs) {
        AudioDevice* chosen = nullptr;
        for (int32_t i = 0; i < driver.deviceCount(); ++i) {
            AudioDevice* const device = driver.device(i);
            const uint32_t channels = outputs ? device->info().outputs : device->info().inputs;
            if (channels > 0 && (!chosen || device->info().rating > chosen->info().rating))
                chosen = device;
        }
        return chosen;
    }

    template <class Condition>
    static bool waitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

TEST(PortAudioDriver, TheGamesDriverIsRegisteredAtPriorityOne) {
    AudioDriver* const driver = AudioDriver::find("portaudio v19");
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(dynamic_cast<Driver*>(driver), nullptr);
    EXPECT_EQ(AudioDriver::best(), driver);
    {
        FakeDriver below("below", 0.999f);
        EXPECT_EQ(AudioDriver::best(), driver);
    }
    FakeDriver equal("equal", 1.0f);
    EXPECT_EQ(AudioDriver::best(), &equal) << "the later of equals wins";
}

// Each host API's line, then one line per device in the API's own order;
// the device list follows the lines, and each device's rating and columns
// agree.
TEST_F(PortAudioDevices, ListsEveryHostApiWithItsDevices) {
    Driver driver("portaudio test", 0.0f);
    const std::string printed = start(driver);

    std::istringstream lines(printed);
    std::string line;
    std::getline(lines, line);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex("AVAILABLE AUDIO APIs: (\\d+)"))) << printed;
    const int apiCount = std::stoi(match[1]);
    const std::regex apiLine("  API (\\d+) '([^']*)'( \\(\\*\\))? with (\\d+) devices:");
    const std::regex deviceLine("  \\|- (\\d+) ([ +]\\d+o |    )([ +]\\d+i |    )`(.*)'");

    int32_t listed = 0;
    int apis = 0;
    bool sawDefault = false;
    while (std::getline(lines, line) && line != "-------------------------") {
        ASSERT_TRUE(std::regex_match(line, match, apiLine)) << line;
        EXPECT_EQ(std::stoi(match[1]), apis++);
        const std::string api = match[2];
        const bool defaultApi = match[3].matched;
        const int devices = std::stoi(match[4]);
        for (int j = 0; j < devices; ++j) {
            ASSERT_TRUE(std::getline(lines, line));
            ASSERT_TRUE(std::regex_match(line, match, deviceLine)) << line;
            ASSERT_LT(listed, driver.deviceCount());
            const AudioDevice::Info& info = driver.device(listed++)->info();
            const std::string out = match[2];
            const std::string in = match[3];
            EXPECT_EQ(info.name, match[4].str());
            EXPECT_EQ(info.api, api);
            EXPECT_EQ(std::to_string(info.rate), match[1].str());
            EXPECT_EQ(info.outputs, out == "    " ? 0u : uint32_t(std::stoul(out.substr(1))));
            EXPECT_EQ(info.inputs, in == "    " ? 0u : uint32_t(std::stoul(in.substr(1))));
            EXPECT_EQ(info.rating, float(out[0] == '+') + float(defaultApi) + float(in[0] == '+')) << info.name;
            if (info.name == "default" && defaultApi) {
                sawDefault = true;
                EXPECT_EQ(info.rating, 3.0f);
                EXPECT_EQ(info.rate, 44100u) << "the sound server's rate";
            }
        }
    }
    EXPECT_EQ(line, "-------------------------");
    EXPECT_EQ(apis, apiCount);
    EXPECT_EQ(listed, driver.deviceCount());
    EXPECT_FALSE(std::getline(lines, line)) << "nothing after the dashes: " << line;
    EXPECT_TRUE(sawDefault) << "ALSA's default device, through the sound server\n" << printed;
    EXPECT_TRUE(driver.shutdown());
}

// Only the last shutdown stops PortAudio and deletes the devices; a start
// after it lists them again.
TEST_F(PortAudioDevices, StartsAndStopsAreCounted) {
    Driver driver("portaudio test", 0.0f);
    EXPECT_FALSE(driver.shutdown()) << "never started";
    start(driver);
    const int32_t count = driver.deviceCount();
    ASSERT_GT(count, 0);
    EXPECT_EQ(start(driver), "") << "the second start lists nothing";
    EXPECT_TRUE(driver.shutdown());
    EXPECT_EQ(driver.initCount(), 1);
    ASSERT_EQ(driver.deviceCount(), count) << "the devices stay";

    AudioDevice* const device = best(driver, true);
    ASSERT_NE(device, nullptr);
    Ref<SourceStream> source = new SourceStream({2, device->info().rate}, audio_testing::constant);
    testing::internal::CaptureStdout();
    const bool played = device->play(source, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(played) << "PortAudio still runs";
    EXPECT_TRUE(waitFor([&] { return device->mainStream().callbacks.load() >= 3; }));
    EXPECT_TRUE(device->mainStream().close());

    EXPECT_TRUE(driver.shutdown());
    EXPECT_EQ(driver.initCount(), 0);
    EXPECT_EQ(driver.deviceCount(), 0);
    EXPECT_FALSE(driver.shutdown());

    const std::string again = start(driver);
    EXPECT_EQ(again.rfind("AVAILABLE AUDIO APIs: ", 0), 0u) << again;
    EXPECT_EQ(driver.deviceCount(), count);
    EXPECT_TRUE(driver.shutdown());
}

int32_t refuseToStart() {
    return internalError;
}

int terminations = 0;

int32_t refuseToStop() {
    ++terminations;
    Driver::portAudio.terminate();
    return internalError;
}

TEST_F(PortAudioDevices, ALibraryThatWillNotStartLeavesTheDriverStopped) {
    Driver driver("portaudio test", 0.0f, {refuseToStart, Driver::portAudio.terminate});
    EXPECT_EQ(start(driver, false), "Error initializing PortAudio: Internal PortAudio error\n");
    EXPECT_EQ(driver.initCount(), 0);
    EXPECT_EQ(driver.deviceCount(), 0);
    EXPECT_EQ(start(driver, false), "Error initializing PortAudio: Internal PortAudio error\n") << "tried again";
    EXPECT_FALSE(driver.shutdown());
}

// A stop that fails keeps the driver started once more, with its devices
// gone; the destructor tries once and gives up.
TEST_F(PortAudioDevices, ALibraryThatWillNotStopIsNotStoppedForever) {
    terminations = 0;
    {
        Driver driver("portaudio test", 0.0f, {Driver::portAudio.initialize, refuseToStop});
        start(driver);
        ASSERT_GT(driver.deviceCount(), 0);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(driver.shutdown());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error closing PortAudio: Internal PortAudio error\n");
        EXPECT_EQ(driver.initCount(), 1);
        EXPECT_EQ(driver.deviceCount(), 0);
        EXPECT_EQ(terminations, 1);
        testing::internal::CaptureStdout();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error closing PortAudio: Internal PortAudio error\n");
    EXPECT_EQ(terminations, 2);
}

// The best output device plays: PortAudio calls back from its own thread
// and the stream's clock runs. Each direction holds one stream.
TEST_F(PortAudioDevices, AStreamOpensRunsAndCloses) {
    Driver driver("portaudio test", 0.0f);
    start(driver);
    AudioDevice* const device = best(driver, true);
    ASSERT_NE(device, nullptr);
    AudioDevice::Stream& main = device->mainStream();
    AudioDevice::Stream& extra = device->inputStream();

    Ref<SourceStream> source = new SourceStream({2, device->info().rate}, audio_testing::constant);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(device->play(source, 0));
    const std::string opened = testing::internal::GetCapturedStdout();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(opened, match,
                                 std::regex("Initialized audio stream: format Int32-Separated, buffer size (\\d+)\n")))
        << opened;
    EXPECT_GE(std::stoul(match[1]), 1024u);
    EXPECT_LE(std::stoul(match[1]), 16384u);

    ASSERT_TRUE(waitFor([&] { return main.callbacks.load() >= 5; }));
    const double time = main.time();
    EXPECT_TRUE(waitFor([&] { return main.time() > time; })) << "the stream's clock runs";
    EXPECT_GE(main.cpuLoad(), 0.0);
    EXPECT_LE(main.cpuLoad(), 1.0);

    EXPECT_FALSE(device->open(main)) << "the output slot holds a stream";
    EXPECT_FALSE(device->close(extra)) << "the input slot is empty";
    EXPECT_EQ(device->streamTime(extra), 0.0);
    EXPECT_EQ(device->cpuLoad(extra), 0.0);
    EXPECT_TRUE(main.isOpen());

    EXPECT_TRUE(main.close());
    const uint64_t callbacks = main.callbacks.load();
    const uint64_t delivered = source->delivered;
    EXPECT_GT(delivered, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(main.callbacks.load(), callbacks) << "stopped";
    EXPECT_EQ(source->delivered, delivered);
    EXPECT_FALSE(device->close(main));
    EXPECT_TRUE(driver.shutdown());
}

// PortAudio's reason is printed; the slot stays empty for a later open.
TEST_F(PortAudioDevices, AStreamThatCannotOpenSaysWhy) {
    Driver driver("portaudio test", 0.0f);
    start(driver);
    AudioDevice* const device = best(driver, true);
    ASSERT_NE(device, nullptr);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(device->play(new SourceStream({2, 100000000}), 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error initializing audio stream: Invalid sample rate\n");
    EXPECT_FALSE(device->mainStream().isOpen());

    testing::internal::CaptureStdout();
    EXPECT_TRUE(device->play(new SourceStream({2, device->info().rate}), 0));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(device->mainStream().close());
    EXPECT_TRUE(driver.shutdown());
}

// Counts the pulls that ran with flush-to-zero and denormals-are-zero, and
// those that did not, on whichever thread pulls it.
class ModeProbe : public brisk::AudioStream {
public:
    explicit ModeProbe(brisk::AudioFormat format) : AudioStream(format) {}

    void pull(brisk::AudioChunk& chunk) noexcept override {
        (brisk::NoDenormals::active() ? withModes : without).fetch_add(1, std::memory_order_relaxed);
        chunk.silence();
    }

    std::atomic<uint32_t> withModes{0};
    std::atomic<uint32_t> without{0};
};

// PortAudio's callback thread pulls the graph in the modes, on the output
// stream and on the input-only stream that carries the microphone, while
// the thread that opened them runs without.
TEST_F(PortAudioDevices, CallbacksPullWithoutDenormals) {
    ASSERT_FALSE(brisk::NoDenormals::active()) << "the test thread's own modes";
    for (const bool input : {false, true}) {
        Driver driver("portaudio test", 0.0f);
        start(driver);
        AudioDevice* const device = best(driver, !input);
        ASSERT_NE(device, nullptr);
        Ref<ModeProbe> probe = new ModeProbe({input ? 1u : 2u, device->info().rate});
        testing::internal::CaptureStdout();
        const bool opened = input ? device->openInput(probe) : device->play(probe, 0);
        const std::string said = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(opened) << said;
        AudioDevice::Stream& stream = input ? device->inputStream() : device->mainStream();

        EXPECT_TRUE(waitFor([&] { return probe->withModes.load() + probe->without.load() >= 5; }));
        EXPECT_TRUE(stream.close());
        EXPECT_TRUE(driver.shutdown());
        EXPECT_GE(probe->withModes.load(), 5u) << (input ? "input" : "output");
        EXPECT_EQ(probe->without.load(), 0u) << (input ? "input" : "output");
        EXPECT_FALSE(brisk::NoDenormals::active());
    }
}

// Pulls the device's microphone on the input stream's callbacks and hands
// every sample of its first channel to the game thread.
class CaptureSink : public brisk::AudioStream {
public:
    CaptureSink(brisk::AudioFormat format, uint32_t capacity) : AudioStream(format), samples(capacity) {}

    void pull(brisk::AudioChunk& chunk) noexcept override {
        brisk::AudioStream* const source = microphone.load(std::memory_order_acquire);
        if (!source) {
            chunk.silence();
            return;
        }
        source->pull(chunk);
        for (uint32_t f = 0; f < chunk.frames; ++f) {
            if (!samples.tryPush(chunk.buffers[0][f]))
                dropped.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Set by the game thread once the stream is open; it keeps the stream.
    std::atomic<brisk::AudioStream*> microphone{nullptr};
    brisk::RingQueue<int32_t> samples;
    std::atomic<uint32_t> dropped{0};
};

TEST_F(PortAudioDevices, TheMicrophoneHearsWhatIsPlayedIntoIt) {
    testing_support::TempDir dir;
    constexpr uint32_t rate = 44100;
    ASSERT_TRUE(testing_support::makeTone(dir.path() / "tone.wav", 220.0, 1.5, rate));

    Driver driver("portaudio test", 0.0f);
    start(driver);
    AudioDevice* const device = best(driver, false);
    ASSERT_NE(device, nullptr);

    Ref<CaptureSink> sink = new CaptureSink({1, rate}, 4 * rate);
    testing::internal::CaptureStdout();
    const bool opened = device->openInput(sink);
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened) << said;
    EXPECT_EQ(said.rfind("Initialized audio stream: format Int32-Separated, buffer size ", 0), 0u) << said;
    Ref<brisk::AudioStream> microphone = device->microphone();
    ASSERT_TRUE(microphone);
    sink->microphone.store(microphone.get(), std::memory_order_release);

    EXPECT_TRUE(testing_support::playInto("mic", dir.path() / "tone.wav"));
    // The tone has played into the microphone; its end reaches the callbacks
    // later, on a loaded machine much later. The stream closes once half a
    // second of quiet has followed it, more than a loaded server leaves
    // inside a sound.
    std::vector<float> heard;
    int32_t sample = 0;
    const auto take = [&] {
        while (sink->samples.pop(sample))
            heard.push_back(float(sample) / 8388608.0f);
    };
    waitFor(
        [&] {
            take();
            return testing_support::quietAtEnd(heard, rate) >= 0.5;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(device->inputStream().close());
    EXPECT_TRUE(driver.shutdown());
    take();
    EXPECT_EQ(sink->dropped.load(), 0u);
    const testing_support::ToneReading tone = testing_support::measureTone(heard, rate);
    EXPECT_GT(tone.seconds, 1.2) << "the tone lasts 1.5 s";
    EXPECT_NEAR(tone.frequency, 220.0, 2.2);
    EXPECT_NEAR(tone.level, -9.03, 1.0) << "a sine at half of full scale";
    EXPECT_GT(tone.unbroken, 0.8) << "most cycles arrive whole";
}

} // namespace
