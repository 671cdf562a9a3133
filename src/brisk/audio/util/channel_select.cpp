/*
 * Routes source channels to outputs. The constructor fixes, for each output, either a source index
 * or silence. Pull renders the whole source into scratch before copying the chosen channels out.
 */
#include "brisk/audio/util/channel_select.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/sides.h"
#include "brisk/core/errors.h"

#include <algorithm>

namespace brisk {

ChannelSelect::ChannelSelect(Signal source, const int32_t indices[], uint32_t count)
    : source_(std::move(source)), sourceChannels_(source_.format().channels), sourceRate_(source_.format().rate),
      outputChannels_(count), rate_(sourceRate_) {
    if (count > AudioChunk::maxChannels)
        BRISK_FATAL("Too many output channels in ChannelSelect!");
    for (uint32_t i = 0; i < count; ++i) {
        // Checked before the unsigned cast, so a negative index stays outside the range instead of
        // wrapping to a large one.
        const bool outside = indices[i] < 0 || uint32_t(indices[i]) >= sourceChannels_;
        sourceIndex_[i] = outside ? -1 : indices[i];
        silent_[i] = outside ? 1 : 0;
    }
}

void ChannelSelect::pull(AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    // Scratch has the output's frame count but the source's channels and rate.
    AudioChunk scratch(chunk, chunk.frames, {sourceChannels_, sourceRate_});
    if (scratch.empty()) {
        chunk.silence();
        return;
    }
    source_.pull(scratch);

    for (uint32_t i = 0; i < outputChannels_; ++i) {
        int32_t* const out = chunk.start(i);
        if (!out)
            continue;
        if (silent_[i])
            std::fill_n(out, chunk.frames, 0);
        else
            std::copy_n(scratch.buffers[sourceIndex_[i]], chunk.frames, out);
    }
}

} // namespace brisk
