/*
 * Plays and records through PortAudio. A Device keeps one DeviceStream record in each stream's
 * slot. Opening a record tries sample formats in order, sizes the engine's buffers from the
 * latency PortAudio reports, and starts the stream. PortAudio's callback thread then calls
 * process, which converts the device's samples into per-channel 24-bit integer buffers, lets the
 * Device render, and converts the result back. Closing drops the record, whose destructor stops
 * the stream before closing it, so the buffers outlive the last callback.
 */
#include "imp-portaudio/device_portaudio.h"

#include "brisk/audio/util/realtime_log.h"

#include <portaudio.h>

#include <algorithm>
#include <cstddef>
#include <iostream>

namespace brisk_portaudio {

namespace {

// Audio thread: conversions between PortAudio's samples and the engine's
// 24-bit values. Full scale is symmetric on the way out, so a clipped
// signal stays centred.
int32_t fromDevice(int32_t sample) noexcept {
    // 32-bit samples become 24-bit by an arithmetic shift that drops the low byte: 0x7FFFFF00
    // becomes 0x7FFFFF.
    return sample >> 8;
}

int32_t fromDevice(int16_t sample) noexcept {
    // 16-bit values move up by one byte: 32767 becomes 8388352.
    return int32_t(sample) << 8;
}

void toDevice(int32_t value, int32_t& sample) noexcept {
    // Clamping to ±8388607 before the shift gives ±2147483392, so -8388608 never appears and the
    // two extremes mirror each other.
    sample = std::clamp(value, -8388607, 8388607) << 8;
}

void toDevice(int32_t value, int16_t& sample) noexcept {
    // The shift comes first, then the clamp: -8388608 >> 8 is -32768, which the clamp turns into
    // -32767.
    sample = static_cast<int16_t>(std::clamp(value >> 8, -32767, 32767));
}

template <class Sample>
void readInput(const void* input, bool interleaved, int32_t* const* channels, uint32_t count,
               uint32_t frames) noexcept {
    // Interleaved input is one array with channel c of frame f at f * count + c. Otherwise the
    // buffer is an array of per-channel pointers.
    if (interleaved) {
        const Sample* const in = static_cast<const Sample*>(input);
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t c = 0; c < count; ++c)
                channels[c][f] = fromDevice(in[size_t(f) * count + c]);
        }
        return;
    }
    const Sample* const* const in = static_cast<const Sample* const*>(input);
    for (uint32_t c = 0; c < count; ++c) {
        for (uint32_t f = 0; f < frames; ++f)
            channels[c][f] = fromDevice(in[c][f]);
    }
}

// The `rendered` frames from the engine's buffers, zeros for the rest of
// the callback's `frames`.
template <class Sample>
void writeOutput(void* output, bool interleaved, int32_t* const* channels, uint32_t count, uint32_t rendered,
                 uint32_t frames) noexcept {
    if (interleaved) {
        Sample* const out = static_cast<Sample*>(output);
        for (uint32_t f = 0; f < rendered; ++f) {
            for (uint32_t c = 0; c < count; ++c)
                toDevice(channels[c][f], out[size_t(f) * count + c]);
        }
        // Frames past `rendered` exist only when the callback was larger than the buffers, and
        // they play as silence.
        std::fill(out + size_t(rendered) * count, out + size_t(frames) * count, Sample(0));
        return;
    }
    Sample* const* const out = static_cast<Sample* const*>(output);
    for (uint32_t c = 0; c < count; ++c) {
        for (uint32_t f = 0; f < rendered; ++f)
            toDevice(channels[c][f], out[c][f]);
        std::fill(out[c] + rendered, out[c] + frames, Sample(0));
    }
}

} // namespace

// PortAudio's callback thread: hands the callback to its stream record.
int audio_stream_callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                          PaStreamCallbackFlags, void* record) {
    // Without timing info, every time reads as 0. The callback always returns paContinue, so it
    // never ends the stream itself.
    static_cast<DeviceStream*>(record)->process(input, output, static_cast<uint32_t>(frames),
                                                time ? time->currentTime : 0.0, time ? time->outputBufferDacTime : 0.0,
                                                time ? time->inputBufferAdcTime : 0.0);
    return paContinue;
}

DeviceStream::DeviceStream(brisk::AudioDevice::Stream& stream, Device& device) noexcept
    : stream_(&stream), device_(&device) {}

