/*
 * Builds the engine's modules in a fixed order into storage reserved up front, hands them to the
 * Program, and tears them down in a different fixed order. The ModuleSet constructor first
 * reserves raw memory for every module, so all pointers exist before any constructor runs, then
 * constructs each module in place. shutDown deletes the modules and frees the keyboard and mouse
 * storage last. The Program takes over the platform part made during that build, publishes itself
 * as current, and wires console routes and callbacks between modules. Tasks are queued through
 * toAdd and toDrop and applied later; runGame and the terminate handler share gameProgram.
 */
#include "brisk/program/program.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/core/errors.h"
#include "brisk/core/memory.h"
#include "brisk/core/program_hook.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/net/network.h"
#include "brisk/player/player.h"
#include "brisk/random/random.h"
#include "brisk/script/scripts.h"
#include "brisk/storage/storage.h"
#include "brisk/universe/universe.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

namespace brisk {

std::string binaryPath = "(unknown)";
Program* Program::current = nullptr;
Program* gameProgram = nullptr;
bool TaskRegistry::started = false;

namespace {

// What the sinks learn of the program: a fatal error is a run-time error
// once the Program has finished starting.
class RunningProgram : public ProgramHook {
public:
    std::string binaryPath() const override { return brisk::binaryPath; }
    bool active() const override { return Program::current != nullptr; }
};

const RunningProgram runningProgram;

// The platform part made while the module set is built, before the Program
// object itself exists; the Program takes it over at construction.
ProgramImp* pendingImp = nullptr;

template <class T> T* reserve() {
    // Returns raw, uninitialised storage of T's size. build later constructs into it, and deleting
    // the typed pointer runs the destructor and frees it.
    return static_cast<T*>(::operator new(sizeof(T)));
}

// Builds a module in storage reserved earlier; a constructor that throws
// leaves nothing behind.
template <class T, class... Args> void build(T* place, Args&&... args) {
    try {
        new (place) T(std::forward<Args>(args)...);
    } catch (...) {
        ::operator delete(place);
        throw;
    }
}

void line(const char* text) {
    std::cout << text << std::endl;
}

} // namespace

std::vector<TaskRegistry*>& TaskRegistry::registry() {
    // A function-local static, so registrations made during other files' static initialisation
    // find the vector already built, whatever their order.
    static std::vector<TaskRegistry*> entries;
    return entries;
}

TaskRegistry::TaskRegistry() {
    // TaskRegistry objects constructed after the Program has started are not recorded.
    if (!started)
        registry().push_back(this);
}

ModuleSet::ModuleSet(Program* owner, int argc, char** argv) {
    program = owner;
    // Every pointer is set before any constructor runs, so a module may keep pointers to modules
    // built after it.
    universe = reserve<Universe>();
    clock = reserve<Clock>();
    randomizer = reserve<Randomizer>();
    graphics = reserve<Graphics>();
    audio = reserve<Audio>();
    player = reserve<Player>();
    mouse = reserve<Mouse>();
    keyboard = reserve<Keyboard>();
    storage = reserve<Storage>();
    network = reserve<Network>();
    console = reserve<Console>();
    gui = reserve<GUI>();
    scripts = reserve<Scripts>();

    // Installed before any module is built, so start-up failures already see the hook; while
    // current is null, it reports the program as inactive.
    installProgramHook(&runningProgram);
    installSignalHandlers();
    if (argc != 0)
        binaryPath = argv[0];

    line("Initializing Console...");
    build(console, *this, argc, argv);
    line("Initializing Program...");
    // The Program's body has not run yet, so the platform part waits in pendingImp until the
    // constructor takes it.
    pendingImp = ProgramImp::create(owner);
    line("Initializing Universe...");
    build(universe, *this);
    line("Initializing Clock...");
    build(clock, *this);
    line("Initializing Random...");
    build(randomizer, *this);
    line("Initializing Storage...");
    build(storage, *this);
    line("Initializing Graphics...");
    build(graphics, *this, false);
    line("Initializing Audio...");
    build(audio, *this, false);
    line("Initializing Player...");
    // false picks the platform back-end rather than the dummy.
    build(player, *this, false);
    line("    (showing preloader)");
    // Graphics already exists at this point, so the preloader shows while the remaining modules
    // are built.
    graphics->display("Loading...");
    line("Initializing GUI...");
    build(gui, *this);
    line("Initializing Network...");
    build(network, *this);
    line("Initializing Scripts...");
    build(scripts, *this);
    line("All modules are GO.");
}

void ModuleSet::shutDown() {
    // The pointer is taken by reference so each slot is nulled after its module is deleted.
    auto down = [](const char* name, auto*& module) {
        std::cout << "Shutting down: " << name << std::endl;
        delete module;
        module = nullptr;
    };
    // This order differs from construction order: scripts and GUI go first, and the player goes
    // before the keyboard and mouse storage is freed below.
    down("Scripts", scripts);
    down("GUI", gui);
    down("Console", console);
    down("Graphics", graphics);
    down("Audio", audio);
    down("Network", network);
    down("Player", player);
    down("Clock", clock);
    down("Randomizer", randomizer);
    down("Universe", universe);
    down("Storage", storage);
    std::cout << "Shutting down: Program" << std::endl;
    if (program) {
        // The platform part goes after every module and before the keyboard and mouse storage.
        delete program->imp;
        program->imp = nullptr;
    }
    // The keyboard and mouse were ended by the player; their storage goes last.
    ::operator delete(mouse);
    ::operator delete(keyboard);
    mouse = nullptr;
    keyboard = nullptr;
}

// The whole module build above runs while the Module base is constructed, before this body.
Program::Program(int argc, char** argv) : Module(ModuleSet(this, argc, argv)) {
    // Taking the pointer and clearing pendingImp leaves exactly one owner.
    imp = pendingImp;
    pendingImp = nullptr;

    line("---------------------------------");
    line("BriskEngine / Project: Harbor");
    line("Early Development Version.");
    std::cout << "Built on or after " << __DATE__ << ", " << __TIME__ << std::endl;
    line("---------------------------------");
    line("BriskEngine is GO.");

    // Closes the task registry; TaskRegistry objects made after this are not added.
    TaskRegistry::started = true;
    current = this;
    // An unprefixed command reaches graphics before player, audio and clock.
    console->setRoutes(this, {{"graphics", graphics}, {"player", player}, {"audio", audio}, {"clock", clock}});
    console->setScreen([graphics = graphics] { return Console::Screen{graphics->get_pixel(), graphics->get_top()}; });
    graphics->onResize = [gui = gui] { gui->resize(); };
    // Without this, the player keeps a pixel's numbers unchanged.
    player->pixelToPoint = [graphics = graphics](int32_t x, int32_t y) { return graphics->pixelToPoint(x, y); };
    console->start();
}

Program::~Program() {
    line("Shutting down Briskengine..");
    // Running tasks are deleted before the modules they use are shut down.
    for (Module* task : tasks)
        delete task;
    tasks.clear();
    // Tasks still waiting to start are never started, but they are ours,
    // and they go while the modules they may touch still exist.
    for (Module* task : toAdd)
        delete task;
    toAdd.clear();
    line("Task Modules shut down.");
    universe->update();
    if (current == this)
        current = nullptr;
    // shutDown clears this copy's pointers as it deletes the modules.
    ModuleSet set = modules();
    // Setting program lets shutDown also delete the platform part.
    set.program = this;
    set.shutDown();
    line("Briskengine shutdown complete.");
    toDrop.clear();
}

void Program::addTask(Module* task) {
    toAdd.push_back(task);
}

void Program::dropTask(Module* task) {
    toDrop.push_back(task);
}

void Program::replaceTasks(Module* task) {
    // Queues every running task to drop and the new one to add; nothing changes until
    // applyTaskQueues runs.
    for (Module* running : tasks)
        toDrop.push_back(running);
    toAdd.push_back(task);
}

void Program::applyTaskQueues() {
    // A drop for a task not in tasks only warns and is skipped. A task queued twice is deleted
    // once and warns on its second entry.
    for (Module* task : toDrop) {
        auto found = std::find(tasks.begin(), tasks.end(), task);
        if (found == tasks.end()) {
            BRISK_WARNING("Tried to drop non-existent task...");
            continue;
        }
        tasks.erase(found);
        delete task;
    }
    toDrop.clear();
    // splice moves the queued additions into tasks without copying them and leaves toAdd empty.
    tasks.splice(tasks.end(), toAdd);
}

void reportEndianness() {
    // Both are fixed when the program is built; floats share the integers'
    // byte order on every platform this builds for.
    line(std::endian::native == std::endian::little ? "LITTLE ENDIAN" : "BIG ENDIAN");
    line(std::endian::native == std::endian::little ? "LITTLE ENDIAN FLOAT" : "BIG ENDIAN FLOAT");
    std::cout << std::endl;
}

void onTerminate() {
    // gameProgram is cleared before the delete, so a terminate raised during deletion does not
    // delete the Program again.
    if (gameProgram) {
        Program* program = gameProgram;
        gameProgram = nullptr;
        delete program;
    }
    line("Program Terminated.");
    // Outside batch mode it waits for one line of input before exiting.
    if (!batchMode()) {
        char discard[256];
        std::cin.getline(discard, sizeof discard);
    }
    std::cout.flush();
    // _Exit ends the process at once with status 1, without running static destructors or atexit
    // handlers.
    std::_Exit(1);
}

int runGame(int argc, char** argv) {
    // Installed before the Program is built, so a terminate during construction or the run reaches
    // onTerminate; while gameProgram is still null, that handler deletes nothing.
    std::set_terminate(onTerminate);
    reportActiveMemory();
    line("Instantiating game...");
    gameProgram = new Program(argc, argv);
    reportEndianness();
    line("Running game...");
    const int result = gameProgram->run();
    delete gameProgram;
    gameProgram = nullptr;
    reportActiveMemory();
    std::cout << std::endl << std::endl;
    line("[Game terminated successfully]");
    return result;
}

} // namespace brisk
