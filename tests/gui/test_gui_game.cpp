// The widget kit in the real game, as a new user meets it: the testing
// game's board of widgets, started from a start-up line so the console stays
// hidden, is clicked, dragged and typed at in its window under Xvfb with
// xdotool. The board prints what happens to its widgets, which the log
// shows; screenshots show the widgets in the theme colours and the arrow
// pointer, and are kept.

#include "gui/widget_board.h"
#include "support/game_run.h"
#include "support/game_window.h"
#include "support/in_order.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testing_support::describe;
using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::GameWindow;
using testing_support::inOrder;
using testing_support::near;
using testing_support::rgb;
using testing_support::Rgb;
using testing_support::Screenshot;
using testing_support::Xvfb;

namespace {

constexpr float kAspect = GameWindow::top;

// The theme, as the GUI's header has it.
const Rgb kFace = rgb(0.617f, 0.659f, 0.682f);
const Rgb kHighlight = rgb(0.772f, 0.898f, 0.875f);
const Rgb kShadow = rgb(0.462f, 0.443f, 0.498f);
const Rgb kFace2 = rgb(0.659f, 0.682f, 0.617f);
const Rgb kBackground = rgb(widget_board::background[0], widget_board::background[1], widget_board::background[2]);
const Rgb kWhite{255, 255, 255};
const Rgb kDarkGray = rgb(0.25f, 0.25f, 0.25f);

// The slider's knob runs from -c to c of its own space, c = 1 - 3 bevels of
// 3 pixels each; its own space is half its width to the unit. (Its height
// leaves the bevels their 3 pixels.)
float sliderHalfWidth() {
    return (widget_board::slider.right - widget_board::slider.left) / 2;
}
float sliderTravel() {
    const float pixel = (2.0f / 960) / sliderHalfWidth();
    return 1 - 3 * (3 * pixel);
}
float sliderCentre() {
    return (widget_board::slider.left + widget_board::slider.right) / 2;
}
// Where the knob's centre is on the screen at a value.
float knobX(float value) {
    return sliderCentre() + sliderHalfWidth() * sliderTravel() * (2 * value - 1);
}

// The game's window, with points of the board's space, which the screen's
// aspect squeezes vertically.
class Board : public GameWindow {
public:
    using GameWindow::click;
    using GameWindow::GameWindow;

    std::pair<int, int> boardPixel(float x, float y) const { return pixel(x, y * kAspect); }
    // The point at fractions of a box's width and height.
    std::pair<int, int> pixelIn(const widget_board::Box& box, float u, float v) const {
        return boardPixel(box.left + (box.right - box.left) * u, box.bottom + (box.top - box.bottom) * v);
    }

    // A button held for a frame or more: down until the log shows the press,
    // then up until it shows the release.
    void click(std::pair<int, int> at, const std::string& pressed, const std::string& released) const {
        moveTo(at);
        buttonDown();
        EXPECT_TRUE(game().waitForLog(pressed, 10)) << pressed;
        buttonUp();
        EXPECT_TRUE(game().waitForLog(released, 10)) << released;
    }

    // A key held until the log shows what it does, for the given time.
    void key(const std::string& name, const std::string& effect, size_t times = 1) const {
        EXPECT_TRUE(holdUntilLogged(name, effect, times)) << name << " gave no " << effect;
    }
};

// Dark pixels (text) in a box of the screenshot, its corners in the board's
// space.
int darkPixels(const Board& board, const Screenshot& shot, const widget_board::Box& box) {
    const auto [left, top] = board.boardPixel(box.left, box.top);
    const auto [right, bottom] = board.boardPixel(box.right, box.bottom);
    int dark = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const auto px = static_cast<uint32_t>(x);
            const auto py = static_cast<uint32_t>(y);
            dark += shot.red(px, py) < 100 && shot.green(px, py) < 100 && shot.blue(px, py) < 100;
        }
    }
    return dark;
}

// A colour the screenshot should show at a point.
struct Probe {
    const char* what;
    std::pair<int, int> at;
    Rgb colour;
};

