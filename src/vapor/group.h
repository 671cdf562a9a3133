#pragma once
// The kind "Group" (alias "Alias"): gathers Scalars from anywhere under names
// of its own. It adds no stage: reading one of its ports yields the source's
// own Jack, which reads unbound once the source is gone.

#include "vapor/patch.h"

namespace vapor {

class Group : public Patch {
public:
    static brisk::TypeID typeID;

    explicit Group(Environment*) {}

    brisk::TypeID type() const override { return typeID; }

    using Patch::connectInput;
    // "default" binds without addNew, any other name only with it; each name
    // binds once.
    bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) override;
    brisk::Ref<Jack> output(const std::string& name) override;
};

} // namespace vapor
