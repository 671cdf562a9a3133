#pragma once
// A patch that owns the patches declared in one page file. It resolves names
// for the page compiler (a child by its name, a child's port as name.port,
// itself as "this") and updates its children once per frame in declaration
// order. Main thread only.

#include "brisk/core/refcount.h"
#include "vapor/patch.h"

#include <string>
#include <utility>
#include <vector>

namespace vapor {

class PageHost;

class Page : public Patch {
public:
    static brisk::TypeID typeID;

    explicit Page(Environment* environment) : environment(environment) {}
    // Children go in declaration order.
    ~Page() override;

    brisk::TypeID type() const override { return typeID; }

    using Patch::connectInput;
    // A path is a symbol, then "." and the port; the port keeps any further
    // dots, so a path through nested pages resolves one level per page.
    bool connectInput(const std::string& path, const brisk::Ref<Jack>& jack, bool addNew) override;
    brisk::Ref<Jack> output(const std::string& path) override;
    // Compiles the file into this page.
    bool load(const brisk::File& file) override;
    // Each child applies its controls and updates before the next begins.
    void update() override;
    brisk::Ref<Patch> findSymbol(const std::string& name) override;
    // Refuses "this" and names already taken.
    bool acceptSymbol(const std::string& name, Patch* patch) override;

    // Stops the program when a freshly built page has a Scalar output that is
    // NaN or beyond +-1e24.
    void checkOutputs() const;

    // The host given to this page, else its parent page's; pages built
    // outside any environment share the standalone host.
    PageHost& findHost() const;

    // Split at the first "."; without one the port is "default".
    static std::pair<std::string, std::string> splitSymbol(const std::string& path);

    Environment* const environment;
    // Set by whoever builds a top-level page; a page declared in another
    // finds its host through its parent.
    PageHost* host = nullptr;
    // Named children and patches lent by other pages; owns nothing.
    NameTable<Patch*> symbols = NameTable<Patch*>(kNameTableBuckets);
    // Every declared child, named or not; the update list.
    std::vector<brisk::Ref<Patch>> children;
    // The children declared without a name; each is in children too.
    std::vector<brisk::Ref<Patch>> unnamed;
    // Expression nodes: owned, never updated, their values are pulled.
    std::vector<brisk::Ref<Patch>> nodes;
    // Take the preprocessed source from the environment's cache.
    bool preload = true;
    std::string name = "Unknown Page";

private:
    // Set while a path without a dot is being resolved through this page.
    bool resolving_ = false;
};

} // namespace vapor
