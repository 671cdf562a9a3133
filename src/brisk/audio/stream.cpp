#include "brisk/audio/stream.h"
#include "brisk/audio/chunk.h"

#include "brisk/audio/util/realtime_log.h"

#include <cmath>

namespace brisk {

namespace {

// The bases are 10^0.05 and 2^(1/12) rounded to float; each factor is the
// inverse of the logarithm of its rounded base, so a conversion and its
// inverse undo each other. Literals keep them ready before any static
// initialiser can ask.
constexpr float decibelBase = 0x1.1f3c9ap+0f;    // 1.12201846
constexpr float decibelFactor = 0x1.15f2cep+3f;  // 20 / ln 10 = 8.68588924
constexpr float semitoneBase = 0x1.0f38fap+0f;   // 1.05946314
constexpr float semitoneFactor = 0x1.14ff4ap+4f; // 1 / ln(semitoneBase) = 17.3123264

} // namespace

float Decibels(float x) noexcept {
    return powf(decibelBase, x);
}

float ToDecibels(float x) noexcept {
    return logf(x) * decibelFactor;
}

float Semitones(float x) noexcept {
    return powf(semitoneBase, x);
}

float ToSemitones(float x) noexcept {
    return logf(x) * semitoneFactor;
}

int32_t* AudioChunk::start(uint32_t channel) const noexcept {
    if (channel >= maxChannels || !buffers[channel]) {
        BRISK_AUDIO_WARNING("NULL start on AudioChunk");
        return nullptr;
    }
    return buffers[channel];
}

int32_t* AudioChunk::end(uint32_t channel) const noexcept {
    if (channel >= maxChannels || !buffers[channel]) {
        BRISK_AUDIO_WARNING("NULL start on AudioChunk");
        return nullptr;
    }
    return buffers[channel] + frames;
}

} // namespace brisk
