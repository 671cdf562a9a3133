#pragma once
// Rearranges the channels of a stream: each of up to eight outputs copies
// one chosen source channel, or is silent.

#include "brisk/audio/signal.h"

#include <cstdint>

namespace brisk {

// Audio thread (pull): never allocates except from the chunk's scratch,
// never locks or prints; without scratch it plays silence.
class ChannelSelect : public AudioStream {
public:
    // An index outside the source's channels makes that output silent; more
    // than eight outputs is fatal.
    ChannelSelect(Signal source, const int32_t indices[], uint32_t count);

    AudioFormat format() const noexcept override { return {outputChannels_, rate_}; }
    void tick(uint64_t frame) override { source_.tick(frame); }
    bool exhausted() const noexcept override { return source_.exhausted(); }
    void pull(AudioChunk& chunk) noexcept override;

private:
    Signal source_;
    uint32_t sourceChannels_;
    uint32_t sourceRate_;
    uint32_t outputChannels_;
    uint32_t rate_;
    int32_t sourceIndex_[8] = {};
    int32_t silent_[8] = {};
};

} // namespace brisk
