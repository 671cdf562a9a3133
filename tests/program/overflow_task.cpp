// Built into the testing variant of the game only: a task that overflows the
// main thread's stack in its first update, as runaway recursion would, so a
// test can see that the game still ends in the fatal report.

#include "brisk/program/program.h"

namespace {

volatile bool stopRecursion = false;

// Each frame keeps a buffer alive across the call, so the recursion can be
// neither flattened nor dropped; it ends only when the stack does.
[[gnu::noinline]] int overflowStack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (stopRecursion)
        return 0;
    return overflowStack(depth + 1) + frame[0];
}

class OverflowTask : public brisk::Module {
public:
    using Module::Module;
    void update() override { overflowStack(0); }
};

brisk::RegisteredTask<OverflowTask> registration("testing.overflow", "Overflows the stack in its first update.");

} // namespace
