// The real game running scripts from its start-up lines.

#include "support/game_run.h"
#include "support/in_order.h"

#include <gtest/gtest.h>

#include <string>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::inOrder;

namespace {

// Nothing else ends this run: without the script the game would wait at its
// prompt until the time limit.
TEST(ScriptGame, RunsAScriptThatQuitsAndShutsDownCleanly) {
    GameRun game;
    game.write("quit.as", "void main() {\n    Program.terminate();\n}\n");
    const GameResult run = game.run({"#set audio.dummy 1", "run quit.as"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(run.log, {"Initializing Scripts...\n", "Registering script bindings...\n",
                                  "All modules are GO.\n", "Running game...\n", "Shutting down: Scripts\n",
                                  "Briskengine shutdown complete.\n", "[Game terminated successfully]\n"}))
        << run.log;
    EXPECT_EQ(run.errors, "");
}

TEST(ScriptGame, TheFirstFrameShowsTheBindingSets) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    // "Briskengine" comes first by name and binds the engine's sets in its
    // own order, each either registered or reported missing, once.
    std::vector<std::string> lines;
    for (const char* name :
         {"Console", "Geometry", "Material", "Figure", "View", "Graphics", "Player", "Program", "Random"}) {
        const std::string registered = std::string(": Registered: ") + name + "\n";
        const std::string missing = std::string(": Script bindings `") + name + "' failed -- not found.\n";
        const bool found = run.log.find(registered) != std::string::npos;
        EXPECT_NE(found, run.log.find(missing) != std::string::npos) << name << "\n" << run.log;
        const std::string& line = found ? registered : missing;
        EXPECT_EQ(run.log.find(line, run.log.find(line) + 1), std::string::npos) << name;
        lines.push_back(line);
    }
    lines.push_back(": Registered: Briskengine\n");
    lines.push_back(": Registered: Clock\n");
    EXPECT_TRUE(inOrder(run.log, lines)) << run.log;
    for (const char* name :
         {"Console", "Geometry", "Material", "Figure", "View", "Graphics", "Player", "Program", "Random"})
        EXPECT_NE(run.log.find(std::string(": Registered: ") + name + "\n"), std::string::npos) << name;
    EXPECT_EQ(run.log.find("failed -- not found"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("***WARNING***"), std::string::npos) << run.log;
}

// As a new user would first try shapes: build one with pieces, ask it
// questions, print the answers.
TEST(ScriptGame, AScriptBuildsAShapeAndPrintsWhatItAsks) {
    GameRun game;
    game.write("shape.as", R"as(
string yesNo(bool b) {
    return b ? "yes" : "no";
}

void main() {
    Shape s(Material(RED));
    s.buildRectangle(0, 0, 4, 2);
    Piece hole;
    hole.add(1, 0.5f);
    hole.add(3, 0.5f);
    hole.add(3, 1.5f);
    hole.add(1, 1.5f);
    s.add(hole);
    s.buildCircle(Point(10, 10), 1, 8);
    Console << "pieces " << s.size() << "\n";
    Console << "area " << s.area() << "\n";
    Console << "inside " << yesNo(s.contains(Point(0.5f, 1))) << "\n";
    Console << "in the hole " << yesNo(s.contains(Point(2, 1))) << "\n";
    Console << "in the circle " << yesNo(s.contains(Point(10, 10))) << "\n";
}
)as");
    const GameResult run = game.run({"#set audio.dummy 1", "run shape.as", "testing.stop"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find(": Registered: Figure\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Script bindings `Figure' failed -- not found."), std::string::npos) << run.log;
    EXPECT_TRUE(inOrder(run.log, {": pieces 3\n", ": area -12.8284\n", ": inside yes\n", ": in the hole no\n",
                                  ": in the circle yes\n"}))
        << run.log;
    EXPECT_EQ(run.errors, "");
}

TEST(ScriptGame, CompileErrorsReachTheLog) {
    GameRun game;
    game.write("bad.as", "void main() {\n    int x = ;\n}\n");
    const GameResult run = game.run({"#set audio.dummy 1", "run bad.as", "run missing.as", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(run.log, {": In script `bad.as': \n", ":   ERROR, line 2: ", ": \n",
                                  ": Failed to build test script...\n", ": Script file not found: missing.as\n"}))
        << run.log;
}

// A script that stops on an exception leaves its trace in the log, and the
// game goes on.
TEST(ScriptGame, RunTimeExceptionsReachTheLog) {
    GameRun game;
    game.write("float.as", "void main() {\n    float zero = 0.0;\n    Console << \"A\\n\";\n"
                           "    float x = zero / zero;\n    Console << \"B\\n\";\n}\n");
    game.write("int.as", "void main() {\n    int zero = 0;\n    Console << \"C\\n\";\n"
                         "    int x = 1 / zero;\n    Console << \"D\\n\";\n}\n");
    const GameResult run = game.run({"#set audio.dummy 1", "run float.as", "run int.as", "testing.stop"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(
        run.log, {": A\n", ": In script `float.as': \n", ":   EXCEPTION, line 4, in `void main()': Divide by zero\n",
                  ": C\n", ": In script `int.as': \n", ":   EXCEPTION, line 4, in `void main()': Divide by zero\n",
                  "[Game terminated successfully]\n"}))
        << run.log;
    EXPECT_EQ(run.log.find(": B\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(": D\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.errors, "");
}

TEST(ScriptGame, AScriptTaskStopsTheGameOnItsFirstUpdate) {
    GameRun game;
    game.write("task.as", "class Spin : Task {\n    void update() {}\n}\n"
                          "void main() {\n    Program.switchTask(Spin());\n}\n");
    const GameResult run = game.run({"#set audio.dummy 1", "run task.as"});
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.errors.find("Running scripts is temporarily unsupported."), std::string::npos) << run.errors;
}

// One statement that writes a value to the console, and what the console
// prints for it; null when the script must fail to build, since the
// console has no form for that type.
struct ConsoleWrite {
    const char* name;
    const char* statement;
    const char* printed;
};

class ConsoleWrites : public testing::TestWithParam<ConsoleWrite> {};

// Whatever a one-line script writes to the console, the game goes on: it
// prints what the console prints for the same C++ value, or reports that
// the script does not build.
TEST_P(ConsoleWrites, NeverEndTheGame) {
    const ConsoleWrite& c = GetParam();
    GameRun game;
    game.write("write.as", std::string("void main() {\n    Console << \"[\";\n    ") + c.statement +
                               "\n    Console << \"]\\n\";\n}\n");
    const GameResult run = game.run({"#set audio.dummy 1", "run write.as", "testing.stop"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.errors, "");
    if (c.printed) {
        EXPECT_NE(run.log.find(std::string(": [") + c.printed + "]\n"), std::string::npos) << run.log;
    } else {
        EXPECT_TRUE(inOrder(run.log, {":   ERROR, line 3: ", ": Failed to build test script...\n"})) << run.log;
        EXPECT_EQ(run.log.find(": ["), std::string::npos) << run.log;
    }
    EXPECT_TRUE(inOrder(run.log, {"Running game...\n", "[Game terminated successfully]\n"})) << run.log;
}

// The null handle is written alone: the compiler refuses null as an operand
// of `<<` before it looks for a form, and when a longer chain goes on from
// that error, the system AngelScript library's own assertions end the
// program, whatever the bindings offer.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleWrites,
                         testing::Values(ConsoleWrite{"boolTrue", "Console << true;", "1"},
                                         ConsoleWrite{"boolComparisons", "Console << (1 == 1) << \"|\" << (1 == 2);",
                                                      "1|0"},
                                         ConsoleWrite{"boolVariable", "bool b = false; Console << b << \"|\";", "0|"},
                                         ConsoleWrite{"int8", "Console << int8(-5) << \"|\";", "-5|"},
                                         ConsoleWrite{"uint8", "Console << uint8(250);", "250"},
                                         ConsoleWrite{"int16", "Console << int16(-300);", "-300"},
                                         ConsoleWrite{"uint16", "Console << uint16(60000);", "60000"},
                                         ConsoleWrite{"int", "Console << -70000;", "-70000"},
                                         ConsoleWrite{"uint", "Console << uint(4000000000);", "4000000000"},
                                         ConsoleWrite{"int64", "Console << int64(-5000000000);", "-5000000000"},
                                         ConsoleWrite{"uint64", "Console << uint64(9000000000) * 2;", "18000000000"},
                                         ConsoleWrite{"float", "Console << 1.5f;", "1.5"},
                                         ConsoleWrite{"double", "Console << 2.25;", "2.25"},
                                         ConsoleWrite{"character", "Console << 'c';", "99"},
                                         ConsoleWrite{"string", "Console << \"text\" << \"|\";", "text|"},
                                         ConsoleWrite{"sound", "Sound s; Console << s << \"|\";", nullptr},
                                         ConsoleWrite{"point", "Console << Point(1, 2) << \"|\";", nullptr},
                                         ConsoleWrite{"angle", "Console << Degrees(90) << \"|\";", nullptr},
                                         ConsoleWrite{"scale", "Console << Scale(2) << \"|\";", nullptr},
                                         ConsoleWrite{"transform", "Console << Transform() << \"|\";", nullptr},
                                         ConsoleWrite{"color", "Console << Color(1, 0, 0, 1) << \"|\";", nullptr},
                                         ConsoleWrite{"material", "Material m; Console << m << \"|\";", nullptr},
                                         ConsoleWrite{"button", "Console << Keyboard.a << \"|\";", nullptr},
                                         ConsoleWrite{"nullHandle", "Console << null;", nullptr}),
                         [](const testing::TestParamInfo<ConsoleWrite>& info) { return std::string(info.param.name); });

} // namespace
