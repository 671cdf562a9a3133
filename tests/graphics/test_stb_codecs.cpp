// The image and Ogg codecs on files the tests make: PNGs written with
// stb_image_write, Ogg Vorbis files made with sox. Decoded sound is checked
// against stb's own 16-bit decoding of the same file.

#include "brisk/audio/audio.h"
#include "brisk/audio/chunk.h"
#include "brisk/audio/codec.h"
#include "brisk/graphics/codec.h"
#include "brisk/graphics/image.h"
#include "brisk/storage/storage.h"
#include "support/scratch.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_image_write.h>
#include <stb/stb_vorbis.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace brisk;

namespace {

// Each test runs in the scratch directory ScratchTest provides, so the relative paths name fresh
// files; the helpers make, decode, open and drain one-channel 8000 Hz Ogg files, the {1, 8000}
// format every chunk is built with.
class StbCodecs : public testing_support::ScratchTest {
protected:
    // An Ogg Vorbis file from sox's synthesiser.
    static void makeOgg(const std::string& path, const std::string& synth) {
        // sox takes no input (-n) and synthesises one channel at 8000 Hz; a duration such as 1000s
        // means 1000 samples, which the frame counts below rely on, and its stderr is discarded.
        const std::string command = "sox -q -r 8000 -c 1 -n " + path + " synth " + synth + " 2>/dev/null";
        // A non-zero exit, such as sox being absent, fails here with the command shown.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // stb's own decoding of the whole file.
    static std::vector<int16_t> reference(const std::string& path) {
        int channels = 0;
        int rate = 0;
        short* samples = nullptr;
        // stb returns the frame count, or a negative value on error, and allocates the interleaved
        // samples with malloc, hence std::free; clamping at 0 turns a failed decode into an empty
        // vector.
        const int frames = stb_vorbis_decode_filename(path.c_str(), &channels, &rate, &samples);
        EXPECT_EQ(channels, 1);
        std::vector<int16_t> result(samples, samples + std::max(frames, 0));
        std::free(samples);
        return result;
    }

    static Ref<AudioStream> open(const std::string& path, bool loop) {
        AudioCodec* codec = AudioCodec::find(path);
        EXPECT_NE(codec, nullptr);
        // A codec that is not found is recorded as a failure and gives a null stream, so the
        // caller's ASSERT_TRUE stops the test before any dereference.
        return codec ? codec->open(path, loop) : nullptr;
    }

    // Pulls chunks of the given size until frames are gathered; a chunk's
    // end mark is noted when the stream stops within it.
    static std::vector<int32_t> pull(AudioStream& stream, uint32_t frames, uint32_t chunkFrames,
                                     std::vector<uint32_t>* filled = nullptr) {
        std::vector<int32_t> out;
        std::vector<int32_t> buffer(chunkFrames);
        // Only whole chunks are pulled, so the output may overshoot and is cut back to frames at
        // the end; 1280 frames in chunks of 256 take exactly five pulls.
        while (out.size() < frames) {
            // The non-zero fill marks slots the stream leaves unwritten, so a test expecting 0
            // proves silence was written rather than left over.
            std::fill(buffer.begin(), buffer.end(), 0x5A5A5A5A);
            int32_t* buffers[] = {buffer.data()};
            AudioChunk chunk(nullptr, {1, 8000}, buffers, chunkFrames, AudioChunk::Header{});
            stream.pull(chunk);
            if (filled)
                filled->push_back(chunk.filled);
            out.insert(out.end(), buffer.begin(), buffer.end());
        }
        out.resize(frames);
        return out;
    }
};

TEST_F(StbCodecs, ALoopingFileRepeatsWithoutASeam) {
    makeOgg("tone.ogg", "1000s sine 440");
    const std::vector<int16_t> once = reference("tone.ogg");
    ASSERT_EQ(once.size(), 1000u);

    Ref<AudioStream> stream = open("tone.ogg", true);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->format(), (AudioFormat{1, 8000}));
    // 4096 frames in chunks of 256 take 16 pulls; 1000 is no multiple of 256, so the restart at
    // frame 1000 falls inside the fourth chunk at offset 232, where a seam would show.
    const std::vector<int32_t> looped = pull(*stream, 4096, 256);
    // Each 16-bit sample is expected scaled by 256 into the 24-bit range.
    for (size_t i = 0; i < looped.size(); ++i)
        ASSERT_EQ(looped[i], once[i % once.size()] * 256) << "frame " << i;
    EXPECT_FALSE(stream->exhausted());
}

TEST_F(StbCodecs, AFileThatEndsFillsTheRestWithSilenceAndIsExhausted) {
    makeOgg("tone.ogg", "1000s sine 440");
    const std::vector<int16_t> once = reference("tone.ogg");
    Ref<AudioStream> stream = open("tone.ogg", false);
    ASSERT_TRUE(stream);
    std::vector<uint32_t> filled;
    const std::vector<int32_t> out = pull(*stream, 1280, 256, &filled);
    // Frames 768 to 999 lie in the fourth chunk, so only it carries an end mark, 232; the full
    // chunks before it and the all-silent fifth chunk report 0.
    EXPECT_EQ(filled, (std::vector<uint32_t>{0, 0, 0, 1000 - 768, 0}));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < once.size() ? once[i] * 256 : 0) << "frame " << i;
    EXPECT_TRUE(stream->exhausted());

