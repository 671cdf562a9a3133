#pragma once
// The root of a device's graph, reconciling the game's fixed frame rate with
// the device's buffers and clock. The device's callback ticks and pulls the
// scheduler; the game thread calls frame() once per game frame to tick the
// graph below it and publish the frame's timing.

#include "brisk/audio/chunk.h"
#include "brisk/audio/device.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/util/ring_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brisk {

class AudioScheduler : public AudioStream {
public:
    class Sync;
    class Trivial;

    using AudioStream::AudioStream;

    // Game thread, once per game frame.
    virtual void frame() = 0;
    // Audio thread, from the device's callback before each pull: nothing,
    // since frame() ticks the graph on the game thread. pull too is the
    // callback's.
    void tick(uint64_t /*frame*/) override {}
};

// Stamps each game frame with the device's stream time, gives it as much
// audio as the device time since the previous frame, and cuts every
// callback into sub-chunks, one per game frame it touches, whose headers
// tell the graph where each lies within its frame.
//
// Audio thread (pull): never allocates, locks, waits or prints. Set-up
// builds everything the audio side uses on the game thread; frame times
// beyond what its backlog holds wait in their queue. Its trace goes through
// the real-time log.
class AudioScheduler::Sync : public AudioScheduler {
public:
    // Owns the root directly, without conversion.
    explicit Sync(Ref<AudioStream> root);
    ~Sync() override;

    void frame() override;
    void pull(AudioChunk& chunk) noexcept override;

    // Writes a line per callback ("audio: " and the line) into the real-time
    // log; off at construction.
    std::atomic<bool> trace{false};

    // Frame times the audio side takes off the queue and keeps until it
    // plays them: as far as the game may run ahead of the device (12.8 s at
    // 40 frames a second) before the rest wait in the queue.
    static constexpr uint32_t backlogCapacity = 512;

private:
    struct FrameClock {
        explicit FrameClock(AudioDevice::Stream* stream) : stream(stream), times(512) {}
        AudioDevice::Stream* const stream;
        // Game side.
        uint64_t counter = 0;
        // The stream time at each tick.
        RingQueue<double> times;
    };

    // Frame times taken off the queue and not yet played, oldest first.
    class Backlog {
    public:
        bool empty() const noexcept { return count_ == 0; }
        bool full() const noexcept { return count_ == backlogCapacity; }
        uint32_t size() const noexcept { return count_; }
        double front() const noexcept { return times_[head_]; }
        // i counts from the newest, 0 being the newest.
        double fromBack(uint32_t i) const noexcept { return times_[(head_ + count_ - 1 - i) % backlogCapacity]; }
        void popFront() noexcept {
            head_ = (head_ + 1) % backlogCapacity;
            --count_;
        }
        // Only when not full.
        void pushBack(double t) noexcept {
            times_[(head_ + count_) % backlogCapacity] = t;
            ++count_;
        }

    private:
        double times_[backlogCapacity] = {};
        uint32_t head_ = 0;
        uint32_t count_ = 0;
    };

    // Audio side, once set-up has published it.
    struct State {
        Backlog backlog;
        // The first pull after set-up takes the start time.
        bool started = false;
        bool backlogFull = false;
        uint64_t frame = 0;
        uint32_t subChunks = 0;
        double startTime = 0.0;
        double lastFrameTime = 0.0;
        uint64_t samplePosition = 0;
        uint64_t debt = 0;
        uint32_t frameLength = 0;
        uint32_t leftover = 0;
        float progress = 0.0f;
    };

    void setUp(AudioProcess* process);

    Signal root_;
    // Published by the audio thread at every callback until set-up.
    std::atomic<AudioProcess*> process_{nullptr};
    // Built once by set-up on the game thread, before any frame time
    // exists, and published to the audio side through `ready_`.
    std::unique_ptr<FrameClock> clock_;
    std::unique_ptr<State> state_;
    std::atomic<bool> ready_{false};
};

// Passes each device buffer through whole, tagged with the newest ticked
// game frame: the driver of an input-side graph.
//
// Audio thread (pull): never allocates, locks, waits or prints.
class AudioScheduler::Trivial : public AudioScheduler {
public:
    explicit Trivial(Ref<AudioStream> root);

    void frame() override;
    void pull(AudioChunk& chunk) noexcept override;

private:
    Signal root_;
    uint64_t gameFrame_ = 0;
    // Audio side.
    uint64_t currentFrame_ = 0;
    uint64_t pulls_ = 0;
    RingQueue<uint64_t> frames_;
};

} // namespace brisk
