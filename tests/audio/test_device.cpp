// Devices as the platform drives them (a fake device whose callbacks the
// test makes), the dummy device, the float modes their pulls run in, and the
// driver registry.

#include "audio_support.h"

#include "brisk/audio/device.h"
#include "brisk/audio/driver.h"
#include "brisk/audio/util/no_denormals.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

using audio_testing::deviceInfo;
using audio_testing::FakeDevice;
using audio_testing::FakeDriver;
using audio_testing::Recorder;
using audio_testing::SourceStream;
using brisk::AudioChunk;
using brisk::AudioDevice;
using brisk::AudioDriver;
using brisk::AudioFormat;
using brisk::AudioStream;
using brisk::Ref;
using testing_support::expectFatal;

namespace {

using Samples = std::vector<std::vector<int32_t>>;

// Pulls the device's microphone as a scheduler would, in sub-chunks of the
// given lengths that cover each callback, then once more into scratch.
class MicrophoneReader : public AudioStream {
public:
    // pieces lists the sub-chunk lengths taken from each callback, in order; extra is the length
    // of one further pull after them, and 0 means none is made.
    MicrophoneReader(AudioFormat format, std::vector<uint32_t> pieces, uint32_t extra = 0)
        : AudioStream(format), pieces_(std::move(pieces)), extra_(extra) {}

    // Each piece points every channel's buffer `at` frames into the callback's chunk and keeps the
    // chunk's process, format and header, so the microphone sees the pieces as parts of the same
    // callback. The lengths in pieces must add up to no more than chunk.frames. The pull past them
    // is the one whose result should be silence.
    void pull(AudioChunk& chunk) noexcept override {
        uint32_t at = 0;
        for (const uint32_t n : pieces_) {
            // Channels beyond chunk.channels stay null, as they are in a chunk the device hands
            // out.
            int32_t* buffers[AudioChunk::maxChannels] = {};
            for (uint32_t c = 0; c < chunk.channels; ++c)
                buffers[c] = chunk.buffers[c] + at;
            AudioChunk piece(chunk.process, chunk.format(), buffers, n, chunk.header);
            take(piece);
            at += n;
        }
        if (extra_ > 0) {
            AudioChunk beyond(chunk, extra_);
            take(beyond);
        }
    }

    Ref<AudioStream> microphone;
    Samples read;

private:
    void take(AudioChunk& piece) {
        // Pre-filling with -1 separates frames the microphone wrote as silence from frames it
        // never wrote, since both would otherwise read as 0.
        std::fill(piece.buffers[0], piece.buffers[0] + piece.frames, -1);
        microphone->pull(piece);
        // Only channel 0 is kept, which is enough for the single-channel inputs these cases read.
        read.emplace_back(piece.buffers[0], piece.buffers[0] + piece.frames);
    }

