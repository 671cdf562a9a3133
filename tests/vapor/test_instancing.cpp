// What the five instancing kinds share: their registration, Load, named
// imports and the building of an instance page.

#include "vapor/array.h"
#include "vapor/combination.h"
#include "vapor/joiner.h"
#include "vapor/registry.h"
#include "vapor/spawner.h"
#include "vapor/table.h"

#include "instancing.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brisk::Ref;
using testing_support::expectFatal;
using vapor::Array;
using vapor::Instancer;
using vapor::Page;
using vapor_test::InstanceTest;
using vapor_test::Item;

namespace {

// One case per registered type: kind is the registry key to look up, left empty for a type with no
// patch kind of its own. members lists every reflected member name the type must have, no more and
// no fewer.
struct Registration {
    const char* kind;
    brisk::TypeID* type;
    const char* name;
    const char* description;
    std::vector<std::string> members;
};

// Lets gtest print a case by its type name instead of dumping the struct's bytes.
void PrintTo(const Registration& c, std::ostream* os) {
    *os << c.name;
}

class Registered : public testing::TestWithParam<Registration> {};

// The member count must equal the listed names, so an added or dropped member fails here as well
// as a missing one.
TEST_P(Registered, UnderItsKindNameWithoutAFactory) {
    const Registration& c = GetParam();
    EXPECT_EQ(c.type->name(), c.name);
    EXPECT_EQ(c.type->description(), c.description);
    EXPECT_EQ(c.type->version(), 1u);
    EXPECT_EQ(c.type->members().size(), c.members.size());
    for (const std::string& name : c.members) {
        const brisk::Reflected::Member* member = c.type->member(name);
        ASSERT_TRUE(member) << name;
        EXPECT_TRUE(member->saved()) << name;
        EXPECT_TRUE(member->synced()) << name;
        EXPECT_EQ(member->description(), "") << name;
    }
    // Only cases with a kind name go through the registry; the Index case has no registry entry to
    // create from.
    if (*c.kind) {
        const auto& kinds = vapor::PatchRegistry::table();
        ASSERT_EQ(kinds.count(c.kind), 1u);
        // The registry's factory is called with no environment, and the patch it makes must report
        // exactly the case's type.
        const Ref<vapor::Patch> made = kinds.at(c.kind)->create(nullptr);
        EXPECT_EQ(made->type(), *c.type);
    }
    // Copied out so the closure handed to expectFatal holds its own TypeID; creating through the
    // type itself must end fatally.
    const brisk::TypeID type = *c.type;
    expectFatal([type] { type.create(nullptr); }, "This type cannot be deserialized.");
}

const Registration registrations[] = {
    {"Array",
     &Array::typeID,
     "vapor::Array",
     "A variable-length array of dynamic Pages.",
     {"xSize", "ySize", "zSize", "count"}},
    {"", &Array::Index::typeID, "vapor::Array::Index", "The index of a page created by an Array patch.", {}},
    {"Combination",
     &vapor::Combination::typeID,
     "vapor::Combination",
     "Creates instances for every unordered combination of N elements.",
     {}},
    {"Joiner",
     &vapor::Joiner::typeID,
     "vapor::Joiner",
     "Creates persistent groups in response to exports.",
     {"dynamic"}},
    {"Spawner",
     &vapor::Spawner::typeID,
     "vapor::Spawner",
     "Creates pages in response to exports, which may outlast their originators.",
     {}},
    {"Table", &vapor::Table::typeID, "vapor::Table", "A 2D table of Pages which intersect row and column imports.", {}},
};

// gtest needs a non-empty name for each instance, so the case without a kind is named Index.
INSTANTIATE_TEST_SUITE_P(Instancing, Registered, testing::ValuesIn(registrations), [](const auto& info) {
    return *info.param.kind ? std::string(info.param.kind) : std::string("Index");
});

using Instancing = InstanceTest;

TEST_F(Instancing, LoadTakesTheCachedSourceAndAnswersWhetherItHoldsTokens) {
    const brisk::File cell = file("cell.page", "TestTrace { }\n");
    const brisk::File empty = file("empty.page", "// nothing but a comment\n");
    const Ref<Page> page = build("Spawner : s { }\n");
    vapor::Spawner& spawner = kind<vapor::Spawner>(*page, "s");

    // Load answers true only when the file yields tokens, and those tokens are the ones cached in
    // host.sourceCache under the file's path.
    EXPECT_TRUE(spawner.load(cell));
    EXPECT_EQ(spawner.source.tokens, host.sourceCache.at(cell.path()).tokens);
    // A file holding only a comment gives no tokens. Like a missing file, it leaves the source
    // empty rather than keeping the earlier one.
    EXPECT_FALSE(spawner.load(empty));
    EXPECT_TRUE(Instancer::isEmpty(spawner.source));
    EXPECT_FALSE(spawner.load(storage.file((scratch_ / "missing.page").string())));
    EXPECT_TRUE(Instancer::isEmpty(spawner.source));
}

TEST_F(Instancing, ALaterLoadChangesOnlyThePagesBuiltAfterIt) {
    file("first.page", "TestTrace { label = \"first\"; }\n");
    const brisk::File second = file("second.page", "TestTrace { label = \"second\"; }\n");
    const Ref<Page> page = build("Array : a { Load(\"first.page\"); count = 1; }\n");
    Array& array = kind<Array>(*page, "a");
    // The first page traces twice, as #1 and #2, because it updates again after the load. The page
    // built after the load traces "second" once.
    page->update();
    array.load(second);
    array.xSize = 2;
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"first #1", "first #2", "second #1"}));
}

