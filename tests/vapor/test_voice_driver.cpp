// The voice in the runtime environment, hearing a microphone of the test's
// own: a driver above every other whose one device has an input, and whose
// callback is a thread that renders a hummed tone and then silence, as
// PortAudio's does. The page, the environment and the whole analysis are
// the game's. ThreadSanitizer runs this.

#include "vapor/cochlite_voice.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include "brisk/audio/audio.h"
#include "brisk/audio/driver.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/player/player.h"
#include "brisk/reflect/register.h"
#include "brisk/storage/storage.h"

#include "environment_rig.h"
#include "player/test_backend.h"
#include "support/fake_clock.h"
#include "support/scratch.h"
#include "support/slowdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using brisk::Ref;
using vapor::CochVoice;

namespace {

constexpr uint32_t rate = 48000;
constexpr uint32_t blockFrames = 256;

// Its input callbacks run on a thread it starts when the input stream opens,
// one block of real time apart: 220 Hz with a few harmonics while
// `humming`, silence otherwise.
class HummedDevice : public brisk::AudioDevice {
public:
    HummedDevice() : AudioDevice(info()) {}
    ~HummedDevice() override { stop(); }

    static Info info() {
        Info info;
        info.name = "Hummed mic";
        info.api = "Test";
        info.inputs = 1;
        info.rate = rate;
        info.rating = 1;
        return info;
    }

    bool open(Stream& stream) override {
        if (&stream != &inputStream() || running_.load())
            return false;
        running_.store(true);
        thread_ = std::thread([this] { callbacks(); });
        return true;
    }
    bool close(Stream&) override {
        stop();
        return true;
    }
    double streamTime(Stream&) override { return double(samples_.load()) / rate; }
    double cpuLoad(Stream&) override { return 0; }

    bool running() const { return running_.load(); }

    std::atomic<bool> humming{true};

private:
    void callbacks() {
        std::vector<int32_t> block(blockFrames);
        int32_t* inputs[1] = {block.data()};
        auto due = std::chrono::steady_clock::now();
        while (running_.load()) {
            const uint64_t start = samples_.load();
            const bool hum = humming.load();
            for (uint32_t i = 0; i < blockFrames; ++i) {
                const double t = double(start + i) / rate;
                const double phase = 6.283185307179586 * 220.0 * t;
                const double x =
                    hum ? 0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.07 * std::sin(3 * phase) : 0.0;
                block[i] = static_cast<int32_t>(std::lround(x * 8388607.0));
            }
            render(nullptr, inputs, blockFrames, 0.0, 0.0);
            samples_.store(start + blockFrames);
            due += std::chrono::microseconds(1000000 * blockFrames / rate);
            std::this_thread::sleep_until(due);
        }
    }

    void stop() {
        running_.store(false);
        if (thread_.joinable())
            thread_.join();
    }

    std::atomic<bool> running_{false};
    std::atomic<uint64_t> samples_{0};
    std::thread thread_;
};

// Above PortAudio's 1.0; the audio module here plays on its dummy device.
class HummedDriver : public brisk::AudioDriver {
public:
    HummedDriver() : AudioDriver("hummed", 10.0f) {}
    bool init() override {
        ++starts;
        return true;
    }
    bool shutdown() override {
        --starts;
        return true;
    }
    int32_t deviceCount() override { return 1; }
    brisk::AudioDevice* device(int32_t) override { return &mic; }

    HummedDevice mic;
    int32_t starts = 0;
};

// Counts its updates and keeps the last value of its one input, "note".
class NoteProbe : public vapor::Patch {
public:
    static brisk::TypeID typeID;
    explicit NoteProbe(vapor::Environment*) {}
    brisk::TypeID type() const override { return typeID; }

    using Patch::connectInput;
    bool connectInput(const std::string& name, const Ref<vapor::Jack>& jack, bool) override {
        if (name != "note" || !jack->scalar())
            return false;
        note_ = jack;
        return true;
    }
    void update() override {
        ++updates;
        last = note_ && note_->scalar() ? note_->scalar()->value() : NAN;
    }