    std::vector<uint32_t> pieces_;
    uint32_t extra_;
};

// Half-open range: counting(0, 3) is {0, 1, 2}, and an empty vector when from >= to.
std::vector<int32_t> counting(uint32_t from, uint32_t to) {
    std::vector<int32_t> values;
    for (uint32_t i = from; i < to; ++i)
        values.push_back(int32_t(i));
    return values;
}

TEST(AudioDevice, RendersTheMainStreamIntoThePlatformsBuffers) {
    FakeDevice device(deviceInfo("Speakers", 2, 0));
    Ref<SourceStream> source = new SourceStream({2, 48000});
    ASSERT_TRUE(device.play(source, 0));
    EXPECT_TRUE(device.mainStream().isOpen());
    EXPECT_EQ(device.mainStream().outputFormat(), (AudioFormat{2, 48000}));
    EXPECT_EQ(&device.outputStream(), &device.mainStream());
    EXPECT_EQ(device.opens, 1);

    // The default source's samples are 1000 · (channel + 1) · frame, as the expected values show:
    // frame 2 is 2000 on channel 0 and 4000 on channel 1.
    const Samples first = device.callback(3);
    EXPECT_EQ(first, (Samples{{0, 1000, 2000}, {0, 2000, 4000}}));
    device.callback(3);
    // Each callback ticks the graph once, numbering the callbacks from 0, and hands it a header
    // for a whole frame: frame and counter equal the callback's index, and the chunk runs from 0
    // to 1.
    EXPECT_EQ(source->ticks, (std::vector<uint64_t>{0, 1}));
    ASSERT_EQ(source->headers.size(), 2u);
    for (uint64_t i = 0; i < 2; ++i) {
        EXPECT_EQ(source->headers[i].frame, i);
        EXPECT_EQ(source->headers[i].counter, i);
        EXPECT_EQ(source->headers[i].start, 0.0f);
        EXPECT_EQ(source->headers[i].end, 1.0f);
    }
    EXPECT_EQ(device.mainStream().callbacks, 2u);
    EXPECT_EQ(device.mainStream().live(), 0u) << "the callback gave back its scratch";

    // While the main stream is open, a second play is refused rather than replacing the graph.
    EXPECT_FALSE(device.play(new SourceStream({2, 48000}), 0)) << "the main stream already plays";
    EXPECT_TRUE(device.mainStream().close());
    EXPECT_FALSE(device.mainStream().close()) << "already closed";
    EXPECT_FALSE(source->wrapped) << "closing released the graph";
    EXPECT_EQ(device.mainStream().outputs, 0u);

    // A closed stream does not touch the graph.
    source->ticks.clear();
    // With the stream closed, the callback neither ticks the old source nor passes it a header, so
    // both records stay as they were.
    device.callback(3);
    EXPECT_TRUE(source->ticks.empty());
    EXPECT_EQ(source->headers.size(), 2u);
}

// name labels the case; process is the graph's format, inputs the input channels asked of play,
// and deviceAccepts whether the fake device's open succeeds.
struct RefusedCase {
    const char* name;
    AudioFormat process;
    uint32_t inputs;
    bool deviceAccepts;
};

class RefusedPlay : public testing::TestWithParam<RefusedCase> {};

// Whichever check refuses, nothing is left half set up: the stream is closed, has no channel
// counts, and has not taken hold of the source.
TEST_P(RefusedPlay, LeavesTheStreamClosed) {
    const RefusedCase& c = GetParam();
    FakeDevice device(deviceInfo("Speakers", 2, 1));
    device.accept = c.deviceAccepts;
    Ref<SourceStream> source = new SourceStream(c.process);
    EXPECT_FALSE(device.play(source, c.inputs));
    EXPECT_FALSE(device.mainStream().isOpen());
    EXPECT_EQ(device.mainStream().outputs, 0u);
    EXPECT_EQ(device.mainStream().inputs, 0u);
    EXPECT_FALSE(source->wrapped);
}

// The device has 2 outputs and 1 input. The cases are a zero rate, 3 output channels, 2 input
// channels, and a device that refuses to open.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedPlay,
                         testing::Values(RefusedCase{"rateZero", {2, 0}, 0, true},
                                         RefusedCase{"moreOutputsThanTheDevice", {3, 48000}, 0, true},
                                         RefusedCase{"moreInputsThanTheDevice", {2, 48000}, 2, true},
                                         RefusedCase{"deviceRefuses", {2, 48000}, 0, false}),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The Signal already holds the source, so play refuses before opening the device, and opens stays
// 0.
TEST(AudioDevice, AStreamAlreadyOwnedCannotBePlayed) {
    FakeDevice device(deviceInfo("Speakers", 2, 0));
    Ref<SourceStream> source = new SourceStream({2, 48000});
    const brisk::Signal owner(source);
    EXPECT_FALSE(device.play(source, 0));
    EXPECT_EQ(device.opens, 0);
}

TEST(AudioDevice, InputGoesToOneStreamOnly) {
    FakeDevice device(deviceInfo("Headset", 2, 2));
    EXPECT_FALSE(device.microphone()) << "no stream carries input";
    EXPECT_FALSE(device.openInput(nullptr));

    // Asking for 1 of the headset's 2 inputs gives the main stream a mono input at the graph's
    // rate. That stream then owns the input, and it is what the microphone reads.
    ASSERT_TRUE(device.play(new SourceStream({2, 48000}), 1));
    EXPECT_EQ(&device.inputStream(), &device.mainStream());
    EXPECT_EQ(device.mainStream().inputFormat(), (AudioFormat{1, 48000}));
    EXPECT_FALSE(device.openInput(new Recorder({1, 48000}))) << "the main stream has the inputs";
    EXPECT_TRUE(device.microphone());
    EXPECT_EQ(device.microphone()->format(), (AudioFormat{1, 48000}));
}

// An input-only stream's chunks borrow scratch from the stream itself.
TEST(AudioDevice, AnInputOnlyStreamPullsItsSinkOnItsOwnScratch) {
    // With no output channels, the input-only stream opened here also serves as the output stream.
    FakeDevice device(deviceInfo("Microphone", 0, 2));
    Ref<Recorder> sink = new Recorder({2, 44100});
    ASSERT_TRUE(device.openInput(sink));
    EXPECT_EQ(&device.inputStream(), &device.outputStream()) << "both are the extra stream";
    EXPECT_FALSE(device.openInput(new Recorder({2, 44100})));

    std::vector<int32_t> left(64), right(64);
    int32_t* inputs[2] = {left.data(), right.data()};
    // Render's first two arguments are the output and input buffers. Passing only inputs drives
    // the sink once for 64 frames, and passing neither does nothing at all.
    device.render(nullptr, inputs, 64, 0, 0);
    device.render(nullptr, nullptr, 64, 0, 0);
    ASSERT_EQ(sink->pulls.size(), 1u) << "a call without any buffers renders nothing";
    EXPECT_EQ(sink->pulls[0].frames, 64u);
    EXPECT_EQ(sink->ticks, std::vector<uint64_t>{0});
    EXPECT_EQ(device.inputStream().live(), 0u);
    // The 64-frame stereo pull is served from the stream's own scratch without it growing past its
    // initial size, and every block is handed back.
    EXPECT_EQ(device.inputStream().size(), brisk::ScratchStack::initialSamples);
}

// Each callback's input is delivered once, in order, across its sub-chunks.
TEST(AudioDevice, MicrophoneSubChunksReadTheCallbackInOrderThenSilence) {
    FakeDevice device(deviceInfo("Headset", 1, 1));
    Ref<MicrophoneReader> reader = new MicrophoneReader({1, 48000}, {100, 412}, 64);
    ASSERT_TRUE(device.play(reader, 1));
    reader->microphone = device.microphone();
    ASSERT_TRUE(reader->microphone);

    // Each callback is 512 frames, split into pieces of 100 and 412, then one further pull of 64,
    // so two callbacks make six reads.
    device.callback(512, {counting(0, 512)});
    device.callback(512, {counting(5000, 5512)});
    ASSERT_EQ(reader->read.size(), 6u);
    EXPECT_EQ(reader->read[0], counting(0, 100));
    EXPECT_EQ(reader->read[1], counting(100, 512));
    // Zeros, not the -1 pre-fill: the microphone writes silence once the callback's 512 input
    // frames are used up.
    EXPECT_EQ(reader->read[2], std::vector<int32_t>(64, 0)) << "silence past the callback's input";
    EXPECT_EQ(reader->read[3], counting(5000, 5100)) << "a new callback starts from its own first sample";
    EXPECT_EQ(reader->read[4], counting(5100, 5512));
    EXPECT_EQ(reader->read[5], std::vector<int32_t>(64, 0));
}

TEST(AudioDevice, AMicrophonePulledFromAnotherStreamIsSilent) {
    FakeDevice device(deviceInfo("Headset", 1, 1));
    ASSERT_TRUE(device.play(new SourceStream({1, 48000}), 1));
    Ref<AudioStream> microphone = device.microphone();

    brisk::ScratchStack elsewhere;
    audio_testing::printedLog();
    // Pulling on a scratch stack that no device stream owns makes the microphone log a message and
    // write zeros instead of input.
    const Samples out = audio_testing::pullFrom(*microphone, elsewhere, 4);
    EXPECT_EQ(audio_testing::printedLog(), "Microphone cannot stream to a different process!\n");
    EXPECT_EQ(out, (Samples{{0, 0, 0, 0}}));
}

TEST(DummyDevice, ZeroBufferIsFatal) {
    // A zero buffer size is fatal at construction, with this message, before any stream could be
    // opened.
    expectFatal([] { AudioDevice::Dummy dummy(deviceInfo("Dummy", 2, 2), 0); },
                "Invalid zero buffer-size in Dummy device!", "src/brisk/audio/device_virtual.cpp");
}

// The clock is a sample count: after any number of buffers it reads the
// exact quotient, where a sum of seconds would have drifted.
TEST(DummyDevice, PumpRendersOneBufferAndAdvancesTheClockBySamples) {
    // This is a stereo dummy at 8000 Hz: pump() renders one 256-frame buffer, and pump(n) renders
    // n frames.
    AudioDevice::Dummy dummy(deviceInfo("Dummy", 2, 2, 8000), 256);
    Ref<SourceStream> source = new SourceStream({2, 8000});
    ASSERT_TRUE(dummy.play(source, 0));

    dummy.pump();
    EXPECT_EQ(source->delivered, 256u);
    // Channel 1's ramp is 2000 per frame, so its last sample in the buffer is 2000 · 255. Index 2
    // is past the two channels and gives null.
    EXPECT_EQ(dummy.output(1)[255], 2000 * 255);
    EXPECT_EQ(dummy.output(2), nullptr);
    dummy.pump(100);
    EXPECT_EQ(source->delivered, 356u);

    for (uint32_t i = 0; i < 10000; ++i)
        dummy.pump();
    // 356 + 2 560 000 = 2 560 356 samples, which at 8000 Hz is exactly 320.0445 s, so equality
    // holds only if the clock counts samples and divides once.
    const uint64_t samples = 356 + 10000 * 256;
    EXPECT_EQ(dummy.streamTime(dummy.mainStream()), double(samples) / 8000);
    EXPECT_EQ(dummy.streamTime(dummy.inputStream()), 0.0) << "no input stream is open";
    EXPECT_EQ(dummy.cpuLoad(dummy.mainStream()), 0.0);
}

TEST(DummyDevice, PumpsTheInputStreamOnlyWhenTheMainStreamHasNoInputs) {
    struct Case {
        uint32_t mainInputs;
        size_t sinkPulls;
    };
    // With no main inputs, openInput succeeds and each pump pulls the sink once. With one main
    // input, openInput is refused and the sink is never pulled. Either way the input stream's
    // clock moves one buffer, 256 / 8000 = 0.032 s.
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        AudioDevice::Dummy dummy(deviceInfo("Dummy", 2, 2, 8000), 256);
        ASSERT_TRUE(dummy.play(new SourceStream({2, 8000}), c.mainInputs));
        Ref<Recorder> sink = new Recorder({2, 8000});
        EXPECT_EQ(dummy.openInput(sink), c.mainInputs == 0);
        dummy.pump();
        EXPECT_EQ(sink->pulls.size(), c.sinkPulls);
        EXPECT_EQ(dummy.streamTime(dummy.inputStream()), 256.0 / 8000);
    }
}

