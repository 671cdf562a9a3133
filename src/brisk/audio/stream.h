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

// format() never changes and is read from both threads; tick() runs on the
// game thread. pull() runs on the audio thread: an override never allocates
// (beyond the chunk's scratch), locks, waits or prints in steady state.
class AudioStream : public RefCounted {
public:
    AudioStream() noexcept = default;
    explicit AudioStream(AudioFormat format) noexcept : format_(format) {}
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    ~AudioStream() override = default;

    virtual AudioFormat format() const noexcept { return format_; }
    virtual void tick(uint64_t /*frame*/) {}
    virtual bool exhausted() const { return false; }
    // Writes chunk.frames samples into each of the chunk's channel buffers.
    // A stream that runs out sets chunk.filled to what it produced and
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
