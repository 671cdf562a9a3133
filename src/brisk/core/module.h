#pragma once
// Everything the engine runs is a module: the engine modules built at
// start-up and the tasks. Every module carries the fourteen module pointers,
// so it names any other module directly, including those built after it.

#include "brisk/core/command.h"

namespace brisk {

class Program;
class Universe;
class Clock;
class Randomizer;
class Graphics;
class Audio;
class Player;
class Mouse;
class Keyboard;
class Storage;
class Network;
class Console;
class GUI;
class Scripts;

// Filled once at start-up and copied into every module; never owned.
struct ModuleSet {
    ModuleSet() = default;
    // Builds every engine module in start-up order (the program's own part).
    ModuleSet(Program* program, int argc, char** argv);
    // Deletes every engine module in shutdown order.
    void shutDown();

    Program* program = nullptr;
    Universe* universe = nullptr;
    Clock* clock = nullptr;
    Randomizer* randomizer = nullptr;
    Graphics* graphics = nullptr;
    Audio* audio = nullptr;
    Player* player = nullptr;
    Mouse* mouse = nullptr;
    Keyboard* keyboard = nullptr;
    Storage* storage = nullptr;
    Network* network = nullptr;
    Console* console = nullptr;
    GUI* gui = nullptr;
    Scripts* scripts = nullptr;
};

class Module : public ModuleSet {
public:
    explicit Module(const ModuleSet& modules) : ModuleSet(modules) {}
    virtual ~Module() = default;

    // The module's step, once per frame.
    virtual void update() {}
    // A console command offered to the module; one it recognises it replies
    // to and marks handled.
    virtual void handle(Command&) {}

    const ModuleSet& modules() const { return *this; }
};

} // namespace brisk
