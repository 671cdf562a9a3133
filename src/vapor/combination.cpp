/*
 * Registers the Combination kind, which builds one page per unordered pair of items given to it.
 * Each new item pairs with every item already listed, and each pair's page receives the two as
 * itemA and itemB. Update drops items whose patch is gone, along with their pairs, then runs the
 * remaining pages.
 */
#include "vapor/combination.h"

#include "brisk/reflect/register.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID Combination::typeID;

namespace {

const bool combinationRegistered = [] {
    brisk::registered::Class<Combination> c("vapor::Combination",
                                            "Creates instances for every unordered combination of N elements.", 1);
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Combination> combinationKind("Combination");

const Instancer::Texts combinationTexts{"No Load command given to Combination patch...",
                                        "Dynamic page refused to import symbol ",
                                        "Combination page failed to build: ", __FILE__, __LINE__};

// An item is gone once its weak handle no longer holds a patch.
bool gone(const brisk::Ref<Patch::Weak>& item) {
    return !item->patch;
}

} // namespace

Combination::Combination(Environment* environment) : Instancer(environment, combinationTexts) {}

// The same patch given twice is two items, paired with itself.
bool Combination::acceptSpecial(const std::string& name, Patch* patch) {
    // Any other name is refused, so another path must handle it.
    if (name != "item")
        return false;
    const brisk::Ref<Patch::Weak> added = patch->weak();
    // Pages built here may export more items; those pair with this one
    // when they arrive, so only the items listed now are walked.
    const size_t earlier = items.size();
    auto item = items.begin();
    // Example: a fourth item forms pairs with the first three, giving 6 pairs for 4 items,
    // n(n-1)/2.
    for (size_t i = 0; i < earlier; ++i, ++item) {
        Pair& pair = pairs.emplace_back(Pair{nullptr, added, *item});
        buildPairPage(pair);
    }
    // Listed only after the loop, so the new item is never paired with itself here.
    items.push_back(added);
    return true;
}

void Combination::buildPairPage(Pair& pair) const {
    if (isEmpty(source))
        fatal(combinationTexts.missing);
    // A pair whose item has already gone keeps a null page and runs nothing.
    if (pair.itemA->patch && pair.itemB->patch)
        pair.page = buildPage(source, {{"itemA", pair.itemA->patch}, {"itemB", pair.itemB->patch}});
}

void Combination::update() {
    const size_t before = items.size();
    items.remove_if(gone);
    // Pairs are scanned only when some item was removed in this frame.
    if (items.size() != before)
        pairs.remove_if([](const Pair& pair) { return gone(pair.itemA) || gone(pair.itemB); });

    for (const Pair& pair : pairs) {
        if (pair.page)
            pair.page->update();
    }
}

} // namespace vapor