TEST(DummyDevice, ItsMicrophoneIsSilent) {
    AudioDevice::Dummy dummy(deviceInfo("Dummy", 2, 2, 8000), 256);
    // One 256-frame piece with no extra pull; the dummy has no real input, so the 2-input main
    // stream's microphone reads zeros.
    Ref<MicrophoneReader> reader = new MicrophoneReader({2, 8000}, {256});
    ASSERT_TRUE(dummy.play(reader, 2));
    reader->microphone = dummy.microphone();
    dummy.pump();
    EXPECT_EQ(reader->read[0], std::vector<int32_t>(256, 0));
}

// The MXCSR each pull of it ran with.
class ModeRecorder : public AudioStream {
public:
    // Space is reserved up front so that recording inside the noexcept pull does not allocate for
    // the single pull each case makes.
    explicit ModeRecorder(AudioFormat format) : AudioStream(format) { seen.reserve(8); }
    void pull(AudioChunk&) noexcept override { seen.push_back(_mm_getcsr()); }

    std::vector<uint32_t> seen;
};

// Puts the thread's MXCSR back, whatever a case set.
class MxcsrKept {
public:
    // Saves the whole register on construction and restores it, flags included, when the scope
    // ends, even if an assertion inside returns early.
    MxcsrKept() : saved_(_mm_getcsr()) {}
    ~MxcsrKept() { _mm_setcsr(saved_); }

private:
    uint32_t saved_;
};

