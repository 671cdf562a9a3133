#pragma once
// An X server of the test's own: Xvfb on a display it picks itself
// (-displayfd), a 1280x1024x24 screen whose framebuffer it keeps in a file
// (-fbdir, XWD), so that tests running side by side never share a display
// or the keyboard focus. Windows on it are driven with xdotool as a user
// would, found by their title; what the screen shows is read from the
// framebuffer file and kept as a PNG artifact. OpenGL on it is Mesa's
// software renderer.
//
//   Xvfb x;
//   x.useHere();                         // this process draws there
//   const std::string window = x.findWindow("<brisk>");
//   x.holdKey(window, "F12", [] { return ended(); });
//   x.screenshot().savePng(artifact("frame"));

#include "support/scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace testing_support {

// Where a test keeps what a person may want to look at after the run.
inline std::filesystem::path artifact(const std::string& name) {
    const std::filesystem::path dir = BRISK_ARTIFACT_DIR;
    std::filesystem::create_directories(dir);
    return dir / (name + ".png");
}

// What the screen showed: 0xRRGGBB per pixel, rows from the top.
struct Screenshot {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(uint32_t x, uint32_t y) const { return x < width && y < height ? pixels[y * width + x] : 0; }
    int channel(uint32_t x, uint32_t y, int shift) const { return static_cast<int>((at(x, y) >> shift) & 0xFF); }
    int red(uint32_t x, uint32_t y) const { return channel(x, y, 16); }
    int green(uint32_t x, uint32_t y) const { return channel(x, y, 8); }
    int blue(uint32_t x, uint32_t y) const { return channel(x, y, 0); }

    bool savePng(const std::filesystem::path& path) const {
        std::vector<uint8_t> rgb;
        rgb.reserve(pixels.size() * 3);
        for (const uint32_t p : pixels) {
            rgb.push_back(static_cast<uint8_t>(p >> 16));
            rgb.push_back(static_cast<uint8_t>(p >> 8));
            rgb.push_back(static_cast<uint8_t>(p));
        }
        return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                              static_cast<int>(width * 3)) != 0;
    }
};

class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("Xvfb: no pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string fbdir = dir_.path().string();
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            // No autorepeat: a key a test holds for a time is one press,
            // however far a loaded machine stretches the hold (past the
            // repeat delay, a held toggle toggled again and typed itself).
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-fbdir", fbdir.c_str(),
                   "-nolisten", "tcp", "-noreset", "-r", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);

        // Xvfb writes the display's number once it accepts clients.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fds[0], POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[16];
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<size_t>(got));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            stop();
            throw std::runtime_error("Xvfb did not start");
        }
        display_ = ":" + number.substr(0, number.find('\n'));
    }

    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

    // This process, and what it starts from now on, draws on this screen
    // with Mesa's software OpenGL.
    void useHere() const {
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        unsetenv("SDL_VIDEODRIVER");
    }

    // Runs xdotool on this screen; its exit code, and what it printed.
    int xdotool(const std::vector<std::string>& args, std::string* out = nullptr) const {
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            dup2(fds[1], STDOUT_FILENO);
            std::freopen("/dev/null", "w", stderr);
            setenv("DISPLAY", display_.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>("xdotool")};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execvp("xdotool", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string text;
        char buffer[256];
        for (ssize_t got = read(fds[0], buffer, sizeof buffer); got > 0; got = read(fds[0], buffer, sizeof buffer))
            text.append(buffer, static_cast<size_t>(got));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (out)
            *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The id of the first visible window with exactly that title, once it
    // is there; empty when none shows within the time.
    std::string findWindow(const std::string& title, double seconds = 20) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            std::string found;
            if (xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &found) == 0 && !found.empty())
                return found.substr(0, found.find('\n'));
            if (std::chrono::steady_clock::now() > deadline)
                return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Gives the window the keyboard and holds the keys down (xdotool's
    // names: "F12", "alt+F4") until `done` answers true or the time is up,
    // then lets go.
    void holdKey(const std::string& window, const std::string& keys, const std::function<bool()>& done,
                 double seconds = 20) const {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"keydown", keys});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        xdotool({"keyup", keys});
    }

    // The window's top-left corner on the screen.
    std::pair<int, int> position(const std::string& window) const {
        std::string text;
        xdotool({"getwindowgeometry", window}, &text);
        int x = 0;
        int y = 0;
        const size_t at = text.find("Position: ");
        if (at != std::string::npos)
            std::sscanf(text.c_str() + at, "Position: %d,%d", &x, &y);
        return {x, y};
    }

    // Stops the server as a hung one stops: its clients then wait in every
    // call that needs its answer, holding their own locks. It goes on only to
    // be ended.
    void freeze() const { kill(pid_, SIGSTOP); }

    // The screen as the X server holds it now.
    Screenshot screenshot() const {
        const std::string file = readFile(dir_.path() / "Xvfb_screen0");
        Screenshot shot;
        const auto field = [&file](size_t i) {
            const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + i * 4;
            return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        };
        // The XWD header: 25 big-endian words, the window name up to the
        // header's size, 12 bytes per colour map entry, then the pixels.
        if (file.size() < 100)
            return shot;
        const uint32_t headerSize = field(0);
        const uint32_t width = field(4);
        const uint32_t height = field(5);
        const uint32_t byteOrder = field(7);
        const uint32_t bitsPerPixel = field(11);
        const uint32_t bytesPerLine = field(12);
        const uint32_t masks[3] = {field(14), field(15), field(16)};
        const uint32_t colours = field(19);
        const size_t start = headerSize + size_t{colours} * 12;
        if (bitsPerPixel != 32 || file.size() < start + size_t{bytesPerLine} * height)
            return shot;
        shot.width = width;
        shot.height = height;
        shot.pixels.resize(size_t{width} * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + start + y * bytesPerLine + x * 4;
                const uint32_t value =
                    byteOrder == 0 ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                                   : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
                uint32_t rgb = 0;
                for (const uint32_t mask : masks) {
                    const int shift = mask ? __builtin_ctz(mask) : 0;
                    rgb = rgb << 8 | ((value & mask) >> shift & 0xFF);
                }
                shot.pixels[size_t{y} * width + x] = rgb;
            }
        }
        return shot;
    }

private:
    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    TempDir dir_;
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace testing_support
