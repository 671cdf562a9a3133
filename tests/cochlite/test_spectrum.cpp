// Spectra: the cells of a tuning, re-tuning while the audio side runs the
// old cells, the peak, pausing, and observers attached and released across
// the hand-off.

#include "cochlite_support.h"
#include "support/fatal.h"

#include "cochlite/spectrum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

using brisk::Ref;
using cochlite::Cell;
using cochlite::Spectrum;
using cochlite::Tuning;
using cochlite_testing::Bank;

namespace {

TEST(Spectrum, TheDefaultTuningGivesACellPerNoteFromC2ToE7) {
    // Notes 36 to 100 are C2 to E7 in MIDI numbering: 65 cells with fraction 0, all owned by the
    // spectrum, and the rack owns 65 resonators.
    Bank bank(cochlite_testing::silence);
    const auto& cells = bank.spectrum->cells();
    ASSERT_EQ(cells.size(), 65u);
    for (uint32_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i]->note, 36 + static_cast<int32_t>(i));
        EXPECT_EQ(cells[i]->fraction, 0.0f);
        EXPECT_EQ(cells[i]->owner, bank.spectrum.get());
    }
    EXPECT_EQ(bank.spectrum->sampleRate(), 48000u);
    EXPECT_EQ(bank.spectrum->rack()->ownedCount(), 65u);

    // tuneSpectrum returns false for an unchanged tuning; the cell count stays at 65 and the
    // retired count reads 65.
    EXPECT_FALSE(bank.spectrum->tuneSpectrum()) << "the same tuning again";
    EXPECT_EQ(bank.spectrum->cells().size(), 65u);
    EXPECT_EQ(bank.spectrum->retiredCount(), 65u);
}

TEST(Spectrum, AReTuneRunsTheOldCellsUntilTheNextBlockAndHandsThemBack) {
    Bank bank(cochlite_testing::sine(330.0));
    // Two blocks on the audio thread and a frame give the back its 65 cells before the re-tune.
    bank.audio.pullOnThread(2);
    bank.frame();
    const Ref<Spectrum::Back>& back = bank.spectrum->back();
    ASSERT_EQ(back->cells().size(), 65u);

    Tuning tuning;
    // Two steps per note double the cells to 130, with the pair for each note at fractions −0.25
    // and +0.25.
    tuning.steps = 2;
    EXPECT_TRUE(bank.analyser->setTuning(tuning));
    ASSERT_EQ(bank.spectrum->cells().size(), 130u);
    EXPECT_EQ(bank.spectrum->cells()[0]->fraction, -0.25f);
    EXPECT_EQ(bank.spectrum->cells()[1]->fraction, 0.25f);
    EXPECT_EQ(back->cells().size(), 65u) << "until the audio side's next block";
    EXPECT_EQ(bank.spectrum->retiredCount(), 195u);

    // The next audio block swaps the back to the new list, cell for cell the backs of the new
    // fronts.
    bank.audio.pullOnThread(1);
    EXPECT_EQ(back->cells().size(), 130u);
    for (uint32_t i = 0; i < 130; ++i)
        ASSERT_EQ(back->cells()[i], static_cast<Cell::Front*>(bank.spectrum->cells()[i])->back().get());

    // The frame after this takes back the 65 old pairs, so the retired count drops from 195 to
    // 130; one more block and frame leave the rack owning only the 130 new resonators.
    bank.frame();
    EXPECT_EQ(bank.spectrum->retiredCount(), 130u) << "65 pairs came back";
    bank.audio.pullOnThread(1);
    bank.frame();
    EXPECT_EQ(bank.spectrum->rack()->ownedCount(), 130u) << "and their resonators left the rack";
}

TEST(Spectrum, FindCellMapsFrontsAndBacksBothWays) {
    Bank bank(cochlite_testing::silence);
    bank.audio.pullOnThread(1);
    const Ref<Spectrum::Back>& back = bank.spectrum->back();
    Cell::Front* front = bank.cellOf(60);
    Cell* backCell = front->back().get();

    // On the front spectrum findCell maps a front or its back to the front, and on the back it
    // maps either one to the back; null and cells of another bank give null.
    EXPECT_EQ(bank.spectrum->findCell(front), front);
    EXPECT_EQ(bank.spectrum->findCell(backCell), front);
    EXPECT_EQ(back->findCell(front), backCell);
    EXPECT_EQ(back->findCell(backCell), backCell);
    EXPECT_EQ(bank.spectrum->findCell(nullptr), nullptr);

    Bank other(cochlite_testing::silence);
    EXPECT_EQ(bank.spectrum->findCell(other.cellOf(60)), nullptr);
    EXPECT_EQ(back->findCell(other.cellOf(60)->back().get()), nullptr);
}

