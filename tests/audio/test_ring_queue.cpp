/*
 * Exercises RingQueue: push grows the ring when it is full while tryPush refuses instead, pop
 * hands values back oldest first and returns false on empty without touching its output, and
 * cells() reports the ring's size. The last test has one thread push records into a queue made for
 * 8 while the main thread pops them, checking their order and that no record arrives torn.
 */
#include "brisk/audio/util/ring_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

using brisk::RingQueue;

namespace {

TEST(RingQueue, ThousandPushesBeforeTheFirstPopComeOutInOrder) {
    RingQueue<uint32_t> queue(512);
    for (uint32_t i = 0; i < 1000; ++i)
        queue.push(i);
    // A queue made for 512 must hold 1000 values at once, so push grew it to at least 1001 cells.
    EXPECT_GE(queue.cells(), 1001u);

    uint32_t value = 0;
    for (uint32_t i = 0; i < 1000; ++i) {
        ASSERT_TRUE(queue.pop(value));
        ASSERT_EQ(value, i);
    }
    EXPECT_TRUE(queue.empty());
    const uint32_t cells = queue.cells();
    EXPECT_GE(cells, 1001u);

    // The ring is now big enough: another thousand takes no new cell.
    for (uint32_t i = 0; i < 1000; ++i)
        queue.push(i);
    EXPECT_EQ(queue.cells(), cells);
}

// The ring as built holds the values it was made for without growing; a
// push without growing refuses the next one and stores nothing.
TEST(RingQueue, HoldsItsCapacityBeforeGrowing) {
    RingQueue<uint32_t> grown(512);
    const uint32_t built = grown.cells();
    // Exactly 512 values fit in the cells as built; the 513th push grows the ring.
    for (uint32_t i = 0; i < 512; ++i)
        grown.push(i);
    EXPECT_EQ(grown.cells(), built);
    grown.push(512);
    EXPECT_GT(grown.cells(), built);

    RingQueue<uint32_t> bounded(512);
    for (uint32_t i = 0; i < 512; ++i)
        ASSERT_TRUE(bounded.tryPush(i)) << i;
    EXPECT_FALSE(bounded.tryPush(512));
    EXPECT_EQ(bounded.cells(), built);
    uint32_t value = 0;
    for (uint32_t i = 0; i < 512; ++i) {
        ASSERT_TRUE(bounded.pop(value));
        ASSERT_EQ(value, i);
    }
    EXPECT_FALSE(bounded.pop(value)) << "the refused value was not stored";
    EXPECT_TRUE(bounded.tryPush(7)) << "room again once taken";
}

TEST(RingQueue, PopOnEmptyIsFalseAndLeavesTheQueueAsItWas) {
    RingQueue<double> queue(2);
    double out = -1.0;
    EXPECT_TRUE(queue.empty());
    // A failed pop leaves out as it was: -1.0 here, and 0.25 after the queue is drained below.
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out, -1.0);

    queue.push(0.5);
    queue.push(0.25);
    EXPECT_FALSE(queue.empty());
    EXPECT_TRUE(queue.pop(out));
    EXPECT_EQ(out, 0.5);
    EXPECT_TRUE(queue.pop(out));
    EXPECT_EQ(out, 0.25);
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out, 0.25);
}

// A record whose halves must always agree: a torn copy shows.
struct Record {
    uint64_t sequence = 0;
    // check is always ~sequence and one text byte depends on sequence, so a record mixed from two
    // pushes fails the comparison.
    uint64_t check = ~uint64_t(0);
    char text[40] = {};
};

TEST(RingQueue, TwoThreadsHandOverEveryRecordInOrder) {
    constexpr uint64_t total = 200000;
    RingQueue<Record> queue(8);

    std::thread producer([&] {
        for (uint64_t i = 0; i < total; ++i) {
            Record record;
            record.sequence = i;
            record.check = ~i;
            record.text[i % 40] = static_cast<char>('a' + i % 26);
            queue.push(record);
        }
    });

    uint64_t expected = 0;
    uint64_t bad = 0;
    Record record;
    while (expected < total) {
        // An empty queue means the producer is behind, so the consumer yields and retries.
        if (!queue.pop(record)) {
            std::this_thread::yield();
            continue;
        }
        if (record.sequence != expected || record.check != ~expected ||
            record.text[expected % 40] != static_cast<char>('a' + expected % 26))
            ++bad;
        ++expected;
    }
    producer.join();

    EXPECT_EQ(bad, 0u);
    EXPECT_FALSE(queue.pop(record));
    // 200000 records through a queue made for 8 must leave the ring with at least 9 cells.
    EXPECT_GE(queue.cells(), 9u);
}

} // namespace
