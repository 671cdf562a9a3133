/*
 * Checks the frame clock on a fake time source, whose time moves only when a test adds to it. Each
 * update paces the frame: it waits for the next period unless the frame ran late. After a late
 * frame, one frame goes by unpaced. Game time still counts one period per frame. The tests also
 * check the rate command, the profiler share, the monitor lines, intervals, nested benchmarks with
 * their fatal misuse, and one real sleep.
 */
#include "brisk/clock/clock.h"
#include "brisk/core/profiler.h"
#include "support/fake_clock.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using testing_support::expectFatal;
using testing_support::FakeClockImp;

namespace {

// A clock on a fake back-end at the given rate; the module set has no
// console, so the monitor lines are read from the clock itself.
struct FakeClock {
    explicit FakeClock(uint32_t rate, float start = 0.0f)
        : imp(new FakeClockImp(start)), clock({}, std::unique_ptr<brisk::ClockImp>(imp)) {
        clock.set_framerate(rate);
    }

    // One frame whose work takes the given real seconds.
    void frame(float work = 0.0f) {
        imp->t += work;
        clock.update();
    }

    FakeClockImp* imp;
    brisk::Clock clock;
};

struct CommandCase {
    const char* line;
    bool handled;
    bool usageReply;
    uint32_t rate;
};

TEST(ClockCommand, SetsTheRateOrRepliesWithUsage) {
    const CommandCase cases[] = {
        {"fps 60", true, false, 60},     {"FRAMERATE 30", true, false, 30}, {"fps", true, true, 40},
        {"fps a", true, true, 40},       {"fps 60 70", true, true, 40},     {"fps 0", true, true, 40},
        {"framerate 0", true, true, 40}, {"volume 60", false, false, 40},
    };
    // Each case starts from a fresh clock at 40 FPS. A rejected line leaves 40 and replies with
    // usage; a line for another command is not handled at all.
    for (const CommandCase& c : cases) {
        FakeClock fake(40);
        brisk::Command command(c.line);
        fake.clock.handle(command);

        EXPECT_EQ(command.handled, c.handled) << c.line;
        const std::vector<std::string> expected =
            c.usageReply ? std::vector<std::string>{"Parameter-list should be <FPS:int>"} : std::vector<std::string>{};
        EXPECT_EQ(command.replies, expected) << c.line;
        EXPECT_EQ(fake.clock.get_framerate(), c.rate) << c.line;
        EXPECT_FLOAT_EQ(fake.clock.get_delta(), 1.0f / static_cast<float>(c.rate)) << c.line;
    }
}

TEST(Clock, ZeroRateIsIgnored) {
    FakeClock fake(25);
    fake.clock.set_framerate(0);
    EXPECT_EQ(fake.clock.get_framerate(), 25u);
    EXPECT_FLOAT_EQ(fake.clock.get_delta(), 0.04f);
}

TEST(Clock, LateFrameIsFollowedByOneUnpacedFrameThenPacing) {
    // A quarter-second period keeps every time exact in float.
    FakeClock fake(4);
    const float period = 0.25f;
    // With no work, each of these frames waits once for its period, so real time is 2 × 0.25.
    fake.frame();
    fake.frame();
    ASSERT_EQ(fake.imp->waits, 2);
    ASSERT_FLOAT_EQ(fake.clock.get_realTime(), 2 * period);

    // Work of three periods ends past the next target, so there is no wait and real time reaches 5
    // × 0.25 = 1.25.
    fake.frame(3 * period);
    EXPECT_EQ(fake.imp->waits, 2);
    EXPECT_FLOAT_EQ(fake.clock.get_realTime(), 5 * period);

    fake.frame();
    EXPECT_EQ(fake.imp->waits, 2) << "one frame starts without waiting";
    EXPECT_FLOAT_EQ(fake.clock.get_realTime(), 5 * period);

    for (int i = 1; i <= 3; ++i) {
        fake.frame();
        EXPECT_EQ(fake.imp->waits, 2 + i);
        EXPECT_FLOAT_EQ(fake.clock.get_realTime(), (5 + i) * period);
    }

    // Game time ignores the late frame: one period per frame.
    EXPECT_EQ(fake.clock.get_frames(), 7u);
    EXPECT_FLOAT_EQ(fake.clock.get_time(), 7 * period);
}

TEST(Clock, FrameBudgetReachesTheProfiler) {
    FakeClock fake(4);
    // 0.375 s of work in a 0.25 s period is 1.5 periods, which is over budget.
    fake.imp->t += 0.375f;
    EXPECT_FLOAT_EQ(fake.clock.get_frameTaken(), 1.5f);
    EXPECT_TRUE(fake.clock.overBudget());

    fake.clock.update();
    // The update passes that share to the profiler root and starts the next frame at zero.
    EXPECT_FLOAT_EQ(brisk::Profiler::instance().root().share, 1.5f);
    EXPECT_FLOAT_EQ(fake.clock.get_frameTaken(), 0.0f);
    EXPECT_FALSE(fake.clock.overBudget());
}

struct MonitorCase {
    uint32_t rate;
    const char* lines;
};

TEST(ClockMonitor, CountsFramesPerSecondWithTwoDigits) {
    const MonitorCase cases[] = {{9, "0% Time\n(09 FPS)\n"}, {40, "0% Time\n(40 FPS)\n"}};
    for (const MonitorCase& c : cases) {
        // Frames start half a period off the whole seconds, so no frame
        // start sits on a second boundary.
        FakeClock fake(c.rate, 0.25f + 0.5f / static_cast<float>(c.rate));
        for (int i = 0; i < 100 && fake.clock.get_FPS() != c.rate; ++i)
            fake.frame();
        ASSERT_EQ(fake.clock.get_FPS(), c.rate);

        fake.frame();
        EXPECT_EQ(fake.clock.monitorLines(), c.lines);
    }
}

TEST(ClockMonitor, LoadSettlesOnTheShareOfThePeriodUsed) {
    FakeClock fake(4);
    // Half of each 0.25 s period is spent working. 300 frames let the averaged load settle at 50%.
    for (int i = 0; i < 300; ++i)
        fake.frame(0.125f);
    EXPECT_EQ(fake.clock.monitorLines().substr(0, 9), "50% Time\n");
}

TEST(Clock, IntervalsFollowGameTime) {
    FakeClock fake(4);
    std::string halfOfOne;
    std::string threeQuarters;
    // Each interval is sampled before each frame, at game times 0, 0.25, …, 1.75, so both patterns
    // repeat once per second of game time.
    for (int i = 0; i < 8; ++i) {
        halfOfOne += fake.clock.interval(1.0f) ? 'T' : '-';
        threeQuarters += fake.clock.interval(0.75f, 0.25f) ? 'T' : '-';
        fake.frame();
    }
    EXPECT_EQ(halfOfOne, "TT--TT--");
    EXPECT_EQ(threeQuarters, "TTT-TTT-");
}

TEST(Clock, BenchmarksNestAndMeasureRealTime) {
    FakeClock fake(4, 1.0f);
    // The outer benchmark opens at real time 1.0 and the inner one at 1.25. The 0.5 s sleep closes
    // the inner at 0.5, and the outer ends at 0.75.
    fake.clock.benchStart();
    fake.imp->t += 0.25f;
    fake.clock.benchStart();
    fake.clock.sleep(0.5f);
    EXPECT_FLOAT_EQ(fake.clock.benchStop(), 0.5f);
    EXPECT_FLOAT_EQ(fake.clock.benchStop(), 0.75f);

    fake.clock.benchStart();
    // Clearing the open benchmark lets the next update pass, where an open one would stop the
    // program.
    fake.clock.clearBench();
    fake.frame();
    EXPECT_EQ(fake.clock.get_frames(), 1u);
}

struct FatalCase {
    const char* name;
    std::function<void(brisk::Clock&)> misuse;
    const char* message;
};

TEST(ClockDeath, BenchmarkMisuseIsFatal) {
    const FatalCase cases[] = {
        {"open at frame step",
         [](brisk::Clock& clock) {
             clock.benchStart();
             clock.update();
         },
         "Benchmark stack not empty!"},
        {"stop without start", [](brisk::Clock& clock) { clock.benchStop(); }, "Benchmark stack exhausted (benchStop)"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each misuse runs on its own fresh clock. The fatal report must give the message and the
        // clock's source path.
        expectFatal(
            [&c] {
                FakeClock fake(40);
                c.misuse(fake.clock);
            },
            c.message, "src/brisk/clock/clock.cpp");
    }
}

TEST(ClockSDL, SleepsUntilTheTargetTime) {
    // With no back-end given, the clock runs on real time.
    brisk::Clock clock({});
    const float start = clock.get_realTime();
    clock.sleep(0.02f);
    EXPECT_GE(clock.get_realTime(), start + 0.02f);

    const float before = clock.get_realTime();
    // A negative duration returns well within half a second.
    clock.sleep(-1.0f);
    EXPECT_LT(clock.get_realTime(), before + 0.5f);
}

} // namespace
