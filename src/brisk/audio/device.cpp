/*
 * Each device has two streams: main, which plays a graph and may capture input, and extra, which
 * only captures. play and openInput fill a stream's fields and ask the platform to open it,
 * resetting them on refusal. render, the platform's callback, pulls the stream's graph and lends
 * the callback's input buffers to Microphone streams pulled inside it.
 */
#include "brisk/audio/device.h"

#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/realtime_log.h"
#include "brisk/audio/util/sides.h"

#include <algorithm>

namespace brisk {

// rate is stored last with release, so a render that loads a nonzero rate with acquire also sees
// the fields set before it.
void AudioDevice::Stream::open(uint32_t outputCount, uint32_t inputCount, uint32_t sampleRate, Signal root) {
    prepare();
    outputs = outputCount;
    inputs = inputCount;
    process = std::move(root);
    rate.store(sampleRate, std::memory_order_release);
}

// rate goes to zero first, the value render checks before touching the rest.
void AudioDevice::Stream::reset() {
    rate.store(0, std::memory_order_release);
    outputs = 0;
    inputs = 0;
    process = Signal();
}

bool AudioDevice::Stream::close() {
    BRISK_GAME_SIDE();
    if (!isOpen() || !device->close(*this))
        return false;
    reset();
    return true;
}

AudioDevice::AudioDevice(const Info& info) : info_(info), main_(*this), extra_(*this) {}

AudioDevice::~AudioDevice() = default;

// Refused when main already has outputs, or when input is asked for while either stream captures:
// only one stream takes input.
bool AudioDevice::play(Ref<AudioStream> process, uint32_t inputs) {
    BRISK_GAME_SIDE();
    if (main_.outputs != 0 || (inputs != 0 && (main_.inputs != 0 || extra_.inputs != 0)))
        return false;
    Signal root(std::move(process));
    if (root.empty())
        return false;

    const AudioFormat format = root.format();
    // The stream is filled before the device opens it. A zero rate, or more channels than the
    // device has, undoes it.
    main_.open(format.channels, inputs, format.rate, std::move(root));
    if (format.rate != 0 && info_.inputs >= inputs && info_.outputs >= format.channels && open(main_))
        return true;
    main_.reset();
    return false;
}

bool AudioDevice::openInput(Ref<AudioStream> sink) {
    BRISK_GAME_SIDE();
    if (!sink || main_.inputs != 0 || extra_.inputs != 0)
        return false;
    Signal root(std::move(sink));
    if (root.empty())
        return false;

    const AudioFormat format = root.format();
    extra_.open(0, format.channels, format.rate, std::move(root));
    if (format.rate != 0 && info_.inputs >= format.channels && open(extra_))
        return true;
    extra_.reset();
    return false;
}

Ref<AudioStream> AudioDevice::microphone() {
    BRISK_GAME_SIDE();
    Stream& stream = main_.inputs ? main_ : extra_;
    if (stream.inputs == 0)
        return {};
    return new Microphone(stream);
}

void AudioDevice::render(int32_t** outputs, int32_t** inputs, uint32_t frames, double, double) noexcept {
    const AudioSide side;
    // Every pull of a device's graph starts here, on PortAudio's thread or
    // in the dummy's pump, the microphone's rack included.
    const NoDenormals noDenormals;
    Stream* stream = &main_;
    uint32_t channels = main_.outputs;
    // No output buffers means an input-only callback, which belongs to extra.
    if (!outputs) {
        if (!inputs)
            return;
        stream = &extra_;
        channels = extra_.inputs;
    }

    const uint32_t rate = stream->rate.load(std::memory_order_acquire);
    if (rate == 0) {
        for (uint32_t c = 0; outputs && c < stream->outputs; ++c)
            std::fill(outputs[c], outputs[c] + frames, 0);
        return;
    }
    if (channels == 0 || channels > AudioChunk::maxChannels)
        return;

    const uint64_t callback = stream->callbacks.load(std::memory_order_relaxed);
    // The input buffers and frame count are set only while pull runs, and the stamp changes each
    // callback, which is how a Microphone tells callbacks apart.
    stream->inputBuffers = inputs;
    stream->frames = frames;
    stream->callbackStamp.store(static_cast<uint32_t>(callback), std::memory_order_relaxed);
    stream->process.tick(callback);

    {
        // An input-only stream has no buffers of the platform's to fill: its
        // chunk borrows scratch from the stream itself.
        AudioChunk chunk(stream, {channels, rate}, outputs, frames, {callback, 0.0f, 1.0f, callback});
        stream->process.pull(chunk);
    }

    // Cleared after the pull, so a Microphone pulled outside a callback copies nothing.
    stream->callbacks.store(callback + 1, std::memory_order_relaxed);
    stream->frames = 0;
    stream->inputBuffers = nullptr;
}

AudioDevice::Microphone::Microphone(Stream& stream) noexcept
    : AudioStream({stream.inputs, stream.rate.load(std::memory_order_acquire)}), stream_(&stream),
      stamp_(stream.callbackStamp.load(std::memory_order_relaxed)) {}

void AudioDevice::Microphone::pull(AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    // Only chunks made in this stream's render, or scratch made like them, carry it as their
    // process; anything else gets silence.
    if (chunk.process != stream_) {
        realtimeLog().line("Microphone cannot stream to a different process!");
        chunk.silence();
        return;
    }

    const uint32_t stamp = stream_->callbackStamp.load(std::memory_order_relaxed);
    // A new callback restarts reading. Two 256-frame pulls in a 512-frame callback read frames
    // 0–255 and 256–511, and a third gets silence.
    if (stamp != stamp_) {
        stamp_ = stamp;
        position_ = 0;
    }

    const uint32_t available = stream_->frames > position_ ? stream_->frames - position_ : 0;
    const uint32_t n = stream_->inputBuffers ? std::min(chunk.frames, available) : 0;
    for (uint32_t c = 0; c < chunk.channels; ++c) {
        int32_t* const out = chunk.buffers[c];
        if (!out)
            continue;
        // Channels beyond the microphone's format get silence.
        const int32_t* const in = c < format_.channels && n > 0 ? stream_->inputBuffers[c] : nullptr;
        const uint32_t copied = in ? n : 0;
        if (in)
            std::copy(in + position_, in + position_ + n, out);
        std::fill(out + copied, out + chunk.frames, 0);
    }
    position_ += n;
}

} // namespace brisk
