/*
 * Exercises the allocation tracker through what it prints: the size formatting of printSize, the
 * grouped active-memory report, and the fatal checks on bad deletions. The tracker's records are
 * global, so the test that records allocations deletes every one of them before it returns, which
 * keeps the empty-report expectation true for whichever test runs next.
 */
#include "brisk/core/memory.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

namespace {

// Captures everything printSize writes to stdout, so the whole text can be compared against the
// expected string.
std::string printed(uint32_t bytes) {
    testing::internal::CaptureStdout();
    brisk::printSize(bytes);
    return testing::internal::GetCapturedStdout();
}

TEST(Memory, PrintSize) {
    // The cases pin a rule: a count is shown in a unit only while its truncated value stays below
    // 10000. For example, 10000 bytes is 10000/1024 = 9.77 and prints as 9KB. 10485759 bytes is
    // 10239 KB, which is too many, so it prints as 9MB. The largest 32-bit value still fits as
    // 4095MB.
    struct Case {
        uint32_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},         {9999, "9999 B"},     {10000, "9KB"},          {10239, "9KB"},       {10240, "10KB"},
        {10485760, "10MB"}, {10239999, "9999KB"}, {4294967295u, "4095MB"}, {1u << 30, "1024MB"}, {10485759, "9MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed(c.bytes), c.text) << c.bytes;
}

std::string report() {
    testing::internal::CaptureStdout();
    brisk::reportActiveMemory();
    return testing::internal::GetCapturedStdout();
}

TEST(Memory, EmptyReportIsFourLines) {
    EXPECT_EQ(report(), "---------------\nActive Memory: 0 B\n---------------\n---------------\n");
}

TEST(Memory, ReportGroupsByLabelAddressLargestFirst) {
    // Equal texts at different addresses are different labels.
    static const char sounds[] = "sounds";
    static const char soundsAgain[] = "sounds";
    static const char shapes[] = "shapes";
    int a = 0, b = 0, c = 0, d = 0;
    brisk::recordAllocation(&a, shapes, 100);
    // Both sounds blocks use the same label pointer, so they add up to 12000 bytes, and 12000/1024
    // = 11.7 prints as 11KB. The total is 100 + 6000 + 6000 + 500 = 12600 bytes, printed as 12KB,
    // because the later record at &a is ignored.
    brisk::recordAllocation(&b, sounds, 6000);
    brisk::recordAllocation(&c, sounds, 6000);
    brisk::recordAllocation(&d, soundsAgain, 500);
    // A second record at a live address keeps the first.
    brisk::recordAllocation(&a, sounds, 99999);

    EXPECT_EQ(report(), "---------------\nActive Memory: 12KB\n---------------\n"
                        "11KB in 2 allocs: sounds\n"
                        "500 B in 1 allocs: sounds\n"
                        "100 B in 1 allocs: shapes\n"
                        "---------------\n");

    for (const void* p : {&a, &b, &c, &d})
        brisk::recordDeletion(p);
    EXPECT_EQ(report(), "---------------\nActive Memory: 0 B\n---------------\n---------------\n");
}

TEST(MemoryDeathTest, BadDeletionsAreFatal) {
    struct Case {
        bool recordFirst;
        const char* message;
    } cases[] = {{false, "Deleted unallocated memory!"}, {true, "Double deletion of memory!"}};
    for (const Case& c : cases) {
        // Static, so the lambda can take its address without capturing it. The first case deletes
        // the block without recording it; the second records it and then deletes it twice.
        static int block;
        testing_support::expectFatal(
            [&c] {
                if (c.recordFirst) {
                    brisk::recordAllocation(&block, "block", 4);
                    brisk::recordDeletion(&block);
                }
                brisk::recordDeletion(&block);
            },
            c.message);
    }
}

} // namespace
