#pragma once
// The running program: builds the module set in a fixed order, runs the
// fixed-step frame loop, owns the running tasks, answers the program's
// console commands and hot keys, and shuts everything down in order.

#include "brisk/core/module.h"

#include <list>
#include <string>
#include <vector>

namespace AngelScript {
class asIScriptObject;
class asITypeInfo;
class asIScriptFunction;
} // namespace AngelScript

namespace brisk {

// The program's path from the first process argument; "(unknown)" until then.
extern std::string binaryPath;

// The platform's program part; deleting it ends the platform library.
class ProgramImp {
public:
    virtual ~ProgramImp() = default;
    static ProgramImp* create(Program* program);
};

class Program : public Module {
public:
    // Set as the last step of the Program's construction, cleared when it is
    // deleted; null means a fatal error is a start-up error.
    static Program* current;

    Program(int argc, char** argv);
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The frame loop; returns 0 once running is cleared.
    int run();
    // The hot keys.
    void update() override;
    void handle(Command& command) override;
    // Quits through the console's command route ("program quit").
    void terminate();

    void addTask(Module* task);
    void dropTask(Module* task);
    void replaceTasks(Module* task);
    // Replaces the running tasks with a task around a script object that
    // implements the script interface "Task"; takes over the object's
    // reference.
    void switchTask(AngelScript::asIScriptObject* task);
    // Drops, then additions; once per frame after the task step.
    void applyTaskQueues();

    ProgramImp* imp = nullptr;
    std::list<Module*> tasks;
    std::list<Module*> toAdd;
    std::list<Module*> toDrop;
    bool running = true;
    bool paused = false;
    bool step = false;
};

// A script object run as a task. Running scripts as tasks is not supported
// yet: its first update is a fatal error.
class ScriptTask : public Module {
public:
    ScriptTask(const ModuleSet& modules, AngelScript::asIScriptObject* object);
    ~ScriptTask() override;
    ScriptTask(const ScriptTask&) = delete;
    ScriptTask& operator=(const ScriptTask&) = delete;

    void update() override;

    AngelScript::asIScriptObject* object() const { return object_; }
    AngelScript::asIScriptFunction* updateMethod() const { return method_; }

private:
    AngelScript::asIScriptObject* object_;
    AngelScript::asITypeInfo* type_;
    AngelScript::asIScriptFunction* method_;
};

// Registration objects through which subsystems offer tasks before main.
class TaskRegistry {
public:
    TaskRegistry();
    virtual ~TaskRegistry() = default;
    virtual Module* create(const ModuleSet& modules) = 0;
    virtual std::string name() const = 0;
    virtual std::string description() const = 0;

    // In construction order; closed once the Program has started.
    static std::vector<TaskRegistry*>& registry();
    static bool started;
};

template <class T> class RegisteredTask : public TaskRegistry {
public:
    RegisteredTask(std::string name, std::string description)
        : name_(std::move(name)), description_(std::move(description)) {}
    Module* create(const ModuleSet& modules) override { return new T(modules); }
    std::string name() const override { return name_; }
    std::string description() const override { return description_; }

private:
    std::string name_;
    std::string description_;
};

// The Program that runGame built; read by the terminate handler.
extern Program* gameProgram;

// The engine entry that the platform's main calls.
int runGame(int argc, char** argv);
void reportEndianness();
void onTerminate();

} // namespace brisk