    // A chunk of no frames changes nothing.
    int32_t word = 7;
    // One word stands in for the buffer; a zero-frame pull must leave it unwritten.
    int32_t* buffers[] = {&word};
    AudioChunk empty(nullptr, {1, 8000}, buffers, 0, AudioChunk::Header{});
    stream->pull(empty);
    EXPECT_EQ(word, 7);
}

TEST_F(StbCodecs, SixteenBitSamplesWidenTo24Bits) {
    // Full scale and clipped: the decoder overshoots to both 16-bit limits.
    makeOgg("square.ogg", "1000s square 200 gain +6");
    const std::vector<int16_t> decoded = reference("square.ogg");
    ASSERT_NE(std::find(decoded.begin(), decoded.end(), int16_t{-32768}), decoded.end());
    ASSERT_NE(std::find(decoded.begin(), decoded.end(), int16_t{32767}), decoded.end());

    Ref<AudioStream> stream = open("square.ogg", false);
    ASSERT_TRUE(stream);
    const std::vector<int32_t> widened = pull(*stream, static_cast<uint32_t>(decoded.size()), 500);
    for (size_t i = 0; i < decoded.size(); ++i) {
        ASSERT_EQ(widened[i], decoded[i] * 256) << "frame " << i;
    }
    // -32768 × 256 = -8388608 and 32767 × 256 = 8388352, the two extremes the widening can reach.
    EXPECT_EQ(*std::min_element(widened.begin(), widened.end()), -8388608);
    EXPECT_EQ(*std::max_element(widened.begin(), widened.end()), 8388352);
}

