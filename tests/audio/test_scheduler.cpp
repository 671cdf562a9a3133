// The schedulers at the root of a fake device's graph: the test makes the
// callbacks, sets the device clock and ticks the game frames, and reads the
// Sync scheduler's trace and the sub-chunks its root was pulled with.

#include "audio_support.h"

#include "brisk/audio/scheduler.h"
#include "brisk/audio/util/scratch.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using audio_testing::deviceInfo;
using audio_testing::FakeDevice;
using audio_testing::Recorder;
using brisk::AudioScheduler;
using brisk::Ref;
using testing_support::expectFatal;

namespace {

constexpr uint32_t rate = 48000;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

struct Event {
    enum Kind { Frame, Callback } kind;
    // Device time in samples.
    uint64_t at;
    uint32_t frames = 0;
};

Event frameAt(uint64_t at) {
    return {Event::Frame, at};
}

Event callbackAt(uint64_t at, uint32_t frames) {
    return {Event::Callback, at, frames};
}

// A Sync scheduler played by a fake device, with its trace on.
class SyncRig {
public:
    SyncRig(uint32_t channels = 2)
        : device(deviceInfo("Speakers", 2, 0, rate)), root(new Recorder({channels, rate})),
          sync(new AudioScheduler::Sync(root)) {
        sync->trace = true;
        device.play(sync, 0);
    }

    void run(const Event& event) {
        device.time = double(event.at) / rate;
        if (event.kind == Event::Frame) {
            sync->frame();
            brisk::realtimeLog().print();
        } else {
            device.callback(event.frames);
        }
    }

    // The trace lines the game thread printed, without the "audio: " prefix.
    std::vector<std::string> run(const std::vector<Event>& events) {
        audio_testing::printedLog();
        testing::internal::CaptureStdout();
        for (const Event& event : events)
            run(event);
        brisk::realtimeLog().print();
        std::vector<std::string> trace = lines(testing::internal::GetCapturedStdout());
        for (std::string& line : trace) {
            EXPECT_EQ(line.substr(0, 7), "audio: ");
            line.erase(0, 7);
        }
        return trace;
    }

    // Samples of each audio frame, by the frame number its sub-chunks carry;
    // extra mixes past a frame's end do not count.
    std::map<uint64_t, uint32_t> frameLengths() const {
        std::map<uint64_t, uint32_t> lengths;
        for (const Recorder::Pull& pull : root->pulls) {
            if (pull.header.start != 1.0f)
                lengths[pull.header.frame] += pull.frames;
        }
        return lengths;
    }

