// The splicer plays sounds one after another, sample-exact; the splitter
// serves one source to several outputs, pulling it once per chunk.

#include "audio_support.h"

#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/splicer.h"
#include "brisk/audio/util/splitter.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

using audio_testing::progress;
using audio_testing::pullFrom;
using audio_testing::SourceStream;
using brisk::AudioChunk;
using brisk::Ref;
using brisk::ScratchStack;
using brisk::Signal;
using brisk::Splicer;
using brisk::Splitter;

namespace {

using Samples = std::vector<std::vector<int32_t>>;

// Sound number `id` plays id * 100000 + its own frame number.
audio_testing::SampleFunction numbered(int32_t id) {
    // The id sits in the hundred-thousands and the frame number below it, so each sample shows
    // which sound and which of its frames it came from.
    return [id](uint32_t, uint64_t k) { return id * 100000 + static_cast<int32_t>(k); };
}

// Channel 0 of one pull, plus the chunk's `filled` count.
struct Pulled {
    std::vector<int32_t> samples;
    uint32_t filled;
};

// Pulls one chunk on the audio side from fresh scratch and copies channel 0 out before the chunk
// gives its block back.
Pulled pullOnce(Splicer& splicer, ScratchStack& stack, uint32_t frames) {
    const brisk::AudioSide side;
    AudioChunk chunk(&stack, splicer.format(), nullptr, frames, progress(0, 1));
    splicer.pull(chunk);
    return {std::vector<int32_t>(chunk.buffers[0], chunk.buffers[0] + frames), chunk.filled};
}

// The samples numbered(id) plays for frames first to first + count - 1.
std::vector<int32_t> frames(int32_t id, uint32_t first, uint32_t count) {
    std::vector<int32_t> out;
    for (uint32_t k = first; k < first + count; ++k)
        out.push_back(id * 100000 + static_cast<int32_t>(k));
    return out;
}

std::vector<int32_t> joined(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(Splicer, PlaysSoundsOneAfterAnotherSampleExact) {
    Ref<SourceStream> first = new SourceStream({1, 48000}, numbered(1), 300);
    Ref<SourceStream> second = new SourceStream({1, 48000}, numbered(2), 1000);
    Ref<Splicer> splicer = new Splicer(first, second);
    EXPECT_EQ(splicer->format(), (brisk::AudioFormat{1, 48000}));
    ScratchStack stack;

    // The 300-frame first sound fills the start, and the second sound continues in the same chunk
    // for the other 212; `filled` stays 0 because the chunk was played to its end.
    Pulled out = pullOnce(*splicer, stack, 512);
    EXPECT_EQ(out.samples, joined({frames(1, 0, 300), frames(2, 0, 212)}));
    EXPECT_EQ(out.filled, 0u);
    // The tick after the pull drops the finished first sound: `held` falls to 1, and a refCount of
    // 1 means only the test's Ref is left.
    splicer->tick(0);
    EXPECT_EQ(splicer->held(), 1u) << "the first sound went back to the game side";
    EXPECT_EQ(first->refCount(), 1);

    out = pullOnce(*splicer, stack, 512);
    EXPECT_EQ(out.samples, frames(2, 212, 512));
    EXPECT_FALSE(splicer->exhausted());

    out = pullOnce(*splicer, stack, 512);
    // 212 + 512 = 724 frames of the second sound have played, so 1000 - 724 = 276 remain, then 236
    // zeros complete the 512; `filled` reports the 276 because the sound ran out.
    EXPECT_EQ(out.samples, joined({frames(2, 724, 276), std::vector<int32_t>(236, 0)}));
    EXPECT_EQ(out.filled, 276u);
    EXPECT_TRUE(splicer->exhausted());
    splicer->tick(1);
    EXPECT_EQ(splicer->held(), 0u);
    EXPECT_EQ(second->refCount(), 1);

    // Once every sound is gone, pulls give silence and `filled` 0.
    out = pullOnce(*splicer, stack, 8);
    EXPECT_EQ(out.samples, std::vector<int32_t>(8, 0));
    EXPECT_EQ(out.filled, 0u);
}

// A sound that ends exactly with a chunk says so, and the next starts the
// next chunk: nothing is lost or written over.
TEST(Splicer, ASoundEndingWithTheChunkHandsOverAtTheNext) {
    // The first sound is exactly one 512-frame chunk long, so the second must start the following
    // chunk at its frame 0.
    Ref<Splicer> splicer = new Splicer(new SourceStream({1, 48000}, numbered(1), 512));
    splicer->add(new SourceStream({1, 48000}, numbered(2), 100));
    ScratchStack stack;
    EXPECT_EQ(pullOnce(*splicer, stack, 512).samples, frames(1, 0, 512));
    EXPECT_EQ(pullOnce(*splicer, stack, 100).samples, frames(2, 0, 100));
    // The second sound ended exactly with the previous chunk, so this pull finds nothing left and
    // reports `filled` 0.
    const Pulled last = pullOnce(*splicer, stack, 100);
    EXPECT_TRUE(splicer->exhausted());
    EXPECT_EQ(last.filled, 0u);
}

TEST(Splicer, AddsSoundsInItsOwnFormatAndIgnoresNull) {
    // A splicer with no sound yet is exhausted; adding null is ignored, so only the real sound
    // counts toward `held`.
    Ref<Splicer> splicer = new Splicer(2, 48000);
    EXPECT_TRUE(splicer->exhausted());
    splicer->add(nullptr);
    splicer->add(new SourceStream({1, 48000}, numbered(3), 4));
    EXPECT_EQ(splicer->held(), 1u);
    ScratchStack stack;
    // The 4-frame mono sound fills both channels, followed by 2 frames of silence.
    const Samples out = pullFrom(*splicer, stack, 6);
    EXPECT_EQ(out[0], joined({frames(3, 0, 4), {0, 0}}));
    EXPECT_EQ(out[1], out[0]) << "the mono sound on both channels";
}

TEST(Splicer, ANullFirstSoundIsFatal) {
    testing_support::expectFatal([] { Splicer splicer(Ref<brisk::AudioStream>{}); },
                                 "Cannot create Splicer from NULL Sound...", "src/brisk/audio/util/splicer.cpp");
}

// Two outputs over one source: `left` wraps the source with a buffer of `capacity` frames, and
// `right` is split from it.
struct SplitRig {
    explicit SplitRig(uint32_t capacity, uint32_t channels = 2)
        : source(new SourceStream({channels, 48000})), left(new Splitter(Signal(source), capacity)),
          right(left->split()) {}

    Samples pull(Splitter& output, uint32_t frames, uint64_t counter, uint32_t channels = 2) {
        // Every pull covers all of frame 7; the counter tells chunks apart, and outputs pulled
        // with the same counter share one pull of the source.
        return pullFrom(output, stack, frames, {7, 0.0f, 1.0f, counter}, {channels, 48000});
    }

    ScratchStack stack;
    Ref<SourceStream> source;
    Ref<Splitter> left;
    Ref<Splitter> right;
};

TEST(Splitter, OutputsOfOneChunkShareOnePullOfTheSource) {
    SplitRig rig(1024);
    const Samples a = rig.pull(*rig.left, 256, 1);
    // The same counter reuses the buffer, so the source is pulled only once (one header).
    const Samples b = rig.pull(*rig.right, 256, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(rig.source->headers.size(), 1u);
    EXPECT_EQ(a[1][255], audio_testing::ramp(1, 255));

    // A copied Splitter is another output and is served from the same buffered pull.
    Splitter copy(*rig.left);
    const Samples c = pullFrom(copy, rig.stack, 256, {7, 0.0f, 1.0f, 1});
    EXPECT_EQ(c, a) << "a copy is one more output";

    // A new counter pulls the source again, which carries on at frame 256.
    const Samples next = rig.pull(*rig.right, 256, 2);
    EXPECT_EQ(rig.source->headers.size(), 2u) << "a new counter pulls again";
    EXPECT_EQ(next[0][0], audio_testing::ramp(0, 256));
}

TEST(Splitter, TicksTheSourceOncePerFrame) {
    SplitRig rig(64);
    // Ticks with a frame number already seen are dropped, whichever output sends them first.
    rig.left->tick(3);
    rig.right->tick(3);
    rig.right->tick(4);
    rig.left->tick(4);
    EXPECT_EQ(rig.source->ticks, (std::vector<uint64_t>{3, 4}));
}

TEST(Splitter, BeyondItsCapacityAndItsSourcesChannelsIsSilence) {
    SplitRig rig(100, 1);
    // A 150-frame, 3-channel pull from a mono source with capacity 100 gets real samples only for
    // frames 0 to 99 of channel 0; later frames and the extra channels are silent, and the source
    // delivers just 100.
    const Samples out = rig.pull(*rig.left, 150, 1, 3);
    EXPECT_EQ(out[0][99], audio_testing::ramp(0, 99));
    for (uint32_t k = 100; k < 150; ++k)
        EXPECT_EQ(out[0][k], 0) << k;
    EXPECT_EQ(out[1], std::vector<int32_t>(150, 0));
    EXPECT_EQ(out[2], std::vector<int32_t>(150, 0));
    EXPECT_EQ(rig.source->delivered, 100u);
}

TEST(Splitter, WithoutBuffersPlaysSilence) {
    // One splitter wraps an empty Signal and the other has no buffer; both can only play silence.
    Ref<Splitter> empty = new Splitter(Signal(), 64);
    Ref<Splitter> none = new Splitter(Signal(new SourceStream({1, 48000})), 0);
    ScratchStack stack;
    EXPECT_EQ(pullFrom(*empty, stack, 8, progress(0, 1), {1, 48000})[0], std::vector<int32_t>(8, 0));
    EXPECT_EQ(pullFrom(*none, stack, 8)[0], std::vector<int32_t>(8, 0));
    EXPECT_TRUE(empty->exhausted());
}

} // namespace
