#pragma once
// Scratch memory for chunks. A device stream is a ScratchStack: every chunk
// built inside its callback borrows from it and gives back before the
// callback returns, so each callback starts with nothing live.

#include "brisk/audio/chunk.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace brisk {

// Audio thread: never locks or waits. Allocates from the general heap on
// every call; for tests and tools, not for a device callback.
class ScratchHeap : public AudioProcess {
public:
    void alloc(int32_t** buffers, uint32_t frames, uint32_t channels) noexcept override;
    void free(int32_t** buffers) noexcept override;
};

// Audio thread: never locks or waits, and allocates only to grow, which it
// does only while nothing is live (in practice at the end of a callback) and
// says so through the real-time log. Blocks may be freed in any order; space below
// the highest live block is reused once everything above it is gone.
class ScratchStack : public AudioProcess {
public:
    static constexpr uint32_t initialSamples = 0x20000;
    // Deeper nesting than any graph reaches; an allocation past it is refused
    // rather than growing the table on the audio thread.
    static constexpr uint32_t maxLive = 1024;
    // 256 MB; a request beyond it is refused.
    static constexpr uint64_t maxSamples = uint64_t(1) << 26;

    ScratchStack() = default;
    ~ScratchStack() override;
    ScratchStack(const ScratchStack&) = delete;
    ScratchStack& operator=(const ScratchStack&) = delete;

    void alloc(int32_t** buffers, uint32_t frames, uint32_t channels) noexcept override;
    void free(int32_t** buffers) noexcept override;

    // Game thread, while no callback runs: builds the stack now, so that
    // the first callback does not.
    void prepare();

    // The stack's size in samples (0 before the first allocation) and the
    // number of live allocations.
    uint32_t size() const noexcept;
    uint32_t live() const noexcept;

private:
    struct Block {
        int32_t* start;
        // In samples from the start of the words.
        uint32_t end;
    };
    struct Pool {
        std::vector<int32_t> words;
        // Live blocks in address order: a new block always starts at the
        // highest end, so appending keeps the order.
        Block live[maxLive];
        uint32_t liveCount = 0;
        uint32_t pending = 0;
    };

    bool grow(uint32_t samples) noexcept;

    std::unique_ptr<Pool> pool_;
};

} // namespace brisk