    int32_t updates = 0;
    float last = NAN;

private:
    Ref<vapor::Jack> note_;
};

brisk::TypeID NoteProbe::typeID;

const bool probeRegistered = [] {
    brisk::registered::Class<NoteProbe> c("test::NoteProbe", "Keeps the note it reads.", 1);
    brisk::registered::enter(c);
    return true;
}();

const vapor::RegisteredPatch<NoteProbe> probeKind("NoteProbe");

NoteProbe& probeOf(const CochVoice::Tone& tone) {
    return dynamic_cast<NoteProbe&>(*tone.page->children.at(0));
}

class VoiceDriver : public vapor_test::EnvironmentRig {
protected:
    void SetUp() override {
        EnvironmentRig::SetUp();
        buildEnvironment(false);
    }

    // One game frame of a sixtieth of a second.
    void frame() {
        player->update();
        environment->update();
        audio->update();
        graphics->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }

    CochVoice& voice() { return dynamic_cast<CochVoice&>(*environment->pages.at(0)->findSymbol("voice")); }

    HummedDriver driver;
};

TEST_F(VoiceDriver, AHummedToneLivesInItsPageWhileItSoundsAndThenLetsGo) {
    std::filesystem::create_directory("pages");
    put("pages/voice.page", "Cochlite : voice { Load(\"tone.page\"); }\n");
    put("pages/tone.page", "Import tone;\nNoteProbe { Input note = tone.note; }\n");
    brisk::Command load("load pages/voice.page");
    environment->handle(load);
    ASSERT_EQ(load.replies, std::vector<std::string>{"Successfully built vapor page."});
    EXPECT_FALSE(voice().device) << "the microphone opens with the first update";

    frame();
    ASSERT_EQ(voice().device, &driver.mic);
    EXPECT_EQ(driver.starts, 1);
    EXPECT_TRUE(driver.mic.running());

    // A tone of note 57 and its page are born within two seconds.
    Ref<CochVoice::Tone> tone;
    for (int32_t i = 0; i < 120 && !tone; ++i) {
        frame();
        for (const auto& candidate : voice().tones) {
            if (candidate->page && std::fabs(candidate->note.number - 57.0f) < 0.5f)
                tone = candidate;
        }
    }
    ASSERT_TRUE(tone) << "no tone near note 57";
    EXPECT_EQ(tone->partial.number, 1);
    EXPECT_GT(tone->amp.number, 0.01f);
    EXPECT_NEAR(tone->freq.number, 220.0f, 220.0f * 0.03f);

    // Its page runs in every frame it lives, and reads its note.
    int32_t lived = probeOf(*tone).updates;
    for (int32_t i = 0; i < 40; ++i) {
        frame();
        if (std::find(voice().tones.begin(), voice().tones.end(), tone) == voice().tones.end())
            break;
        ++lived;
        EXPECT_EQ(probeOf(*tone).updates, lived);
        EXPECT_NEAR(probeOf(*tone).last, 57.0f, 0.5f);
    }
    EXPECT_GE(lived, 30) << "a steady hum keeps its tone";

    driver.mic.humming.store(false);
    int32_t frames = 0;
    // A sanitizer's callback falls behind the frames, and the silence with
    // it; a tone outlives its note by the voice's patience.
    const int32_t few = 20 * testing_support::kSanitizerSlowdown + int32_t(CochVoice::patience);
    while (!voice().tones.empty() && frames < 5 * few) {
        frame();
        ++frames;
    }
    EXPECT_TRUE(voice().tones.empty());
    EXPECT_LE(frames, few) << "silence ends every tone within a few frames";

    // The voice's page goes: its stream closes, the driver is let go, and
    // the rack it fed goes with it.
    testing::internal::CaptureStdout();
    environment->pages.clear();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(driver.mic.running());
    EXPECT_FALSE(driver.mic.inputStream().isOpen());
    EXPECT_EQ(driver.starts, 0);
    EXPECT_NE(said.find("Resonator rack destroyed\n"), std::string::npos) << said;
    EXPECT_EQ(tone->refCount(), 1);
}

} // namespace
