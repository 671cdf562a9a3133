#pragma once
// The game's 960x640 window on the test's X server, read as a page sees
// it: page coordinates (the window's centre at 0, 480 pixels to a unit, y
// up) to pixels of the screenshots, and what a screenshot shows there.

#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace vapor_test {

struct Probe {
    const char* what;
    float x, y;
    int r, g, b;
};

// Screen coordinates of the game's 960x640 window to pixels of the X
// server's screen.
class Window {
public:
    void find(const testing_support::Xvfb& screen) {
        const std::string window = screen.findWindow("<brisk>");
        ASSERT_FALSE(window.empty());
        corner_ = screen.position(window);
    }

    std::pair<uint32_t, uint32_t> pixel(float x, float y) const {
        return {static_cast<uint32_t>(corner_.first + std::lround(x * 480 + 480)),
                static_cast<uint32_t>(corner_.second + std::lround(320 - y * 480))};
    }

    bool near(const testing_support::Screenshot& shot, float x, float y, int r, int g, int b, int tolerance = 3) const {
        const auto [px, py] = pixel(x, y);
        return std::abs(shot.red(px, py) - r) <= tolerance && std::abs(shot.green(px, py) - g) <= tolerance &&
               std::abs(shot.blue(px, py) - b) <= tolerance;
    }

    // The first screenshot that `shows` accepts, or the last one taken when
    // the time is up (four times as long under a sanitizer): for a picture
    // that moves, `shows` judges all that the test judges of it.
    testing_support::Screenshot waitFor(const testing_support::Xvfb& screen,
                                        const std::function<bool(const testing_support::Screenshot&)>& shows) const {
        return screen.shotWhen(shows);
    }

    // The first screenshot that `shows` accepts once the window's picture
    // has held still, or the last one taken: for a picture judged as a
    // whole, since the renderer may build a shape some frames after the
    // rest.
    testing_support::Screenshot
    settledWhen(const testing_support::Xvfb& screen,
                const std::function<bool(const testing_support::Screenshot&)>& shows) const {
        return screen.settledShot(shows, 10, area());
    }

    // The window's pixels on the screen.
    testing_support::Region area() const {
        return {static_cast<uint32_t>(corner_.first), static_cast<uint32_t>(corner_.second), 960, 640};
    }

    void expect(const testing_support::Screenshot& shot, const Probe& probe) const {
        const auto [x, y] = pixel(probe.x, probe.y);
        EXPECT_NEAR(shot.red(x, y), probe.r, 3) << probe.what;
        EXPECT_NEAR(shot.green(x, y), probe.g, 3) << probe.what;
        EXPECT_NEAR(shot.blue(x, y), probe.b, 3) << probe.what;
    }

private:
    std::pair<int, int> corner_;
};

} // namespace vapor_test
