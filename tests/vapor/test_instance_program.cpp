// Instance pages after the first of a source are made by running what its
// compilation did: each must be the page that compiling the source for the
// same cell makes, with state of its own.

#include "vapor/array.h"
#include "vapor/compiler.h"

#include "instancing.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

using brisk::Ref;
using testing_support::expectFatal;
using vapor::Array;
using vapor::Page;
using vapor::Patch;
using vapor_test::InstanceTest;
using vapor_test::Item;
using vapor_test::Trace;

namespace {

std::string valueOf(const vapor::Wave* wave) {
    const auto* scalar = dynamic_cast<const vapor::Scalar*>(wave);
    if (!scalar)
        return "(none)";
    std::ostringstream text;
    text << scalar->value();
    return text.str();
}

std::string valueOf(const vapor::Jack* jack) {
    return valueOf(jack ? jack->wave() : nullptr);
}

std::string symbolOf(const Page& page, const Patch* patch) {
    for (const auto& [name, symbol] : page.symbols) {
        if (symbol == patch)
            return name;
    }
    return "(unnamed)";
}

// Everything a page's compilation decides, with the values it reads now:
// children in update order with their names, ports and controls, then the
// formula nodes.
std::vector<std::string> describe(const Page& page) {
    std::vector<std::string> lines{page.name, std::to_string(page.unnamed.size()) + " unnamed"};
    for (const Ref<Patch>& child : page.children) {
        std::string line = child->type().name() + " " + symbolOf(page, child.get());
        std::set<std::string> ports;
        for (const auto& [name, input] : child->inputs)
            ports.insert(" in " + name + "=" + valueOf(input.jack.get()));
        for (const auto& [name, wave] : child->outputs)
            ports.insert(" out " + name + "=" + valueOf(wave));
        for (const auto& [name, control] : child->controls)
            ports.insert(" control " + name + "=" + valueOf(control.jack.get()));
        if (const auto* trace = dynamic_cast<const Trace*>(child.get())) {
            line += " label=" + trace->label;
            for (const auto& [name, jack] : trace->ports)
                ports.insert(" port " + name + "=" + valueOf(jack.get()));
        }
        if (const auto* array = dynamic_cast<const Array*>(child.get()))
            line += " pages=" + std::to_string(array->pages.size());
        if (const auto* inner = dynamic_cast<const Page*>(child.get()))
            line += " page of " + std::to_string(inner->children.size());
        for (const std::string& port : ports)
            line += port;
        lines.push_back(line);
    }
    lines.push_back(std::to_string(page.nodes.size()) + " nodes");
    return lines;
}

struct ProgramCase {
    const char* name;
    const char* cell;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class InstanceProgram : public InstanceTest, public testing::WithParamInterface<ProgramCase> {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        file("leaf.page", "Import index;\nTestTrace { label = \"leaf\"; Input { x = index.x; } }\n");
        file("sub.page", "Group : s { Input { +v = 7; } }\n");
    }

    // The page compiling the Array's source makes for the cell, with the
    // warnings it gives.
    Ref<Page> compiled(Array& array, Array::Index& index, std::string& said) {
        const size_t before = warnings.str().size();
        const Ref<Page> page(new Page(nullptr));
        page->host = &host;
        page->acceptSymbol("index", &index);
        for (const auto& [name, weak] : array.imports) {
            if (weak->patch)
                page->acceptSymbol(name, weak->patch);
        }
        EXPECT_TRUE(vapor::Compiler::compilePage(*page, array.source));
        said = warnings.str().substr(before);
        return page;
    }
};

// Every kind of step a compilation records: page imports and exports,
// named, unnamed and unknown kinds, inputs from literals, references and
// nested formulas, refused connections, outputs, controls, members of
// each type, loads and body imports.
const ProgramCase programCases[] = {
    {"EveryStatement",
     "Import index;\nImport k;\n"
     "Group : g { Input { +a = (index.x * 2 + k.id); +b = - 1.5; +c = (index.count - (index.x MIN 1) ^ 2); } }\n"
     "Group { Input = 3; }\n"
     "Nothing : n { }\n"
     "Group : bad { Input { a = 1; +m = (missing + 1); +p = k.nothing; } }\n"
     "TestTrace : t { label = \"cell\"; Input { x = g.a; y = (g.b * g.c / 4); z = k; } }\n"
     "TestTrace : u { Input { +w = t.updates; } }\n"
     "Group : out { Input { +o = (index.x + 10); } Output o -> u.from; Output o -> nowhere.x; "
     "Output none -> u.x; }\n"
     "Array : inner { Load(\"leaf.page\"); Import k = k; count = (index.x + 1); ySize = 1; zSize = 1.5; }\n"
     "Page : sub { preload = false; Load(\"sub.page\"); }\n"
     "Export g -> sub.g;\n"
     "Export g -> t.g;\n"
     "Export g -> sub.s;\n"},
    {"StoppedEarly", "Import index;\nGroup : g { Input { +a = (index.x / 0.5); } }\nSTOP_PARSING_HERE this ( is not ) "
                     "read ;;; Group\n"},
    {"LongFormulas",
     "Import index;\n"
     "Group : g { Input { +a = (1 + 2 * 3 - 8 / 4 + index.x); +b = (20 - 2 * 3 - 4 * 2 ^ 1 < index.x | 1 == 1); } }\n"
     "Group : h { Input { +a = ((g.a MAX g.b) MIN (index.fraction * 100) % 7); } }\n"},
};

TEST_P(InstanceProgram, EachPageIsTheOneItsCompilationMakes) {
    const Ref<Item> k(new Item(5));
    file("cell.page", GetParam().cell);
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); }\n");
    Array& array = kind<Array>(*page, "a");
    ASSERT_TRUE(array.acceptSymbol("k", k.get()));

    // One cell per update, so each page's warnings stand apart.
    for (uint32_t count = 1; count <= 4; ++count) {
        const size_t before = warnings.str().size();
        array.xSize = static_cast<float>(count);
        page->update();
        const std::string said = warnings.str().substr(before);
        ASSERT_EQ(array.pages.size(), count);

        std::string compiledSaid;
        const Ref<Page> fresh = compiled(array, *array.indices.back(), compiledSaid);
        fresh->update();
        EXPECT_EQ(said, compiledSaid) << "cell " << count - 1;
        EXPECT_EQ(describe(*array.pages.back()), describe(*fresh)) << "cell " << count - 1;
    }

    // And they stay alike as they run.
    for (int32_t frame = 0; frame < 3; ++frame)
        page->update();
    std::string said;
    const Ref<Page> fresh = compiled(array, *array.indices.back(), said);
    for (int32_t frame = 0; frame < 4; ++frame)
        fresh->update();
    EXPECT_EQ(describe(*array.pages.back()), describe(*fresh));
}

