#include "cochlite/spectrum.h"

#include "cochlite/cochlite.h"

#include "brisk/audio/note.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/util/sides.h"
#include "brisk/core/errors.h"

#include <algorithm>
#include <cmath>

namespace cochlite {

Spectrum::Spectrum(Cochlite* analyser, uint32_t sampleRate)
    : analyser_(analyser), sampleRate_(sampleRate), lowNote_(brisk::Note(2, 0).n), highNote_(brisk::Note(7, 5).n) {
    peaks_.reserve(16);
}

void Spectrum::findPeak() noexcept {
    Cell* const old = peaks_.empty() ? nullptr : peaks_[0];
    float oldScore = -1.0f;
    float a = 0.0f;
    float b = 0.0f;
    Cell* previous = nullptr;
    float bestScore = 0.0f;
    Cell* best = nullptr;
    for (std::size_t i = 0; i <= cells_.size(); ++i) {
        const float c = i < cells_.size() ? cells_[i]->pitch() : -1.0f;
        if (std::fabs(a - b) < 0.9f && std::fabs(c - b) < 0.9f && previous && previous->brightness() < 6.5f) {
            const float score = (previous->clarity() + 1.0f) * 0.5f * previous->fundamental();
            if (previous == old)
                oldScore = score;
            if (score > bestScore) {
                bestScore = score;
                best = previous;
            }
        }
        if (c < 0.0f)
            break;
        a = b;
        b = c;
        previous = cells_[i];
    }

    peaks_.clear();
    if (!best)
        return;
    const bool continues = old && std::fabs(old->pitch() - best->pitch()) <= 0.5f;
    // A continuing tone keeps its cell while that cell still qualifies as
    // one: the cells next to a tone track it alike and their scores trade
    // places from block to block, which would move the peak, and the period
    // the voice analyses, to and fro on a steady note.
    if (continues && oldScore >= 0.25f) {
        peaks_.push_back(old);
        return;
    }
    if (bestScore >= (continues ? 0.25f : 0.5f))
        peaks_.push_back(best);
}

Spectrum::Front::Front(Cochlite* analyser, const brisk::Ref<brisk::AudioStream>& stream)
    : Spectrum(analyser, stream ? stream->format().rate : 0) {
    if (sampleRate_ == 0)
        BRISK_FATAL("Invalid input to Spectrum!");
    back_ = new Back(analyser, sampleRate_);
    rack_ = new Resonator::Rack(brisk::Signal(stream), new Back::Delegate(back_));
}

// The cells ask the rack to let their resonators go, so they go first;
// observers that stay with the audio side no longer name this front.
Spectrum::Front::~Front() {
    cells_.clear();
    peaks_.clear();
    retired_.clear();
    for (const auto& observer : back_->observers_) {
        if (observer->owner == this)
            observer->owner = nullptr;
    }
}

bool Spectrum::Front::tuneSpectrum() {
    BRISK_GAME_SIDE();
    if (!rack_)
        BRISK_FATAL("Cannot tune resonator -- rack not created");

    const Tuning& tuning = analyser_->tuning();
    const int32_t steps = tuning.steps;
    if (steps == tunedSteps_ && tuning.maxPeriod == tunedMaxPeriod_) {
        for (Cell* cell : cells_)
            static_cast<Cell::Front*>(cell)->tuneParameters();
        return false;
    }

    tunedSteps_ = steps;
    tunedMaxPeriod_ = tuning.maxPeriod;
    back_->removals_.push(static_cast<uint32_t>(cells_.size()));
    cells_.clear();
    // The peak was one of the cells going away.
    peaks_.clear();

    const std::size_t added = steps > 0 ? static_cast<std::size_t>(highNote_ - lowNote_) * steps : 0;
    const std::size_t audioCells = back_->backCells_.size() + added;
    back_->cellRoom_.reserve(audioCells);
    back_->frontRoom_.reserve(audioCells);

    for (int32_t note = lowNote_; note < highNote_; ++note) {
        for (int32_t j = 0; j < steps; ++j) {
            const float fraction =
                (static_cast<float>(j) - static_cast<float>(steps - 1) / 2.0f) / static_cast<float>(steps);
            const uint32_t period = tuning.period(note, fraction, sampleRate_);
            brisk::Ref<Cell::Front> cell = new Cell::Front(this, period, note, fraction);
            cells_.push_back(cell.get());
            retired_.push_back(cell);
            back_->backCells_.push_back(cell->back());
            back_->additions_.push({cell->back().get(), cell.get()});
        }
    }
    return true;
}

void Spectrum::Front::update() {
    BRISK_GAME_SIDE();
    Back::Pair pair;
    while (back_->removed_.pop(pair)) {
        const auto front =
            std::find_if(retired_.begin(), retired_.end(), [&](const auto& held) { return held.get() == pair.front; });
        if (front != retired_.end())
            retired_.erase(front);
        auto& backCells = back_->backCells_;
        const auto back =
            std::find_if(backCells.begin(), backCells.end(), [&](const auto& held) { return held.get() == pair.back; });
        if (back != backCells.end())
            backCells.erase(back);
    }

    Observer* observer = nullptr;
    while (back_->observerReleases_.pop(observer)) {
        const auto found = std::find_if(back_->observers_.begin(), back_->observers_.end(),
                                        [&](const auto& held) { return held.get() == observer; });
        if (found != back_->observers_.end())
            back_->observers_.erase(found);
    }

    back_->cellRoom_.collect();
    back_->frontRoom_.collect();
    back_->observerRoom_.collect();

    for (Cell* cell : cells_)
        static_cast<Cell::Front*>(cell)->update();
    findPeak();
}

void Spectrum::Front::addObserver(const brisk::Ref<Observer>& observer) {
    if (!observer || observer->owner)
        return;
    if (!back_->observers_.insert(observer).second)
        return;
    observer->owner = this;
    back_->observerRoom_.reserve(back_->observers_.size());
    back_->observerAdds_.push(observer.get());
}

void Spectrum::Front::removeObserver(const brisk::Ref<Observer>& observer) {
    if (!observer || observer->owner != this)
        return;
    observer->owner = nullptr;
    back_->observerRemovals_.push(observer.get());
}

Cell* Spectrum::Front::findCell(const Cell* cell) const {
    for (Cell* front : cells_) {
        if (front == cell || static_cast<const Cell::Front*>(front)->back().get() == cell)
            return front;
    }
    return nullptr;
}

void Spectrum::Front::setPaused(bool paused) {
    pausedFlag_ = paused;
    back_->pauses_.push(paused);
}

Spectrum::Back::Back(Cochlite* analyser, uint32_t sampleRate)
    : Spectrum(analyser, sampleRate), removals_(512), additions_(512), removed_(512), observerAdds_(512),
      observerRemovals_(512), observerReleases_(512), pauses_(512) {}

// The cells and observers it holds go with it, on the main thread.
Spectrum::Back::~Back() = default;

Cell* Spectrum::Back::findCell(const Cell* cell) const {
    for (std::size_t i = 0; i < fronts_.size(); ++i) {
        if (fronts_[i] == cell)
            return cells_[i];
    }
    const auto found = std::find(cells_.begin(), cells_.end(), cell);
    return found != cells_.end() ? *found : nullptr;
}

void Spectrum::Back::process(Resonator::Rack& rack, uint32_t frames) noexcept {
    BRISK_AUDIO_SIDE();
    cellRoom_.adopt(cells_);
    frontRoom_.adopt(fronts_);
    observerRoom_.adopt(liveObservers_);

    bool paused = false;
    while (pauses_.pop(paused))
        pausedFlag_ = paused;

    const float dt = static_cast<float>(frames) / static_cast<float>(rack.format().rate);

    Pair pair;
    while (additions_.pop(pair)) {
        cellRoom_.push(cells_, pair.back);
        frontRoom_.push(fronts_, pair.front);
    }

    // Oldest first, so a re-tune takes out exactly the cells it replaced.
    uint32_t count = 0;
    while (removals_.pop(count))
        pendingRemovals_ += count;
    std::size_t taken = 0;
    while (pendingRemovals_ > 0 && taken < cells_.size()) {
        if (!removed_.tryPush({static_cast<Cell::Back*>(cells_[taken]), fronts_[taken]}))
            break;
        ++taken;
        --pendingRemovals_;
    }
    if (taken > 0) {
        if (!peaks_.empty() && std::find(cells_.begin(), cells_.begin() + taken, peaks_[0]) != cells_.begin() + taken)
            peaks_.clear();
        cells_.erase(cells_.begin(), cells_.begin() + taken);
        fronts_.erase(fronts_.begin(), fronts_.begin() + taken);
    }

    for (Cell* cell : cells_) {
        Cell::Back* const back = static_cast<Cell::Back*>(cell);
        back->resonator()->paused = pausedFlag_;
        back->process(dt);
    }

    findPeak();

    Observer* observer = nullptr;
    while (observerAdds_.pop(observer))
        observerRoom_.push(liveObservers_, observer);
    if (unreleased_ && observerReleases_.tryPush(unreleased_))
        unreleased_ = nullptr;
    while (!unreleased_ && observerRemovals_.pop(observer)) {
        const auto found = std::find(liveObservers_.begin(), liveObservers_.end(), observer);
        if (found == liveObservers_.end())
            continue;
        liveObservers_.erase(found);
        if (!observerReleases_.tryPush(observer))
            unreleased_ = observer;
    }

    for (Observer* live : liveObservers_)
        live->observe(*this, dt);
}

} // namespace cochlite
