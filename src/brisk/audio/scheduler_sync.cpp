/*
 * Implements the Sync scheduler's two sides. frame(), on the game thread, sets up once the audio
 * side has published its process, then ticks the root and queues the stream time. pull(), on the
 * audio thread, turns each queued time into a frame length in samples counted from the first
 * pull's stream time. It fills the buffer with one sub-chunk per frame it crosses, carrying a
 * partly played frame over in leftover and progress. Later times wait in the backlog, and the gap
 * they show shortens coming frames as debt.
 */
#include "brisk/audio/scheduler.h"

#include "brisk/audio/util/realtime_log.h"
#include "brisk/audio/util/sides.h"
#include "brisk/core/errors.h"

#include <algorithm>

namespace brisk {

namespace {

// Device clocks count samples and report them as seconds; a difference of
// two such times taken back to samples may land a hair below the whole
// number it stands for, and truncating would lose a sample.
uint64_t toSamples(double seconds, uint32_t rate) noexcept {
    // For example, 4799.99995 samples becomes 4800 rather than 4799.
    return static_cast<uint64_t>(seconds * rate + 1e-4);
}

} // namespace

AudioScheduler::Sync::Sync(Ref<AudioStream> root) : AudioScheduler(root ? root->format() : AudioFormat{}) {
    root_ = Signal(std::move(root));
}

AudioScheduler::Sync::~Sync() = default;

// Set-up ticks nothing: the frame that sets up ticks frame 0 like any other,
// so every node below gets exactly one tick per frame time.
void AudioScheduler::Sync::setUp(AudioProcess* process) {
    if (format_.channels > AudioChunk::maxChannels)
        BRISK_FATAL("Number of audio output channels exceeds maximum...");
    auto* stream = dynamic_cast<AudioDevice::Stream*>(process);
    if (!stream)
        BRISK_FATAL("Sync scheduler only supports Device processes!");

    if (clock_)
        BRISK_FATAL("Multiple Sync setup!");
    clock_ = std::make_unique<FrameClock>(stream);
    state_ = std::make_unique<State>();
    // Release pairs with pull's acquire, so clock_ and state_ are fully built before the audio
    // side reads them.
    ready_.store(true, std::memory_order_release);
}

void AudioScheduler::Sync::frame() {
    BRISK_GAME_SIDE();
    if (!clock_) {
        // Until a callback has run, there is no stream to time frames by, and these game frames
        // tick nothing.
        AudioProcess* const process = process_.load(std::memory_order_acquire);
        if (!process)
            return;
        setUp(process);
    }

    FrameClock& clock = *clock_;
    const double t = clock.stream->time();
    root_.tick(clock.counter);
    ++clock.counter;
    clock.times.push(t);
}

void AudioScheduler::Sync::pull(AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    if (!ready_.load(std::memory_order_acquire)) {
        // Until set-up, each callback republishes its process for frame() to pick up and plays
        // silence.
        process_.store(chunk.process, std::memory_order_release);
        chunk.silence();
        return;
    }
    FrameClock* const clock = clock_.get();
    State& s = *state_;
    if (!s.started) {
        s.startTime = clock->stream->time();
        s.lastFrameTime = s.startTime;
        s.started = true;
    }

    const uint32_t channels = format_.channels;
    const uint32_t rate = format_.rate;
    int32_t* cursors[AudioChunk::maxChannels] = {};
    for (uint32_t c = 0; c < channels; ++c) {
        cursors[c] = c < chunk.channels ? chunk.buffers[c] : nullptr;
        // A chunk lacking any buffer the format needs is silenced whole rather than half filled.
        if (!cursors[c]) {
            chunk.silence();
            return;
        }
    }

    RealtimeLog::Writer line;
    line.text("audio: ").number(chunk.frames, 5);
    line.put(' ');

    uint32_t remaining = chunk.frames;
    auto pullRoot = [&](uint32_t n, float start, float end) {
        AudioChunk sub(clock->stream, format_, cursors, n, {s.frame, start, end, s.subChunks});
        root_.pull(sub);
        ++s.subChunks;
        for (uint32_t c = 0; c < channels; ++c)
            cursors[c] += n;
        remaining -= n;
    };

    while (remaining > 0) {
        const bool continued = s.leftover > 0;
        float start = s.progress;
        uint32_t available = s.leftover;
        if (!continued) {
            double t = 0.0;
            if (!s.backlog.empty()) {
                t = s.backlog.front();
                s.backlog.popFront();
            } else if (!clock->times.pop(t)) {
                break;
            }

            const uint64_t position = t < s.startTime ? 0 : toSamples(t - s.startTime, rate);
            // Every frame gets at least one sample: a time not past the last position still
            // advances it by one. For example, at 48000 Hz, times 0.02 s apart give 960 samples.
            uint64_t length = 1;
            if (position > s.samplePosition) {
                length = position - s.samplePosition;
                s.samplePosition = position;
            } else {
                s.samplePosition += 1;
            }
            // A frame is capped at a quarter second, 12000 samples at 48000 Hz, and at least 1.
            length = std::min<uint64_t>(length, std::max(rate / 4, 1u));
            if (s.debt > 0) {
                // Debt is repaid only down to one sample per frame, so no frame is emptied; the
                // rest carries to later frames.
                const uint64_t take = std::min(s.debt, length - 1);
                length -= take;
                s.debt -= take;
            }

            s.frameLength = static_cast<uint32_t>(length);
            start = 0.0f;
            available = s.frameLength;
            s.lastFrameTime = t;
            ++s.frame;
        }

        // The frame outlasts the buffer: what fits is played and the rest is kept for the next
        // callback. For example, 960 samples with 240 remaining leaves 720, and end = 1 - 720/960
        // = 0.25.
        if (available > remaining) {
            line.put(continued ? '-' : '[');
            s.leftover = available - remaining;
            const float end = 1.0f - static_cast<float>(s.leftover) / static_cast<float>(s.frameLength);
            s.progress = end;
            pullRoot(remaining, start, end);
        } else {
            line.put(continued ? ']' : '#');
            s.leftover = 0;
            if (available > 0)
                pullRoot(available, start, 1.0f);
        }
    }

    // The game is behind: the nodes hold their end-of-frame parameters.
    if (remaining > 0) {
        line.put('+');
        line.number(remaining);
        pullRoot(remaining, 1.0f, 1.0f);
    }

    // A game far ahead of the device leaves its newest times in the queue
    // rather than making room for them here.
    double t = 0.0;
    while (!s.backlog.full() && clock->times.pop(t))
        s.backlog.pushBack(t);
    // Counts as full only while times really wait, and the message is logged once per spell of
    // fullness.
    const bool backlogFull = s.backlog.full() && !clock->times.empty();
    if (backlogFull && !s.backlogFull) {
        RealtimeLog::Writer full;
        full.text("AUDIO FRAME BACKLOG FULL: ").number(backlogCapacity).text(" frame times, the rest wait");
        realtimeLog().write(full.record);
    }
    s.backlogFull = backlogFull;

    line.text(" // ");
    if (s.backlog.size() >= 2) {
        const double behind = s.backlog.fromBack(1) - s.lastFrameTime;
        // Debt is the gap, in samples, from the last started frame to the second newest waiting
        // time.
        s.debt = behind > 0.0 ? toSamples(behind, rate) : 0;
        line.text(" -");
        line.number(s.debt, 5);
    }
    if (!s.backlog.empty()) {
        line.text(", WASTE = ");
        line.seconds(s.backlog.fromBack(0) - s.lastFrameTime);
    }

    if (trace.load(std::memory_order_relaxed))
        realtimeLog().write(line.record);
}

} // namespace brisk
