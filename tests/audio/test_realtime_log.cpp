// The real-time log: audio-side writers put fixed records into a bounded
// ring, the game thread prints them in order; a full ring drops and counts.

#include "audio_support.h"

#include "brisk/audio/util/realtime_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using audio_testing::printedLog;
using brisk::RealtimeLog;
using brisk::realtimeLog;

namespace {

// Splits on newlines; getline drops each newline and yields no empty piece after the final one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(RealtimeLog, PrintsLinesInOrderAndWarningsThroughTheWarningSink) {
    // Each call returns what was printed since the previous one; this first call starts the test
    // from nothing.
    printedLog();
    realtimeLog().line("first");
    realtimeLog().warning("a warning", "src/brisk/audio/somewhere.cpp", 42);
    RealtimeLog::Writer composed;
    // number(value, width, fill) pads on the left, with spaces unless a fill is given; seconds
    // prints six decimals and keeps the sign.
    composed.number(7, 4).text(" and ").number(5, 3, '0').text(", ").seconds(-0.0020833);
    realtimeLog().write(composed.record);

    const std::string printed = printedLog();
    const size_t first = printed.find("first\n");
    // A warning prints as a banner line, then the file and line, then the message.
    const size_t warning = printed.find("***WARNING***\nsrc/brisk/audio/somewhere.cpp: Line 42\na warning\n");
    const size_t composedAt = printed.find("   7 and 005, -0.002083\n");
    EXPECT_EQ(first, 0u) << printed;
    EXPECT_TRUE(warning != std::string::npos && first < warning && warning < composedAt) << printed;
    EXPECT_NE(composedAt, std::string::npos) << printed;
    EXPECT_EQ(printedLog(), "") << "each record is printed once";
}

TEST(RealtimeLog, ALongTextIsCut) {
    printedLog();
    RealtimeLog::Writer writer;
    for (int i = 0; i < 200; ++i)
        writer.put('x');
    realtimeLog().write(writer.record);
    // Of the 200 characters put, the record keeps one fewer than its text field holds and cuts the
    // rest.
    EXPECT_EQ(printedLog(), std::string(sizeof(RealtimeLog::Record::text) - 1, 'x') + "\n");
}

// Unprinted, the ring keeps the first records it can hold and counts the
// rest; once printed it takes records again.
TEST(RealtimeLog, AFullLogDropsAndCounts) {
    printedLog();
    // dropped() is a running total, so the check compares against its value before the writes.
    const uint64_t droppedBefore = realtimeLog().dropped();
    for (uint32_t i = 0; i < RealtimeLog::capacity + 10; ++i) {
        RealtimeLog::Writer writer;
        writer.text("record ").number(i);
        EXPECT_EQ(realtimeLog().write(writer.record), i < RealtimeLog::capacity) << i;
    }
    EXPECT_EQ(realtimeLog().dropped(), droppedBefore + 10);

    const std::vector<std::string> printed = lines(printedLog());
    // The first capacity records print, followed by one line with the drop count.
    ASSERT_EQ(printed.size(), RealtimeLog::capacity + 1);
    EXPECT_EQ(printed.front(), "record 0");
    EXPECT_EQ(printed[RealtimeLog::capacity - 1], "record " + std::to_string(RealtimeLog::capacity - 1));
    EXPECT_EQ(printed.back(), "AUDIO LOG FULL: 10 lines dropped");

    EXPECT_TRUE(realtimeLog().line("again"));
    EXPECT_EQ(printedLog(), "again\n") << "the count is printed once";
}

// Four audio threads write while the game thread prints: every record is
// printed once or counted as dropped, and each thread's records keep their
// order. ThreadSanitizer runs this.
TEST(RealtimeLog, WritersOnManyThreadsAndOnePrinter) {
    constexpr uint32_t writers = 4;
    constexpr uint32_t each = 5000;
    printedLog();
    const uint64_t droppedBefore = realtimeLog().dropped();

    std::atomic<uint32_t> finished{0};
    std::vector<std::thread> threads;
    for (uint32_t w = 0; w < writers; ++w) {
        threads.emplace_back([w, &finished] {
            for (uint32_t i = 0; i < each; ++i) {
                RealtimeLog::Writer writer;
                writer.text("w").number(w).put(' ').number(i);
                realtimeLog().write(writer.record);
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
            finished.fetch_add(1, std::memory_order_release);
        });
    }

    testing::internal::CaptureStdout();
    // Printing goes on while the writers run, so the ring empties and fills at the same time; one
    // print after the joins takes what remains.
    while (finished.load(std::memory_order_acquire) < writers)
        realtimeLog().print();
    for (std::thread& thread : threads)
        thread.join();
    realtimeLog().print();
    const std::vector<std::string> printed = lines(testing::internal::GetCapturedStdout());

    std::map<uint32_t, int64_t> last;
    uint64_t records = 0;
    uint64_t countedDropped = 0;
    for (const std::string& line : printed) {
        if (line.rfind("AUDIO LOG FULL: ", 0) == 0) {
            // The count starts after the 16-character prefix.
            countedDropped += std::stoull(line.substr(16));
            continue;
        }
        ASSERT_EQ(line[0], 'w') << line;
        // Lines read w<writer> <index>; stoul stops at the space.
        const uint32_t writer = std::stoul(line.substr(1));
        const int64_t index = std::stoll(line.substr(line.find(' ') + 1));
        const auto seen = last.find(writer);
        // Indices of one writer must rise strictly; gaps are allowed where records were dropped.
        ASSERT_TRUE(seen == last.end() || seen->second < index) << line;
        last[writer] = index;
        ++records;
    }
    EXPECT_EQ(countedDropped, realtimeLog().dropped() - droppedBefore);
    // Every record is either printed or counted as dropped, and at least one got through.
    EXPECT_EQ(records + countedDropped, uint64_t(writers) * each);
    EXPECT_GT(records, 0u);
}

} // namespace
