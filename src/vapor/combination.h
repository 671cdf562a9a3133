#pragma once
// The kind "Combination": pages export patches to it as "item", and for
// every two items alive at the same time it keeps one instance page that
// receives both, the later as "itemA" and the earlier as "itemB". A pair's
// page goes in the update after either of its items is gone. Main thread
// only.

#include "vapor/instancer.h"
#include "vapor/page.h"

#include <list>

namespace vapor {

class Combination : public Instancer {
public:
    struct Pair {
        // Null when an item was already gone as the pair was made.
        brisk::Ref<Page> page;
        // The item that arrived later.
        brisk::Ref<Patch::Weak> itemA;
        brisk::Ref<Patch::Weak> itemB;
    };

    static brisk::TypeID typeID;

    explicit Combination(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    void update() override;

    void buildPairPage(Pair& pair) const;

    // Oldest first.
    std::list<brisk::Ref<Patch::Weak>> items;
    // In order of creation.
    std::list<Pair> pairs;

protected:
    bool acceptSpecial(const std::string& name, Patch* patch) override;
};

} // namespace vapor
