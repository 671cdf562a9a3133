/*
 * Tests how a Signal binds a stream to a wanted format: it takes the stream as its output when
 * nothing needs converting, puts a Transcoder and then a Pitch in front when channels or rate
 * differ, and comes out empty and exhausted when it may not or cannot convert. The Transcoder
 * tests check channel mapping, how far a source that ran out got, silence when no scratch is
 * given, and fatal construction. A last test checks that AudioCodec finds a codec by file
 * extension, ignoring case.
 */
#include "audio_support.h"

#include "brisk/audio/codec.h"
#include "brisk/audio/effect/pitch.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/transcoder.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

using audio_testing::EmptyProcess;
using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SourceStream;
using brisk::AudioFormat;
using brisk::Ref;
using brisk::ScratchStack;
using brisk::Signal;
using brisk::Transcoder;
using testing_support::expectFatal;

namespace {

// Only one Signal holds a stream at a time, so the second Signal on the same source comes out
// empty while `first` holds it.
TEST(Signal, AStreamHasOneDirectOwnerAtATime) {
    Ref<SourceStream> source = new SourceStream({1, 44100});
    {
        Signal first(source);
        Signal second(source);
        EXPECT_FALSE(first.empty());
        EXPECT_TRUE(second.empty());
        EXPECT_TRUE(source->wrapped);

        // The copy shares `first`'s binding, so resetting `first` leaves the stream wrapped until
        // the copy is destroyed at the closing brace; after that a new Signal can take the stream
        // again.
        Signal copy = first;
        first = Signal();
        EXPECT_TRUE(source->wrapped);
    }
    EXPECT_FALSE(source->wrapped);
    EXPECT_FALSE(Signal(source).empty());
}

// An empty Signal has format {0, 0}, counts as exhausted, ignores ticks and writes silence into
// whatever buffers it is given.
TEST(Signal, EmptyPlaysSilenceAndIsExhausted) {
    Signal empty;
    EXPECT_TRUE(empty.exhausted());
    EXPECT_EQ(empty.format(), (AudioFormat{0, 0}));
    empty.tick(3);

    // The buffers start nonzero, so the zeros checked below show that the pull wrote silence; no
    // scratch is passed because the buffers are supplied.
    int32_t left[2] = {5, 6}, right[2] = {7, 8};
    int32_t* buffers[2] = {left, right};
    brisk::AudioChunk chunk(nullptr, {2, 48000}, buffers, 2, progress(0, 1));
    empty.pull(chunk);
    EXPECT_EQ(left[1], 0);
    EXPECT_EQ(right[0], 0);
}

TEST(Signal, DirectBindingPassesTicksPullsAndExhaustion) {
    // The source holds 3 frames, so a 4-frame pull ends in one silent sample and leaves the signal
    // exhausted; the expected values have channel 1 at twice channel 0.
    Ref<SourceStream> source = new SourceStream({2, 48000}, audio_testing::ramp, 3);
    Signal signal(source);
    signal.tick(41);
    EXPECT_EQ(source->ticks, std::vector<uint64_t>{41});

    ScratchStack stack;
    const auto out = pullFrom(signal, stack, 4);
    EXPECT_EQ(out[0], (std::vector<int32_t>{0, 1000, 2000, 0}));
    EXPECT_EQ(out[1], (std::vector<int32_t>{0, 2000, 4000, 0}));
    EXPECT_TRUE(signal.exhausted());
}

TEST(Signal, FormatRequestsThatNeedNoConversionBindDirectly) {
    struct Case {
        uint32_t channels, rate;
    };
    // A zero channel count or rate means "keep the stream's", so every request here matches the
    // mono 44100 source and binds it directly, even with conversion turned off.
    for (const Case request : {Case{0, 48000}, Case{0, 0}, Case{1, 44100}, Case{1, 0}}) {
        Ref<SourceStream> source = new SourceStream({1, 44100});
        Signal signal(source, request.channels, request.rate, false);
        EXPECT_EQ(signal.output(), source.get()) << request.channels << " " << request.rate;
        EXPECT_EQ(signal.format(), (AudioFormat{1, 44100}));
    }
}

TEST(Signal, MonoAt44100AsStereoAt48000ReadsThroughTranscoderAndPitch) {
    Ref<SourceStream> source = new SourceStream({1, 44100}, audio_testing::ramp, 1000);
    // Going from 44100 to 48000 reads 44100 / 48000 = 0.91875 source frames per output frame.
    Signal signal(source, 2, 48000);
    EXPECT_EQ(signal.stream(), source.get());
    EXPECT_EQ(signal.format(), (AudioFormat{2, 48000}));

    auto* pitch = dynamic_cast<brisk::Pitch*>(signal.output());
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->get_rate(), 0.91875f);
    EXPECT_EQ(pitch->get_rate(), 44100.0f / 48000.0f);

