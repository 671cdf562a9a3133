#pragma once
// The graphics module. Until the renderer lands it draws nothing; it keeps
// the screen's geometry (960 by 640) that views and layouts are measured in.

#include "brisk/core/module.h"

#include <string>

namespace brisk {

class Graphics : public Module {
public:
    Graphics(const ModuleSet& modules, bool useDummy);
    void update() override;
    void handle(Command& command) override;

    // Renders the text at once over a black screen.
    void display(const std::string& text);

    // The screen spans -1 to 1 across and -top to top upward.
    float get_top() const;
    // One pixel in view units: 2 / width.
    float get_pixel() const;
};

} // namespace brisk
