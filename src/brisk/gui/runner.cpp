/*
 * The runner creates the aspect on the element's entity, and each keeps a pointer to the other.
 * Whichever destructor runs first nulls both links before acting, so the other destructor returns
 * early instead of destroying or dropping a second time.
 */
#include "brisk/gui/runner.h"

#include "brisk/gui/gui.h"
#include "brisk/reflect/register.h"

namespace brisk {

TypeID GUIRunnerAspect::typeID;

namespace {

// Registered once during static initialisation, with Aspect as its parent type.
const bool registered = [] {
    registered::Class<GUIRunnerAspect> runner("GUIRunnerAspect",
                                              "Tracks the lifetime of a GUIElement being run as a Task.", 1,
                                              &registered::Class<GUIRunnerAspect>::cannotCreate);
    runner.addParent(&Universe::Aspect::typeID);
    registered::enter(runner);
    return true;
}();

} // namespace

GUIRunner::GUIRunner(const ModuleSet& modules, GUIElement* element)
    : Module(modules), element(element), aspect(new GUIRunnerAspect(element->entity, this)) {
    gui->add(element);
}

GUIRunner::~GUIRunner() {
    if (!aspect)
        return;
    aspect->runner = nullptr;
    aspect = nullptr;
    universe->destroyEntity(element->entity);
}

GUIRunnerAspect::GUIRunnerAspect(Universe::Entity* owner, GUIRunner* runner) : Aspect(owner), runner(runner) {}

GUIRunnerAspect::~GUIRunnerAspect() {
    if (!runner)
        return;
    runner->aspect = nullptr;
    runner->program->dropTask(runner);
    runner = nullptr;
}

} // namespace brisk
