// Built into the testing variant of the game only: a task that ends the run
// through the program's own quit route after "testing.frames" updates, and
// says in which frame it first ran. Running it replaces the running tasks;
// "testing.beside" adds it beside them instead, so a run of another task
// (such as "Vapor") ends too.

#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/program/program.h"

#include <iostream>

namespace {

class StopTask : public brisk::Module {
public:
    explicit StopTask(const brisk::ModuleSet& modules)
        : Module(modules), frames_(console->variable<int32_t>("testing.frames", 1)) {}

    void update() override {
        if (updates_++ == 0)
            std::cout << "testing.stop: first update in frame " << clock->get_frames() + 1 << std::endl;
        if (updates_ >= frames_)
            program->terminate();
    }

private:
    int32_t frames_;
    int32_t updates_ = 0;
};

brisk::RegisteredTask<StopTask> registration("testing.stop", "Ends a test run after some frames.");

// Adds the stop task and makes no task of its own, so nothing is replaced.
class BesideEntry : public brisk::TaskRegistry {
public:
    brisk::Module* create(const brisk::ModuleSet& modules) override {
        modules.program->addTask(new StopTask(modules));
        return nullptr;
    }
    std::string name() const override { return "testing.beside"; }
    std::string description() const override { return "Ends a test run after some frames, beside the running task."; }
};

BesideEntry beside;

} // namespace
