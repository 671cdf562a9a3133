// The game running pages as a player starts it.

#include "support/in_order.h"
#include "support/scratch.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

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

} // namespace