TEST(Spectrum, PausingStopsEveryResonatorFromTheNextBlock) {
    Bank bank(cochlite_testing::sine(261.6));
    bank.audio.pullOnThread(10);
    // Pausing takes effect at the next audio block; after that block and a frame, the position and
    // last reading are captured.
    bank.spectrum->setPaused(true);
    EXPECT_TRUE(bank.spectrum->paused());
    bank.audio.pullOnThread(1);
    bank.frame();

    const Cell::Front* c4 = bank.cellOf(60);
    const uint32_t position = c4->back()->resonator()->position();
    const Cell::Reading reading = c4->reading;
    // Five more blocks leave the position and outputPower as captured, with every resonator
    // flagged paused.
    bank.audio.pullOnThread(5);
    bank.frame();
    for (const Cell* cell : bank.spectrum->cells())
        ASSERT_TRUE(static_cast<const Cell::Front*>(cell)->back()->resonator()->paused) << cell->note;
    EXPECT_EQ(c4->back()->resonator()->position(), position);
    EXPECT_EQ(c4->reading.outputPower, reading.outputPower) << "the last state, still reported";
    EXPECT_TRUE(bank.spectrum->back()->paused());

    // Unpausing takes effect from the following block, so two blocks move the position.
    bank.spectrum->setPaused(false);
    bank.audio.pullOnThread(2);
    EXPECT_NE(c4->back()->resonator()->position(), position);
}

// Readings written straight into the cells' queues, so that the peak
// finder sees exactly these.
class Peaks : public testing::Test {
protected:
    // Every cell first tracks its own note silently: multiplier 2^0 = 1 and score 0.
    void SetUp() override {
        for (Cell* cell : bank.spectrum->cells())
            give(cell->note, static_cast<float>(cell->note), 0.0f);
    }

    // A cell tracking a pitch with a score of (clarity + 1) / 2 x
    // fundamental = score, or silent for a score of 0.
    void give(int32_t note, float pitch, float score) {
        Cell::Reading reading;
        // The multiplier is 2^((note − pitch)/12): note 60 tracking 59.8 gets 2^(0.2/12) ≈ 1.0116.
        reading.multiplier = std::pow(2.0f, (static_cast<float>(note) - pitch) / 12.0f);
        if (score > 0.0f) {
            reading.outputPower = 1.0f;
            reading.rawPower = 1.0f;
            // overtoneMatch is (1 − score)^(1/6): a score of 0.6 gives 0.4^(1/6) ≈ 0.858, and a
            // score of 1 gives 0.
            reading.overtoneMatch = std::pow(1.0f - score, 1.0f / 6.0f);
        } else {
            // Silent readings set no powers, only an overtoneMatch of 0.
            reading.overtoneMatch = 0.0f;
        }
        // Pushed straight into the back's queue, so the next analyser update reads it.
        bank.cellOf(note)->back()->readingQueue().push(reading);
    }

    // A tone at a note: the note's cell scores, its neighbours track it.
    void tone(int32_t note, float score) {
        give(note - 1, static_cast<float>(note) - 0.2f, 0.0f);
        give(note, static_cast<float>(note), score);
        give(note + 1, static_cast<float>(note) + 0.2f, 0.0f);
    }

    int32_t peak() {
        // update brings the queued readings into the cells before the peaks are read; at most one
        // peak is expected, and −1 stands for none.
        bank.analyser->update();
        const auto& peaks = bank.spectrum->peaks();
        EXPECT_LE(peaks.size(), 1u);
        return peaks.empty() ? -1 : peaks[0]->note;
    }

    Bank bank{cochlite_testing::silence};
};

TEST_F(Peaks, SilentCellsGiveNoPeak) {
    EXPECT_EQ(peak(), -1);
}

TEST_F(Peaks, ANewToneNeedsAScoreOfOneHalf) {
    // 0.4 is below one half for a tone with no previous peak; 0.6 clears it.
    tone(60, 0.4f);
    EXPECT_EQ(peak(), -1);
    tone(60, 0.6f);
    EXPECT_EQ(peak(), 60);
}

