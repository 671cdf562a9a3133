// Channel selection: outputs that copy chosen source channels or are
// silent.

#include "audio_support.h"

#include "brisk/audio/util/channel_select.h"
#include "brisk/audio/util/scratch.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

using audio_testing::pullFrom;
using audio_testing::SourceStream;
using brisk::ChannelSelect;
using brisk::Ref;
using brisk::ScratchStack;
using brisk::Signal;

namespace {

using Samples = std::vector<std::vector<int32_t>>;

// The samples a test source gives on channel c over its first frames, used as the expected copy of
// that channel.
std::vector<int32_t> channel(uint32_t c, uint32_t frames) {
    std::vector<int32_t> out;
    for (uint32_t k = 0; k < frames; ++k)
        out.push_back(audio_testing::ramp(c, k));
    return out;
}

TEST(ChannelSelect, OutputsCopyTheChosenChannelsOrAreSilent) {
    struct Case {
        const char* what;
        std::vector<int32_t> indices;
        // -1 for silence.
        std::vector<int32_t> expected;
    };
    // The source has three channels, so indices 3, 5, 7 and -1 all fall outside it and give
    // silence; an index may be picked more than once.
    const Case cases[] = {
        {"swapped", {1, 0}, {1, 0}},
        {"left twice", {0, 0}, {0, 0}},
        {"outside the source", {0, 5}, {0, -1}},
        {"negative and picked", {-1, 2, 1}, {-1, 2, 1}},
        {"eight", {0, 1, 2, 0, 1, 2, 3, 7}, {0, 1, 2, 0, 1, 2, -1, -1}},
    };
    for (const Case& c : cases) {
        Ref<ChannelSelect> select = new ChannelSelect(Signal(new SourceStream({3, 48000})), c.indices.data(),
                                                      static_cast<uint32_t>(c.indices.size()));
        // The select has one output per index and keeps the source's rate.
        EXPECT_EQ(select->format(), (brisk::AudioFormat{uint32_t(c.indices.size()), 48000})) << c.what;
        ScratchStack stack;
        const Samples out = pullFrom(*select, stack, 64);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const std::vector<int32_t> expected =
                c.expected[i] < 0 ? std::vector<int32_t>(64, 0) : channel(uint32_t(c.expected[i]), 64);
            EXPECT_EQ(out[i], expected) << c.what << ", output " << i;
        }
    }
}

TEST(ChannelSelect, NoOutputsStillPullsTheSource) {
    Ref<SourceStream> source = new SourceStream({2, 48000});
    // With no indices the select has no outputs at all.
    Ref<ChannelSelect> select = new ChannelSelect(Signal(source), nullptr, 0);
    EXPECT_EQ(select->format(), (brisk::AudioFormat{0, 48000}));
    ScratchStack stack;
    pullFrom(*select, stack, 32, audio_testing::progress(0, 1), {1, 48000});
    // Even with no outputs the source is pulled for the whole chunk, so it keeps pace with the
    // mix.
    EXPECT_EQ(source->delivered, 32u);
}

TEST(ChannelSelect, WithoutScratchPlaysSilence) {
    const int32_t indices[] = {1, 0};
    Ref<ChannelSelect> select = new ChannelSelect(Signal(new SourceStream({2, 48000})), indices, 2);
    // Without scratch space every output plays silence.
    for (const auto& out : audio_testing::pullWithoutScratch(*select, 8))
        EXPECT_EQ(out, std::vector<int32_t>(8, 0));
}

TEST(ChannelSelect, TicksAndRunsOutWithItsSource) {
    Ref<SourceStream> source = new SourceStream({2, 48000}, audio_testing::ramp, 10);
    const int32_t indices[] = {1};
    Ref<ChannelSelect> select = new ChannelSelect(Signal(source), indices, 1);
    // A tick is passed on to the source unchanged.
    select->tick(4);
    EXPECT_EQ(source->ticks, (std::vector<uint64_t>{4}));
    EXPECT_FALSE(select->exhausted());
    ScratchStack stack;
    // The ten-frame source runs out within this 16-frame pull, and the select reports it is
    // exhausted along with it.
    pullFrom(*select, stack, 16);
    EXPECT_TRUE(select->exhausted());
}

// Eight outputs is the limit; a ninth index ends the program with this message from the select's
// source file.
TEST(ChannelSelect, MoreThanEightOutputsIsFatal) {
    testing_support::expectFatal(
        [] {
            const int32_t indices[9] = {};
            ChannelSelect select(Signal(new SourceStream({2, 48000})), indices, 9);
        },
        "Too many output channels in ChannelSelect!", "src/brisk/audio/util/channel_select.cpp");
}

} // namespace