TEST_F(Instancing, AFailedLoadLeavesNoSourceForTheNextPage) {
    file("cell.page", "TestTrace { }\n");
    file("empty.page", "\n");
    // The second Load fails, which warns when the page is built and wipes the first Load's source.
    // The update that makes the one page then finds no source and ends fatally in array.cpp.
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); Load(\"empty.page\"); count = 1; }\n");
    EXPECT_NE(warnings.str().find("Warning: failed to load patch file `" + (scratch_ / "empty.page").string() + "'\n"),
              std::string::npos)
        << warnings.str();
    expectFatal([page] { page->update(); }, "No Load command given to Array patch...", "src/vapor/array.cpp");
}

// Imports are handed over in name order, after the kind's own symbols, so
// of two names a page refuses the first in that order is reported.
TEST_F(Instancing, NamedImportsFollowTheKindsSymbolsInNameOrder) {
    file("cell.page", "Import index;\nImport k;\nImport m;\n"
                      "TestTrace { Input { k = k; m = m; i = index; } }\n");
    // The second Import k is refused with a warning and the first is kept. This leaves two
    // imports, and the trace reads k=1.
    const Ref<Page> ok = build("Group : one { Input = 1; }\nGroup : two { Input = 2; }\n"
                               "Array : a { Load(\"cell.page\"); Import m = two; Import k = one; Import k = two;\n"
                               "            count = 1; }\n");
    EXPECT_NE(warnings.str().find("Warning: patch `a' refused import to symbol `k'\n"), std::string::npos)
        << warnings.str();
    EXPECT_EQ(kind<Array>(*ok, "a").imports.size(), 2u);
    ok->update();
    EXPECT_EQ(traced(), std::vector<std::string>{"trace i=0 k=1 m=2 #1"});

    // Both "this" and "index" collide with the kind's own symbols. In name order "index" comes
    // first, so it is the one reported.
    const Ref<Page> refused =
        build("Group : one { Input = 1; }\n"
              "Array : a { Load(\"cell.page\"); Import this = one; Import index = one; count = 1; }\n",
              "refused.page");
    expectFatal([refused] { refused->update(); }, "Dynamic page refused to import symbol `index'...",
                "src/vapor/array.cpp");
}

TEST_F(Instancing, AnImportWhosePatchIsGoneIsLeftOut) {
    file("cell.page", "Import k;\nTestTrace { }\n");
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); }\n");
    Array& array = kind<Array>(*page, "a");
    {
        // The first acceptSymbol for a name is taken. A repeat of the same name is refused, and so
        // is a null patch.
        const Ref<Item> gone(new Item(1));
        EXPECT_TRUE(array.acceptSymbol("k", gone.get()));
        EXPECT_FALSE(array.acceptSymbol("k", gone.get()));
        EXPECT_FALSE(array.acceptSymbol("other", nullptr));
    }
    array.xSize = 1;
    expectFatal([page] { page->update(); }, (scratch_ / "cell.page").string() + ": line 1\nMissing required Import: k");
}

// The page text of an instance page meets the compiler's own errors.
TEST_F(Instancing, ABrokenInstancePageEndsInTheCompilersReport) {
    file("cell.page", "Group : g { }\nGroup : g { }\n");
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); count = 1; }\n");
    expectFatal([page] { page->update(); },
                (scratch_ / "cell.page").string() + ": line 2\nAnother patch with this name already exists.");
}

} // namespace
