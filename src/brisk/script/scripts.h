#pragma once
// The script module; the script engine lands with the script layer.

#include "brisk/program/module.h"

namespace brisk {

class File;

class Scripts : public Module {
public:
    explicit Scripts(const ModuleSet& modules);
    // Builds and runs a script file's main function; true when it ran.
    bool runTestScript(const File& file);
};

} // namespace brisk
