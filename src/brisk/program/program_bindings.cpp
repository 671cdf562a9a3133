// Scripts reach the running program as the global `Program`, and hand it
// script objects to run as tasks.

#include "brisk/core/errors.h"
#include "brisk/program/program.h"
#include "brisk/script/bindings.h"

namespace brisk {

// The task takes over the object reference it is given: nothing here adds one, and the destructor
// releases it. A null object leaves both the type and the update method null.
ScriptTask::ScriptTask(const ModuleSet& modules, asIScriptObject* object)
    : Module(modules), object_(object), type_(object ? object->GetObjectType() : nullptr),
      method_(type_ ? type_->GetMethodByDecl("void update()", true) : nullptr) {}

ScriptTask::~ScriptTask() {
    if (object_)
        object_->Release();
}

void ScriptTask::update() {
    BRISK_FATAL("Running scripts is temporarily unsupported.");
}

void Program::switchTask(asIScriptObject* task) {
    replaceTasks(new ScriptTask(modules(), task));
}

namespace {

// Task has to be declared before switchTask's declaration can name Task@, and PROGRAM has to be
// declared before any of its methods.
int32_t bindProgram(Scripts* scripts, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);
    as.interfaceType("Task");
    as.interfaceMethod("Task", "void update()");
    as.singletonType("PROGRAM");
    as.method("PROGRAM", "void terminate()", asMETHOD(Program, terminate));
    as.method("PROGRAM", "void switchTask(Task@ t)", asMETHOD(Program, switchTask));
    as.global("PROGRAM Program", scripts->program);
    return as.result();
}

// Built at static initialisation, pairing the name "Program" with bindProgram.
ScriptBindings programBindings("Program", bindProgram);

} // namespace

} // namespace brisk