// These are the flush-to-zero and denormals-are-zero bits that the guard sets; the "both" case
// below uses them together.
constexpr uint32_t noDenormals = brisk::NoDenormals::modes;
// Everything but the exception flags, which float work outside the pull
// (the dummy's clock) may raise.
constexpr uint32_t controls = ~uint32_t(_MM_EXCEPT_MASK);

// Inside the guard a subnormal input reads as zero and a result that would
// be subnormal is zero; the flags that raises stay inside, and an inner
// guard's end leaves the outer one's modes.
TEST(NoDenormals, FlushesSubnormalsInItsScopeOnlyAndNests) {
    // volatile stops the compiler from folding these products at build time, so they run under the
    // MXCSR the test sets. 1e-39f is below FLT_MIN, so it is subnormal, and FLT_MIN · 0.5 would be
    // subnormal too.
    volatile float subnormal = 1e-39f;
    volatile float smallest = FLT_MIN;
    volatile float half = 0.5f;
    const uint32_t before = _mm_getcsr() & ~noDenormals;
    const MxcsrKept kept;
    // This starts from the caller's modes with both denormal bits cleared, so every effect seen
    // inside comes from the guard.
    _mm_setcsr(before);
    {
        const brisk::NoDenormals outer;
        EXPECT_EQ(subnormal * 1.0f, 0.0f);
        EXPECT_EQ(smallest * half, 0.0f);
        {
            const brisk::NoDenormals inner;
            EXPECT_TRUE(brisk::NoDenormals::active());
        }
        EXPECT_TRUE(brisk::NoDenormals::active()) << "the outer scope's modes";
        EXPECT_EQ(smallest * half, 0.0f);
    }
    const uint32_t after = _mm_getcsr();
    // The whole register is compared, so the underflow and denormal flags raised by the products
    // inside must have been cleared on exit.
    EXPECT_EQ(after, before) << "no flag raised inside is left behind";
    EXPECT_FALSE(brisk::NoDenormals::active());
    EXPECT_EQ(subnormal * 1.0f, 1e-39f);
    EXPECT_GT(smallest * half, 0.0f);
}

