// Ctrl-C in the running game, at any moment of the first page, as a player
// presses it in the terminal: the red error screen comes up and E ends the
// game with code 1, or the game ends by itself with its report. It never
// hangs, even when the window system stops answering.

#include "support/scratch.h"
#include "support/slowdown.h"
#include "support/sound.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testing_support::GameResult;
using testing_support::kSanitizerSlowdown;
using testing_support::Screenshot;
using testing_support::Xvfb;
using vapor_test::VaporRun;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kInterrupt = "Signal raised: Interrupt (2)";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The game's process has ended; it stays a zombie until the run reaps it.
bool ended(pid_t pid) {
    const std::string stat = testing_support::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] == 'Z';
}

// The game's main thread waits in poll() for the X server's answer:
// nothing else it does blocks there. False too where the system does not
// tell where a thread waits.
bool waitsForTheServer(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    return testing_support::readFile(task + "/wchan").find("poll") != std::string::npos;
}

// The error screen fills the window with its red, (0.7, 0.2, 0.2), under
// its text; the first page's sky is deep blue and its sun stays inside.
bool showsErrorScreen(const Screenshot& shot, std::pair<int, int> corner) {
    const std::pair<int, int> probes[] = {{20, 20}, {940, 20}, {940, 620}, {480, 630}};
    for (const auto& [x, y] : probes) {
        const auto px = static_cast<uint32_t>(corner.first + x);
        const auto py = static_cast<uint32_t>(corner.second + y);
        if (std::abs(shot.red(px, py) - 179) > 12 || std::abs(shot.green(px, py) - 51) > 12 ||
            std::abs(shot.blue(px, py) - 51) > 12)
            return false;
    }
    return true;
}

enum class Ending { screenThenE, byItself, hung };

struct Interrupted {
    Ending ending = Ending::hung;
    // From the signal to the screen, or to the end.
    double seconds = 0;
    GameResult run;
};

// The first page with the shipped start-up lines and the sound server's
// speaker and microphone, outside batch mode (the error screen waits for
// E); Ctrl-C the given time after the page has started.
Interrupted interruptAfter(std::chrono::milliseconds delay) {
    VaporRun game;
    game.environment = {{"BRISK_BATCH", "0"}};
    Interrupted result;
    // Long enough for any ending the game may choose; a game still there
    // then has hung.
    const double limit = 10.0 * kSanitizerSlowdown;
    result.run = game.run({"Vapor", "load vapor/pages/game.page"}, 60, [&](const Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        const std::pair<int, int> corner = screen.position(window);
        ASSERT_TRUE(game.waitForLog(": load: Successfully built vapor page.\n"));
        std::this_thread::sleep_for(delay);

        const pid_t pid = game.pid();
        const Clock::time_point sent = Clock::now();
        kill(pid, SIGINT);
        for (;;) {
            if (ended(pid)) {
                result.ending = Ending::byItself;
                result.seconds = secondsSince(sent);
                return;
            }
            if (showsErrorScreen(screen.screenshot(), corner)) {
                result.seconds = secondsSince(sent);
                break;
            }
            if (secondsSince(sent) > limit) {
                kill(pid, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        screen.holdKey(
            window, "e", [pid] { return ended(pid); }, limit);
        if (ended(pid))
            result.ending = Ending::screenThenE;
        else
            kill(pid, SIGKILL);
    });
    return result;
}

// Runs of the interrupt test, fewer in the slower sanitizer builds;
// BRISK_INTERRUPT_RUNS asks for more.
int interruptRuns() {
    const char* asked = std::getenv("BRISK_INTERRUPT_RUNS");
    return asked ? std::max(1, std::atoi(asked)) : 8 / kSanitizerSlowdown;
}

TEST(InterruptGame, CtrlCAtAnyMomentShowsTheErrorScreenOrEndsTheGame) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 1000);
    int screens = 0;
    int byItself = 0;
    int hung = 0;
    double slowestScreen = 0;
    const int runs = interruptRuns();
    for (int i = 0; i < runs; ++i) {
        const std::chrono::milliseconds delay(moment(random));
        SCOPED_TRACE("run " + std::to_string(i) + " of seed " + std::to_string(seed) + ", Ctrl-C " +
                     std::to_string(delay.count()) + " ms into the page");
        const Interrupted interrupted = interruptAfter(delay);
        const GameResult& run = interrupted.run;
        switch (interrupted.ending) {
        case Ending::screenThenE:
            ++screens;
            slowestScreen = std::max(slowestScreen, interrupted.seconds);
            EXPECT_LE(interrupted.seconds, 2.0 * kSanitizerSlowdown) << "the screen came up late";
            break;
        case Ending::byItself:
            ++byItself;
            break;
        case Ending::hung:
            ++hung;
            ADD_FAILURE() << "hung: " << run.log;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.log;
        EXPECT_NE(run.errors.find(std::string(kInterrupt) + "\n"), std::string::npos) << run.errors;
    }
    std::cout << "Ctrl-C in " << runs << " runs: screen then E " << screens << ", ended by itself " << byItself
              << ", hung " << hung << "; the slowest screen came up " << slowestScreen << " s after it" << std::endl;
}

// The window system stopped (as a hung server, or one another client holds)
// while the game waits for its answer: no frame takes the interrupt, and
// nothing may draw, yet the game ends with its report.
TEST(InterruptGame, EndsWhenTheWindowSystemStopsAnswering) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    VaporRun game;
    game.environment = {{"BRISK_BATCH", "0"}};
    Clock::time_point sent;
    bool running = false;
    bool waiting = false;
    const GameResult run = game.run({"Vapor", "load vapor/pages/game.page"}, 30, [&](const Xvfb& screen) {
        ASSERT_FALSE(screen.findWindow("<brisk>").empty());
        running = game.waitForLog(": load: Successfully built vapor page.\n");
        screen.freeze();
        // Within a frame the game asks the server something and waits for
        // the answer, holding the lock of its connection.
        const Clock::time_point frozen = Clock::now();
        int calls = 0;
        while (calls < 5 && secondsSince(frozen) < 5.0 * kSanitizerSlowdown) {
            calls = waitsForTheServer(game.pid()) ? calls + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        waiting = calls == 5;
        sent = Clock::now();
        kill(game.pid(), SIGINT);
    });
    const double seconds = secondsSince(sent);
    ASSERT_TRUE(running) << run.log;
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.errors.find(std::string(kInterrupt) + "\n"), std::string::npos) << run.errors;
    EXPECT_LT(seconds, 10.0 * kSanitizerSlowdown);
    if (!waiting)
        std::cout << "The game was not seen waiting for the server when the interrupt came." << std::endl;
}

} // namespace