TEST_F(Peaks, AContinuingToneNeedsAQuarterOnly) {
    tone(60, 0.9f);
    EXPECT_EQ(peak(), 60);
    // Once 60 is the peak, 0.4 keeps it because it is at least a quarter; 0.2 falls below and
    // drops it.
    tone(60, 0.4f);
    EXPECT_EQ(peak(), 60) << "kept next to the previous peak";
    tone(60, 0.2f);
    EXPECT_EQ(peak(), -1);
}

// The cells next to a tone all track it; as their scores trade places from
// block to block the peak stays with its cell while that cell still
// qualifies, and moves on when it no longer does.
TEST_F(Peaks, AContinuingToneKeepsItsCellWhileItQualifies) {
    const auto held = [this](float below, float at, float above) {
        give(58, 59.8f, 0.0f);
        give(59, 59.9f, below);
        give(60, 60.0f, at);
        give(61, 60.1f, above);
        give(62, 60.2f, 0.0f);
    };
    // Cells 59 to 61 all score, with 60 best, so 60 becomes the peak.
    held(0.6f, 0.8f, 0.6f);
    EXPECT_EQ(peak(), 60);
    held(0.6f, 0.3f, 0.9f);
    EXPECT_EQ(peak(), 60) << "a better neighbour does not take it";
    held(0.6f, 0.2f, 0.9f);
    EXPECT_EQ(peak(), 61) << "below a quarter, it goes to the best";
    // 61 at 0.7 stays the peak although 59 scores 0.9, because it still qualifies.
    held(0.9f, 0.8f, 0.7f);
    EXPECT_EQ(peak(), 61);
}

TEST_F(Peaks, AToneAwayFromThePreviousPeakNeedsOneHalf) {
    tone(70, 0.9f);
    EXPECT_EQ(peak(), 70);
    // The old tone's cells fall silent in the same update in which 60 sounds at 0.4; 60 is not
    // beside the previous peak at 70, so it needs one half.
    give(69, 69.0f, 0.0f);
    give(70, 70.0f, 0.0f);
    give(71, 71.0f, 0.0f);
    tone(60, 0.4f);
    EXPECT_EQ(peak(), -1);
}

TEST_F(Peaks, TheBestScoreWinsAndTheEndsNeverQualify) {
    tone(50, 0.7f);
    tone(80, 0.8f);
    EXPECT_EQ(peak(), 80);
    // Cells 36 and 100 are the first and last; even at 0.9, with a neighbour tracking each,
    // neither becomes the peak, and 80 keeps it.
    give(36, 36.0f, 0.9f);
    give(100, 100.0f, 0.9f);
    give(37, 36.2f, 0.0f);
    give(99, 99.8f, 0.0f);
    EXPECT_EQ(peak(), 80);
}

TEST_F(Peaks, ABrightCellDoesNotQualify) {
    // An overtoneMatch of 0 alone would give the top score, but an outputSlopePower of 1 raises
    // the brightness above 6.5, and the cell gives no peak.
    Cell::Reading reading;
    reading.multiplier = 1.0f;
    reading.outputPower = 1.0f;
    reading.rawPower = 1.0f;
    reading.overtoneMatch = 0.0f;
    reading.outputSlopePower = 1.0f;
    give(59, 59.8f, 0.0f);
    give(61, 60.2f, 0.0f);
    bank.cellOf(60)->back()->readingQueue().push(reading);
    EXPECT_EQ(peak(), -1);
    EXPECT_GT(bank.cellOf(60)->brightness(), 6.5f);
}

// Counts its calls and says where it was released.
class Watcher : public Spectrum::Observer {
public:
    // releasedOn, if given, receives the id of the thread that destroys the watcher; the watcher
    // does not own that pointer.
    explicit Watcher(std::atomic<std::thread::id>* releasedOn = nullptr) : releasedOn_(releasedOn) {}
    ~Watcher() override {
        if (releasedOn_)
            releasedOn_->store(std::this_thread::get_id());
    }

    // Runs during audio pulls while the test reads the fields from its own thread, hence the
    // atomics.
    void observe(Spectrum& spectrum, float dt) noexcept override {
        calls.fetch_add(1);
        seen.store(&spectrum);
        lastDt.store(dt);
    }