// The arrow's black outline, on the background beside the white: the
// pixels of each near its tip.
std::pair<int, int> arrowPixels(const Screenshot& shot, std::pair<int, int> tip) {
    int outline = 0;
    int white = 0;
    for (int y = tip.second - 2; y <= tip.second + 14; ++y) {
        for (int x = tip.first - 2; x <= tip.first + 10; ++x) {
            outline += near(shot, {x, y}, {0, 0, 0}, 40);
            white += near(shot, {x, y}, kWhite, 40);
        }
    }
    return {outline, white};
}

TEST(GUIGame, AUserClicksDragsChoosesAndTypesOnABoardOfWidgets) {
    using namespace widget_board;
    GameRun game;
    Screenshot held;
    Screenshot last;
    std::pair<int, int> buttonBevel;
    std::pair<int, int> buttonFace;
    std::pair<int, int> tip;
    std::pair<int, int> backgroundSpot;
    std::pair<int, int> sliderBody;
    std::pair<int, int> knob;
    std::pair<int, int> selectFace;
    std::pair<int, int> marker;
    std::vector<Probe> probes;
    int selectTextDark = 0;
    int fieldTextDark = 0;
    int pastTextDark = 0;
    const float target = 0.8f;
    const GameResult run =
        game.run({"#set audio.dummy 1", "testing.widgets", "testing.keys"}, 60, [&](const Xvfb& screen) {
            const Board board(game, screen);
            ASSERT_TRUE(board.found());
            ASSERT_TRUE(game.waitForLog("widgets: input level 1"));

            // One pixel in from the button's left edge, half-way up: the
            // lit bevel, which turns to shadow while the button is held.
            const float px = 2.0f / 960;
            buttonBevel = board.boardPixel(button.left + 1.5f * px, (button.bottom + button.top) / 2);
            // Left of the pointer, which is drawn down and to the right of
            // its tip.
            buttonFace = board.pixelIn(button, 0.3f, 0.5f);
            board.moveTo(board.pixelIn(button, 0.5f, 0.5f));
            board.buttonDown();
            EXPECT_TRUE(game.waitForLog("widgets: button pressed"));
            // The held button is drawn anew, its shapes built some frames
            // late on a loaded machine.
            held = board.settledWhen([&](const Screenshot& shot) {
                return near(shot, buttonBevel, kShadow) && near(shot, buttonFace, kFace);
            });
            EXPECT_TRUE(held.savePng(testing_support::artifact("gui-button-held")));
            board.buttonUp();
            EXPECT_TRUE(game.waitForLog("widgets: button clicked"));

            // The knob is dragged from where it starts to the value 0.8.
            const float knobY = (slider.bottom + slider.top) / 2;
            board.moveTo(board.boardPixel(knobX(sliderStart), knobY));
            board.buttonDown();
            EXPECT_TRUE(game.waitForLog("widgets: focus on slider"));
            for (int step = 1; step <= 5; ++step) {
                const float value = sliderStart + (target - sliderStart) * static_cast<float>(step) / 5;
                board.moveTo(board.boardPixel(knobX(value), knobY));
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
            EXPECT_TRUE(game.waitForLog("widgets: slider slides to 0.80"));
            board.buttonUp();
            EXPECT_TRUE(game.waitForLog("widgets: slider set to"));

            // The select box takes the focus and the arrow keys; the task
            // beside the board sees none of them.
            board.click(board.pixelIn(selectBox, 0.5f, 0.5f), "widgets: focus on select box",
                        "widgets: focus on select box");
            board.key("Down", "widgets: select box shows red");
            board.key("Down", "widgets: select box shows green");
            board.key("Up", "widgets: select box shows red", 2);
            board.key("End", "widgets: select box shows blue");

            // Typed into the field, with a slip mended, and entered.
            board.click(board.pixelIn(field, 0.5f, 0.5f), "widgets: focus on field", "widgets: focus on field");
            board.type("hellp");
            EXPECT_TRUE(game.waitForLog("widgets: field reads \"hellp\""));
            // "hell" may have shown while typing; the one wanted follows "hellp".
            EXPECT_TRUE(
                board.holdUntilLogged("BackSpace", "widgets: field reads \"hellp\"\nwidgets: field reads \"hell\""));
            board.type("o");
            EXPECT_TRUE(game.waitForLog("widgets: field reads \"hello\""));
            board.key("Return", "widgets: field entered \"hello\"");

            // A press on the background takes the focus away: the task sees
            // the keys again.
            backgroundSpot = board.boardPixel(0, -0.55f);
            board.click(backgroundSpot, "widgets: focus on nothing", "widgets: focus on nothing");
            board.key("Down", "testing.keys: down pressed");

            // The arrow, tip at the pointer, over the background.
            tip = board.boardPixel(-0.2f, -0.55f);
            backgroundSpot = board.boardPixel(0.2f, -0.55f);
            board.moveTo(tip);
            sliderBody = board.pixelIn(slider, 0.2f, 0.85f);
            knob = board.boardPixel(knobX(target), knobY);
            selectFace = board.pixelIn(selectBox, 0.6f, 0.5f);
            // The marker's triangle points down in the square at the box's
            // right end, as tall as the box but at most a quarter of its
            // half width.
            const float halfWidth = (selectBox.right - selectBox.left) / 2;
            const float boxAspect = (selectBox.top - selectBox.bottom) * kAspect / (2 * halfWidth);
            const float markerHalf = std::min(boxAspect, 0.25f) * halfWidth;
            marker = board.pixel(selectBox.right - markerHalf,
                                 (selectBox.bottom + selectBox.top) / 2 * kAspect + markerHalf * 0.1f);
            probes = {
                {"background", backgroundSpot, kBackground},
                {"button face", buttonFace, kFace},
                {"button's lit bevel", buttonBevel, kHighlight},
                {"slider's body", sliderBody, kFace},
                {"slider's knob at 0.8", knob, kFace2},
                {"select box's face", selectFace, kWhite},
                {"select box's marker", marker, kDarkGray},
                {"arrow's inside", {tip.first + 2, tip.second + 6}, kWhite},
            };
            // Where the text starts: at the left, centred up and down,
            // textSize pixels tall; nothing dark beyond the end of the text.
            const float textHeight = textSize / 480 / kAspect;
            const float selectMiddle = (selectBox.bottom + selectBox.top) / 2;
            const auto darkText = [&](const Screenshot& shot) {
                return std::array<int, 3>{
                    darkPixels(board, shot,
                               {selectBox.left, selectMiddle - textHeight / 2, selectBox.left + 0.3f,
                                selectMiddle + textHeight / 2}),
                    darkPixels(board, shot, {field.left, -textHeight / 2, field.left + 0.4f, textHeight / 2}),
                    darkPixels(board, shot, {0, -textHeight / 2, field.right, textHeight / 2})};
            };
            // Each widget's shapes are built as it is first drawn or
            // changed, some frames late on a loaded machine: the board is
            // judged once all of it shows and it holds still.
            last = board.settledWhen([&](const Screenshot& shot) {
                const auto [outline, white] = arrowPixels(shot, tip);
                const auto [selectDark, fieldDark, pastDark] = darkText(shot);
                return std::all_of(probes.begin(), probes.end(),
                                   [&](const Probe& probe) { return near(shot, probe.at, probe.colour); }) &&
                       outline > 10 && white > 8 && white < 40 && selectDark > 30 && fieldDark > 30 && pastDark == 0;
            });
            EXPECT_TRUE(last.savePng(testing_support::artifact("gui-widgets")));
            const std::array<int, 3> dark = darkText(last);
            selectTextDark = dark[0];
            fieldTextDark = dark[1];
            pastTextDark = dark[2];
            board.end();
        });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.log.find("***WARNING***"), std::string::npos) << run.log;

    // The console stays hidden; the level follows the focus.
    EXPECT_TRUE(inOrder(run.log, {"GUI is GO.\n",
                                  "Running task `testing.widgets'",
                                  "widgets: input level 1\n",
                                  "widgets: button pressed\n",
                                  "widgets: focus on button\n",
                                  "widgets: button clicked\n",
                                  "widgets: focus on slider\n",
                                  "widgets: slider slides to ",
                                  "widgets: slider set to 0.80\n",
                                  "widgets: focus on select box\n",
                                  "widgets: select box shows red\n",
                                  "widgets: select box shows green\n",
                                  "widgets: select box shows red\n",
                                  "widgets: select box shows blue\n",
                                  "widgets: focus on field\n",
                                  "widgets: field reads \"hellp\"\n",
                                  "widgets: field reads \"hell\"\n",
                                  "widgets: field reads \"hello\"\n",
                                  "widgets: field entered \"hello\"\n",
                                  "widgets: focus on nothing\n",
                                  "widgets: input level 1\n",
                                  "testing.keys: down pressed\n"}))
        << run.log;
    EXPECT_TRUE(
        inOrder(run.log, {"widgets: focus on button\n", "widgets: input level 2\n", "widgets: focus on slider"}))
        << run.log;
    // The keys went to the select box alone while it had the focus.
    const size_t chose = run.log.find("widgets: focus on select box");
    const size_t gone = run.log.find("widgets: focus on nothing");
    ASSERT_NE(gone, std::string::npos);
    EXPECT_EQ(run.log.substr(chose, gone - chose).find("testing.keys"), std::string::npos) << run.log;
    // Losing the focus by the press on the background ends the editing.
    EXPECT_TRUE(inOrder(run.log, {"widgets: field entered \"hello\"\n", "widgets: field let go\n"})) << run.log;

    ASSERT_EQ(held.width, 1280u);
    EXPECT_TRUE(near(held, buttonBevel, kShadow)) << describe(held, buttonBevel);
    EXPECT_TRUE(near(held, buttonFace, kFace)) << describe(held, buttonFace);

    ASSERT_EQ(last.width, 1280u);
    for (const Probe& probe : probes)
        EXPECT_TRUE(near(last, probe.at, probe.colour)) << probe.what << ": " << describe(last, probe.at);
    const auto [outline, white] = arrowPixels(last, tip);
    EXPECT_GT(outline, 10);
    EXPECT_GT(white, 8);
    EXPECT_LT(white, 40);

    // The chosen option and the typed text, dark on white.
    EXPECT_GT(selectTextDark, 30);
    EXPECT_GT(fieldTextDark, 30);
    EXPECT_EQ(pastTextDark, 0);
}

