// Built into the testing variant of the game only: the resonator simulator,
// which the game registers no task for, started as "testing.simulator".

#include "cochlite/simulator.h"

#include "brisk/program/program.h"

namespace {

brisk::RegisteredTask<cochlite::Simulator> registration("testing.simulator", "The resonator simulator.");

} // namespace