DeviceStream::~DeviceStream() {
    if (!handle_)
        return;
    // Stopping waits for a running callback, so the buffers outlive it.
    if (started_)
        Pa_StopStream(handle_);
    Pa_CloseStream(handle_);
}

// The rate is read once. A direction with no channels is passed as null, so PortAudio opens only
// the other direction.
bool DeviceStream::open(int32_t deviceIndex, double inputLatency, double outputLatency) {
    const uint32_t rate = stream_->rate.load(std::memory_order_acquire);
    PaStreamParameters in{deviceIndex, static_cast<int>(stream_->inputs), 0, inputLatency, nullptr};
    PaStreamParameters out{deviceIndex, static_cast<int>(stream_->outputs), 0, outputLatency, nullptr};

    PaStream* handle = nullptr;
    uint32_t format = 0;
    const int32_t error = openFirstFormat(
        [&](uint32_t candidate) {
            in.sampleFormat = candidate;
            out.sampleFormat = candidate;
            return Pa_OpenStream(&handle, in.channelCount > 0 ? &in : nullptr, out.channelCount > 0 ? &out : nullptr,
                                 rate, paFramesPerBufferUnspecified, paNoFlag, audio_stream_callback, this);
        },
        format);
    // handle_ stays null on failure, so the destructor has nothing to stop or close.
    if (error != paNoError) {
        std::cout << "Error initializing audio stream: " << Pa_GetErrorText(error) << std::endl;
        return false;
    }
    handle_ = handle;

    const PaStreamInfo* const info = Pa_GetStreamInfo(handle_);
    const double latency = info ? std::max(info->inputLatency, info->outputLatency) : 0.0;
    // The buffers must exist before Pa_StartStream, because the callback uses them. With no stream
    // info the latency is 0, and capacityFor gives the minimum.
    allocate(format, capacityFor(latency, rate));

    const PaError started = Pa_StartStream(handle_);
    // On failure handle_ is set but started_ is not, so the destructor closes the stream without
    // stopping it. Device::open then drops the record.
    if (started != paNoError) {
        std::cout << "Error starting audio stream: " << Pa_GetErrorText(started) << std::endl;
        return false;
    }
    started_ = true;
    std::cout << "Initialized audio stream: format " << formatName(format_) << ", buffer size " << capacity_
              << std::endl;
    return true;
}

void DeviceStream::allocate(uint32_t format, uint32_t capacity) {
    format_ = format;
    capacity_ = capacity;
    inputs_ = stream_->inputs;
    outputs_ = stream_->outputs;

    // Each direction gets one block and a table of channel starts at capacity stride: two channels
    // at capacity 512 give table[1] = block + 512. Zero channels leave both null.
    auto build = [capacity](uint32_t channels, std::unique_ptr<int32_t[]>& block, std::unique_ptr<int32_t*[]>& table) {
        block.reset();
        table.reset();
        if (channels == 0)
            return;
        block = std::make_unique<int32_t[]>(size_t(channels) * capacity);
        table = std::make_unique<int32_t*[]>(channels);
        for (uint32_t c = 0; c < channels; ++c)
            table[c] = block.get() + size_t(c) * capacity;
    };
    build(inputs_, inputBlock_, inputTable_);
    build(outputs_, outputBlock_, outputTable_);
}