    // Ticks go through both conversions and reach the source unchanged.
    for (uint64_t frame = 0; frame < 2; ++frame)
        signal.tick(frame);
    EXPECT_EQ(source->ticks, (std::vector<uint64_t>{0, 1}));

    ScratchStack stack;
    const auto first = pullFrom(signal, stack, 800, progress(0, 1, 0));
    // The mono source is copied to both channels.
    EXPECT_EQ(first[0], first[1]);
    // 800 output frames read about 800 * 0.91875 = 735 source frames.
    EXPECT_NEAR(double(source->delivered), 800 * 0.91875, 1.0);
    EXPECT_FALSE(signal.exhausted());

    // A second 800-frame pull would need about 735 more source frames, but only 265 remain of the
    // 1000, so delivery stops at 1000 and the signal is exhausted.
    pullFrom(signal, stack, 800, progress(0, 1, 1));
    EXPECT_EQ(source->delivered, 1000u);
    EXPECT_TRUE(signal.exhausted());
}

TEST(Signal, RateZeroKeepsTheStreamsRateAndAddsNoPitch) {
    Ref<SourceStream> source = new SourceStream({1, 44100});
    // Rate 0 keeps the stream's 44100, so only the channel count changes: the output is a
    // Transcoder with no Pitch.
    Signal signal(source, 2, 0);
    EXPECT_NE(dynamic_cast<Transcoder*>(signal.output()), nullptr);
    EXPECT_EQ(signal.format(), (AudioFormat{2, 44100}));
}

TEST(Signal, ConversionRefusedOrImpossibleGivesEmpty) {
    Ref<SourceStream> owned = new SourceStream({1, 44100});
    Signal owner(owned);
    struct Case {
        const char* what;
        Ref<brisk::AudioStream> stream;
        bool convert;
    };
    // Each case has a reason to refuse: conversion is forbidden although the format differs,
    // `owner` already holds the stream, there is no stream, or the stream has zero channels or
    // rate 0.
    const Case cases[] = {
        {"not allowed to convert", new SourceStream({1, 44100}), false},
        {"already owned", owned, true},
        {"null sound", nullptr, true},
        {"no channels", new SourceStream({0, 44100}), true},
        {"rate 0", new SourceStream({1, 0}), true},
    };
    for (const Case& c : cases) {
        Signal signal(c.stream, 2, 48000, c.convert);
        EXPECT_TRUE(signal.empty()) << c.what;
        EXPECT_TRUE(signal.exhausted()) << c.what;
    }
}

TEST(Transcoder, MapsChannels) {
    struct Case {
        uint32_t from, to;
        std::vector<int32_t> in;  // one frame, a sample per input channel
        std::vector<int32_t> out; // the frame that comes out
    };
    // Downmixing averages the channels and drops the fraction: (3 + 4) / 2 = 3.5 gives 3, and the
    // three-channel case gives 25165820 / 3 = 8388606.67, so 8388606. Upmixing repeats the
    // channels in turn (10, 20, 30, 10, 20), 4 to 2 keeps the first two channels, and equal counts
    // pass through.
    const Case cases[] = {
        {2, 1, {-4, -2}, {-3}},
        {2, 1, {3, 4}, {3}},
        {3, 1, {8388607, 8388607, 8388606}, {8388606}},
        {1, 3, {-5}, {-5, -5, -5}},
        {3, 5, {10, 20, 30}, {10, 20, 30, 10, 20}},
        {4, 2, {1, 2, 3, 4}, {1, 2}},
        {2, 2, {6, 7}, {6, 7}},
    };
    ScratchStack stack;
    for (const Case& c : cases) {
        const std::vector<int32_t> in = c.in;
        // Each channel plays one constant value on every frame, so each output channel must be a
        // run of one value.
        Ref<SourceStream> source = new SourceStream({c.from, 48000}, [in](uint32_t ch, uint64_t) { return in[ch]; });
        Ref<Transcoder> transcoder = new Transcoder(Signal(source), c.to, 48000);
        EXPECT_EQ(transcoder->format(), (AudioFormat{c.to, 48000}));
        const auto out = pullFrom(*transcoder, stack, 2);
        for (uint32_t ch = 0; ch < c.to; ++ch)
            EXPECT_EQ(out[ch], std::vector<int32_t>(2, c.out[ch])) << c.from << " to " << c.to << ", channel " << ch;
    }
    // Every scratch block the pulls took has been given back.
    EXPECT_EQ(stack.live(), 0u);
}

