#pragma once
// Where the testing game's widget board ("testing.widgets") places its
// widgets, in the board's space as it is built: x from -1 at the left edge
// to 1 at the right, y from -1 to 1 upward. Shown over the whole screen,
// the board keeps the widths and stretches every height and vertical
// position by the screen's aspect (height / width). The test that drives
// the board with the pointer aims by the same rectangles.

namespace widget_board {

struct Box {
    float left, bottom, right, top;
};

constexpr Box button{-0.8f, 0.3f, -0.3f, 0.5f};
constexpr Box selectBox{0.1f, 0.3f, 0.8f, 0.5f};
constexpr Box field{-0.8f, -0.1f, 0.8f, 0.1f};
constexpr Box slider{-0.8f, -0.45f, 0.8f, -0.35f};

constexpr float sliderStart = 0.25f;
constexpr float textSize = 24;

// The board's own background, behind the widgets.
constexpr float background[3] = {0.1f, 0.15f, 0.3f};

} // namespace widget_board
