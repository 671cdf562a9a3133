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
#include <vector>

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
// Audio thread (pull): never locks, waits or prints; allocates only its
// state at the first scheduled callback and its backlog past its high-water
// mark. Its trace goes through the real-time log.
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

private:
    struct FrameClock {
        explicit FrameClock(AudioDevice::Stream* stream) : stream(stream), times(512) {}
        AudioDevice::Stream* const stream;
        uint64_t counter = 0;
        // The stream time at each tick.
        RingQueue<double> times;
    };

    // Frame times taken off the queue and not yet played, oldest first. Its
    // storage is its high-water mark.
    class Backlog {
    public:
        Backlog() : times_(64) {}
        bool empty() const noexcept { return count_ == 0; }
        uint32_t size() const noexcept { return count_; }
        double front() const noexcept { return times_[head_]; }
        // i counts from the newest, 0 being the newest.
        double fromBack(uint32_t i) const noexcept { return times_[(head_ + count_ - 1 - i) % times_.size()]; }
        void popFront() noexcept {
            head_ = (head_ + 1) % times_.size();
            --count_;
        }
        void pushBack(double t);

    private:
        std::vector<double> times_;
        size_t head_ = 0;
        uint32_t count_ = 0;
    };

    struct State {
        explicit State(double now) : startTime(now), lastFrameTime(now) {}
        Backlog backlog;
        uint64_t frame = 0;
        uint32_t subChunks = 0;
        double startTime;
        double lastFrameTime;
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
    // Written once by the game thread, before any frame time exists.
    std::atomic<FrameClock*> clock_{nullptr};
    // Written once by the audio thread; the game thread only tests it.
    std::atomic<State*> state_{nullptr};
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
