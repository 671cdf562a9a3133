#pragma once
// The kind "Spawner": every patch a page exports to it as "trigger" brings
// one instance page to life. The page lives as long as its trigger, or, when
// it has an output "SPAWN.survive", until that reads exactly 0, even after
// the trigger is gone. Main thread only.

#include "vapor/instancer.h"
#include "vapor/page.h"

#include <list>

namespace vapor {

class Spawner : public Instancer {
public:
    struct Spawn {
        brisk::Ref<Patch::Weak> trigger;
        // Null when the page has no "SPAWN.survive".
        brisk::Ref<Jack> survive;
        brisk::Ref<Page> page;
    };

    static brisk::TypeID typeID;

    explicit Spawner(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    // A page whose trigger died is updated once more before it goes; the
    // survive value is read after the page's own update.
    void update() override;

    brisk::Ref<Page> spawn(Patch* trigger) const;

    // In order of creation.
    std::list<Spawn> spawns;

protected:
    bool acceptSpecial(const std::string& name, Patch* patch) override;
};

} // namespace vapor
