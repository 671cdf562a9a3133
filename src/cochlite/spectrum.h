#pragma once
// A bank of cells over one input, one per note and sub-semitone step over a
// fixed range of notes, and the strongest stable pitch among them. Split
// like its cells: the front lives on the main thread and owns the rack that
// runs on the audio thread; the back runs the cells' audio halves after
// every block, finds the peak on fresh data and calls the observers.
// Everything that crosses goes through single-producer single-consumer
// queues, and references are dropped on the main thread only.

#include "cochlite/cell.h"
#include "cochlite/headroom.h"
#include "cochlite/resonator.h"

#include "brisk/audio/stream.h"
#include "brisk/audio/util/ring_queue.h"
#include "brisk/core/refcount.h"

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace cochlite {

class Cochlite;

class Spectrum : public brisk::RefCounted {
public:
    class Front;
    class Back;
    class Observer;

    // Null for a back.
    virtual brisk::Ref<Resonator::Rack> rack() const = 0;
    virtual void addObserver(const brisk::Ref<Observer>& observer) = 0;
    virtual void removeObserver(const brisk::Ref<Observer>& observer) = 0;
    // The cell of this half that is, or is paired with, the given cell;
    // null when none.
    virtual Cell* findCell(const Cell* cell) const = 0;
    virtual void setPaused(bool paused) = 0;
    virtual bool paused() const = 0;

    Cochlite* analyser() const noexcept { return analyser_; }
    uint32_t sampleRate() const noexcept { return sampleRate_; }
    // The analysed notes are lowNote <= note < highNote.
    int32_t lowNote() const noexcept { return lowNote_; }
    int32_t highNote() const noexcept { return highNote_; }
    // Ascending in pitch.
    const std::vector<Cell*>& cells() const noexcept { return cells_; }
    // At most one cell: the current peak.
    const std::vector<Cell*>& peaks() const noexcept { return peaks_; }

protected:
    Spectrum(Cochlite* analyser, uint32_t sampleRate);

    // A cell qualifies when both neighbours track to within 0.9 semitone of
    // it; the best score wins if it clears the threshold, which is lower
    // for a tone that continues the last peak.
    void findPeak() noexcept;

    Cochlite* analyser_;
    uint32_t sampleRate_;
    int32_t lowNote_;
    int32_t highNote_;
    int32_t tunedSteps_ = 0;
    uint32_t tunedMaxPeriod_ = 0;
    // Not counted: the front's retired list and the back's backCells keep
    // the cells alive.
    std::vector<Cell*> cells_;
    std::vector<Cell*> peaks_;
};

// Main thread only, the last release included.
class Spectrum::Front : public Spectrum {
public:
    // A stream without a rate is fatal.
    Front(Cochlite* analyser, const brisk::Ref<brisk::AudioStream>& stream);
    ~Front() override;

    // Builds the cells for the analyser's tuning, or, when its steps and
    // longest period are those the cells were built with, refreshes their
    // parameters and answers false.
    bool tuneSpectrum();
    // Once per game frame.
    void update();

    brisk::Ref<Resonator::Rack> rack() const override { return rack_; }
    // An observer that has an owner is left alone; one added takes effect
    // at the audio side's next block.
    void addObserver(const brisk::Ref<Observer>& observer) override;
    // Only an observer of this spectrum; it is released here once the
    // audio side has let go of it.
    void removeObserver(const brisk::Ref<Observer>& observer) override;
    Cell* findCell(const Cell* cell) const override;
    // From the audio side's next block on.
    void setPaused(bool paused) override;
    bool paused() const override { return pausedFlag_; }

    const brisk::Ref<Back>& back() const noexcept { return back_; }
    // Front cells the audio side may still refer to, the current ones
    // included.
    uint32_t retiredCount() const noexcept { return static_cast<uint32_t>(retired_.size()); }

private:
    std::deque<brisk::Ref<Cell::Front>> retired_;
    brisk::Ref<Resonator::Rack> rack_;
    brisk::Ref<Back> back_;
    bool pausedFlag_ = false;
};

// Audio thread (process, findCell and the observers it calls): never
// allocates, frees, locks, waits or prints. Its lists grow only into room
// the front made ahead; what it hands back while the main thread's queue is
// full waits for a later block. Built and released on the main thread.
class Spectrum::Back : public Spectrum {
public:
    class Delegate;

    struct Pair {
        Cell::Back* back = nullptr;
        Cell::Front* front = nullptr;
    };

    Back(Cochlite* analyser, uint32_t sampleRate);
    ~Back() override;

    // After every rack pull.
    void process(Resonator::Rack& rack, uint32_t frames) noexcept;

    brisk::Ref<Resonator::Rack> rack() const override { return nullptr; }
    void addObserver(const brisk::Ref<Observer>&) override {}
    void removeObserver(const brisk::Ref<Observer>&) override {}
    Cell* findCell(const Cell* cell) const override;
    void setPaused(bool paused) override { pausedFlag_ = paused; }
    bool paused() const override { return pausedFlag_; }

private:
    friend class Spectrum::Front;

    struct ByAddress {
        bool operator()(const brisk::Ref<Observer>& a, const brisk::Ref<Observer>& b) const noexcept {
            return a.get() < b.get();
        }
    };

    // Audio thread: the front cell of each cell, at the same position.
    std::vector<Cell::Front*> fronts_;
    // Main thread: every back cell until the audio side gives it up.
    std::deque<brisk::Ref<Cell::Back>> backCells_;
    // Main thread.
    std::set<brisk::Ref<Observer>, ByAddress> observers_;
    // Audio thread.
    std::vector<Observer*> liveObservers_;

    brisk::RingQueue<uint32_t> removals_;
    brisk::RingQueue<Pair> additions_;
    brisk::RingQueue<Pair> removed_;
    brisk::RingQueue<Observer*> observerAdds_;
    brisk::RingQueue<Observer*> observerRemovals_;
    brisk::RingQueue<Observer*> observerReleases_;
    brisk::RingQueue<bool> pauses_;

    uint32_t pendingRemovals_ = 0;
    bool pausedFlag_ = false;
    Observer* unreleased_ = nullptr;

    Headroom<Cell*> cellRoom_;
    Headroom<Cell::Front*> frontRoom_;
    Headroom<Observer*> observerRoom_;
};

// Holds the back, and runs it on the audio thread after every pull.
class Spectrum::Back::Delegate : public Resonator::Rack::Delegate {
public:
    explicit Delegate(brisk::Ref<Back> back) : back_(std::move(back)) {}
    void rackPulled(Resonator::Rack& rack, uint32_t frames) noexcept override { back_->process(rack, frames); }

private:
    brisk::Ref<Back> back_;
};

// observe runs on the audio thread with the back after every block, and
// never allocates, frees, locks, waits or prints. Attached, detached and
// released on the main thread.
class Spectrum::Observer : public brisk::RefCounted {
public:
    // dt is the block's length in seconds.
    virtual void observe(Spectrum& spectrum, float dt) noexcept = 0;

    // The spectrum it is attached to; main thread.
    Spectrum* owner = nullptr;
};

} // namespace cochlite
