#include "brisk/audio/util/transcoder.h"

#include "brisk/audio/chunk.h"
#include "brisk/core/errors.h"

#include <algorithm>

namespace brisk {

Transcoder::Transcoder(Signal source, uint32_t channels, uint32_t rate)
    : source_(std::move(source)), channels_(channels), rate_(rate) {
    if (source_.empty())
        BRISK_FATAL("Transcoder got null signal...");
    if (rate_ == 0)
        BRISK_FATAL("BAD DEST SAMPLERATE IN TRANSCODER");
    const AudioFormat from = source_.format();
    if (from.rate == 0)
        BRISK_FATAL("BAD SOURCE SAMPLERATE IN TRANSCODER");

    if (from.channels == channels_)
        return;
    if (from.channels == 1)
        function_ = std::make_unique<MonoCopy>(channels_);
    else if (channels_ == 1)
        function_ = std::make_unique<MonoMix>(from.channels);
    else
        function_ = std::make_unique<MultiMod>(from.channels, channels_);
}

void Transcoder::pull(AudioChunk& chunk) noexcept {
    if (!function_) {
        source_.pull(chunk);
        return;
    }

    // A chunk narrower than this stream's format has no buffer to map into.
    if (chunk.channels < channels_) {
        chunk.silence();
        return;
    }
    AudioChunk scratch(chunk, chunk.frames, source_.format());
    if (scratch.empty()) {
        chunk.silence();
        return;
    }
    source_.pull(scratch);
    function_->apply(scratch.buffers, chunk.buffers, chunk.frames);
    // A source that ran out says how far it got; clips and the splicer count
    // on it through the conversion.
    chunk.filled = scratch.filled;
}

void MonoCopy::apply(int32_t** in, int32_t** out, uint32_t frames) const noexcept {
    for (uint32_t c = 0; c < outputs_; ++c)
        std::copy(in[0], in[0] + frames, out[c]);
}

// The sum is taken in 64 bits: nothing in the graph clips, so samples may
// exceed 24 bits.
void MonoMix::apply(int32_t** in, int32_t** out, uint32_t frames) const noexcept {
    for (uint32_t i = 0; i < frames; ++i) {
        int64_t sum = 0;
        for (uint32_t c = 0; c < inputs_; ++c)
            sum += in[c][i];
        out[0][i] = static_cast<int32_t>(sum / int64_t(inputs_));
    }
}

void MultiMod::apply(int32_t** in, int32_t** out, uint32_t frames) const noexcept {
    for (uint32_t c = 0; c < outputs_; ++c)
        std::copy(in[c % inputs_], in[c % inputs_] + frames, out[c]);
}

} // namespace brisk
