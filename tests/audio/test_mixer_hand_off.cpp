// The mixer's commands and an effect's parameters keep step across the
// hand-off: the game side and the audio side start and stop an entry at the
// same frame, whichever side of a device callback a command lands on. The
// callbacks run on their own thread, as many as the test grants; the game
// thread puts each command before a callback, after it, or while it runs.
// ThreadSanitizer runs this.

#include "audio_support.h"
#include "stepped_device.h"

#include "brisk/audio/effect/amp.h"
#include "brisk/audio/mixer.h"
#include "brisk/audio/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

using audio_testing::SteppedDevice;
using brisk::AudioChunk;
using brisk::AudioFormat;
using brisk::AudioStream;
using brisk::Ref;

namespace {

constexpr uint32_t rate = 8000;
constexpr uint32_t frameSamples = 200;

// The volume the game sets for the tick numbered `tick`; exact in float, so
// the audio side can tell which tick's node it plays.
float volumeFor(uint64_t tick) {
    return float(64 + tick % 128) / 256.0f;
}

uint64_t tickOf(float volume) {
    return static_cast<uint64_t>(volume * 256.0f) - 64;
}

// The mixer under the scheduler, noting the number of the last tick.
class TickedRoot : public AudioStream {
public:
    explicit TickedRoot(Ref<brisk::Mixer> mixer) : AudioStream(mixer->format()), mixer_(std::move(mixer)) {}
    void tick(uint64_t frame) override {
        ticked = true;
        lastTick = frame;
        mixer_->tick(frame);
    }
    void pull(AudioChunk& chunk) noexcept override { mixer_->pull(chunk); }

    // The number the next tick will carry.
    uint64_t nextTick() const { return ticked ? lastTick + 1 : 0; }

private:
    Ref<brisk::Mixer> mixer_;
    bool ticked = false;
    uint64_t lastTick = 0;
};

// An Amp that notes, for every frame it plays to the end, the frame and the
// node it ends that frame with; the game side reads the notes once the
// callbacks that wrote them are done.
class ProbeAmp : public brisk::Amp {
public:
    static constexpr uint32_t maxNotes = 8192;
    struct Note {
        uint64_t frame;
        float volume;
    };

    explicit ProbeAmp(Ref<AudioStream> source) : Amp(brisk::Signal(std::move(source)), volumeFor(0)) {}

    // Game side: every cell the parameter queue has made.
    uint32_t cells() const { return queue_.cells(); }

    Note notes[maxNotes] = {};
    std::atomic<uint32_t> noted{0};

protected:
    void render(AudioChunk& chunk, const brisk::Amp_Node& s, const brisk::Amp_Node& e) noexcept override {
        const uint32_t n = noted.load(std::memory_order_relaxed);
        if (chunk.header.end == 1.0f && chunk.header.start != 1.0f && n < maxNotes) {
            notes[n] = {chunk.header.frame, e.volume};
            noted.store(n + 1, std::memory_order_release);
        }
        Amp::render(chunk, s, e);
    }
};

enum class Landing { BeforeTheCallback, AfterTheCallback, WhileItRuns };

class HandOffRig {
public:
    HandOffRig()
        : device(1, rate, frameSamples), mixer(new brisk::Mixer(1, rate, false)), root(new TickedRoot(mixer)),
          sync(new brisk::AudioScheduler::Sync(root)),
          amp(new ProbeAmp(new audio_testing::SourceStream({1, rate}, audio_testing::constant))) {
        EXPECT_TRUE(device.play(sync, 0));
        audio_testing::printedLog();
    }

    ~HandOffRig() { device.mainStream().close(); }

    // One game frame: the Amp's volume for the coming tick, the scheduler's
    // frame, then one callback with the command landing as asked. What the
    // audio side wrote into the real-time log is printed every frame.
    template <class Command> void frame(Landing landing, Command command) {
        amp->set_volume(volumeFor(root->nextTick()));
        sync->frame();
        switch (landing) {
        case Landing::BeforeTheCallback:
            command();
            device.run(1);
            break;
        case Landing::AfterTheCallback:
            device.run(1);
            command();
            break;
        case Landing::WhileItRuns:
            device.grant(1);
            command();
            device.wait();
            break;
        }
        printed += audio_testing::printedLog();
    }

