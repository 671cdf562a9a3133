#pragma once
// The handle through which a node holds the stream it pulls. A stream has at
// most one direct owner; a Signal can also present a stream in another
// channel count and rate through a chain of converters built in front of it.

#include "brisk/audio/stream.h"

#include <cstdint>
#include <memory>

namespace brisk {

// Built, copied, destroyed and ticked on the game thread (a device ticks the
// root it plays from its callback). pull and exhausted run on the audio
// thread and never allocate, lock or print.
class Signal {
public:
    struct Data : RefCounted {
        explicit Data(Ref<AudioStream> stream) noexcept : stream(std::move(stream)) {}
        ~Data() override;
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        // The stream this Signal was made for.
        Ref<AudioStream> stream;
        // The converted Signal read through instead, when there is one.
        std::unique_ptr<Signal> forward;
    };

    Signal() noexcept = default;
    Signal(Ref<AudioStream> stream);
    Signal(AudioStream* stream);
    // Presents the stream as {channels, rate}: a rate of 0 keeps the stream's
    // own, and no channel count takes the stream as it is. A stream that
    // needs converting, when convert is false, gives an empty Signal.
    Signal(Ref<AudioStream> stream, uint32_t channels, uint32_t rate, bool convert = true);
    Signal(AudioStream* stream, uint32_t channels, uint32_t rate, bool convert = true);
    // A Signal on a new DummyStream of that format.
    explicit Signal(const AudioFormat& format);

    // An empty Signal plays silence, reports {0, 0} and is exhausted.
    bool empty() const noexcept { return !data_; }
    explicit operator bool() const noexcept { return !empty(); }

    void tick(uint64_t frame);
    bool exhausted() const noexcept;
    AudioFormat format() const noexcept;
    void pull(AudioChunk& chunk) const noexcept;

    // The stream this Signal was made for, and the one it ticks and pulls
    // (the last converter of the chain, or the same stream); null when empty.
    AudioStream* stream() const noexcept { return data_ ? data_->stream.get() : nullptr; }
    AudioStream* output() const noexcept;

private:
    Ref<Data> data_;
};

} // namespace brisk
