#include "brisk/gui/gui.h"

namespace brisk {

GUI::GUI(const ModuleSet& modules) : Module(modules) {}

void GUI::update() {
    previousLevel = level;
}

void GUI::setInputLevel(int requested) {
    inputGate[0] = requested != 0 && requested >= level;
    inputGate[1] = requested != 0 && requested >= previousLevel;
}

} // namespace brisk
