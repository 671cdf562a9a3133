// Text in the real game's window at its default 960 by 640, read back from
// screenshots by tesseract as a person would read it: the console's lines,
// the F9 monitor in the upper-right corner and the chat's welcome. The
// screenshots and the images tesseract read are kept as artifacts.

#include "support/game_run.h"
#include "support/ocr.h"
#include "support/slowdown.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::Region;
using testing_support::Screenshot;
using testing_support::Xvfb;

namespace {

constexpr uint32_t kWidth = 960;
constexpr uint32_t kHeight = 640;

bool has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

struct Window {
    std::string id;
    Region region;
};

Window gameWindow(const Xvfb& screen) {
    Window window;
    window.id = screen.findWindow("<brisk>");
    const auto [x, y] = screen.position(window.id);
    window.region = Region{static_cast<uint32_t>(x), static_cast<uint32_t>(y), kWidth, kHeight};
    return window;
}

// Whether any pixel of the column, within the window's rows, differs from
// the colour.
bool columnTouched(const Screenshot& shot, const Region& window, uint32_t column, uint32_t colour) {
    for (uint32_t y = window.y; y < window.y + window.height; ++y) {
        if (shot.at(window.x + column, y) != colour)
            return true;
    }
    return false;
}

std::string collapseSpaces(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out += c;
    }
    return out;
}

// How many of the expected lines tesseract read exactly, as whole lines;
// runs of spaces count as one.
int exactLines(const std::vector<std::string>& expected, const std::vector<std::string>& read) {
    int found = 0;
    for (const std::string& line : expected) {
        for (const std::string& candidate : read) {
            if (collapseSpaces(candidate) == collapseSpaces(line)) {
                ++found;
                break;
            }
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "  | " + line + "\n";
    return text;
}

// The console's lines that begin so, from the log's echo of them.
std::vector<std::string> echoedLines(const std::string& log, const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(": " + start, 0) == 0)
            lines.push_back(line.substr(2));
    }
    return lines;
}

void endWith(const GameRun& game, const Xvfb& screen, const std::string& window) {
    screen.holdKey(window, "F12", [&game] { return has(game.log(), "Shutting down Briskengine.."); });
}

// What a run of the game showed, once it stood still.
struct Seen {
    GameResult run;
    Screenshot shot;
    Region window;
};

// Runs the game with the lines. Once its log shows `logged`, the screen is
// taken when `ready` holds for the window and the window has stood still but
// for its bottom 20 rows, where a prompt blinks; then `leave` ends the run.
Seen seeSettled(const GameRun& game, const std::vector<std::string>& lines, const std::string& logged,
                const std::function<bool(const Screenshot&, const Region&)>& ready,
                const std::function<void(const Xvfb&, const std::string&)>& leave) {
    Seen seen;
    seen.run = game.run(lines, 60, [&](const Xvfb& screen) {
        const Window window = gameWindow(screen);
        seen.window = window.region;
        ASSERT_FALSE(window.id.empty());
        ASSERT_TRUE(game.waitForLog(logged));
        Region steady = window.region;
        steady.height -= 20;
        seen.shot = screen.settledShot([&](const Screenshot& now) { return ready(now, window.region); }, 20, steady);
        leave(screen, window.id);
    });
    return seen;
}

TEST(TextReading, TheConsoleLinesReadExactlyAndStayOffTheLeftEdge) {
    GameRun game;
    // The backdrop tints the window green.
    const Seen seen = seeSettled(
        game, {"#set audio.dummy 1", "terminal on"}, ": BRISKENGINE COMMAND PROMPT",
        [](const Screenshot& now, const Region& window) {
            return now.green(window.x + 900, window.y + 40) > now.red(window.x + 900, window.y + 40) + 10;
        },
        [&game](const Xvfb& screen, const std::string& window) { endWith(game, screen, window); });
    EXPECT_EQ(seen.run.exitCode, 0) << seen.run.log;
    ASSERT_EQ(seen.shot.width, 1280u);
    EXPECT_TRUE(seen.shot.savePng(testing_support::artifact("text-console")));

    const std::vector<std::string> registered = echoedLines(seen.run.log, "Registered: ");
    ASSERT_EQ(registered.size(), 15u) << seen.run.log;
    const std::vector<std::string> read = testing_support::readText(seen.shot, seen.window, 3, "text-console-read");
    const int exact = exactLines(registered, read);
    std::cout << "console: " << exact << " of " << registered.size() << " lines read exactly\n";
    EXPECT_GE(exact, 12) << joined(read);

    const uint32_t backdrop = seen.shot.at(seen.window.x + 900, seen.window.y + 40);
    const bool touched = columnTouched(seen.shot, seen.window, 0, backdrop);
    std::cout << "console: first column " << (touched ? "touched" : "clean") << "\n";
    EXPECT_FALSE(touched);
}

