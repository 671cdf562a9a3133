// The image and Ogg codecs on Debian's stb: images decode to 32-bit RGBA,
// Ogg Vorbis files to a stream of 24-bit samples decoded on the audio
// thread, looping without a seam when asked to.

#include "brisk/audio/chunk.h"
#include "brisk/audio/codec.h"
#include "brisk/audio/util/realtime_log.h"
#include "brisk/graphics/codec.h"
#include "brisk/graphics/image.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_image.h>
#include <stb/stb_vorbis.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>

namespace brisk {

namespace codec_image_stb {

class Codec : public brisk::Codec<Image> {
public:
    Codec() : brisk::Codec<Image>("bmp,dib,png,jpg,jpeg,tga,psd,gif,hdr,pic") {}

    bool load(File file, Image& out) override {
        int width = 0;
        int height = 0;
        int components = 0;
        stbi_uc* pixels = stbi_load(file.path().c_str(), &width, &height, &components, 4);
        if (!pixels)
            return false;
        out = Image(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                    reinterpret_cast<const uint32_t*>(pixels), true);
        stbi_image_free(pixels);
        return true;
    }
};

Codec codec;

} // namespace codec_image_stb

namespace codec_ogg_stb {

// Made on the main thread, pulled on the audio thread: after construction
// only pull writes its fields. Pulls allocate nothing and never print: a
// decoding error goes to the real-time log.
class OGGStream : public AudioStream {
public:
    OGGStream(const std::string& path, bool loop) : loop(loop) {
        int error = 0;
        decoder = stb_vorbis_open_filename(path.c_str(), &error, nullptr);
        if (!decoder) {
            std::cout << " VORBIS FAIL" << std::endl;
            return;
        }
        info = stb_vorbis_get_info(decoder);
        channels = info.channels;
        rate = static_cast<int32_t>(info.sample_rate);
        format_ = AudioFormat{static_cast<uint32_t>(channels), static_cast<uint32_t>(rate)};
        opened = true;
        finished = false;
    }

    ~OGGStream() override {
        if (opened)
            stb_vorbis_close(decoder);
    }

    bool exhausted() const noexcept override { return finished; }

    void pull(AudioChunk& chunk) noexcept override {
        const uint32_t frames = chunk.frames;
        const uint32_t count = std::min(chunk.channels, AudioChunk::maxChannels);
        if (frames == 0)
            return;
        if (!opened || finished) {
            for (uint32_t ch = 0; ch < count; ++ch)
                std::fill_n(chunk.buffers[ch], frames, 0);
            return;
        }

        // Each channel's buffer first holds its 16-bit samples from the start.
        uint32_t decoded = 0;
        bool rewound = false;
        while (decoded < frames) {
            short* at[AudioChunk::maxChannels];
            for (uint32_t ch = 0; ch < count; ++ch)
                at[ch] = reinterpret_cast<short*>(chunk.buffers[ch]) + decoded;
            const int got =
                stb_vorbis_get_samples_short(decoder, static_cast<int>(count), at, static_cast<int>(frames - decoded));
            if (got < 0) {
                realtimeLog().line(" VORBIS ERROR");
                finished = true;
                break;
            }
            if (got == 0) {
                // A file that yields nothing even from its start would loop
                // without end.
                if (loop && !rewound) {
                    stb_vorbis_seek_start(decoder);
                    rewound = true;
                    continue;
                }
                finished = true;
                break;
            }
            rewound = false;
            decoded += static_cast<uint32_t>(got);
            if (decoded > frames) {
                realtimeLog().line("VORBIS OVERDRAW");
                decoded = frames;
            }
        }

        if (finished)
            chunk.filled = decoded;
        if (decoded < frames) {
            for (uint32_t ch = 0; ch < count; ++ch)
                std::fill(chunk.buffers[ch] + decoded, chunk.buffers[ch] + frames, 0);
        }

        // From the end down, so no 16-bit sample is overwritten before it is read.
        for (uint32_t ch = 0; ch < count; ++ch) {
            int32_t* words = chunk.buffers[ch];
            const unsigned char* halves = reinterpret_cast<const unsigned char*>(words);
            for (uint32_t i = decoded; i-- > 0;) {
                int16_t sample;
                std::memcpy(&sample, halves + 2 * i, sizeof sample);
                words[i] = int32_t{sample} * 256;
            }
        }
    }

    const bool loop;
    std::atomic<bool> finished{true};
    bool opened = false;
    int32_t channels = 0;
    int32_t rate = 0;
    stb_vorbis* decoder = nullptr;
    stb_vorbis_info info{};
};

class Codec : public AudioCodec {
public:
    Codec() : AudioCodec("ogg,ogv") {}

    Ref<AudioStream> open(const std::string& path, bool loop) override {
        Ref<OGGStream> stream = new OGGStream(path, loop);
        if (!stream->opened)
            return nullptr;
        return stream;
    }
};

Codec codec;

} // namespace codec_ogg_stb

} // namespace brisk
