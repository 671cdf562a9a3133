/*
 * Each patch exported as "trigger" gets a page built from the Instancer's source, with the trigger
 * handed in under that name. Update advances every listed page, then drops pages whose
 * "SPAWN.survive" scalar reads 0 or, when there is no such scalar, pages whose trigger patch is
 * gone.
 */
#include "vapor/spawner.h"

#include "brisk/reflect/register.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID Spawner::typeID;

namespace {

const bool spawnerRegistered = [] {
    brisk::registered::Class<Spawner> c(
        "vapor::Spawner", "Creates pages in response to exports, which may outlast their originators.", 1);
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Spawner> spawnerKind("Spawner");

// The messages the Instancer base reports for a missing Load command, a refused import and a
// failed build.
const Instancer::Texts spawnerTexts{"No Load command given to Spawner patch...",
                                    "Spawner page refused to import symbol ",
                                    "Spawner page failed to build: ", __FILE__, __LINE__};

} // namespace

Spawner::Spawner(Environment* environment) : Instancer(environment, spawnerTexts) {}

bool Spawner::acceptSpecial(const std::string& name, Patch* patch) {
    if (name != "trigger")
        return false;
    // The weak handle is taken before the page is built, so a later update can tell whether the
    // trigger patch still exists.
    const brisk::Ref<Patch::Weak> trigger = patch->weak();
    const brisk::Ref<Page> page = spawn(patch);
    spawns.push_back(Spawn{trigger, page->output("SPAWN.survive"), page});
    return true;
}

brisk::Ref<Page> Spawner::spawn(Patch* trigger) const {
    return buildPage(source, {{"trigger", trigger}});
}

void Spawner::update() {
    // A page spawned while these update waits for the next update.
    const size_t listed = spawns.size();
    // Counting up to the size taken before the loop keeps pages appended during these updates out
    // of this pass; std::list iterators stay valid while elements are appended.
    auto spawn = spawns.begin();
    for (size_t i = 0; i < listed; ++i, ++spawn)
        spawn->page->update();

    // Removal comes after all updates, so a page whose trigger died still gets this frame's
    // update.
    spawns.remove_if([](const Spawn& spawn) {
        const Scalar* const survive = spawn.survive ? spawn.survive->scalar() : nullptr;
        if (survive)
            return survive->value() == 0;
        return !spawn.trigger->patch;
    });
}

} // namespace vapor
