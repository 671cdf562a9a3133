#pragma once
// The GUI module; elements, layouts and runners land with the GUI.

#include "brisk/program/module.h"

#include <cstdint>

namespace brisk {

class GUI : public Module {
public:
    explicit GUI(const ModuleSet& modules);
    void update() override;
    // Opens or closes the player's input gate for the phases that follow.
    void setInputLevel(int level);

    // Who holds input this frame and the last one; a phase run at a lower
    // level sees no keys. Nothing raises it yet, so the tasks keep input.
    int32_t level = 1;
    int32_t previousLevel = 1;
    // What the last setInputLevel decided: [0] input open this frame, [1]
    // open last frame.
    bool inputGate[2] = {true, true};
};

} // namespace brisk