// Whatever modes the caller runs in, every pull of a device's graph runs
// with flush-to-zero and denormals-are-zero and the caller's rounding, on
// the main stream and on an input-only stream (the microphone's), from the
// platform's callback and from the dummy's pump; afterwards the caller finds
// its modes as it left them.
TEST(AudioDevice, PullsRunWithoutDenormalsAndLeaveTheCallersModes) {
    // This is the current register minus its exception flags and minus both denormal bits; each
    // mode below adds bits to it.
    const uint32_t usual = _mm_getcsr() & controls & ~noDenormals;
    const struct {
        const char* name;
        uint32_t mxcsr;
    } modes[] = {
        {"neither mode", usual},
        {"flush to zero only", usual | _MM_FLUSH_ZERO_ON},
        {"denormals are zero only", usual | _MM_DENORMALS_ZERO_ON},
        {"both", usual | noDenormals},
        {"rounding toward zero", (usual & ~uint32_t(_MM_ROUND_MASK)) | _MM_ROUND_TOWARD_ZERO},
        {"rounding down, an inexact result flagged",
         (usual & ~uint32_t(_MM_ROUND_MASK)) | _MM_ROUND_DOWN | _MM_EXCEPT_INEXACT},
    };
    // There are 6 modes, 2 kinds of stream and 2 ways of driving, so 24 cases, each with a fresh
    // graph and fresh devices.
    for (const auto& mode : modes) {
        for (const bool inputOnly : {false, true}) {
            for (const bool dummy : {false, true}) {
                const std::string what = std::string(mode.name) +
                                         (inputOnly ? ", input-only stream" : ", main stream") +
                                         (dummy ? ", dummy's pump" : ", platform's callback");
                Ref<ModeRecorder> graph = new ModeRecorder({2, 8000});
                FakeDevice device(deviceInfo("Headset", 2, 2, 8000));
                AudioDevice::Dummy standIn(deviceInfo("Dummy", 2, 2, 8000), 256);
                AudioDevice& chosen = dummy ? static_cast<AudioDevice&>(standIn) : device;
                ASSERT_TRUE(inputOnly ? chosen.openInput(graph) : chosen.play(graph, 0)) << what;

                std::vector<int32_t> left(64), right(64);
                int32_t* buffers[2] = {left.data(), right.data()};
                uint32_t after = 0;
                {
                    const MxcsrKept kept;
                    _mm_setcsr(mode.mxcsr);
                    if (dummy)
                        standIn.pump(64);
                    else
                        device.render(inputOnly ? nullptr : buffers, inputOnly ? buffers : nullptr, 64, 0, 0);
                    after = _mm_getcsr();
                }
                ASSERT_EQ(graph->seen.size(), 1u) << what;
                // Inside the pull both denormal bits are set, whatever the caller had, while the
                // rounding mode is passed through unchanged.
                EXPECT_EQ(graph->seen[0] & noDenormals, noDenormals) << what;
                EXPECT_EQ(graph->seen[0] & _MM_ROUND_MASK, mode.mxcsr & _MM_ROUND_MASK) << what;
                // The dummy's result is compared without its flags, while the platform callback
                // must hand back every bit, flags included.
                if (dummy)
                    EXPECT_EQ(after & controls, mode.mxcsr & controls) << what;
                else
                    EXPECT_EQ(after, mode.mxcsr) << what << ": the whole MXCSR, flags too";
            }
        }
    }
}

