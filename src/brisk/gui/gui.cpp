#include "brisk/gui/gui.h"

#include "brisk/console/console.h"
#include "brisk/player/player.h"

namespace brisk {

GUI::GUI(const ModuleSet& modules) : Module(modules) {}

void GUI::update() {
    previousLevel = level;
    level = console->shown ? 3 : 1;
    setInputLevel(3);
}

void GUI::setInputLevel(int32_t requested) {
    player->inputGate[0] = requested != 0 && requested >= level;
    player->inputGate[1] = requested != 0 && requested >= previousLevel;
}

// There is no root layout yet.
void GUI::resize() {}

} // namespace brisk
