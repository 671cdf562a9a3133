#include "brisk/audio/audio.h"

namespace brisk {

Audio::Audio(const ModuleSet& modules, bool /*useDummy*/) : Module(modules) {}

void Audio::update() {}

void Audio::handle(Command& /*command*/) {}

} // namespace brisk
