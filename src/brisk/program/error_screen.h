#pragma once
// The screens the fatal sink shows while a program runs, through its
// graphics, player and clock modules.

#include "brisk/core/module.h"

#include <string>

namespace brisk {

// Shows the error and, when it may wait, loops until E, Q or Escape (false:
// exit) or S or the fourth click (true: crash).
bool errorScreen(const ModuleSet& modules, const std::string& text, bool wait);
// "Error handler reports an error!" in red, at once.
void errorNotice(const ModuleSet& modules);

} // namespace brisk
