#pragma once
// The audio module; the graph and devices land with the audio engine.

#include "brisk/program/module.h"

namespace brisk {

class Audio : public Module {
public:
    Audio(const ModuleSet& modules, bool useDummy);
    void update() override;
    void handle(Command& command) override;
};

} // namespace brisk
