#pragma once
// The running program. The fatal sink reads Program::current and binaryPath
// before anything else of the program exists.

#include <string>

namespace brisk {

// The program's path from the first process argument; "(unknown)" until then.
extern std::string binaryPath;

class Program {
public:
    // Set as the last step of the Program's construction, cleared when it is
    // deleted; null means a fatal error is a start-up error.
    static Program* current;
};

} // namespace brisk