    void frame() {
        frame(Landing::AfterTheCallback, [] {});
    }

    // Frames the Amp ended with another tick's node than the one the frame
    // was announced by (tick k announces frame k + 1).
    uint32_t framesOutOfStep(std::string& first) const {
        uint32_t wrong = 0;
        const uint32_t noted = amp->noted.load(std::memory_order_acquire);
        for (uint32_t i = 0; i < noted; ++i) {
            const ProbeAmp::Note& note = amp->notes[i];
            if (tickOf(note.volume) == (note.frame - 1) % 128)
                continue;
            if (wrong++ == 0)
                first = "frame " + std::to_string(note.frame) + " played the node of tick " +
                        std::to_string(tickOf(note.volume)) + " (mod 128)";
        }
        return wrong;
    }

    SteppedDevice device;
    // What the audio side wrote into the real-time log.
    std::string printed;
    Ref<brisk::Mixer> mixer;
    Ref<TickedRoot> root;
    Ref<brisk::AudioScheduler::Sync> sync;
    Ref<ProbeAmp> amp;
};

// 1000 cycles of pause and resume, each command before a callback, after it
// or while it runs; most pauses land before the callback of the frame the
// last tick announced and most resumes after it, the mix that once put the
// Amp's parameters a frame further behind with every cycle.
TEST(MixerHandOff, PauseAndResumeOnEitherSideOfACallbackKeepTheParametersInStep) {
    HandOffRig rig;
    // Played before the scheduler is set up: the set-up frame ticks it
    // once, like any other.
    rig.mixer->play(rig.amp);
    for (int frame = 0; frame < 4; ++frame)
        rig.frame();

    for (uint32_t cycle = 0; cycle < 1000; ++cycle) {
        Landing pause = Landing::BeforeTheCallback;
        Landing resume = Landing::AfterTheCallback;
        if (cycle % 16 == 15) {
            pause = Landing::WhileItRuns;
            resume = Landing::WhileItRuns;
        } else if (cycle % 8 == 7) {
            pause = Landing::AfterTheCallback;
            resume = Landing::BeforeTheCallback;
        }
        rig.frame(pause, [&] { rig.mixer->pause(rig.amp); });
        rig.frame();
        rig.frame(resume, [&] { rig.mixer->play(rig.amp); });
        rig.frame();
    }

    std::string first;
    EXPECT_EQ(rig.framesOutOfStep(first), 0u) << first;
    EXPECT_GT(rig.amp->noted.load(), 1500u) << "the Amp played while not paused";
    EXPECT_LE(rig.amp->cells(), brisk::RingQueue<brisk::Amp_Node>(512).cells())
        << "the parameter queue never held more than a frame or two";
    EXPECT_EQ(rig.printed.find("AUDIO EFFECT QUEUE STARVED"), std::string::npos) << rig.printed.substr(0, 2000);
}

// Played, stopped and played again across callbacks: the first frame that
// plays the sound takes the node of the tick that announced it.
TEST(MixerHandOff, APlayLandingBeforeTheCallbackStartsTheSoundWithItsOwnFrame) {
    HandOffRig rig;
    for (int frame = 0; frame < 4; ++frame)
        rig.frame();
    for (uint32_t round = 0; round < 50; ++round) {
        rig.frame(round % 2 ? Landing::AfterTheCallback : Landing::BeforeTheCallback,
                  [&] { rig.mixer->play(rig.amp); });
        rig.frame();
        rig.frame(Landing::BeforeTheCallback, [&] { rig.mixer->stop(rig.amp); });
        // The game side releases the entry at the tick after the drop.
        rig.frame();
        rig.frame();
        ASSERT_FALSE(rig.mixer->has(rig.amp)) << round;
    }
    std::string first;
    EXPECT_EQ(rig.framesOutOfStep(first), 0u) << first;
    EXPECT_EQ(rig.printed.find("AUDIO EFFECT QUEUE STARVED"), std::string::npos) << rig.printed.substr(0, 2000);
}

} // namespace
