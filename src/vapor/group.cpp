#include "vapor/group.h"

#include "brisk/reflect/register.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID Group::typeID;

namespace {

const bool groupRegistered = [] {
    brisk::registered::Class<Group> c("vapor::Group", "Groups waves together in a single namespace.", 1);
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Group> groupKind("Group");
const RegisteredPatch<Group> aliasKind("Alias");

} // namespace

bool Group::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    if (!addNew && name != "default")
        return false;
    if (inputs.find(name) != inputs.end())
        return false;
    if (!jack || !jack->scalar())
        return false;

    inputs.emplace(name, Input{Scalar::typeID, jack});
    return true;
}

// Through the input's Jack rather than a pointer to the source Scalar, so a
// port whose source is gone reads unbound instead of reaching a dead Wave.
brisk::Ref<Jack> Group::output(const std::string& name) {
    const auto input = inputs.find(name);
    if (input == inputs.end())
        return brisk::Ref<Jack>();
    return input->second.jack;
}

} // namespace vapor
