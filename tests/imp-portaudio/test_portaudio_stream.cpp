// The PortAudio stream record without PortAudio: the callback called
// directly in each sample format, its capacity, the order in which formats
// are tried and the names they are reported by.

#include "direct_device.h"

#include "audio/audio_support.h"

#include "imp-portaudio/device_portaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using audio_testing::printedLog;
using audio_testing::SourceStream;
using brisk::AudioDevice;
using brisk::Ref;
using brisk_portaudio::DeviceStream;
using portaudio_testing::DeviceBuffers;
using portaudio_testing::DirectDevice;
using portaudio_testing::MicrophoneCopy;

namespace Format = brisk_portaudio::Format;

namespace {

// The two 32-bit formats and the two 16-bit ones; "Separated" is the non-interleaved layout, one
// buffer per channel.
constexpr uint32_t int32Separated = Format::int32 | Format::nonInterleaved;
constexpr uint32_t int16Separated = Format::int16 | Format::nonInterleaved;
// The order in which openFirstFormat tries formats, as the cases below check: 32-bit before
// 16-bit, and for each width the separated layout before the interleaved one.
constexpr uint32_t everyFormat[] = {int32Separated, Format::int32, int16Separated, Format::int16};
// The answer that makes openFirstFormat go on to the next format; any other nonzero answer ends
// the search with that answer.
constexpr int32_t notSupported = -9994;

// The capacity is latency times rate, truncated, then held between 1024 and 16384 frames. For
// example, 0.0233 s at 44100 Hz is 1027.53, giving 1027, while 0.02322 s is 1024.002, giving 1024.
// Zero, negative and NaN latencies fall to 1024, and 0.5 s at 48000 Hz (24000) is cut to 16384.
TEST(PortAudioStream, CapacityIsTheLatencyInFramesWithinItsBounds) {
    const struct {
        double latency;
        double rate;
        uint32_t frames;
    } cases[] = {
        {0.01, 44100, 1024},   {0.5, 48000, 16384},    {0.05, 48000, 2400},         {0.3, 48000, 14400},
        {0.0232, 44100, 1024}, {0.02322, 44100, 1024}, {0.0233, 44100, 1027},       {0, 48000, 1024},
        {-1, 48000, 1024},     {1e9, 48000, 16384},    {std::nan(""), 48000, 1024},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceStream::capacityFor(c.latency, c.rate), c.frames) << c.latency << " s at " << c.rate << " Hz";
}

// With two sample-type bits set, the narrower type names the format: Int8 beats Int32 and Int16
// beats Int24. The nonInterleaved bit adds "-Separated".
TEST(PortAudioStream, FormatsAreNamedByTheirSampleType) {
    const struct {
        uint32_t format;
        const char* name;
    } cases[] = {
        {int32Separated, "Int32-Separated"},
        {Format::int32, "Int32"},
        {int16Separated, "Int16-Separated"},
        {Format::int16, "Int16"},
        {Format::int24, "Int24"},
        {Format::int8, "Int8"},
        {Format::int8 | Format::int32, "Int8"},
        {Format::int16 | Format::int24, "Int16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceStream::formatName(c.format), c.name) << std::hex << c.format;
}

// Only "sample format not supported" moves on to the next format; anything
// else, success or another error, ends the search.
TEST(PortAudioStream, FormatsAreTriedInOrderWhileTheDeviceRefusesThem) {
    // answers is what the device says to each attempt in turn, tried is the formats expected to be
    // offered, and result is what openFirstFormat must return.
    const struct {
        const char* name;
        std::vector<int32_t> answers;
        std::vector<uint32_t> tried;
        int32_t result;
    } cases[] = {
        {"the first accepted", {0}, {int32Separated}, 0},
        {"only 16-bit interleaved",
         {notSupported, notSupported, notSupported, 0},
         std::vector(everyFormat, everyFormat + 4),
         0},
        {"another error stops", {notSupported, -9997}, {int32Separated, Format::int32}, -9997},
        {"none accepted",
         {notSupported, notSupported, notSupported, notSupported},
         std::vector(everyFormat, everyFormat + 4),
         notSupported},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> tried;
        uint32_t format = 0;
        const int32_t result = DeviceStream::openFirstFormat(
            [&](uint32_t candidate) {
                tried.push_back(candidate);
                return c.answers[tried.size() - 1];
            },
            format);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(tried, c.tried) << c.name;
        // The format out-parameter holds the last candidate offered even when none was accepted,
        // so "none accepted" leaves it at 16-bit interleaved.
        EXPECT_EQ(format, c.tried.back()) << c.name;
    }
    // The out-parameter is the format that was accepted, here the last of the four.
    uint32_t format = 0;
    DeviceStream::openFirstFormat([](uint32_t candidate) { return candidate == Format::int16 ? 0 : notSupported; },
                                  format);
    EXPECT_EQ(DeviceStream::formatName(format), "Int16");
}

// Engine samples on their way to the device, two channels that must not
// trade places.
TEST(PortAudioStream, OutputIsClampedToFullScaleOfTheDeviceFormat) {
    // Engine samples are 24-bit. On the wide formats they are clamped to ±8388607 and shifted left
    // by 8, so 8388608 becomes 8388607 × 256 and 1000 becomes 256000. On the 16-bit formats they
    // are shifted right arithmetically, so 256 → 1, −257 → −2 and −256 → −1, then clamped to
    // ±32767. That is why −8388608 (→ −32768) comes out as −32767.
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    constexpr int32_t least = std::numeric_limits<int32_t>::min();
    const struct {
        bool wide;
        int32_t engine[2];
        int32_t device[2];
    } cases[] = {
        {true, {8388608, -8388608}, {8388607 * 256, -8388607 * 256}},
        {true, {8388607, -8388607}, {8388607 * 256, -8388607 * 256}},
        {true, {most, least}, {8388607 * 256, -8388607 * 256}},
        {true, {1000, -1}, {256000, -256}},
        {false, {8388607, -8388608}, {32767, -32767}},
        {false, {most, least}, {32767, -32767}},
        {false, {256, -257}, {1, -2}},
        {false, {255, -256}, {0, -1}},
    };
    for (const uint32_t format : everyFormat) {
        const bool wide = (format & Format::int32) != 0;
        for (const auto& c : cases) {
            // Each case applies only to formats of its own width.
            if (c.wide != wide)
                continue;
            DirectDevice device(format, 1024, 2, 0);
            ASSERT_TRUE(
                device.play(new SourceStream({2, 48000}, [&](uint32_t ch, uint64_t) { return c.engine[ch]; }), 0));
            DeviceBuffers out(format, 2, 4, 77);
            // There is no input buffer for an output-only stream; each of the four frames is
            // checked, so a short render would show.
            device.record(device.mainStream())->process(nullptr, out.data(), 4, 0, 0);
            for (uint32_t f = 0; f < 4; ++f) {
                for (uint32_t ch = 0; ch < 2; ++ch)
                    EXPECT_EQ(out.get(ch, f), c.device[ch]) << DeviceStream::formatName(format) << " " << c.engine[ch];
            }
        }
    }
}

// Input goes the other way with no clamp. A 16-bit value is shifted left by 8, so −32768 stays the
// full negative −8388608. A 32-bit value is shifted right arithmetically, so −257 → −2 and 255 →
// 0.
TEST(PortAudioStream, InputBecomesTwentyFourBitSamples) {
    const struct {
        bool wide;
        int32_t device[2];
        int32_t engine[2];
    } cases[] = {
        {false, {-32768, 32767}, {-8388608, 32767 * 256}},
        {false, {1, -1}, {256, -256}},
        {true, {std::numeric_limits<int32_t>::min(), 256}, {-8388608, 1}},
        {true, {-1, 255}, {-1, 0}},
        {true, {std::numeric_limits<int32_t>::max(), -257}, {8388607, -2}},
    };
    for (const uint32_t format : everyFormat) {
        const bool wide = (format & Format::int32) != 0;
        for (const auto& c : cases) {
            if (c.wide != wide)
                continue;
            DirectDevice device(format, 1024, 0, 2);
            Ref<MicrophoneCopy> sink = new MicrophoneCopy({2, 48000});
            ASSERT_TRUE(device.openInput(sink));
            // The sink reads through the device's microphone, which it is given only after the
            // input has opened.
            sink->microphone = device.microphone();
            DeviceBuffers in(format, 2, 3);
            for (uint32_t f = 0; f < 3; ++f) {
                for (uint32_t ch = 0; ch < 2; ++ch)
                    in.set(ch, f, c.device[ch]);
            }
            device.record(device.inputStream())->process(in.data(), nullptr, 3, 0, 0);
            // One callback hands the engine one pull holding all three frames.
            ASSERT_EQ(sink->pulls.size(), 1u);
            for (uint32_t ch = 0; ch < 2; ++ch)
                EXPECT_EQ(sink->pulls[0][ch], std::vector<int32_t>(3, c.engine[ch]))
                    << DeviceStream::formatName(format) << " " << c.device[ch];
        }
    }
}

// Input read more than the limit after it was captured is dropped unheard,
// so what listens catches up with the player at once, and so is what follows
// until the lag is down to half the limit (a lag just under the limit is
// heard otherwise); the run of dropped frames is reported when input comes
// in time again. A callback without a capture time is always rendered.
TEST(PortAudioStream, InputReadTooLateIsDroppedAndReportedOnce) {
    // Discards anything printed earlier, so each later call sees only what the step before it
    // printed.
    printedLog();
    DirectDevice device(Format::int32, 1024, 0, 2);
    Ref<MicrophoneCopy> sink = new MicrophoneCopy({2, 48000});
    ASSERT_TRUE(device.openInput(sink));
    sink->microphone = device.microphone();
    DeviceBuffers in(Format::int32, 2, 3);
    DeviceStream& record = *device.record(device.inputStream());
    // The lag is the read time (10.0) minus the capture time, so this lag is 0.01 s over the
    // limit. The trace then runs as follows. Lag 0.15 s is still dropped while dropping, then 0.1
    // s is heard and reports 3 callbacks × 3 frames = 9 dropped. After that, 0.15 s is heard again
    // because dropping has ended.
    const double late = 10.0 - DeviceStream::inputLagLimit - 0.01;
    struct Case {
        double captured;
        size_t pulls;
        const char* printed;
    };
    for (const Case& c : {Case{9.95, 1, ""}, Case{late, 1, ""}, Case{late, 1, ""}, Case{9.85, 1, ""},
                          Case{9.9, 2, "AUDIO INPUT LATE: 9 frames dropped\n"}, Case{9.85, 3, ""}, Case{0.0, 4, ""},
                          Case{late, 4, ""}, Case{9.99, 5, "AUDIO INPUT LATE: 3 frames dropped\n"}}) {
        // The last argument is the capture time; 0.0 stands for none, and that callback is
        // rendered whatever the lag.
        record.process(in.data(), nullptr, 3, 10.0, 0.0, c.captured);
        EXPECT_EQ(sink->pulls.size(), c.pulls) << "captured at " << c.captured;
        EXPECT_EQ(printedLog(), c.printed) << "captured at " << c.captured;
    }
}

// A main stream with inputs and outputs renders both through one callback:
// the loudest negative 16-bit input comes back one step quieter.
TEST(PortAudioStream, AStreamWithBothDirectionsConvertsOnBothSides) {
    DirectDevice device(Format::int16, 1024, 2, 2);
    Ref<MicrophoneCopy> loop = new MicrophoneCopy({2, 48000});
    ASSERT_TRUE(device.play(loop, 2));
    loop->microphone = device.microphone();
    // With both directions on the main stream, the input slot and the output slot share one
    // record.
    ASSERT_EQ(device.record(device.mainStream()), device.record(device.inputStream()));

    DeviceBuffers in(Format::int16, 2, 2);
    // −32768 comes in as −8388608, which the output clamps to −32767. The other samples go through
    // unchanged, and the channels stay in place.
    in.set(0, 0, -32768);
    in.set(1, 0, 5);
    in.set(0, 1, 32767);
    in.set(1, 1, -5);
    DeviceBuffers out(Format::int16, 2, 2, 77);
    device.record(device.mainStream())->process(in.data(), out.data(), 2, 0, 0);
    EXPECT_EQ(out.get(0, 0), -32767);
    EXPECT_EQ(out.get(1, 0), 5);
    EXPECT_EQ(out.get(0, 1), 32767);
    EXPECT_EQ(out.get(1, 1), -5);
}

// No sample of a callback beyond the capacity is left as it was: what is not
// rendered is silence. The stream says so once, whatever the callbacks.
TEST(PortAudioStream, AnOversizeCallbackRendersTheCapacityAndSilencesTheRest) {
    for (const uint32_t format : everyFormat) {
        SCOPED_TRACE(DeviceStream::formatName(format));
        printedLog();
        DirectDevice device(format, 1024, 2, 0);
        Ref<SourceStream> source = new SourceStream({2, 48000}, audio_testing::constant);
        ASSERT_TRUE(device.play(source, 0));
        // The source's constant, moved from 24 bits to the width of the format.
        const int32_t expected =
            (format & Format::int32) ? audio_testing::constant(0, 0) << 8 : audio_testing::constant(0, 0) >> 8;

        // Two oversize callbacks in a row, yet the stream prints the message only once.
        for (int callback = 0; callback < 2; ++callback) {
            DeviceBuffers out(format, 2, 2048, 77);
            device.record(device.mainStream())->process(nullptr, out.data(), 2048, 0, 0);
            for (uint32_t ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(out.get(ch, 0), expected);
                EXPECT_EQ(out.get(ch, 1023), expected);
                for (uint32_t f = 1024; f < 2048; ++f)
                    ASSERT_EQ(out.get(ch, f), 0) << "frame " << f;
            }
        }
        DeviceBuffers fits(format, 2, 512, 77);
        device.record(device.mainStream())->process(nullptr, fits.data(), 512, 0, 0);
        EXPECT_EQ(fits.get(1, 511), expected);
        // The source was asked only for capacity-sized pieces: 1024 frames for each oversize
        // callback plus the 512 frames that fit.
        EXPECT_EQ(source->delivered, 2 * 1024u + 512u);
        EXPECT_EQ(printedLog(), "OVERSIZE AUDIO CALLBACK: 2048/1024\n");

        // A stream opened again reports again.
        ASSERT_TRUE(device.mainStream().close());
        ASSERT_TRUE(device.play(source, 0));
        DeviceBuffers again(format, 2, 1025, 77);
        device.record(device.mainStream())->process(nullptr, again.data(), 1025, 0, 0);
        EXPECT_EQ(again.get(0, 1024), 0);
        EXPECT_EQ(printedLog(), "OVERSIZE AUDIO CALLBACK: 1025/1024\n");
    }
}

// An engine stream with outputs takes the output slot, one without the
// input-only slot; each holds one stream.
TEST(PortAudioStream, EachDirectionHoldsOneStream) {
    DirectDevice device(int32Separated, 1024, 2, 2);
    AudioDevice::Stream& main = device.mainStream();
    AudioDevice::Stream& extra = device.inputStream();
    // Before anything opens, close fails and time and load both read zero.
    EXPECT_FALSE(device.close(main)) << "nothing is open";
    EXPECT_EQ(device.streamTime(main), 0.0);
    EXPECT_EQ(device.cpuLoad(main), 0.0);

    // The source has outputs, so it takes the main stream. The one-channel sink that follows has
    // none, so it takes the extra, input-only stream.
    ASSERT_TRUE(device.play(new SourceStream({2, 48000}), 0));
    Ref<MicrophoneCopy> sink = new MicrophoneCopy({1, 48000});
    ASSERT_TRUE(device.openInput(sink));
    EXPECT_EQ(&device.inputStream(), &extra) << "the main stream has no inputs";
    ASSERT_NE(device.record(main), nullptr);
    ASSERT_NE(device.record(extra), nullptr);
    EXPECT_NE(device.record(main), device.record(extra));
    EXPECT_EQ(&device.record(extra)->stream(), &extra);
    // Two opens have been made, one for each slot.
    EXPECT_EQ(device.opens, 2);

    brisk_portaudio::DeviceStream* const held = device.record(main);
    // A second open of a taken slot is refused before anything is opened: the held record stays
    // and the opens count stays at 2.
    EXPECT_FALSE(device.open(main)) << "the output slot is taken";
    EXPECT_EQ(device.record(main), held);
    EXPECT_FALSE(device.open(extra)) << "the input slot is taken";
    EXPECT_EQ(device.opens, 2);

    // Closing one slot leaves the other open, and closing an empty slot fails.
    EXPECT_TRUE(extra.close());
    EXPECT_EQ(device.record(extra), nullptr);
    EXPECT_EQ(device.record(main), held);
    EXPECT_FALSE(device.close(extra));
    EXPECT_TRUE(main.close());
    EXPECT_EQ(device.record(main), nullptr);
}

} // namespace
