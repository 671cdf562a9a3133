// The real game running scripts from its start-up lines.

#include "support/game_run.h"
#include "support/in_order.h"

#include <gtest/gtest.h>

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

TEST(ScriptGame, AScriptTaskStopsTheGameOnItsFirstUpdate) {
    GameRun game;
    game.write("task.as", "class Spin : Task {\n    void update() {}\n}\n"
                          "void main() {\n    Program.switchTask(Spin());\n}\n");
    const GameResult run = game.run({"#set audio.dummy 1", "run task.as"});
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.errors.find("Running scripts is temporarily unsupported."), std::string::npos) << run.errors;
}

} // namespace
