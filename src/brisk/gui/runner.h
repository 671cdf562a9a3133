#pragma once
// Running an element tree as a task. The runner adds the tree to the GUI's
// root layout and ties the tree's lifetime to its own both ways through an
// aspect on the tree's entity: whichever goes first unlinks itself and takes
// the other with it. RegisteredUI makes a task-registry entry of an element
// class, so a tree starts from the console like any other task.

#include "brisk/gui/element.h"
#include "brisk/program/program.h"

#include <string>
#include <utility>

namespace brisk {

class GUIRunnerAspect;

class GUIRunner : public Module {
public:
    GUIRunner(const ModuleSet& modules, GUIElement* element);
    // Destroys the element's entity unless it went first.
    ~GUIRunner() override;
    GUIRunner(const GUIRunner&) = delete;
    GUIRunner& operator=(const GUIRunner&) = delete;

    GUIElement* element;
    // Null once the element's entity is gone.
    GUIRunnerAspect* aspect;
};

class GUIRunnerAspect : public Universe::Aspect {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    GUIRunnerAspect(Universe::Entity* owner, GUIRunner* runner);
    // Drops the runner's task unless it went first.
    ~GUIRunnerAspect() override;

    // Null once the runner is gone.
    GUIRunner* runner;
};

// T is built on a new anonymous entity of the universe.
template <class T> class RegisteredUI : public TaskRegistry {
public:
    RegisteredUI(std::string name, std::string description)
        : name_(std::move(name)), description_(std::move(description)) {}
    Module* create(const ModuleSet& modules) override {
        return new GUIRunner(modules, new T(modules.universe->createAnonymousEntity()));
    }
    std::string name() const override { return name_; }
    std::string description() const override { return description_; }

private:
    std::string name_;
    std::string description_;
};

} // namespace brisk
