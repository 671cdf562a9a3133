/*
 * Runs a device without hardware. The constructor carves one zeroed block per direction into
 * per-channel buffers, pump feeds them to render on the game thread, and streamTime turns exact
 * sample counts into seconds. The main stream's output drives the output clock, and an input-only
 * stream drives the input clock. Callers read what the last pump rendered back through output.
 */
#include "brisk/audio/device.h"

#include "brisk/audio/util/sides.h"
#include "brisk/core/errors.h"

#include <algorithm>

namespace brisk {

AudioDevice::Dummy::Dummy(const Info& info, uint32_t bufferFrames) : AudioDevice(info), bufferFrames_(bufferFrames) {
    if (bufferFrames == 0)
        BRISK_FATAL("Invalid zero buffer-size in Dummy device!");

    // Channels beyond maxChannels get no buffer, and their pointers stay null.
    const uint32_t outputs = std::min(info.outputs, AudioChunk::maxChannels);
    const uint32_t inputs = std::min(info.inputs, AudioChunk::maxChannels);
    outputData_ = std::make_unique<int32_t[]>(size_t(outputs) * bufferFrames);
    inputData_ = std::make_unique<int32_t[]>(size_t(inputs) * bufferFrames);
    for (uint32_t c = 0; c < outputs; ++c)
        outputs_[c] = outputData_.get() + size_t(c) * bufferFrames;
    for (uint32_t c = 0; c < inputs; ++c)
        inputs_[c] = inputData_.get() + size_t(c) * bufferFrames;
}

double AudioDevice::Dummy::streamTime(Stream& stream) {
    const uint32_t rate = stream.rate.load(std::memory_order_acquire);
    if (rate == 0)
        return 0.0;
    return double(&stream == &mainStream() ? outputSamples_ : inputSamples_) / rate;
}

void AudioDevice::Dummy::pump(uint32_t frames) {
    BRISK_GAME_SIDE();
    const uint32_t n = std::min(frames, bufferFrames_);
    Stream& main = mainStream();

    if (main.outputs != 0) {
        const double t = streamTime(main);
        // Input buffers go along only when the main stream carries input, so that stream's input
        // is delivered here and nowhere else.
        render(outputs_, main.inputs ? inputs_ : nullptr, n, t, t + double(n) / main.rate);
        outputSamples_ += n;
    }
    // The main stream already took the input above, and rendering the input stream again would
    // deliver it twice.
    if (main.inputs != 0)
        return;

    Stream& input = inputStream();
    if (input.inputs != 0) {
        const double t = streamTime(input);
        render(nullptr, inputs_, n, t, t + double(n) / input.rate);
        inputSamples_ += n;
    }
}

const int32_t* AudioDevice::Dummy::output(uint32_t channel) const noexcept {
    return channel < std::min(info().outputs, AudioChunk::maxChannels) ? outputs_[channel] : nullptr;
}

} // namespace brisk
