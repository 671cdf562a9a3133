// Defined beside the sinks (in the util library) rather than with the rest
// of the Program, so that every library can report errors without linking
// the whole program.

#include "brisk/program/program.h"

namespace brisk {

std::string binaryPath = "(unknown)";
Program* Program::current = nullptr;

} // namespace brisk
