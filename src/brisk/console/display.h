#pragma once
// What the console shows: its layer, font, line views and backdrop.

#include "brisk/console/console.h"
#include "brisk/graphics/font.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"

#include <cstdint>
#include <deque>
#include <string>

namespace brisk {

struct Console::Display {
    // Everything the console draws goes in here, every frame anew.
    View layer{nullptr};
    Font font;
    // One rendered view per output line, newest first.
    std::deque<View> lines;
    // The text each of those views was rendered from, in the same order.
    std::deque<std::string> texts;
    Shape backdrop;
    float fontSize = 16.0f;
    // Which screen edge the text runs along; only the two low bits count.
    uint32_t orientation = 0;
};

} // namespace brisk