TEST_F(StbCodecs, ABadFileIsRefusedWithALine) {
    put("bad.ogg", "OggS but not really");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(open("bad.ogg", false));
    // The .ogv name still finds a codec, so the second line comes from opening the missing file,
    // not from a failed lookup.
    EXPECT_FALSE(open("missing.ogv", true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " VORBIS FAIL\n VORBIS FAIL\n");
}

// Its headers and no sound: looping it would ask the decoder again forever.
TEST_F(StbCodecs, ALoopingFileWithoutSoundEnds) {
    makeOgg("tone.ogg", "1000s sine 440");
    const std::string whole = get("tone.ogg");
    // Ogg pages of granule position 0 carry the headers only.
    size_t end = 0;
    // Each page starts with OggS and a 27-byte fixed header: the granule position is the 8 bytes
    // at offset 6, the segment count is byte 26, and the page ends after the segment table plus
    // the sum of its lengths. The scan stops at the first page with sound or at bytes too short
    // for a header.
    while (end + 27 <= whole.size() && whole.compare(end, 4, "OggS") == 0) {
        uint64_t granule = 0;
        // Comparing with 0 does not depend on byte order, so copying the bytes raw is enough.
        std::memcpy(&granule, whole.data() + end + 6, sizeof granule);
        if (granule != 0)
            break;
        const uint8_t segments = static_cast<uint8_t>(whole[end + 26]);
        size_t size = 27 + segments;
        for (uint8_t i = 0; i < segments; ++i)
            size += static_cast<uint8_t>(whole[end + 27 + i]);
        end += size;
    }
    // At least one header page must be kept and something cut off, or the file would not be the
    // case under test.
    ASSERT_GT(end, 0u);
    ASSERT_LT(end, whole.size());
    put("silent.ogg", whole.substr(0, end));

    Ref<AudioStream> stream = open("silent.ogg", true);
    ASSERT_TRUE(stream);
    std::vector<uint32_t> filled;
    EXPECT_EQ(pull(*stream, 512, 256, &filled), std::vector<int32_t>(512, 0));
    EXPECT_EQ(filled, (std::vector<uint32_t>{0, 0}));
    EXPECT_TRUE(stream->exhausted());
}

TEST_F(StbCodecs, TheAudioModuleOpensOggFiles) {
    makeOgg("t.ogg", "1000s sine 440");
    std::filesystem::copy_file("t.ogg", "T.OGG");
    testing::internal::CaptureStdout();
    const Ref<AudioStream> stream = Audio::stream("t.ogg");
    // The upper-case extension opens too, and neither call prints a failure line.
    const Ref<AudioStream> looping = Audio::stream("T.OGG", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(stream);
    EXPECT_TRUE(looping);
}

// load goes through Storage so the codec lookup sees a File, and it returns false when no codec
// matches or decoding fails.
class ImageCodec : public StbCodecs {
protected:
    bool load(const std::string& path, Image& image) {
        const File file = storage.file(path);
        Codec<Image>* codec = Codec<Image>::find(file);
        return codec && codec->load(file, image);
    }

    ModuleSet modules;
    // Declared after modules, which it is built from, so modules is constructed first.
    Storage storage{modules};
};

TEST_F(ImageCodec, ThreeComponentsDecodeWithOpaqueAlpha) {
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    // Stride 6 is two pixels of three bytes per row, with no padding.
    ASSERT_NE(stbi_write_png("rgb.png", 2, 2, 3, rgb, 6), 0);
    Image image;
    ASSERT_TRUE(load("rgb.png", image));
    ASSERT_TRUE(image.data);
    EXPECT_EQ(image.data->width, 2u);
    EXPECT_EQ(image.data->height, 2u);
    EXPECT_TRUE(image.data->loaded);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.pixels());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255}));

    const uint8_t rgba[] = {1, 2, 3, 4};
    ASSERT_NE(stbi_write_png("one.PNG", 1, 1, 4, rgba, 4), 0);
    ASSERT_TRUE(load("one.PNG", image));
    // Bytes 1, 2, 3, 4 as red, green, blue and alpha read back as 0x04030201, so pixel() keeps red
    // in the low byte.
    EXPECT_EQ(image.pixel(0, 0), 0x04030201u);
}

TEST_F(ImageCodec, AnUndecodableFileLeavesTheImageAlone) {
    put("broken.png", "\x89PNG\r\n\x1a\n but nothing after");
    Image image(3, 3);
    const Ref<Image::Data> before = image.data;
    EXPECT_FALSE(load("broken.png", image));
    EXPECT_FALSE(load("missing.jpg", image));
    // The handle still points at the same Data object, so neither failure replaced or reset the 3
    // by 3 image.
    EXPECT_TRUE(image.data == before);
    // None of these files exists, so the codec is found from the name alone.
    for (const char* path : {"a.bmp", "a.dib", "a.jpg", "a.jpeg", "a.tga", "a.psd", "a.gif", "a.hdr", "a.pic"})
        EXPECT_NE(Codec<Image>::find(storage.file(path)), nullptr) << path;
}

} // namespace
