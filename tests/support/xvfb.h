#pragma once
// An X server of the test's own: Xvfb on a display it picks itself
// (-displayfd), a 1280x1024x24 screen, so that tests running side by side
// never share a display or the keyboard focus. Windows on it are driven with
// xdotool as a user would, found by their title; what the screen shows is
// asked of the server itself (GetImage, answered between two requests, so a
// picture is never half of one frame and half of the next) and kept as a PNG
// artifact. OpenGL on it is Mesa's software renderer.
//
//   Xvfb x;
//   x.useHere();                         // this process draws there
//   const std::string window = x.findWindow("<brisk>");
//   x.holdKey(window, "F12", [] { return ended(); });
//   x.settledShot(probesHold).savePng(artifact("frame"));

#include "support/slowdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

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

// Pixels from a screenshot's top-left corner.
struct Region {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The whole of any screen.
inline constexpr Region kWholeScreen{0, 0, UINT32_MAX, UINT32_MAX};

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

    // Whether both show the same pixels in the region (as far as it lies on
    // the screen).
    bool sameIn(const Screenshot& other, const Region& region) const {
        if (width != other.width || height != other.height)
            return false;
        const uint32_t left = std::min(region.x, width);
        const uint32_t right = left + std::min(region.width, width - left);
        const uint32_t top = std::min(region.y, height);
        const uint32_t bottom = top + std::min(region.height, height - top);
        for (uint32_t y = top; y < bottom; ++y) {
            const auto row = pixels.begin() + size_t{y} * width;
            if (!std::equal(row + left, row + right, other.pixels.begin() + size_t{y} * width + left))
                return false;
        }
        return true;
    }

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
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            // No autorepeat: a key a test holds for a time is one press,
            // however far a loaded machine stretches the hold (past the
            // repeat delay, a held toggle toggled again and typed itself).
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", "-r", static_cast<char*>(nullptr));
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

    // The screen as the X server holds it now: whole, since the server
    // answers between two requests and never inside a frame's put. Empty
    // when the server does not answer.
    Screenshot screenshot() const {
        std::lock_guard lock(connection_);
        Screenshot shot;
        if (!server_) {
            server_ = xcb_connect(display_.c_str(), nullptr);
            if (xcb_connection_has_error(server_)) {
                xcb_disconnect(server_);
                server_ = nullptr;
                return shot;
            }
        }
        const xcb_setup_t* setup = xcb_get_setup(server_);
        const xcb_screen_t* root = xcb_setup_roots_iterator(setup).data;
        const xcb_visualtype_t* visual = visualOf(root);
        xcb_generic_error_t* error = nullptr;
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(server_,
                                xcb_get_image(server_, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, 0, 0,
                                              root->width_in_pixels, root->height_in_pixels, ~0u),
                                &error);
        std::free(error);
        if (!image || !visual) {
            std::free(image);
            return shot;
        }
        const uint32_t width = root->width_in_pixels;
        const uint32_t height = root->height_in_pixels;
        const uint32_t bytes = static_cast<uint32_t>(xcb_get_image_data_length(image));
        const uint8_t* data = xcb_get_image_data(image);
        if (image->depth == 24 && bytes >= width * height * 4) {
            // 32 bits a pixel at depth 24, rows unpadded; the masks place
            // the components.
            const uint32_t masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
            const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
            shot.width = width;
            shot.height = height;
            shot.pixels.resize(size_t{width} * height);
            // Xvfb's own layout on this machine: the pixels as they stand.
            if (lsbFirst && std::endian::native == std::endian::little && masks[0] == 0xFF0000u &&
                masks[1] == 0xFF00u && masks[2] == 0xFFu) {
                std::memcpy(shot.pixels.data(), data, shot.pixels.size() * 4);
                for (uint32_t& pixel : shot.pixels)
                    pixel &= 0xFFFFFFu;
                std::free(image);
                return shot;
            }
            for (size_t i = 0; i < shot.pixels.size(); ++i) {
                const uint8_t* p = data + i * 4;
                const uint32_t value =
                    lsbFirst ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                             : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
                uint32_t rgb = 0;
                for (const uint32_t mask : masks) {
                    const int shift = mask ? __builtin_ctz(mask) : 0;
                    rgb = rgb << 8 | ((value & mask) >> shift & 0xFF);
                }
                shot.pixels[i] = rgb;
            }
        }
        std::free(image);
        return shot;
    }

    // The first screenshot within the time that `ready` accepts, else the
    // last one taken. For a picture that moves: `ready` judges all that the
    // test will judge of it.
    Screenshot shotWhen(const std::function<bool(const Screenshot&)>& ready, double seconds = 10) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kSanitizerSlowdown);
        for (;;) {
            Screenshot shot = screenshot();
            if (ready(shot) || std::chrono::steady_clock::now() > deadline)
                return shot;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // A picture that has come to rest: the first screenshot within the time
    // that `ready` accepts and that shows, within the region (the whole
    // screen unless given: a test of a picture that moves names a part that
    // stays), the same pixels as one `ready` accepted at least a settling
    // time before; else the last one taken. The renderer may build a shape
    // some frames after the rest, and a new machine compiles each shader as
    // it is first used: a picture still on its way can satisfy a few probes,
    // and one that has held still for several frames and satisfies them all
    // is the one that stays.
    Screenshot settledShot(const std::function<bool(const Screenshot&)>& ready, double seconds = 10,
                           const Region& still = kWholeScreen) const {
        return settledShot(ready, seconds, [&](const Screenshot& earlier, const Screenshot& shot) {
            return earlier.sameIn(shot, still);
        });
    }

    // The same with the test's own idea of a picture that holds still, for
    // one where something keeps moving that the test does not judge.
    Screenshot settledShot(const std::function<bool(const Screenshot&)>& ready, double seconds,
                           const std::function<bool(const Screenshot&, const Screenshot&)>& same) const {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds * kSanitizerSlowdown);
        const auto settling = std::chrono::duration<double>(kSettlingSeconds * kSanitizerSlowdown);
        Screenshot earlier;
        Clock::time_point earlierAt;
        for (;;) {
            Screenshot shot = screenshot();
            const Clock::time_point at = Clock::now();
            if (!ready(shot)) {
                earlier = Screenshot();
            } else if (!earlier.pixels.empty() && same(earlier, shot)) {
                if (at - earlierAt >= settling)
                    return shot;
            } else {
                earlier = shot;
                earlierAt = at;
            }
            if (at > deadline)
                return shot;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // How long a picture holds still before it counts as settled: several
    // frames of the game's 60 a second, even when a loaded machine draws
    // them slower.
    static constexpr double kSettlingSeconds = 0.15;

private:
    void stop() {
        {
            std::lock_guard lock(connection_);
            if (server_)
                xcb_disconnect(server_);
            server_ = nullptr;
        }
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // The root window's visual, whose masks place the components.
    static const xcb_visualtype_t* visualOf(const xcb_screen_t* root) {
        for (auto depths = xcb_screen_allowed_depths_iterator(root); depths.rem; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == root->root_visual)
                    return visuals.data;
            }
        }
        return nullptr;
    }

    pid_t pid_ = -1;
    std::string display_;
    // The test's own connection, for screenshots, opened at the first.
    mutable std::mutex connection_;
    mutable xcb_connection_t* server_ = nullptr;
};

} // namespace testing_support
