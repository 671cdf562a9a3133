#pragma once
// Changes a stream's channel count. It reports the rate it was asked for
// but never resamples: the Signal that builds it puts a Pitch after it when
// the rates differ.

#include "brisk/audio/signal.h"

#include <cstdint>
#include <memory>

namespace brisk {

// Audio thread (pull): never allocates except from the chunk's scratch,
// never locks or prints.
class Transcoder : public AudioStream {
public:
    // Maps input channels to output channels, frame for frame.
    class Function {
    public:
        virtual ~Function() = default;
        virtual void apply(int32_t** in, int32_t** out, uint32_t frames) const noexcept = 0;
    };

    // Fatal on an empty source and on a source or requested rate of 0.
    Transcoder(Signal source, uint32_t channels, uint32_t rate);

    AudioFormat format() const noexcept override { return {channels_, rate_}; }
    void tick(uint64_t frame) override { source_.tick(frame); }
    bool exhausted() const noexcept override { return source_.exhausted(); }
    void pull(AudioChunk& chunk) noexcept override;

private:
    Signal source_;
    uint32_t channels_;
    uint32_t rate_;
    // Null when the channel counts already agree.
    std::unique_ptr<Function> function_;
};

// Every output channel copies the one input channel.
class MonoCopy : public Transcoder::Function {
public:
    explicit MonoCopy(uint32_t outputs) noexcept : outputs_(outputs) {}
    void apply(int32_t** in, int32_t** out, uint32_t frames) const noexcept override;

private:
    uint32_t outputs_;
};

// The one output channel is the mean of the inputs, truncated toward zero.
class MonoMix : public Transcoder::Function {
public:
    explicit MonoMix(uint32_t inputs) noexcept : inputs_(inputs) {}
    void apply(int32_t** in, int32_t** out, uint32_t frames) const noexcept override;

private:
    uint32_t inputs_;
};

// Output channel i copies input channel i mod the input count.
class MultiMod : public Transcoder::Function {
public:
    MultiMod(uint32_t inputs, uint32_t outputs) noexcept : inputs_(inputs), outputs_(outputs) {}
    void apply(int32_t** in, int32_t** out, uint32_t frames) const noexcept override;

private:
    uint32_t inputs_;
    uint32_t outputs_;
};

} // namespace brisk
