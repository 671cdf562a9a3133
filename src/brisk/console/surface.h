#pragma once
// The console's surface on the modules built after it: its layer under the
// graphics root, the text module's fonts and the clock's blinking.

#include "brisk/console/console.h"
#include "brisk/core/module.h"

#include <memory>

namespace brisk {

std::unique_ptr<Console::Surface> moduleSurface(const ModuleSet& modules);

} // namespace brisk
