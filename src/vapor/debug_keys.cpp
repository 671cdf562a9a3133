#include "vapor/debug_keys.h"

#include "brisk/player/controls.h"
#include "brisk/reflect/examine.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID DebugKeys::typeID;

namespace {

const bool debugKeysRegistered = [] {
    brisk::registered::Class<DebugKeys> c("vapor::DebugKeys", "Debug keyboard for vapor environment", 1,
                                          &brisk::registered::Class<DebugKeys>::cannotCreate);
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<DebugKeys> keyboardKind("Keyboard");

// The name a page reaches a key by: its member name, except where saved data
// keeps a key under another key's name (the escape key is stored as
// "enter"), where the key's own name is taken.
std::string keyName(const std::string& member, const brisk::ProxyButton* button, const Patch::Outputs& taken,
                    const brisk::Keyboard& keyboard) {
    if (!taken.count(member))
        return member;
    for (const auto& [name, key] : brisk::Keyboard::keys()) {
        if (&(keyboard.*key) == button)
            return name;
    }
    return member;
}

} // namespace

float DebugKeys::Key::value() const {
    return enabled_ && button_.get_held() ? 1.0f : 0.0f;
}

// The member list is walked entry by entry rather than by name: a lookup by
// name finds only the first of two entries stored under one name.
DebugKeys::DebugKeys(Environment* environment) : environment(environment) {
    brisk::Keyboard& keyboard = *environment->keyboard;
    for (const brisk::Reflected::Member* member : keyboard.type().members()) {
        brisk::Examine examined;
        member->examine(examined, keyboard);
        if (!examined.isObject() || !examined.type().isA(brisk::ProxyButton::typeID))
            continue;
        const auto* button = static_cast<const brisk::ProxyButton*>(static_cast<brisk::Reflected*>(examined.address()));
        const std::string name = keyName(member->name(), button, outputs, keyboard);
        keys.push_back(brisk::Ref<Key>(new Key("Key: " + name, *button, enabled)));
        outputs.emplace(name, keys.back().get());
    }
}

DebugKeys::~DebugKeys() {
    outputs.clear();
}

void DebugKeys::update() {
    enabled = !environment->tabMode;
}

} // namespace vapor
