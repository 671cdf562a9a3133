/*
 * Tests AudioChunk, which either borrows one block for all its channels from a scratch allocator
 * and returns it when destroyed, or uses buffers the caller supplies. The ScratchStack tests cover
 * reuse in stack order, requests that do not fit (growth is deferred while blocks are live and
 * immediate when none are), and warnings for bad frees. The remaining tests cover the gain and
 * pitch unit conversions, the ScratchHeap's single-block layout, and a DummyStream that leaves
 * buffers untouched.
 */
#include "audio_support.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/stream.h"
#include "brisk/audio/util/scratch.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>

using audio_testing::progress;
using brisk::AudioChunk;
using brisk::ScratchStack;
using testing_support::expectFatal;

namespace {

// Within a few roundings of a single-precision result.
void expectClose(float actual, float expected) {
    // The tolerance is relative, one part in a million of the expected value.
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-6f) << actual;
}

TEST(AudioUnits, ConvertBetweenGainsAndMusicalUnits) {
    // Gains in decibels go 20 per factor of ten in amplitude, and 12 semitones are one octave, a
    // factor of 2; a gain of 0 is minus infinity decibels.
    expectClose(brisk::Decibels(20), 10);
    expectClose(brisk::Decibels(-20), 0.1f);
    expectClose(brisk::ToDecibels(10), 20);
    expectClose(brisk::Semitones(12), 2);
    expectClose(brisk::Semitones(-12), 0.5f);
    expectClose(brisk::ToSemitones(2), 12);
    EXPECT_EQ(brisk::Decibels(0), 1.0f);
    EXPECT_EQ(brisk::ToDecibels(0), -INFINITY);
}

TEST(AudioChunk, ChannelCountOutsideOneToEightIsFatal) {
    // Only 1 to 8 channels are allowed, so 0 and 9 must both stop the program.
    for (const uint32_t channels : {0u, 9u}) {
        SCOPED_TRACE(channels);
        expectFatal(
            [channels] {
                ScratchStack stack;
                AudioChunk chunk(&stack, {channels, 48000}, nullptr, 16, progress(0, 1));
            },
            "Invalid channel count in AudioChunk!", "src/brisk/audio/chunk.cpp");
    }
}

TEST(AudioChunk, EightChannelsBorrowOneBlockAndGiveItBack) {
    ScratchStack stack;
    {
        // The 8 channels of 64 frames lie in one block, with channel c starting at 64 * c; it is
        // the only live allocation and is returned when the chunk goes out of scope, leaving the
        // stack at its initial size.
        AudioChunk chunk(&stack, {8, 48000}, nullptr, 64, progress(0, 1));
        EXPECT_TRUE(chunk.ownsBuffers);
        EXPECT_EQ(chunk.frames, 64u);
        EXPECT_EQ(chunk.filled, 0u);
        for (uint32_t c = 0; c < 8; ++c)
            EXPECT_EQ(chunk.start(c), chunk.buffers[0] + 64 * c);
        EXPECT_EQ(chunk.end(7), chunk.buffers[7] + 64);
        EXPECT_EQ(stack.live(), 1u);
    }
    EXPECT_EQ(stack.live(), 0u);
    EXPECT_EQ(stack.size(), ScratchStack::initialSamples);
}

TEST(AudioChunk, GivenBuffersAreUsedNotOwned) {
    int32_t left[4] = {}, right[4] = {};
    int32_t* buffers[2] = {left, right};
    // With caller buffers there is no scratch and nothing owned, and unused channel slots are
    // null; progress(0.25, 0.5, 7) sets the header's start to 0.25 and its frame to 7.
    AudioChunk chunk(nullptr, {2, 44100}, buffers, 4, progress(0.25f, 0.5f, 7));
    EXPECT_FALSE(chunk.ownsBuffers);
    EXPECT_EQ(chunk.start(1), right);
    EXPECT_EQ(chunk.buffers[2], nullptr);
    EXPECT_EQ(chunk.header.frame, 7u);
    EXPECT_EQ(chunk.header.start, 0.25f);
}

TEST(AudioChunk, MissingChannelWarnsAndGivesNull) {
    ScratchStack stack;
    AudioChunk chunk(&stack, {2, 48000}, nullptr, 8, progress(0, 1));
    audio_testing::printedLog();
    // A stereo chunk has no channel 2 or 8, so both give null and log a warning that names
    // stream.cpp.
    EXPECT_EQ(chunk.start(2), nullptr);
    EXPECT_EQ(chunk.end(8), nullptr);
    const std::string out = audio_testing::printedLog();
    EXPECT_NE(out.find("***WARNING***\nsrc/brisk/audio/stream.cpp: Line "), std::string::npos) << out;
    EXPECT_NE(out.find("NULL start on AudioChunk\n"), std::string::npos) << out;
}

TEST(ScratchStack, ZeroFramesTakeNothing) {
    ScratchStack stack;
    AudioChunk outer(&stack, {2, 48000}, nullptr, 16, progress(0, 1));
    // A zero-frame sub-chunk takes no block, so only the outer chunk stays live.
    AudioChunk scratch(outer, 0);
    EXPECT_EQ(scratch.frames, 0u);
    EXPECT_TRUE(scratch.empty());
    EXPECT_FALSE(scratch.ownsBuffers);
    EXPECT_EQ(stack.live(), 1u);
}