TEST(TextReading, TheMonitorShowsItsFramesPerSecondInsideTheWindow) {
    GameRun game;
    Screenshot shot;
    Window window;
    const GameResult run =
        game.run({"#set audio.dummy 1", "#set testing.frames 100000", "testing.stop"}, 60, [&](const Xvfb& screen) {
            window = gameWindow(screen);
            ASSERT_FALSE(window.id.empty());
            ASSERT_TRUE(game.waitForLog("testing.stop: first update"));
            // The window is black until the monitor's lines light its
            // upper-right corner.
            const auto monitorUp = [&](const Screenshot& now) {
                for (uint32_t y = 0; y < 40; ++y) {
                    for (uint32_t x = kWidth - 200; x < kWidth; ++x) {
                        if (now.at(window.region.x + x, window.region.y + y) != 0)
                            return true;
                    }
                }
                return false;
            };
            screen.holdKey(
                window.id, "F9", [&] { return monitorUp(screen.screenshot()); }, 10);
            shot = screen.shotWhen(monitorUp);
            EXPECT_TRUE(monitorUp(shot));
            endWith(game, screen, window.id);
        });
    EXPECT_EQ(run.exitCode, 0) << run.log;
    ASSERT_EQ(shot.width, 1280u);
    EXPECT_TRUE(shot.savePng(testing_support::artifact("text-monitor")));

    const Region corner{window.region.x + kWidth - 320, window.region.y, 320, 320};
    const std::vector<std::string> read = testing_support::readText(shot, corner, 4, "text-monitor-read");
    bool fps = false;
    for (const std::string& line : read)
        fps = fps || has(line, "FPS");
    std::cout << "monitor: FPS " << (fps ? "found" : "not found") << "\n";
    EXPECT_TRUE(fps) << joined(read);
    const bool touched = columnTouched(shot, window.region, kWidth - 1, 0);
    std::cout << "monitor: last column " << (touched ? "touched" : "clean") << "\n";
    EXPECT_FALSE(touched);
}

TEST(TextReading, TheChatsWelcomeReadsExactlyAndStaysOffTheLeftEdge) {
    GameRun game;
    // The chat's grey ground.
    const Seen seen = seeSettled(
        game, {"#set audio.dummy 1", "testing.chat"}, "is your name for now.",
        [](const Screenshot& now, const Region& window) { return now.at(window.x + 900, window.y + 40) == 0x404040; },
        [&game](const Xvfb& screen, const std::string& window) { endWith(game, screen, window); });
    EXPECT_EQ(seen.run.exitCode, 0) << seen.run.log;
    ASSERT_EQ(seen.shot.width, 1280u);
    EXPECT_TRUE(seen.shot.savePng(testing_support::artifact("text-chat")));

    std::vector<std::string> welcome;
    std::istringstream log(seen.run.log);
    for (std::string line; std::getline(log, line) && welcome.size() < 3;) {
        if (line.rfind("testing.chat: ", 0) == 0)
            welcome.push_back(line.substr(14));
    }
    ASSERT_EQ(welcome.size(), 3u) << seen.run.log;
    const std::vector<std::string> read = testing_support::readText(seen.shot, seen.window, 3, "text-chat-read");
    const int exact = exactLines(welcome, read);
    // The third line begins with a name of five random letters, which no
    // dictionary helps to read: the rest of the line must read exactly.
    const std::string name = welcome[2].substr(0, welcome[2].find(' '));
    std::vector<std::string> unnamed;
    for (const std::string& line : read)
        unnamed.push_back(line.substr(line.find(' ') == std::string::npos ? 0 : line.find(' ')));
    const int fixed =
        exactLines({welcome[0], welcome[1]}, read) + exactLines({welcome[2].substr(name.size())}, unnamed);
    std::cout << "chat: " << exact << " of 3 welcome lines read exactly, " << fixed << " of 3 apart from the name "
              << name << "\n";
    EXPECT_EQ(fixed, 3) << joined(read);
    const bool touched = columnTouched(seen.shot, seen.window, 0, 0x404040);
    std::cout << "chat: first column " << (touched ? "touched" : "clean") << "\n";
    EXPECT_FALSE(touched);
}

// The screen's first line is a bell and three line feeds, over which its
// message stands in the middle: the bell shows nothing, and the message
// reads. Without batch mode the screen waits for E.
TEST(TextReading, TheErrorScreenShowsNothingForItsBellAndItsMessageReads) {
    GameRun game;
    game.environment = {{"BRISK_BATCH", "0"}};
    // The message's red at 0.4 over the first display's, and its lines in
    // the middle.
    const Seen seen = seeSettled(
        game, {"#set audio.dummy 1", "error boom"}, "(graphical)",
        [](const Screenshot& now, const Region& window) {
            const uint32_t ground = now.at(window.x + 20, window.y + 20);
            int lit = 0;
            for (uint32_t y = 250; y < 420; ++y) {
                for (uint32_t x = 300; x < 660; ++x)
                    lit += now.at(window.x + x, window.y + y) != ground;
            }
            return now.red(window.x + 20, window.y + 20) > 100 && lit > 1000;
        },
        [](const Xvfb& screen, const std::string& window) {
            screen.holdKey(
                window, "e", [] { return false; }, 0.5);
        });
    EXPECT_EQ(seen.run.exitCode, 1) << seen.run.log;
    ASSERT_EQ(seen.shot.width, 1280u);
    EXPECT_TRUE(seen.shot.savePng(testing_support::artifact("text-error-screen")));

    // The bell's line, a tenth of a unit high, above the message.
    const uint32_t ground = seen.shot.at(seen.window.x + 20, seen.window.y + 20);
    bool bellShown = false;
    for (uint32_t y = 100; y < 236; ++y) {
        for (uint32_t x = 300; x < 660; ++x)
            bellShown = bellShown || seen.shot.at(seen.window.x + x, seen.window.y + y) != ground;
    }
    EXPECT_FALSE(bellShown);

    const std::vector<std::string> message = {"boom", "Info dumped to error.txt.", "Press E [exit] or S [crash]."};
    const std::vector<std::string> read =
        testing_support::readText(seen.shot, seen.window, 3, "text-error-screen-read");
    const int exact = exactLines(message, read);
    std::cout << "error screen: " << exact << " of " << message.size() << " lines read exactly, bell "
              << (bellShown ? "shown" : "not shown") << "\n";
    EXPECT_EQ(exact, 3) << joined(read);
}

} // namespace
