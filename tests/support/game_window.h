#pragma once
// The game's window under a test's Xvfb, worked as a user would: keys held
// and the mouse moved and pressed with xdotool, points of the game's view
// found on the screen, and the picture read back. A test waits for the log
// line or the screenshot it expects.
//
//   GameWindow window(game, screen);
//   window.moveTo(0.5f, 0);              // a point of the view
//   window.holdUntil("Down", [](const Screenshot& shot) { ... });
//   window.end();                         // F12 until the game shuts down

#include "support/game_run.h"
#include "support/slowdown.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace testing_support {

// A colour as the screen holds it, 0 to 255 per component.
struct Rgb {
    int r, g, b;
};

inline Rgb rgb(float r, float g, float b) {
    return {static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
            static_cast<int>(std::lround(b * 255))};
}

// Within the tolerance in every component.
inline bool near(const Screenshot& shot, std::pair<int, int> at, const Rgb& colour, int tolerance = 4) {
    const auto x = static_cast<uint32_t>(at.first);
    const auto y = static_cast<uint32_t>(at.second);
    return std::abs(shot.red(x, y) - colour.r) <= tolerance && std::abs(shot.green(x, y) - colour.g) <= tolerance &&
           std::abs(shot.blue(x, y) - colour.b) <= tolerance;
}

inline std::string describe(const Screenshot& shot, std::pair<int, int> at) {
    const auto x = static_cast<uint32_t>(at.first);
    const auto y = static_cast<uint32_t>(at.second);
    return "(" + std::to_string(shot.red(x, y)) + ", " + std::to_string(shot.green(x, y)) + ", " +
           std::to_string(shot.blue(x, y)) + ") at " + std::to_string(x) + "," + std::to_string(y);
}

inline size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

class GameWindow {
public:
    // The game's window is 960 by 640 pixels: the view runs from -1 to 1
    // across and from -top to top up, 480 pixels to the unit.
    static constexpr float top = 640.0f / 960.0f;

    GameWindow(const GameRun& game, const Xvfb& screen) : game_(game), screen_(screen) {
        window_ = screen.findWindow("<brisk>");
        if (!window_.empty())
            corner_ = screen.position(window_);
    }

    bool found() const { return !window_.empty(); }
    // The window's id on the X server.
    const std::string& id() const { return window_; }
    const GameRun& game() const { return game_; }
    const Xvfb& screen() const { return screen_; }

    // The X screen's pixel of a point of the view.
    std::pair<int, int> pixel(float x, float y) const {
        return {corner_.first + static_cast<int>(std::lround((x + 1) * 480)),
                corner_.second + static_cast<int>(std::lround((top - y) * 480))};
    }
    void moveTo(std::pair<int, int> at) const {
        screen_.xdotool({"mousemove", "--sync", std::to_string(at.first), std::to_string(at.second)});
    }
    void moveTo(float x, float y) const { moveTo(pixel(x, y)); }
    void buttonDown() const { screen_.xdotool({"mousedown", "1"}); }
    void buttonUp() const { screen_.xdotool({"mouseup", "1"}); }
    // Pressed and let go at once where the pointer is, as a touchpad's tap
    // does: both reach the game between two of its frames.
    void click() const { screen_.xdotool({"click", "1"}); }
    // Keys (xdotool's names) pressed and let go at once, as a quick finger
    // does.
    void stroke(const std::string& keys) const {
        screen_.xdotool({"windowfocus", "--sync", window_});
        screen_.xdotool({"key", keys});
    }

    // Keys (xdotool's names, "shift+Down") held for a time.
    void hold(const std::string& keys, double seconds) const {
        screen_.holdKey(
            window_, keys, [] { return false; }, seconds);
    }
    // Keys held until the screen shows what `done` looks for (the time is
    // longer in the sanitizer builds, as for each wait below).
    bool holdUntil(const std::string& keys, const std::function<bool(const Screenshot&)>& done,
                   double seconds = 10) const {
        bool seen = false;
        screen_.holdKey(
            window_, keys, [&] { return seen = done(screen_.screenshot()); }, seconds * kSanitizerSlowdown);
        return seen;
    }
    // Keys held until the log shows the text `times` times.
    bool holdUntilLogged(const std::string& keys, const std::string& text, size_t times = 1,
                         double seconds = 10) const {
        const auto seen = [&] { return count(game_.log(), text) >= times; };
        screen_.holdKey(window_, keys, seen, seconds * kSanitizerSlowdown);
        return seen();
    }
    // A key pressed for long enough to be seen in a frame, but not in many.
    void tap(const std::string& keys) const { hold(keys, 0.15); }
    void type(const std::string& text) const {
        screen_.xdotool({"windowfocus", "--sync", window_});
        screen_.xdotool({"type", "--delay", "60", text});
    }

    // The first screenshot within the time that `ready` accepts, else the
    // last one taken: for a picture that moves, `ready` judges all that the
    // test judges of it.
    Screenshot shotWhen(const std::function<bool(const Screenshot&)>& ready, double seconds = 10) const {
        return screen_.shotWhen(ready, seconds);
    }
    // The first screenshot that `ready` accepts once the window's picture
    // has held still (Xvfb::settledShot), else the last one taken.
    Screenshot settledWhen(const std::function<bool(const Screenshot&)>& ready, double seconds = 10) const {
        return screen_.settledShot(ready, seconds, area());
    }
    // The window's pixels on the screen.
    Region area() const {
        return {static_cast<uint32_t>(corner_.first), static_cast<uint32_t>(corner_.second), 960, 640};
    }

    void end() const {
        screen_.holdKey(window_, "F12",
                        [this] { return game_.log().find("Shutting down Briskengine..") != std::string::npos; });
    }

private:
    const GameRun& game_;
    const Xvfb& screen_;
    std::string window_;
    std::pair<int, int> corner_{0, 0};
};

} // namespace testing_support
