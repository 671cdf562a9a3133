// The hand-off under load: the audio thread pulls without pause while the
// main thread re-tunes, pauses and attaches observers, and the audio side
// allocates nothing at any point, its first pull included.

#include "cochlite_support.h"
#include "support/heap_count.h"

#include "cochlite/cochlite.h"
#include "cochlite/headroom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using brisk::Ref;
using cochlite::Spectrum;
using cochlite::Tuning;
using cochlite_testing::Bank;

namespace {

// Counts calls to observe and the peaks shown in each; the test only asks that both rose above
// zero, so nothing ever resets them.
class Tally : public Spectrum::Observer {
public:
    void observe(Spectrum& spectrum, float) noexcept override {
        peaks.fetch_add(spectrum.peaks().size());
        calls.fetch_add(1);
    }
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> peaks{0};
};

// The audio side takes a block's stores at its start; an entry queued with
// its store after that start, still taken in the same block, finds its room.
TEST(HandOff, AnEntryQueuedAfterTheBlockTookItsStoresFindsItsRoom) {
    cochlite::Headroom<int*> room;
    std::vector<int*> list;
    int entries[5] = {};
    room.adopt(list);
    // The heap count is taken after reserve, so only the push is measured: with one slot reserved,
    // pushing the first entry must not grow the list.
    room.reserve(1);
    const uint64_t before = testing_support::heapAllocations();
    room.push(list, &entries[0]);
    EXPECT_EQ(testing_support::heapAllocations(), before);

    room.adopt(list);
    // The list already holds one entry when it is adopted again; reserving five covers the four
    // pushed next, which bring it to five.
    room.reserve(5);
    const uint64_t later = testing_support::heapAllocations();
    for (int* entry = entries + 1; entry != entries + 5; ++entry)
        room.push(list, entry);
    EXPECT_EQ(testing_support::heapAllocations(), later);
    // Push order is kept across both rounds, the first round's entry first.
    EXPECT_EQ(list, (std::vector<int*>{entries, entries + 1, entries + 2, entries + 3, entries + 4}));
}

TEST(HandOff, TheMainThreadChangesEverythingWhileTheAudioSideRunsWithoutAllocating) {
    Bank bank(cochlite_testing::sine(196.0));
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> chunks{0};
    std::atomic<uint64_t> allocations{0};
    std::thread audio([&] {
        // The count brackets the whole loop, first pull included; the difference is stored only
        // when the loop ends and is read after join.
        const uint64_t before = testing_support::heapAllocations();
        while (!stop.load(std::memory_order_acquire)) {
            bank.audio.pull();
            chunks.fetch_add(1, std::memory_order_release);
        }
        allocations.store(testing_support::heapAllocations() - before);
    });

    // Keeps calling bank.frame() on the main thread until the audio thread has finished `more`
    // further pulls, so each change below is seen by several chunks before the next one.
    auto waitFor = [&](uint64_t more) {
        const uint64_t target = chunks.load(std::memory_order_acquire) + more;
        while (chunks.load(std::memory_order_acquire) < target) {
            bank.frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };

    std::vector<Ref<Tally>> tallies;
    // Steps run 1, 2, 3, 1, 2, 3 and maxPeriod alternates 60 and 30; odd rounds remove the tally
    // added the round before, so tallies 0, 2 and 4 end detached and 1, 3 and 5 stay attached.
    for (int32_t round = 0; round < 6; ++round) {
        Tuning tuning;
        tuning.steps = 1 + round % 3;
        tuning.maxPeriod = round % 2 ? 30 : 60;
        bank.analyser->setTuning(tuning);
        Ref<Tally> tally = new Tally;
        bank.spectrum->addObserver(tally);
        tallies.push_back(tally);
        waitFor(3);
        // Only round 3 pauses; round 4 unpauses, so the spectrum ends running.
        bank.spectrum->setPaused(round == 3);
        if (round % 2)
            bank.spectrum->removeObserver(tallies[round - 1]);
        waitFor(20);
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    bank.frame();
    bank.frame();

    EXPECT_EQ(allocations.load(), 0u);
    // The last round sets steps to 1 + 5 % 3 = 3, and the expected cell count is 65 times that.
    EXPECT_EQ(bank.spectrum->cells().size(), 65u * 3);
    EXPECT_EQ(bank.spectrum->retiredCount(), 65u * 3) << "every earlier cell came back";
    EXPECT_EQ(bank.spectrum->rack()->ownedCount(), 65u * 3);
    for (const auto& tally : tallies)
        EXPECT_GT(tally->calls.load(), 0u);
    // Tally 0 was attached in round 0, with steps 1 and maxPeriod 60, until round 1 removed it.
    EXPECT_GT(tallies[0]->peaks.load(), 0u) << "the tone was found";
}

} // namespace
