#pragma once
// Sound-file decoders by file extension. The platform layer registers its
// codecs before main; the Audio module opens sound files through them.

#include "brisk/audio/stream.h"

#include <string>

namespace brisk {

class AudioCodec {
public:
    // Registers this codec under each item of a comma-separated list,
    // lower-cased; an extension already taken keeps its codec.
    explicit AudioCodec(const std::string& extensions);
    virtual ~AudioCodec() = default;
    AudioCodec(const AudioCodec&) = delete;
    AudioCodec& operator=(const AudioCodec&) = delete;

    // A decoding stream of 24-bit samples; null when the file cannot be
    // decoded.
    virtual Ref<AudioStream> open(const std::string& path, bool loop) = 0;

    // The codec for the text after the path's last '.' (the whole path when
    // it has none), compared without regard to ASCII case; null when none.
    static AudioCodec* find(const std::string& path);
};

} // namespace brisk
