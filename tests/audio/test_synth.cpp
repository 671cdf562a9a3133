// The generators: the clicker's impulses and the oscillator's waves, and
// the frame hand-off they share.

#include "audio_support.h"

#include "brisk/audio/synth/clicker.h"
#include "brisk/audio/synth/oscillator.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

using audio_testing::progress;
using audio_testing::pullFrom;
using brisk::Clicker;
using brisk::Oscillator;
using brisk::Ref;
using brisk::ScratchStack;

namespace {

using Samples = std::vector<std::vector<int32_t>>;

std::vector<int32_t> play(Oscillator& oscillator, ScratchStack& stack, uint32_t frames, uint32_t channels = 1,
                          audio_testing::AudioChunk::Header header = progress(0, 1)) {
    return pullFrom(oscillator, stack, frames, header, {channels, 44100})[0];
}

TEST(Oscillator, DrawsEachWaveformFromItsPhase) {
    struct Case {
        const char* what;
        int32_t waveform;
        float frequency, amplitude, phase;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"sawtooth", 3, 11025.0f, 1.0f, 0.0f, {0, 4194303, -8388607, -4194303, 0, 4194303}},
        {"square from 0", 1, 11025.0f, 0.5f, 0.0f, {4194303, 4194303, -4194303, -4194303, 4194303}},
        {"triangle", 2, 11025.0f, 1.0f, 0.0f, {-8388607, 0, 8388607, 0, -8388607}},
        {"a phase of 3.5 starts at -0.5", 3, 11025.0f, 1.0f, 3.5f, {-4194303, 0, 4194303, -8388607}},
        {"a phase of -3 starts at -1", 3, 11025.0f, 1.0f, -3.0f, {-8388607, -4194303, 0}},
        {"no shape above 3", 4, 11025.0f, 1.0f, 0.25f, {0, 0, 0, 0}},
        {"nor below 0", -1, 11025.0f, 1.0f, 0.25f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Ref<Oscillator> oscillator = new Oscillator(2, 44100, c.frequency, c.waveform, c.amplitude, c.phase);
        EXPECT_EQ(oscillator->format(), (brisk::AudioFormat{1, 44100})) << "one channel, whatever was asked";
        oscillator->tick(0);
        ScratchStack stack;
        EXPECT_EQ(play(*oscillator, stack, uint32_t(c.expected.size())), c.expected) << c.what;
    }
}

TEST(Oscillator, SineIsTheEnginesPi) {
    Ref<Oscillator> oscillator = new Oscillator(1, 44100, 1000.0f, 0, 0.5f, 0.0f);
    oscillator->tick(0);
    ScratchStack stack;
    const std::vector<int32_t> out = play(*oscillator, stack, 64);
    float phase = 0.0f;
    const float step = 1000.0f / 44100.0f * 2.0f;
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(out[i], static_cast<int32_t>(sinf(phase * brisk::PI) * (0.5f * 8388607.0f))) << i;
        phase = phase + step;
        phase = phase - 2.0f * truncf(phase);
    }
}

TEST(Oscillator, PhaseRunsOnAcrossChunksAndChannels) {
    Ref<Oscillator> whole = new Oscillator(1, 44100, 3000.0f, 0, 1.0f, 0.1f);
    Ref<Oscillator> split = new Oscillator(1, 44100, 3000.0f, 0, 1.0f, 0.1f);
    whole->tick(0);
    split->tick(0);
    ScratchStack stack;
    const std::vector<int32_t> once = play(*whole, stack, 100);
    std::vector<int32_t> twice = play(*split, stack, 37, 1, progress(0.0f, 0.37f));
    const Samples rest = pullFrom(*split, stack, 63, progress(0.37f, 1.0f), {3, 44100});
    twice.insert(twice.end(), rest[0].begin(), rest[0].end());
    EXPECT_EQ(twice, once);
    EXPECT_EQ(rest[1], rest[0]);
    EXPECT_EQ(rest[2], rest[0]);
}

TEST(Oscillator, ChangesTakeEffectAtTheFrameBoundary) {
    Ref<Oscillator> oscillator = new Oscillator(1, 44100, 11025.0f, 1, 1.0f, 0.0f);
    ScratchStack stack;
    oscillator->tick(0);
    EXPECT_EQ(play(*oscillator, stack, 2), (std::vector<int32_t>{8388607, 8388607}));
    oscillator->state().amplitude = 0.5f;
    oscillator->state().frequency = 5512.5f;
    oscillator->tick(1);
    EXPECT_EQ(play(*oscillator, stack, 3, 1, progress(0.0f, 0.5f)),
              (std::vector<int32_t>{-4194303, -4194303, -4194303}))
        << "the whole frame plays the new state";
}

TEST(Clicker, SendsAnImpulseWithOneFrameAndRepeatsWithEveryChunk) {
    Ref<Clicker> clicker = new Clicker(2, 48000);
    ScratchStack stack;
    clicker->tick(0);
    EXPECT_EQ(pullFrom(*clicker, stack, 4), Samples(2, std::vector<int32_t>(4, 0))) << "silent at {0, 0}";

    clicker->state().impulse = 1.0f;
    clicker->tick(1);
    EXPECT_EQ(clicker->state().impulse, 0.0f) << "cleared once sent";
    for (const auto& [start, end] : {std::pair{0.0f, 0.5f}, std::pair{0.5f, 1.0f}}) {
        const Samples out = pullFrom(*clicker, stack, 3, progress(start, end));
        EXPECT_EQ(out[0], (std::vector<int32_t>{8388607, 0, 0})) << start;
        EXPECT_EQ(out[1], out[0]);
    }
    clicker->state().repeat = 0.5f;
    clicker->tick(2);
    for (int chunk = 0; chunk < 2; ++chunk) {
        const Samples out = pullFrom(*clicker, stack, 3, progress(chunk * 0.5f, chunk * 0.5f + 0.5f));
        EXPECT_EQ(out[0], (std::vector<int32_t>{4194303, 0, 0})) << chunk;
    }
}

TEST(Clicker, StarvedQueueSaysSoAndHoldsTheState) {
    Ref<Clicker> clicker = new Clicker(1, 48000);
    clicker->state().repeat = 0.5f;
    clicker->tick(0);
    ScratchStack stack;
    pullFrom(*clicker, stack, 2);
    audio_testing::printedLog();
    EXPECT_EQ(pullFrom(*clicker, stack, 2)[0], (std::vector<int32_t>{4194303, 0}));
    EXPECT_EQ(audio_testing::printedLog(), "SYNTH QUEUE STARVED\n");
}

} // namespace
