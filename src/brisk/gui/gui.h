#pragma once
// The GUI module; elements, layouts and runners land with the GUI.

#include "brisk/core/module.h"

#include <cstdint>

namespace brisk {

class GUI : public Module {
public:
    explicit GUI(const ModuleSet& modules);
    void update() override;
    // Opens or closes the player's input gate for the phases that follow: a
    // phase sees input when its level is at least the GUI's, this frame and
    // last frame alike. Level 0 sees nothing.
    void setInputLevel(int32_t requested);
    // Fits the root layout to the graphics viewport after a resize.
    void resize();

    // Who holds input: 3 while the console is shown, else 1.
    int32_t level = 1;
    int32_t previousLevel = 1;
};

} // namespace brisk