void DeviceStream::process(const void* input, void* output, uint32_t frames, double currentTime, double outputTime,
                           double inputTime) noexcept {
    // Only an input-only stream with input timing can drop frames. Dropping starts once the lag
    // exceeds inputLagLimit and continues while it exceeds inputLagResume. Dropped frames are
    // counted, and they are logged once when input resumes.
    dropping_ = !output && inputTime > 0.0 && currentTime - inputTime > (dropping_ ? inputLagResume : inputLagLimit);
    if (dropping_) {
        lateFrames_ += frames;
        return;
    }
    if (lateFrames_ > 0) {
        brisk::RealtimeLog::Writer line;
        line.text("AUDIO INPUT LATE: ").number(lateFrames_).text(" frames dropped");
        brisk::realtimeLog().write(line.record);
        lateFrames_ = 0;
    }

    uint32_t rendered = frames;
    // A callback larger than the buffers renders only capacity_ frames, and this is logged once
    // per stream.
    if (frames > capacity_) {
        if (!oversizeReported_) {
            oversizeReported_ = true;
            brisk::RealtimeLog::Writer line;
            line.text("OVERSIZE AUDIO CALLBACK: ").number(frames).put('/').number(capacity_);
            brisk::realtimeLog().write(line.record);
        }
        rendered = capacity_;
    }

    // Only the int32 flag selects 32-bit samples; every other format goes through the 16-bit path.
    const bool interleaved = (format_ & Format::nonInterleaved) == 0;
    const bool wide = (format_ & Format::int32) != 0;
    if (input && inputs_ > 0) {
        if (wide)
            readInput<int32_t>(input, interleaved, inputTable_.get(), inputs_, rendered);
        else
            readInput<int16_t>(input, interleaved, inputTable_.get(), inputs_, rendered);
    }

    // Render runs even when there is no input. The input table is null for a stream with no input
    // channels.
    device_->render(outputTable_.get(), inputTable_.get(), rendered, currentTime, outputTime);

    if (output && outputs_ > 0) {
        if (wide)
            writeOutput<int32_t>(output, interleaved, outputTable_.get(), outputs_, rendered, frames);
        else
            writeOutput<int16_t>(output, interleaved, outputTable_.get(), outputs_, rendered, frames);
    }
}

double DeviceStream::time() const {
    return handle_ ? Pa_GetStreamTime(handle_) : 0.0;
}

double DeviceStream::cpuLoad() const {
    return handle_ ? static_cast<float>(Pa_GetStreamCpuLoad(handle_)) : 0.0;
}

// The capacity is latency * rate frames, clamped to the limits: 0.01 s at 48000 Hz asks for 480.
// The negated test also sends a NaN to minCapacity.
uint32_t DeviceStream::capacityFor(double latency, double rate) noexcept {
    const double frames = latency * rate;
    if (!(frames >= minCapacity))
        return minCapacity;
    if (frames >= maxCapacity)
        return maxCapacity;
    return static_cast<uint32_t>(frames);
}

// The first size flag found gives the name, plus a suffix for separate channel buffers: int16 with
// nonInterleaved gives Int16-Separated.
std::string DeviceStream::formatName(uint32_t format) {
    std::string name;
    if (format & Format::int8)
        name = "Int8";
    else if (format & Format::int16)
        name = "Int16";
    else if (format & Format::int24)
        name = "Int24";
    else if (format & Format::int32)
        name = "Int32";
    if (format & Format::nonInterleaved)
        name += "-Separated";
    return name;
}

// Formats are tried in list order. Any result other than an unsupported format, success included,
// stops the search, and `format` holds the last one tried.
int32_t DeviceStream::openFirstFormat(const std::function<int32_t(uint32_t format)>& open, uint32_t& format) {
    int32_t error = paSampleFormatNotSupported;
    for (const uint32_t candidate : formats) {
        format = candidate;
        error = open(candidate);
        if (error != paSampleFormatNotSupported)
            break;
    }
    return error;
}

Device::Device(const Info& info, int32_t index) : AudioDevice(info), index_(index) {}

Device::~Device() = default;

// A stream that is already open on this device is refused. A record enters the slot only after it
// has opened and started.
bool Device::open(Stream& stream) {
    std::unique_ptr<DeviceStream>& held = slot(stream);
    if (held)
        return false;

    const PaDeviceInfo* const info = Pa_GetDeviceInfo(index_);
    auto record = std::make_unique<DeviceStream>(stream, *this);
    if (!record->open(index_, info ? info->defaultLowInputLatency : 0.0, info ? info->defaultLowOutputLatency : 0.0))
        return false;
    held = std::move(record);
    return true;
}

// Resetting runs the record's destructor, which stops and closes the PortAudio stream.
bool Device::close(Stream& stream) {
    std::unique_ptr<DeviceStream>& held = slot(stream);
    if (!held)
        return false;
    held.reset();
    return true;
}

// Returns zero for a stream that is not open here.
double Device::streamTime(Stream& stream) {
    const std::unique_ptr<DeviceStream>& held = slot(stream);
    return held ? held->time() : 0.0;
}

double Device::cpuLoad(Stream& stream) {
    const std::unique_ptr<DeviceStream>& held = slot(stream);
    return held ? held->cpuLoad() : 0.0;
}

} // namespace brisk_portaudio
