#pragma once
// Runs the game as a user would, in a fresh temporary directory: start-up
// lines as arguments (or a "bw.ini" there), BRISK_BATCH=1, no standard
// input, a time limit, any environment the test adds, and an X server of its
// own for its window. The build's "resource/" folder is linked in, as the
// game finds it beside itself when played. While the game runs, a test may
// act on its window through the X server (keys, resizes, screenshots).
// Returns the exit code and what the run left behind.

#include "support/scratch.h"
#include "support/slowdown.h"
#include "support/xvfb.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testing_support {

struct GameResult {
    int exitCode = -1; // the exit code, or 128 + signal when killed by one
    bool timedOut = false;
    std::string log;
    std::string errors; // "error.txt"
    std::filesystem::path dir;
};

class GameRun {
public:
    const std::filesystem::path& dir() const { return dir_.path(); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir() / name, std::ios::binary) << text;
    }

    // What the log holds so far.
    std::string log() const { return readFile(dir() / "log"); }

    // Whether the log comes to hold the text within the time (longer in the
    // sanitizer builds).
    bool waitForLog(const std::string& text, double seconds = 20) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kSanitizerSlowdown);
        while (log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // `during` runs while the game does, with the game's X server.
    GameResult run(const std::vector<std::string>& lines, int seconds = 30,
                   const std::function<void(const Xvfb&)>& during = {}) const {
        const std::filesystem::path resource = dir() / "resource";
        if (!std::filesystem::exists(std::filesystem::symlink_status(resource)))
            std::filesystem::create_directory_symlink(BRISK_RESOURCE_DIR, resource);
        std::filesystem::remove(dir() / "log");
        const Xvfb screen;
        const pid_t child = fork();
        running_ = child;
        if (child == 0) {
            if (chdir(dir().c_str()) != 0)
                _exit(120);
            setenv("BRISK_BATCH", "1", 1);
            screen.useHere();
            setenv("SDL_AUDIODRIVER", "dummy", 0);
            // The window's system libraries leak at exit (libdbus, and Mesa's
            // driver, unloaded before LeakSanitizer can name it): under
            // AddressSanitizer the game runs without the leak check.
            const char* asan = std::getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            freopen("/dev/null", "r", stdin);
            freopen("stderr.txt", "w", stderr);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(VELORIA_TESTING));
            for (const std::string& line : lines)
                argv.push_back(const_cast<char*>(line.c_str()));
            argv.push_back(nullptr);
            execv(VELORIA_TESTING, argv.data());
            _exit(121);
        }

        if (during)
            during(screen);

        GameResult result;
        result.dir = dir();
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kSanitizerSlowdown);
        for (;;) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                result.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        running_ = -1;
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.exitCode = 128 + WTERMSIG(status);
        result.log = readFile(dir() / "log");
        result.errors = readFile(dir() / "error.txt");
        return result;
    }

    // Set for the game on top of the test's own environment.
    std::vector<std::pair<std::string, std::string>> environment;

    // The game's process while `run` runs it (for signals sent from
    // `during`); -1 otherwise.
    pid_t pid() const { return running_; }

private:
    TempDir dir_;
    mutable pid_t running_ = -1;
};

} // namespace testing_support
