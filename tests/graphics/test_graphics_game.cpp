// The graphics module in the real game: its start-up lines, the resize
// command, its script sets, and the console cutting its output for the
// module's screen.

#include "support/game_run.h"
#include "support/in_order.h"

#include <gtest/gtest.h>

#include <string>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::inOrder;

namespace {

// The console's lines joined again where it cut them: a cut line continues
// on the next, indented by four spaces.
std::string uncut(const std::string& log) {
    std::string joined = log;
    for (size_t at = joined.find("\n:     "); at != std::string::npos; at = joined.find("\n:     ", at))
        joined.erase(at, 7);
    return joined;
}

TEST(GraphicsGame, StartsBetweenStorageAndAudioWithItsTextModule) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "quit"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(run.log,
                        {"Initializing Graphics...\n", "char bits = 8\n", "Text is GO.\n", "Graphics initializing...\n",
                         "Stereo: 0\n", "Graphics are GO.\n", "Initializing Audio...\n"}))
        << run.log;
    // The font file is there: no fallback figure is read.
    EXPECT_EQ(run.log.find("console.fig"), std::string::npos) << run.log;
}

TEST(GraphicsGame, ResizeAnswersAndTheSetsAreRegistered) {
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "resize 800 600", "resize 0 0", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    const std::string log = uncut(run.log);
    EXPECT_TRUE(inOrder(log, {"Resizing to 800x600 (Windowed)\n", ": resize: Resizing to 800x600 (Windowed)\n",
                              ": resize: Parameter 1 `0': should be positive integer\n"}))
        << log;
    EXPECT_NE(log.find(": Registered: View\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": Registered: Graphics\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed -- not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("***WARNING***"), std::string::npos) << log;
}

TEST(GraphicsGame, TheConsoleCutsItsOutputForTheGraphicsScreen) {
    const std::string x120(120, 'x');
    for (const auto& [width, columns] : std::vector<std::pair<const char*, size_t>>{{"1280", 99}, {"960", 74}}) {
        GameRun game;
        const GameResult run = game.run(
            {"#set audio.dummy 1", std::string("#set graphics.width ") + width, "echo " + x120, "testing.stop"});
        EXPECT_EQ(run.exitCode, 0) << run.log;
        const std::string first = ": " + std::string(columns, 'x') + "\n:     x";
        EXPECT_NE(run.log.find(first), std::string::npos) << width << "\n" << run.log;
    }
}

TEST(GraphicsGame, AScriptDrawsIntoAViewAndReadsThePixelSize) {
    GameRun game;
    game.write("draw.as", R"as(
void main() {
    View view = Graphics.view(0.5f);
    Shape square(Material(RED));
    square.buildRectangle(0, 0, 1, 1);
    view.add(square, Transform());
    view.parallax(Angle(0.5f), 2);
    view.fog(BLACK, 1, 2);
    View child = view.child();
    child.alpha = 0.5f;
    View empty;
    Console << "root " << (Graphics.root == empty ? "none" : "some") << "\n";
    Console << "pixel " << (Graphics.pixel == 2.0f / 960 ? "2/960" : "other") << "\n";
    Console << "top " << Graphics.top << " screen " << Graphics.screenSize.x << "\n";
    Console << "alpha " << child.alpha << " z " << view.z << "\n";
    Graphics.display("Loading...");
    empty.clear();
    Console << "after the null view\n";
}
)as");
    const GameResult run = game.run({"#set audio.dummy 1", "run draw.as", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(
        inOrder(run.log, {": root some\n", ": pixel 2/960\n", ": top 0.666667 screen 960\n", ": alpha 0.5 z 2\n"}))
        << run.log;
    // A script that touches a view without data stops at its own error,
    // and the game goes on.
    EXPECT_EQ(run.log.find("after the null view"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[Game terminated successfully]"), std::string::npos) << run.log;
    EXPECT_EQ(run.errors, "");
}

} // namespace