// A click as short as a touchpad's tap, its press and release between two
// frames, right after the pointer moved onto the button: the button is
// pressed and clicked, once.
TEST(GUIGame, ATapOnTheButtonClicksIt) {
    using namespace widget_board;
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "testing.widgets"}, 60, [&](const Xvfb& screen) {
        const Board board(game, screen);
        ASSERT_TRUE(board.found());
        ASSERT_TRUE(game.waitForLog("widgets: input level 1"));
        board.moveTo(board.pixelIn(button, 0.5f, 0.5f));
        board.click();
        EXPECT_TRUE(game.waitForLog("widgets: button clicked")) << game.log();
        board.end();
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(run.log, {"widgets: button pressed\n", "widgets: button clicked\n"})) << run.log;
    EXPECT_EQ(testing_support::count(run.log, "widgets: button pressed"), 1u) << run.log;
    EXPECT_EQ(testing_support::count(run.log, "widgets: button clicked"), 1u) << run.log;
}

// A click made while a long frame keeps the game from reading its events,
// right after its window took the keyboard: SDL reads the two together, and
// the click still counts.
TEST(GUIGame, AClickRightAfterTheWindowTakesTheKeyboardCounts) {
    using namespace widget_board;
    GameRun game;
    const GameResult run = game.run({"#set audio.dummy 1", "testing.widgets"}, 60, [&](const Xvfb& screen) {
        const Board board(game, screen);
        ASSERT_TRUE(board.found());
        ASSERT_TRUE(game.waitForLog("widgets: input level 1"));
        std::string pid;
        std::string root;
        ASSERT_EQ(screen.xdotool({"getwindowpid", board.id()}, &pid), 0);
        ASSERT_EQ(screen.xdotool({"search", "--maxdepth", "0", "--name", ""}, &root), 0);
        root = root.substr(0, root.find('\n'));
        // Held still as a long frame holds it, the game reads none of this
        // until it goes on.
        const pid_t held = std::stoi(pid);
        ASSERT_EQ(kill(held, SIGSTOP), 0);
        screen.xdotool({"windowfocus", "--sync", root});
        screen.xdotool({"windowfocus", "--sync", board.id()});
        board.moveTo(board.pixelIn(button, 0.5f, 0.5f));
        board.buttonDown();
        board.buttonUp();
        kill(held, SIGCONT);
        EXPECT_TRUE(game.waitForLog("widgets: button clicked")) << game.log();
        board.end();
    });
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(run.log, {"widgets: button pressed\n", "widgets: button clicked\n"})) << run.log;
}

} // namespace