TEST(ScratchStack, OverRequestWhileLiveIsDelayedAndServedOnceFree) {
    ScratchStack stack;
    const uint32_t big = ScratchStack::initialSamples;
    audio_testing::printedLog();
    {
        // The outer chunk takes 2 * 512 = 1024 samples, so a request for `big` cannot fit
        // alongside it; the request gets an empty chunk, and growth waits until the live blocks
        // are freed.
        AudioChunk outer(&stack, {2, 48000}, nullptr, 512, progress(0, 1));
        AudioChunk scratch(outer, big, {1, 48000});
        EXPECT_TRUE(scratch.empty());
        EXPECT_EQ(scratch.frames, 0u);
        EXPECT_EQ(stack.size(), ScratchStack::initialSamples);
        // Asked again before anything is freed: already pending, no new line.
        AudioChunk again(outer, big, {1, 48000});
        EXPECT_TRUE(again.empty());
    }
    EXPECT_EQ(audio_testing::printedLog(), "1 stacked allocs -- Expanding audio-scratch to 516 KB (delayed)\n");
    // The new size is the outer chunk's 1024 samples plus `big`.
    EXPECT_EQ(stack.size(), 1024 + big);

    audio_testing::printedLog();
    {
        AudioChunk outer(&stack, {2, 48000}, nullptr, 512, progress(0, 1));
        // After the growth the same request fits right above the outer chunk's 1024 samples and
        // logs nothing.
        AudioChunk scratch(outer, big, {1, 48000});
        EXPECT_EQ(scratch.frames, big);
        EXPECT_EQ(scratch.buffers[0], outer.buffers[0] + 1024);
    }
    EXPECT_EQ(audio_testing::printedLog(), "");
}

TEST(ScratchStack, OverRequestWithNothingLiveGrowsAtOnce) {
    ScratchStack stack;
    { AudioChunk first(&stack, {1, 48000}, nullptr, 8, progress(0, 1)); }
    audio_testing::printedLog();
    // 100000 frames * 2 channels = 200000 samples; with no live blocks the stack grows
    // immediately.
    AudioChunk chunk(&stack, {2, 48000}, nullptr, 100000, progress(0, 1));
    EXPECT_EQ(audio_testing::printedLog(), "0 stacked allocs -- Expanding audio-scratch to 782 KB (immediate)\n");
    EXPECT_EQ(chunk.frames, 100000u);
    EXPECT_EQ(stack.size(), 200000u);
}

TEST(ScratchStack, SpaceBelowTheTopIsReusedOnlyWhenEverythingAboveIsFreed) {
    ScratchStack stack;
    int32_t* a[1] = {};
    int32_t* b[1] = {};
    int32_t* c[1] = {};
    // The three 100-sample blocks lie one after another at offsets 0, 100 and 200.
    stack.alloc(a, 100, 1);
    stack.alloc(b, 100, 1);
    stack.alloc(c, 100, 1);
    ASSERT_EQ(c[0], a[0] + 200);

    // Freeing the middle block does not make its space reusable while `c` above it is still live,
    // so `d` goes at offset 300.
    stack.free(b);
    int32_t* d[1] = {};
    stack.alloc(d, 100, 1);
    EXPECT_EQ(d[0], a[0] + 300);

    stack.free(d);
    stack.free(c);
    int32_t* e[1] = {};
    // With `b`, `c` and `d` all freed, the top falls back to the end of `a`, so `e` reuses offset
    // 100.
    stack.alloc(e, 100, 1);
    EXPECT_EQ(e[0], a[0] + 100);
    stack.free(e);
    stack.free(a);
    EXPECT_EQ(stack.live(), 0u);
}

TEST(ScratchStack, FreeingAForeignBlockWarnsAndChangesNothing) {
    ScratchStack stack;
    int32_t* held[1] = {};
    stack.alloc(held, 10, 1);
    int32_t foreign[10];
    int32_t* buffers[1] = {foreign};
    audio_testing::printedLog();
    // This buffer never came from the stack, so freeing it only logs a warning and `held` stays
    // live.
    stack.free(buffers);
    EXPECT_EQ(audio_testing::printedLog(), "WARNING: NO SUCH ALLOC ON AUDIO SCRATCH\n");
    EXPECT_EQ(stack.live(), 1u);
    stack.free(held);
    EXPECT_EQ(stack.live(), 0u);
}

TEST(ScratchHeap, ChannelsLieSideBySideInOneBlock) {
    brisk::ScratchHeap heap;
    // The heap also gives one block, with each channel's 5 frames right after the previous
    // channel's.
    AudioChunk chunk(&heap, {3, 48000}, nullptr, 5, progress(0, 1));
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(chunk.buffers[1], chunk.buffers[0] + 5);
    EXPECT_EQ(chunk.buffers[2], chunk.buffers[0] + 10);
}

TEST(DummyStream, ReportsItsFormatAndLeavesBuffersAlone) {
    brisk::Ref<brisk::DummyStream> dummy = new brisk::DummyStream({2, 44100});
    EXPECT_EQ(dummy->format(), (brisk::AudioFormat{2, 44100}));
    // A DummyStream is never exhausted, and its pull leaves the buffer contents as they were.
    EXPECT_FALSE(dummy->exhausted());

    int32_t left[3] = {1, 2, 3}, right[3] = {-1, -2, -3};
    int32_t* buffers[2] = {left, right};
    AudioChunk chunk(nullptr, {2, 44100}, buffers, 3, progress(0, 1));
    dummy->pull(chunk);
    EXPECT_EQ(left[2], 3);
    EXPECT_EQ(right[0], -1);
}

} // namespace