TEST(AudioDriver, TheBestIsTheLastRegisteredOfTheHighestPriority) {
    // The registry starts empty: drivers join it when constructed and leave it when destroyed.
    EXPECT_EQ(AudioDriver::best(), nullptr);
    EXPECT_EQ(AudioDriver::count(), 0u);
    {
        FakeDriver two("two", 2);
        FakeDriver one("one", 1);
        // "two" outranks "one" because priority 2 beats 1, whatever the order of registration.
        EXPECT_EQ(AudioDriver::best(), &two);

        FakeDriver otherTwo("other two", 2);
        // Of two drivers with equal priority, the later one registered wins.
        EXPECT_EQ(AudioDriver::best(), &otherTwo);
        EXPECT_EQ(AudioDriver::count(), 3u);
        // Indexing runs from the lowest priority up, so "one" is first and "two" second. Index 3
        // is past the three drivers and gives null.
        EXPECT_EQ(AudioDriver::get(0), &one);
        EXPECT_EQ(AudioDriver::get(1), &two);
        EXPECT_EQ(AudioDriver::get(3), nullptr);
        EXPECT_EQ(AudioDriver::find("one"), &one);
        // Lookup matches names exactly, case included.
        EXPECT_EQ(AudioDriver::find("One"), nullptr);
    }
    EXPECT_EQ(AudioDriver::best(), nullptr) << "drivers leave the registry when they go";
}

} // namespace
