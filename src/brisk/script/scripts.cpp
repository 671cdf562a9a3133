#include "brisk/script/scripts.h"

#include <iostream>

namespace brisk {

Scripts::Scripts(const ModuleSet& modules) : Module(modules) {}

bool Scripts::runTestScript(const File& /*file*/) {
    std::cout << "Scripts are not available in this build." << std::endl;
    return false;
}

} // namespace brisk
