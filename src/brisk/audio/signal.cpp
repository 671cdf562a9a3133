#include "brisk/audio/signal.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/effect/pitch.h"
#include "brisk/audio/util/transcoder.h"

namespace brisk {

// The forward chain goes first (members are destroyed in reverse order), and
// with it the direct owner further down; without one this Data is the owner.
Signal::Data::~Data() {
    if (!forward && stream)
        stream->wrapped.store(false);
}

Signal::Signal(Ref<AudioStream> stream) : Signal(std::move(stream), 0, 0, false) {}

Signal::Signal(AudioStream* stream) : Signal(Ref<AudioStream>(stream), 0, 0, false) {}

Signal::Signal(AudioStream* stream, uint32_t channels, uint32_t rate, bool convert)
    : Signal(Ref<AudioStream>(stream), channels, rate, convert) {}

Signal::Signal(const AudioFormat& format) : Signal(new DummyStream(format)) {}

Signal::Signal(Ref<AudioStream> stream, uint32_t channels, uint32_t rate, bool convert) {
    if (!stream)
        return;
    const AudioFormat own = stream->format();
    if (rate == 0)
        rate = own.rate;

    if (channels == 0 || own == AudioFormat{channels, rate}) {
        if (!stream->wrapped.exchange(true))
            data_ = new Data(std::move(stream));
        return;
    }

    // A stream without channels or rate has nothing to convert, and the
    // Transcoder would stop the program on it.
    if (!convert || own.channels == 0 || own.rate == 0)
        return;

    Signal inner(stream);
    if (inner.empty())
        return;
    inner = Signal(new Transcoder(std::move(inner), channels, rate));
    if (rate != own.rate)
        inner = Signal(new Pitch(std::move(inner), static_cast<float>(own.rate) / static_cast<float>(rate), 2));

    Ref<Data> data = new Data(std::move(stream));
    data->forward = std::make_unique<Signal>(std::move(inner));
    data_ = std::move(data);
}

AudioStream* Signal::output() const noexcept {
    const Data* data = data_.get();
    if (!data)
        return nullptr;
    while (data->forward)
        data = data->forward->data_.get();
    return data->stream.get();
}

void Signal::tick(uint64_t frame) {
    if (data_)
        output()->tick(frame);
}

bool Signal::exhausted() const noexcept {
    return data_ ? data_->stream->exhausted() : true;
}

AudioFormat Signal::format() const noexcept {
    return data_ ? output()->format() : AudioFormat{};
}

void Signal::pull(AudioChunk& chunk) const noexcept {
    if (data_)
        output()->pull(chunk);
    else
        chunk.silence();
}

} // namespace brisk
