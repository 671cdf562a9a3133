/*
 * Adds each kind to a table built on first use; emplace keeps a name's first registration.
 */
#include "vapor/registry.h"

namespace vapor {

PatchRegistry::PatchRegistry(const std::string& name) {
    table().emplace(name, this);
}

PatchRegistry::Table& PatchRegistry::table() {
    static Table kinds;
    return kinds;
}

} // namespace vapor
