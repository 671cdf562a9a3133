// The game running pages as a player starts it.

#include "support/in_order.h"
#include "support/scratch.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

using testing_support::GameResult;
using testing_support::inOrder;
using vapor_test::VaporRun;

namespace {

TEST(VaporGame, LoadsPagesAndAnswersTheLoadCommand) {
    VaporRun game;
    const GameResult run = game.vapor(
        {"load vapor/pages/basic.page", "load", "LOAD vapor/pages/basic.page", "load missing.page", "tasks"});
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    for (const char* line : {"Preprocessing page: vapor/pages/basic.page\n", ": load: Successfully built vapor page.\n",
                             ": load: Parameter-list should be <FNAME>\n", ": LOAD: Successfully built vapor page.\n",
                             ": load: Failed to load vapor page...\n", ":  -Vapor: Veloria's runtime environment.\n"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << run.log;
    // The second load of the same file reuses its tokens.
    EXPECT_EQ(run.log.find("Preprocessing page:"), run.log.rfind("Preprocessing page:")) << run.log;
    EXPECT_NE(run.log.find("[Game terminated successfully]"), std::string::npos) << run.log;
}

TEST(VaporGame, APageRunsEveryFrame) {
    VaporRun game;
    game.write("sum.page", "#define TWICE(x) { (x * 2) }\n"
                           "Group : k { Input { +three = 3; +four = 4; } }\n"
                           "Group : sum { Input { +v = (k.three + TWICE(k.four)); } }\n"
                           "TestPrint { Input { v = sum.v; } }\n"
                           "circle : c { radius = 1; }\n"
                           "TestPrint { Input nope = this; }\n");
    const GameResult run = game.vapor({"load sum.page"}, 3);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(inOrder(run.log, {"Preprocessing page: sum.page\n", "Warning: skipped patch of unknown type circle\n",
                                  "Warning: unknown patch `this'\n", ": load: Successfully built vapor page.\n",
                                  "TestPrint: v = 11\n", "TestPrint: v = 11\n"}))
        << run.log;
}

struct BrokenPage {
    const char* label;
    const char* text;
    int line;
    const char* message;
};

void PrintTo(const BrokenPage& c, std::ostream* os) {
    *os << c.label;
}

class VaporBrokenPage : public testing::TestWithParam<BrokenPage> {};

TEST_P(VaporBrokenPage, EndsWithTheReportNamingFileAndLine) {
    const BrokenPage& c = GetParam();
    VaporRun game;
    game.write("broken.page", c.text);
    const GameResult run = game.vapor({"load broken.page"});
    EXPECT_EQ(run.exitCode, 1) << run.log;
    const std::string report = std::string("broken.page: line ") + std::to_string(c.line) + "\n" + c.message + "\n";
    EXPECT_NE(run.errors.find(report), std::string::npos) << report << run.errors;
}

const BrokenPage brokenPages[] = {
    {"DuplicateName", "Group : a { }\n\nGroup : a\n{ }\n", 4, "Another patch with this name already exists."},
    {"GluedOperator", "Group : g { Input = (2 *-1); }\n", 1, "Unrecognized mathematical operator: `*-'."},
    {"EndAfterKind", "Group : g { }\nGroup\n", 2, "Unexpected end-of-file during declaration."},
};

INSTANTIATE_TEST_SUITE_P(VaporGame, VaporBrokenPage, testing::ValuesIn(brokenPages),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(VaporGame, StopParsingHereLeavesABrokenStatementUnread) {
    VaporRun game;
    game.write("stop.page", "TestPrint { Input { a = 1; } }\nSTOP_PARSING_HERE\nGroup : g ; { }\n");
    const GameResult run = game.vapor({"load stop.page"});
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("TestPrint: a = 1\n"), std::string::npos) << run.log;
}

// Forty groups, each the sum of the one before it twice: formulas are not
// cached, so the first frame that reads the last one asks for 2^40 sums.
// Its "a" prints first, so once "a" is in the log that frame is running.
std::string doublingPage() {
    std::string page = "Group : g0 { Input { +v = 1; } }\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string before = "g" + std::to_string(i - 1) + ".v";
        page += "Group : g" + std::to_string(i) + " { Input { +v = (" + before + " + " + before + "); } }\n";
    }
    return page + "TestPrint { Input { a = 1; v = g40.v; } }\n";
}

struct Stop {
    const char* label;
    int signal;
    bool longFrame;
    int exitCode;
    const char* logged;
};

void PrintTo(const Stop& c, std::ostream* os) {
    *os << c.label;
}

class VaporStop : public testing::TestWithParam<Stop> {};

// Whatever a page computes, a termination request or an interrupt ends the
// game soon after it comes; between frames a termination quits as a closed
// window does. Soon: the second a frame has to take the request, and the
// game's end and the test's X server's on a loaded machine; the frame itself
// would run for hours.
TEST_P(VaporStop, EndsTheGameWithinSeconds) {
    const Stop& c = GetParam();
    VaporRun game;
    game.write("stopped.page", c.longFrame ? doublingPage() : "TestPrint { Input { a = 1; } }\n");
    std::chrono::steady_clock::time_point sent;
    bool loaded = false;
    const GameResult run = game.run(VaporRun::lines({"load stopped.page"}, 1000000), 60, [&](const auto&) {
        loaded =
            game.waitForLog("load: Successfully built vapor page.\n", 30) && game.waitForLog("TestPrint: a = 1\n", 30);
        sent = std::chrono::steady_clock::now();
        if (game.pid() > 0)
            kill(game.pid(), c.signal);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(loaded) << run.log;
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(seconds, 10.0 * testing_support::kSanitizerSlowdown) << run.log;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.log;
    EXPECT_NE(run.log.find(c.logged), std::string::npos) << c.logged << "\n" << run.log;
    if (c.exitCode == 0) {
        EXPECT_EQ(run.errors, "");
    }
    if (c.longFrame) {
        EXPECT_EQ(run.log.find("TestPrint: v = 1"), std::string::npos) << run.log;
    }
}

const Stop stops[] = {
    {"TerminateDuringALongFrame", SIGTERM, true, 1, "Signal raised: Terminate (15)"},
    {"InterruptDuringALongFrame", SIGINT, true, 1, "Signal raised: Interrupt (2)"},
    {"TerminateBetweenFrames", SIGTERM, false, 0, "[Game terminated successfully]"},
};

INSTANTIATE_TEST_SUITE_P(VaporGame, VaporStop, testing::ValuesIn(stops),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