INSTANTIATE_TEST_SUITE_P(Cases, InstanceProgram, testing::ValuesIn(programCases),
                         [](const auto& info) { return std::string(info.param.name); });

using InstanceState = InstanceTest;

// Pages dropped and made again start afresh, and no two pages share a
// patch, a formula node or an input's source.
TEST_F(InstanceState, PagesMadeAgainStartAfreshAndShareNothing) {
    file("cell.page", "Import index;\nGroup : g { Input { +a = (index.x * 3); } }\n"
                      "TestTrace { Input { a = g.a; n = (index.x + 0.5); } }\n");
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); count = 3; }\n");
    Array& array = kind<Array>(*page, "a");
    page->update();
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace a=0 n=0.5 #1", "trace a=3 n=1.5 #1", "trace a=6 n=2.5 #1",
                                                  "trace a=0 n=0.5 #2", "trace a=3 n=1.5 #2", "trace a=6 n=2.5 #2"}));

    array.xSize = 1;
    page->update();
    EXPECT_EQ(Trace::alive(), 1);
    array.xSize = 3;
    page->update();
    EXPECT_EQ(Trace::alive(), 3);
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace a=0 n=0.5 #3", "trace a=0 n=0.5 #4", "trace a=3 n=1.5 #1",
                                                  "trace a=6 n=2.5 #1"}));

    std::set<const void*> seen;
    size_t counted = 0;
    for (const Ref<Page>& built : array.pages) {
        for (const Ref<Patch>& child : built->children) {
            seen.insert(child.get());
            for (const auto& [name, input] : child->inputs)
                seen.insert(input.jack.get());
            counted += 1 + child->inputs.size();
        }
        for (const Ref<Patch>& node : built->nodes)
            seen.insert(node.get());
        counted += built->nodes.size();
    }
    EXPECT_EQ(seen.size(), counted);
}

// A source loaded again, after its file changed, is compiled again: the
// pages made after the load follow the new text, those before keep theirs.
TEST_F(InstanceState, ASourceLoadedAgainIsCompiledAgain) {
    const brisk::File cell =
        file("cell.page", "Import index;\nTestTrace { label = \"old\"; Input { x = index.x; } }\n");
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); count = 2; }\n");
    Array& array = kind<Array>(*page, "a");
    page->update();

    file("cell.page", "Import index;\nTestTrace { label = \"new\"; Input { x = (index.x * 10); } }\n");
    host.sourceCache.clear();
    ASSERT_TRUE(array.load(cell));
    array.xSize = 4;
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"old x=0 #1", "old x=1 #1", "old x=0 #2", "old x=1 #2", "new x=20 #1",
                                                  "new x=30 #1"}));

    // Back to the first text: a third tree, compiled once more.
    file("cell.page", "Import index;\nTestTrace { label = \"old\"; Input { x = index.x; } }\n");
    host.sourceCache.clear();
    ASSERT_TRUE(array.load(cell));
    array.xSize = 5;
    page->update();
    const std::vector<std::string> lines = traced();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back(), "old x=4 #1");
}

// What a compilation reports for the page it makes, a page made from the
// program reports too: here a required import whose patch went away after
// the first page.
TEST_F(InstanceState, AnImportGoneAfterTheFirstPageEndsInTheCompilersReport) {
    file("cell.page", "Import index;\nImport k;\nTestTrace { Input { k = k.id; } }\n");
    const Ref<Page> page = build("Array : a { Load(\"cell.page\"); count = 1; }\n");
    Array& array = kind<Array>(*page, "a");
    {
        const Ref<Item> gone(new Item(1));
        ASSERT_TRUE(array.acceptSymbol("k", gone.get()));
        page->update();
        EXPECT_EQ(traced(), std::vector<std::string>{"trace k=1 #1"});
    }
    array.xSize = 2;
    expectFatal([page] { page->update(); }, (scratch_ / "cell.page").string() + ": line 2\nMissing required Import: k");
}

} // namespace
