#pragma once
// The pull-model audio graph. The game thread ticks streams once per game
// frame; the device callback pulls the root stream chunk by chunk, and each
// stream fills the chunk from its sources. Samples are int32 holding 24-bit
// values (full scale 8388607), one buffer per channel.

#include "brisk/core/refcount.h"

#include <atomic>
#include <cstdint>

namespace brisk {

class AudioChunk;

struct AudioFormat {
    uint32_t channels = 0;
    uint32_t rate = 0;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Each operation runs on the side of the hand-off written at its
// declaration. On the audio side an override never allocates (beyond the
// chunk's scratch), locks, waits or prints.
class AudioStream : public RefCounted {
public:
    AudioStream() noexcept = default;
    explicit AudioStream(AudioFormat format) noexcept : format_(format) {}
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    ~AudioStream() override = default;

    // Either thread: the format never changes.
    virtual AudioFormat format() const noexcept { return format_; }
    // Game thread, once per game frame, with the frame number of the
    // scheduler that drives the graph; a stream with sources passes it on.
    // The device's callback also ticks the root it plays, on the audio
    // thread: the schedulers ignore it, and any other root belongs to the
    // callback's thread alone.
    virtual void tick(uint64_t /*frame*/) {}
    // Audio thread: true once the stream will produce nothing more.
    virtual bool exhausted() const noexcept { return false; }
    // Audio thread: writes chunk.frames samples into each of the chunk's
    // channel buffers. A stream that is exhausted after the pull sets
    // chunk.filled to the frames it produced, a full chunk's included, and
    // zeroes the rest.
    virtual void pull(AudioChunk& /*chunk*/) noexcept {}

    // Set while a Signal owns the stream directly; at most one does.
    std::atomic<bool> wrapped{false};

protected:
    AudioFormat format_;
};

// A placeholder source of a given format that keeps every default: its pull
// leaves the chunk as it is.
class HackStream : public AudioStream {
public:
    explicit HackStream(AudioFormat format) noexcept : AudioStream(format) {}
};

// A sound of a given format without content; pulls leave buffers as they are.
class DummyStream : public AudioStream {
public:
    explicit DummyStream(AudioFormat format) noexcept : AudioStream(format) {}
};

// Gains are linear; decibels and semitones convert in single precision.
float Decibels(float x) noexcept;
float ToDecibels(float x) noexcept;
float Semitones(float x) noexcept;
float ToSemitones(float x) noexcept;

} // namespace brisk