// A source that runs out says how far it got, a full pull's last included,
// and the count comes through the mapping.
TEST(Transcoder, PassesOnHowFarASourceThatRanOutGot) {
    struct Case {
        uint32_t from, to;
        uint64_t length;
        uint32_t filled;
    };
    // Each source runs out within or exactly at the end of a 512-frame pull, so `filled` must
    // equal its length; 0 frames gives 0.
    const Case cases[] = {{1, 2, 100, 100}, {2, 1, 512, 512}, {2, 2, 30, 30}, {3, 5, 0, 0}};
    ScratchStack stack;
    for (const Case& c : cases) {
        Ref<Transcoder> transcoder =
            new Transcoder(Signal(new SourceStream({c.from, 48000}, audio_testing::ramp, c.length)), c.to, 48000);
        // Pull is an audio-side entry point, so this scope marks the thread as the audio side for
        // it.
        const brisk::AudioSide side;
        brisk::AudioChunk chunk(&stack, {c.to, 48000}, nullptr, 512, progress(0, 1));
        // Setting `filled` to 999 first shows that the pull writes its own count.
        chunk.filled = 999;
        transcoder->pull(chunk);
        EXPECT_TRUE(transcoder->exhausted());
        EXPECT_EQ(chunk.filled, c.filled) << c.from << " to " << c.to << ", " << c.length << " frames";
    }
}

TEST(Transcoder, WithoutScratchPlaysSilenceAndLeavesTheSourceAlone) {
    Ref<SourceStream> source = new SourceStream({1, 48000});
    Transcoder transcoder(Signal(source), 2, 48000);
    // EmptyProcess provides no scratch, so the transcoder has nowhere to pull its source into; it
    // silences the given buffers, which start at 9, and never reads the source.
    EmptyProcess none;
    int32_t left[3] = {9, 9, 9}, right[3] = {9, 9, 9};
    int32_t* buffers[2] = {left, right};
    brisk::AudioChunk chunk(&none, {2, 48000}, buffers, 3, progress(0, 1));
    transcoder.pull(chunk);
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(right[2], 0);
    EXPECT_EQ(source->delivered, 0u);
}

TEST(Transcoder, BadConstructionIsFatal) {
    struct Case {
        const char* message;
        AudioFormat source;
        uint32_t rate;
    };
    // Each case should stop with its message, reported from transcoder.cpp: a target rate of 0, a
    // source rate of 0, or an empty Signal.
    const Case cases[] = {
        {"BAD DEST SAMPLERATE IN TRANSCODER", {1, 44100}, 0},
        {"BAD SOURCE SAMPLERATE IN TRANSCODER", {1, 0}, 48000},
        {"Transcoder got null signal...", {0, 0}, 48000},
    };
    for (const Case& c : cases) {
        expectFatal(
            [&c] {
                // A case with zero source channels builds an empty Signal rather than a stream.
                Signal source = c.source.channels ? Signal(new SourceStream(c.source)) : Signal();
                Transcoder transcoder(source, 2, c.rate);
            },
            c.message, "src/brisk/audio/util/transcoder.cpp");
    }
}

// Open always returns null; these tests only use the codec's extension list.
class NullCodec : public brisk::AudioCodec {
public:
    using AudioCodec::AudioCodec;
    Ref<brisk::AudioStream> open(const std::string&, bool) override { return nullptr; }
};

TEST(AudioCodec, FindsByExtensionWithoutRegardToCase) {
    // Static, so the codecs outlive the finds that return their addresses.
    static NullCodec vorbis("Ogg,ogv");
    // Both codecs list "ogg", and the first expectation below requires `vorbis` to win it; this
    // list also has an empty entry and "noext".
    static NullCodec other("ogg,,noext");

    EXPECT_EQ(brisk::AudioCodec::find("music/Theme.OGG"), &vorbis);
    EXPECT_EQ(brisk::AudioCodec::find("a.b/clip.ogv"), &vorbis);
    // A name with no dot and a name ending in a dot both resolve to `other`.
    EXPECT_EQ(brisk::AudioCodec::find("noext"), &other);
    EXPECT_EQ(brisk::AudioCodec::find("trailing."), &other);
    // An extension no codec lists gives null.
    EXPECT_EQ(brisk::AudioCodec::find("song.mp3"), nullptr);
}

} // namespace
