/*
 * Provides two scratch sources for chunks. ScratchHeap takes one heap block per request and frees
 * it through its first channel's pointer. ScratchStack carves requests off the top of one vector
 * and keeps the live blocks in a fixed table. It defers any resize that would move live memory
 * until the last block is freed.
 */
#include "brisk/audio/util/scratch.h"

#include "brisk/audio/util/realtime_log.h"

#include <new>

namespace brisk {

void ScratchHeap::alloc(int32_t** buffers, uint32_t frames, uint32_t channels) noexcept {
    const uint64_t need = uint64_t(frames) * channels;
    if (need == 0 || channels > AudioChunk::maxChannels)
        return;
    // All channels share one block, laid out one after another, so buffers[0] is the block's start
    // and what free deletes.
    int32_t* block = new (std::nothrow) int32_t[need];
    if (!block)
        return;
    for (uint32_t c = 0; c < channels; ++c)
        buffers[c] = block + uint64_t(c) * frames;
}

void ScratchHeap::free(int32_t** buffers) noexcept {
    delete[] buffers[0];
}

ScratchStack::~ScratchStack() = default;

uint32_t ScratchStack::size() const noexcept {
    return pool_ ? static_cast<uint32_t>(pool_->words.size()) : 0;
}

uint32_t ScratchStack::live() const noexcept {
    return pool_ ? pool_->liveCount : 0;
}

bool ScratchStack::grow(uint32_t samples) noexcept {
    try {
        pool_->words.resize(samples);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void ScratchStack::prepare() {
    if (pool_)
        return;
    pool_ = std::make_unique<Pool>();
    pool_->words.resize(initialSamples);
}

void ScratchStack::alloc(int32_t** buffers, uint32_t frames, uint32_t channels) noexcept {
    const uint64_t need = uint64_t(frames) * channels;
    if (need == 0 || channels > AudioChunk::maxChannels)
        return;

    if (!pool_) {
        pool_.reset(new (std::nothrow) Pool);
        // Nothrow creation and a caught bad_alloc: a failed first build leaves no pool and the
        // buffers unset.
        if (!pool_ || !grow(initialSamples)) {
            pool_.reset();
            return;
        }
    }
    Pool& pool = *pool_;
    if (pool.liveCount == maxLive)
        return;

    const uint64_t top = pool.liveCount ? pool.live[pool.liveCount - 1].end : 0;
    // Top is the end of the highest live block: with a block ending at 3000, 256 frames of 2
    // channels end at 3512.
    const uint64_t end = top + need;
    if (end > maxSamples)
        return;

    if (end > pool.words.size()) {
        // Growth to this size is already pending, so the request is refused without logging again.
        if (end <= pool.pending)
            return;
        RealtimeLog::Writer line;
        line.number(pool.liveCount).text(" stacked allocs -- Expanding audio-scratch to ");
        // Bytes are rounded up to KB: 3512 samples are 14048 bytes, shown as 14 KB.
        line.number((end * 4 + 1023) / 1024).text(" KB");
        // Resizing now would move the vector under the live blocks' pointers, so the size is saved
        // for the last free.
        if (pool.liveCount > 0) {
            realtimeLog().write(line.text(" (delayed)").record);
            pool.pending = static_cast<uint32_t>(end);
            return;
        }
        realtimeLog().write(line.text(" (immediate)").record);
        if (!grow(static_cast<uint32_t>(end)))
            return;
    }

    int32_t* const base = pool.words.data() + top;
    for (uint32_t c = 0; c < channels; ++c)
        buffers[c] = base + uint64_t(c) * frames;
    pool.live[pool.liveCount++] = {base, static_cast<uint32_t>(end)};
}

void ScratchStack::free(int32_t** buffers) noexcept {
    uint32_t found = pool_ ? pool_->liveCount : 0;
    for (uint32_t i = found; i-- > 0;) {
        if (pool_->live[i].start == buffers[0]) {
            found = i;
            break;
        }
    }
    if (!pool_ || found == pool_->liveCount) {
        realtimeLog().line("WARNING: NO SUCH ALLOC ON AUDIO SCRATCH");
        return;
    }

    Pool& pool = *pool_;
    for (uint32_t i = found + 1; i < pool.liveCount; ++i)
        pool.live[i - 1] = pool.live[i];
    --pool.liveCount;

    // With nothing live the vector may move, so the pending growth happens here.
    if (pool.liveCount == 0 && pool.pending != 0) {
        grow(pool.pending);
        pool.pending = 0;
    }
}

} // namespace brisk