    FakeDevice device;
    Ref<Recorder> root;
    Ref<AudioScheduler::Sync> sync;
};

// Callbacks of 512 every 512 samples and a game frame every 1200, a frame
// taken before a callback due at the same time; the first callback comes
// before any frame, as it must for the scheduler to learn its process.
std::vector<Event> steadyRun(uint32_t callbacks) {
    std::vector<Event> events;
    uint64_t frame = 0;
    for (uint64_t callback = 0; callback < uint64_t(callbacks) * 512; callback += 512) {
        while (callback > 0 && frame <= callback) {
            events.push_back(frameAt(frame));
            frame += 1200;
        }
        events.push_back(callbackAt(callback, 512));
    }
    events.push_back(frameAt(frame));
    return events;
}

TEST(SyncScheduler, SteadyStateCutsEachCallbackAtTheFrameBoundaries) {
    SyncRig rig;
    const std::vector<Event> events = steadyRun(400);
    const uint64_t frames =
        std::count_if(events.begin(), events.end(), [](const Event& e) { return e.kind == Event::Frame; });
    const std::vector<std::string> trace = rig.run(events);
    ASSERT_EQ(trace.size(), 399u) << "the first callback came before set-up";

    // After the start-up, each frame is 1200 samples spread over the
    // callbacks: '[' opens one, '-' continues it, ']' ends it, at the
    // callback's end when the two line up.
    std::string marks;
    for (size_t i = 10; i < trace.size(); ++i) {
        const std::string& line = trace[i];
        ASSERT_TRUE(line == "  512 [ // " || line == "  512 - // " || line == "  512 ][ // " || line == "  512 ] // ")
            << i << ": " << line;
        marks += line.substr(6, line.size() - 10);
    }
    EXPECT_NE(marks.find("[-]["), std::string::npos) << marks;

    const std::map<uint64_t, uint32_t> lengths = rig.frameLengths();
    for (uint64_t frame = 5; frame + 2 < lengths.size(); ++frame)
        ASSERT_EQ(lengths.at(frame), 1200u) << "frame " << frame;

    // Sub-chunks meet: each starts where the one before ended, and the
    // counters run on across callbacks.
    const auto& pulls = rig.root->pulls;
    for (size_t i = 40; i < pulls.size(); ++i) {
        const auto& before = pulls[i - 1].header;
        const auto& now = pulls[i].header;
        ASSERT_EQ(now.counter, before.counter + 1);
        if (now.frame == before.frame) {
            ASSERT_EQ(now.start, before.end) << i;
        } else {
            ASSERT_EQ(before.end, 1.0f) << i;
            ASSERT_EQ(now.start, 0.0f) << i;
            ASSERT_EQ(now.frame, before.frame + 1);
        }
    }
    // One tick per frame time: set-up ticks nothing of its own.
    ASSERT_EQ(rig.root->ticks.size(), frames);
    for (uint64_t frame = 0; frame < frames; ++frame)
        ASSERT_EQ(rig.root->ticks[frame], frame);
}

struct TraceCase {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> trace;
};

class SyncTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(SyncTrace, OneLinePerCallback) {
    SyncRig rig;
    EXPECT_EQ(rig.run(GetParam().events), GetParam().trace);
}

// Every case starts the same way: the first callback publishes the process,
// the first frame sets the scheduler up, and the next callback creates the
// audio state at sample 100, so the first frame time lies before it.
std::vector<Event> started(std::vector<Event> more) {
    std::vector<Event> events = {callbackAt(0, 100), frameAt(0), callbackAt(100, 100)};
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncTrace,
    testing::Values(TraceCase{"noFrameTimeForAWholeCallback",
                              started({callbackAt(200, 100), frameAt(300)}),
                              {"  100 #+99 // ", "  100 +100 // "}},
                    TraceCase{"equalFrameTimesGiveOneSampleFrames",
                              started({frameAt(150), frameAt(150), callbackAt(200, 100), frameAt(300)}),
                              {"  100 #+99 // ", "  100 ##+50 // "}},
                    TraceCase{"framesWaitingIntoTheNextCallback",
                              started({frameAt(200), frameAt(300), frameAt(400), callbackAt(500, 100), frameAt(500)}),
                              {"  100 #+99 // ", "  100 #[ // , WASTE = 0.002083"}},
                    TraceCase{
                        "debtShortensTheFollowingFrames",
                        started({frameAt(200), frameAt(300), frameAt(400), frameAt(500), callbackAt(500, 100),
                                 callbackAt(600, 100), frameAt(600)}),
                        {"  100 #+99 // ", "  100 #[ //  -  100, WASTE = 0.004167", "  100 ]# // , WASTE = 0.002083"}}),
    [](const testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

TEST(SyncScheduler, NoFrameIsLongerThanAQuarterSecond) {
    SyncRig rig;
    std::vector<Event> events = started({frameAt(rate + 100)});
    for (uint64_t at = 200; at < 200 + 30 * 512; at += 512)
        events.push_back(callbackAt(at, 512));
    events.push_back(frameAt(rate + 200));
    rig.run(events);
    EXPECT_EQ(rig.frameLengths().at(2), rate / 4);
}

// A game far ahead of the device: the backlog keeps what it has room for,
// says so once, and the newest times wait in the queue; every frame is still
// played, in order.
TEST(SyncScheduler, AGameFarAheadLeavesTheNewestTimesWaitingInTheQueue) {
    constexpr uint32_t ahead = AudioScheduler::Sync::backlogCapacity + 100;
    SyncRig rig;
    rig.sync->trace = false;
    for (const Event& event : started({}))
        rig.run(event);
    audio_testing::printedLog();

    for (uint32_t i = 0; i < ahead; ++i)
        rig.run(frameAt(200));
    for (uint64_t at = 200; at < 200 + 8 * 100; at += 100)
        rig.run(callbackAt(at, 100));
    EXPECT_EQ(audio_testing::printedLog(), "AUDIO FRAME BACKLOG FULL: 512 frame times, the rest wait\n");

    const std::map<uint64_t, uint32_t> lengths = rig.frameLengths();
    ASSERT_EQ(lengths.size(), ahead + 1) << "the first frame and every one the game ran ahead";
    uint64_t expected = 1;
    for (const auto& [frame, length] : lengths)
        EXPECT_EQ(frame, expected++);
}

TEST(SyncScheduler, IsSilentAndTicksNothingUntilSetUp) {
    SyncRig rig;
    const auto out = rig.device.callback(4);
    EXPECT_EQ(out, (std::vector<std::vector<int32_t>>(2, std::vector<int32_t>(4, 0))));
    EXPECT_TRUE(rig.root->pulls.empty());
    EXPECT_TRUE(rig.root->ticks.empty());
}

TEST(SyncScheduler, WithTheTraceOffFramesPrintNothing) {
    SyncRig rig;
    rig.sync->trace = false;
    EXPECT_TRUE(rig.run(steadyRun(20)).empty());
}

TEST(SyncScheduler, SetUpStopsOnAWrongRootOrProcess) {
    struct Case {
        uint32_t channels;
        bool deviceProcess;
        const char* message;
    };
    for (const Case c : {Case{9, true, "Number of audio output channels exceeds maximum..."},
                         Case{2, false, "Sync scheduler only supports Device processes!"}}) {
        expectFatal(
            [&c] {
                FakeDevice device(deviceInfo("Speakers", 2, 0, rate));
                brisk::ScratchStack notADevice;
                Ref<AudioScheduler::Sync> sync = new AudioScheduler::Sync(new Recorder({c.channels, rate}));
                brisk::AudioProcess* process =
                    c.deviceProcess ? static_cast<brisk::AudioProcess*>(&device.mainStream()) : &notADevice;
                audio_testing::pullFrom(*sync, *process, 4, audio_testing::progress(0, 1), {2, rate});
                sync->frame();
            },
            c.message, "src/brisk/audio/scheduler_sync.cpp");
    }
}

TEST(TrivialScheduler, TagsEachCallbackWithTheNewestFrame) {
    FakeDevice device(deviceInfo("Microphone", 1, 0, rate));
    Ref<audio_testing::SourceStream> root = new audio_testing::SourceStream({1, rate});
    Ref<AudioScheduler::Trivial> trivial = new AudioScheduler::Trivial(root);
    EXPECT_EQ(trivial->format(), (brisk::AudioFormat{1, rate}));
    ASSERT_TRUE(device.play(trivial, 0));

    trivial->frame();
    trivial->frame();
    EXPECT_EQ(device.callback(3), (std::vector<std::vector<int32_t>>{{0, 1000, 2000}})) << "passed through whole";
    device.callback(3);
    trivial->frame();
    device.callback(3);

    EXPECT_EQ(root->ticks, (std::vector<uint64_t>{0, 1, 2}));
    struct Expected {
        uint64_t frame;
        float start;
    };
    const Expected expected[] = {{1, 0.0f}, {1, 1.0f}, {2, 0.0f}};
    ASSERT_EQ(root->headers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(root->headers[i].frame, expected[i].frame) << i;
        EXPECT_EQ(root->headers[i].start, expected[i].start) << i;
        EXPECT_EQ(root->headers[i].end, 1.0f);
        EXPECT_EQ(root->headers[i].counter, i);
    }
}

} // namespace
