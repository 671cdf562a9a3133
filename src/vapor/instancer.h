#pragma once
// What the kinds that build copies of a page while the game runs (Array,
// Combination, Joiner, Spawner, Table) have in common: a page source taken
// by "Load", patches handed over under names that every new page receives,
// and the building of one instance page. Each kind owns its instance pages
// and updates them from its own update; nothing else sees them. Main thread
// only: pages are built inside page compilation or page updates.

#include "brisk/core/refcount.h"
#include "vapor/compiler.h"
#include "vapor/patch.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vapor {

class PageHost;

class Instancer : public Patch {
public:
    // The fatal errors of page building, named after the kind's source file.
    struct Texts {
        const char* missing;
        // Followed by "`<name>'...".
        const char* refused;
        // Followed by "`<page path>'...".
        const char* failed;
        const char* file;
        int line;
    };

    // A symbol the kind hands to a new page before the named imports.
    using Special = std::pair<const char*, Patch*>;

    // The file's source, cached by path, replaces any earlier one, also when
    // it is empty; pages built before keep what they were compiled from.
    bool load(const brisk::File& file) override;
    // Null is refused; the kind's own names act at once; any other name is a
    // named import, and a name already taken keeps its first patch.
    bool acceptSymbol(const std::string& name, Patch* patch) override;

    // No tokens, or a list with nothing in it.
    static bool isEmpty(const Compiler::Source& source);

    Environment* const environment;
    Compiler::Source source;
    // In ascending byte order, the order new pages receive them. Held weakly:
    // a patch that is gone is left out of the pages built after it.
    std::map<std::string, brisk::Ref<Patch::Weak>> imports;

protected:
    Instancer(Environment* environment, const Texts& texts) : environment(environment), texts_(texts) {}

    // Answers whether the name is one of the kind's own and has been acted
    // on.
    virtual bool acceptSpecial(const std::string& name, Patch* patch);

    // The host of the page that declared this patch.
    PageHost& host() const;
    Compiler::Source preprocessed(const brisk::File& file) const;

    // Stops the program with the missing-source text when the source is
    // empty; answers the compiled page otherwise.
    brisk::Ref<Page> buildPage(const Compiler::Source& from, std::initializer_list<Special> specials) const {
        return buildPage(from, specials, texts_.missing);
    }
    brisk::Ref<Page> buildPage(const Compiler::Source& from, std::initializer_list<Special> specials,
                               const char* missing) const;
    [[noreturn]] void fatal(const std::string& message) const;

private:
    // The program of a source, made by its first page.
    PageProgram* programFor(const Compiler::Source& from) const;

    Texts texts_;
    // Of the sources pages were last built from: a source loaded anew is
    // compiled anew. A kind builds from two sources at most.
    mutable std::vector<brisk::Ref<PageProgram>> programs_;
};

} // namespace vapor