    std::atomic<uint32_t> calls{0};
    std::atomic<Spectrum*> seen{nullptr};
    std::atomic<float> lastDt{0.0f};

private:
    std::atomic<std::thread::id>* releasedOn_;
};

TEST(Observers, AreCalledWithTheBackAfterEveryBlockAndReleasedOnTheMainThread) {
    Bank bank(cochlite_testing::sine(440.0));
    std::atomic<std::thread::id> releasedOn;
    // Adding sets the watcher's owner to the front spectrum at once.
    Ref<Watcher> watcher = new Watcher(&releasedOn);
    bank.spectrum->addObserver(watcher);
    EXPECT_EQ(watcher->owner, bank.spectrum.get());

    bank.audio.pullOnThread(3);
    // Three blocks give three calls, each with the back spectrum and a dt of 256/48000 ≈ 5.33 ms,
    // one block of 256 samples.
    EXPECT_EQ(watcher->calls.load(), 3u);
    EXPECT_EQ(watcher->seen.load(), bank.spectrum->back().get());
    EXPECT_FLOAT_EQ(watcher->lastDt.load(), 256.0f / 48000.0f);

    // Removal clears the owner at once; dropping the test's reference then leaves the spectrum's
    // hold as the last one.
    bank.spectrum->removeObserver(watcher);
    EXPECT_EQ(watcher->owner, nullptr);
    Watcher* const raw = watcher.get();
    watcher = nullptr;
    bank.audio.pullOnThread(2);
    EXPECT_EQ(raw->calls.load(), 3u) << "detached from the next block";
    EXPECT_EQ(releasedOn.load(), std::thread::id()) << "held until the main thread takes it back";
    // The frame on this thread releases it, so the destructor records this thread's id.
    bank.frame();
    EXPECT_EQ(releasedOn.load(), std::this_thread::get_id());
}

TEST(Observers, OneAddedAndRemovedInAFrameIsNeverCalledAndReleasedOnTheMainThread) {
    Bank bank(cochlite_testing::sine(440.0));
    std::atomic<std::thread::id> releasedOn;
    Ref<Watcher> watcher = new Watcher(&releasedOn);
    Watcher* const raw = watcher.get();
    // Added and removed before any block, the watcher never reaches the back, yet its release
    // still waits for the next frame.
    bank.spectrum->addObserver(watcher);
    bank.spectrum->removeObserver(watcher);
    watcher = nullptr;

    bank.audio.pullOnThread(1);
    EXPECT_EQ(raw->calls.load(), 0u);
    EXPECT_EQ(releasedOn.load(), std::thread::id());
    bank.frame();
    EXPECT_EQ(releasedOn.load(), std::this_thread::get_id());
}

TEST(Observers, AnObserverOfAnotherSpectrumIsLeftAlone) {
    Bank bank(cochlite_testing::silence);
    Bank other(cochlite_testing::silence);
    Ref<Watcher> watcher = new Watcher;
    // Owned by other first, the watcher is refused by bank: adding and removing there leave the
    // owner unchanged, and only other's single block calls it.
    other.spectrum->addObserver(watcher);
    bank.spectrum->addObserver(watcher);
    bank.spectrum->removeObserver(watcher);
    EXPECT_EQ(watcher->owner, other.spectrum.get());

    bank.audio.pullOnThread(1);
    other.audio.pullOnThread(1);
    EXPECT_EQ(watcher->calls.load(), 1u);
    EXPECT_EQ(watcher->seen.load(), other.spectrum->back().get());

    // The back ignores both add and remove, and it has no rack.
    bank.spectrum->back()->addObserver(watcher);
    bank.spectrum->back()->removeObserver(watcher);
    EXPECT_EQ(watcher->owner, other.spectrum.get()) << "a back takes no observers";
    EXPECT_FALSE(bank.spectrum->back()->rack());
}

TEST(Spectrum, AnInputWithoutARateIsFatal) {
    testing_support::expectFatal(
        [] {
            // A generator with a rate of 0 makes the spectrum's constructor fatal.
            Ref<cochlite::Cochlite> analyser = new cochlite::Cochlite;
            Ref<brisk::AudioStream> stream = new cochlite_testing::Generator(cochlite_testing::silence, 0);
            Ref<Spectrum::Front> spectrum = new Spectrum::Front(analyser.get(), stream);
        },
        "Invalid input to Spectrum!", "src/cochlite/spectrum.cpp");
}

} // namespace
