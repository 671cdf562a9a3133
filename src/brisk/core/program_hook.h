#pragma once
// What the lowest layer needs to know of the running program. The sinks sit
// below every module, so the program tells them about itself through a hook
// it installs at start-up instead of being named here.

#include <string>

namespace brisk {

class ProgramHook {
public:
    virtual ~ProgramHook() = default;

    // The program's path from its first process argument.
    virtual std::string binaryPath() const = 0;
    // False while the program is starting or after it has gone: a fatal
    // error then is a start-up error.
    virtual bool active() const = 0;

    // The graphical error screen, on the main thread of an active program:
    // shows the screen text, tells errorScreenShown that it shows and, when
    // it may wait, loops until the user chooses. True for a crash, false for
    // an exit. Without a screen the choice is an exit at once.
    virtual bool errorScreen(const std::string& /*text*/, bool /*wait*/) const { return false; }
    // Shows at once that the error handler itself failed; the console prompt
    // follows.
    virtual void errorNotice() const {}
};

// Installed by the program before it builds its modules and never removed;
// null until then, which reads as no program and an unknown binary.
void installProgramHook(const ProgramHook* hook);
const ProgramHook* programHook();

} // namespace brisk
