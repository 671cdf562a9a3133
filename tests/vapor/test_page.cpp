/*
 * Tests the Page patch: how it names children through symbols, forwards dotted port paths to them,
 * updates and destroys them, describes its type, checks its children's outputs and loads from
 * storage. The declare helper wires each child the way the page compiler does: it sets the parent,
 * appends the child to children and either lists it as unnamed or gives it a symbol. The global
 * destroyed list records the order in which Noted children go. PageLoad tests read page files
 * through a Storage over a scratch directory.
 */
#include "vapor/page.h"

#include "brisk/reflect/reflect.h"
#include "brisk/storage/storage.h"
#include "vapor/group.h"
#include "vapor/registry.h"

#include "fixtures.h"
#include "support/child.h"
#include "support/fatal.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using brisk::Ref;
using vapor::Group;
using vapor::Jack;
using vapor::Page;
using vapor::Patch;
using vapor_test::Probe;
using vapor_test::Stored;

namespace {

// Cleared at the start of the lifetime test and appended to by each Noted destructor, so its order
// is the order of destruction.
std::vector<std::string> destroyed;

// Notes its name when it goes.
class Noted : public Probe {
public:
    explicit Noted(std::string name) : name_(std::move(name)) {}
    ~Noted() override { destroyed.push_back(name_); }

private:
    std::string name_;
};

// Declares a child as the page compiler does.
template <class T> T& declare(Page& page, const std::string& name, Ref<T> child) {
    // The returned reference stays valid only while the page holds the child in children.
    child->parent = &page;
    page.children.push_back(child);
    if (name.empty())
        page.unnamed.push_back(child);
    else
        EXPECT_TRUE(page.acceptSymbol(name, child.get())) << name;
    return *child;
}

// A path splits at its first dot into child and port, and a leading "this." names the page itself.
// A bare name means the child's default port, so "osc" fails because Probe has none, while "g"
// binds the group's default, whose output is then freq's own jack.
TEST(PageNames, PathsForwardToTheChildsPort) {
    Ref<Page> page(new Page(nullptr));
    Probe& osc = declare(*page, "osc", Ref<Probe>(new Probe));
    Group& group = declare(*page, "g", Ref<Group>(new Group(nullptr)));
    Stored freq(440), other(3);

    EXPECT_TRUE(page->connectInput("osc.x", freq.jack(), false));
    EXPECT_EQ(osc.inputValue("x", 0), 440);
    EXPECT_TRUE(page->connectInput("this.osc.y", other.jack(), false));
    EXPECT_EQ(osc.inputValue("y", 0), 3);
    EXPECT_FALSE(page->connectInput("osc.z", freq.jack(), false));
    EXPECT_FALSE(page->connectInput("osc", freq.jack(), false));

    EXPECT_TRUE(page->connectInput("g", freq.jack(), false));
    EXPECT_EQ(group.output("default"), freq.jack());
    EXPECT_EQ(page->output("g"), freq.jack());
    EXPECT_EQ(page->output("osc.out"), osc.output("out"));
    EXPECT_EQ(page->output("this.osc.out"), osc.output("out"));

    EXPECT_FALSE(page->connectInput("nobody.x", freq.jack(), false));
    EXPECT_FALSE(page->output("nobody.out"));
    EXPECT_FALSE(page->output("osc.missing"));
}

// splitSymbol cuts only at the first dot, so "a.b.x" gives the inner page "b.x", which it splits
// again to reach b's x.
TEST(PageNames, ADottedPathReachesAGrandchildThroughAChildPage) {
    Ref<Page> outer(new Page(nullptr));
    Page& inner = declare(*outer, "a", Ref<Page>(new Page(nullptr)));
    Probe& b = declare(inner, "b", Ref<Probe>(new Probe));
    Stored source(12);

    EXPECT_TRUE(outer->connectInput("a.b.x", source.jack(), false));
    EXPECT_EQ(b.inputValue("x", 0), 12);
    EXPECT_EQ(outer->output("a.b.out"), b.output("out"));
    EXPECT_EQ(Page::splitSymbol("a.b.c"), std::make_pair(std::string("a"), std::string("b.c")));
    EXPECT_EQ(Page::splitSymbol("a"), std::make_pair(std::string("a"), std::string("default")));
}

// Refused names are not stored, so only "p" is in symbols. The first patch keeps the name, and
// "this" resolves to the page without being a symbol.
TEST(PageSymbols, ThisAndTakenNamesAreRefused) {
    Ref<Page> page(new Page(nullptr));
    Ref<Probe> first(new Probe), second(new Probe);

    EXPECT_FALSE(page->acceptSymbol("this", first.get()));
    EXPECT_TRUE(page->acceptSymbol("p", first.get()));
    EXPECT_FALSE(page->acceptSymbol("p", second.get()));
    EXPECT_EQ(page->findSymbol("p"), Ref<Patch>(first));
    EXPECT_EQ(page->findSymbol("this"), Ref<Patch>(page));
    EXPECT_FALSE(page->findSymbol("q"));
    EXPECT_EQ(page->symbols.size(), 1u);
}

// After one update earlier's out already reads 1, and later has seen that value through both its
// input and its count control, so children run in declaration order within a frame. Unnamed
// children are updated too.
TEST(PageUpdate, ALaterChildSeesWhatAnEarlierOneStoredThisFrame) {
    Ref<Page> page(new Page(nullptr));
    Probe& earlier = declare(*page, "earlier", Ref<Probe>(new Probe));
    Probe& later = declare(*page, "later", Ref<Probe>(new Probe));
    Probe& unnamed = declare(*page, "", Ref<Probe>(new Probe));
    ASSERT_TRUE(later.connectInput("x", earlier.output("out"), false));
    ASSERT_TRUE(later.control("count", earlier.output("out")));

    page->update();
    EXPECT_EQ(earlier.out.value(), 1);
    EXPECT_EQ(later.seen, 1);
    EXPECT_EQ(later.countAtUpdate, 1);
    EXPECT_EQ(unnamed.updates, 1);

    page->update();
    EXPECT_EQ(later.seen, 2);
    EXPECT_EQ(later.countAtUpdate, 2);
}

// Nodes go before children, and children go in declaration order, unnamed ones included. A reader
// wired to a child's output falls back to its default afterwards, and the weak handle's patch
// reads null.
TEST(PageLifetime, ChildrenGoInDeclarationOrderAndTheirReadersSeeNoSource) {
    destroyed.clear();
    Ref<Page> page(new Page(nullptr));
    declare(*page, "first", Ref<Noted>(new Noted("first")));
    declare(*page, "", Ref<Noted>(new Noted("second")));
    declare(*page, "third", Ref<Noted>(new Noted("third")));
    page->nodes.push_back(Ref<Patch>(new Noted("node")));

    Probe reader;
    ASSERT_TRUE(reader.connectInput("x", page->output("first.out"), false));
    const Ref<Patch::Weak> weak = page->weak();

    page = nullptr;
    EXPECT_EQ(destroyed, (std::vector<std::string>{"node", "first", "second", "third"}));
    EXPECT_EQ(reader.inputValue("x", -1), -1);
    EXPECT_EQ(weak->patch, nullptr);
}

// A new page has preload on, the name "Unknown Page" and priority 0.
TEST(PageType, IsRegisteredWithItsPreloadMember) {
    EXPECT_EQ(Page::typeID.name(), "vapor::Page");
    EXPECT_EQ(Page::typeID.description(), "A compiled Vapor script.  Contains other patches.");
    EXPECT_EQ(Page::typeID.version(), 1u);
    const brisk::Reflected::Member* preload = Page::typeID.member("preload");
    ASSERT_TRUE(preload);
    EXPECT_TRUE(preload->saved());
    EXPECT_TRUE(preload->synced());
    EXPECT_EQ(preload->description(), "");

    const Ref<Page> page(new Page(nullptr));
    EXPECT_TRUE(page->preload);
    EXPECT_EQ(page->name, "Unknown Page");
    EXPECT_EQ(page->priority(), 0);
}

// Each value becomes the out of one unnamed Probe on a fresh page.
Ref<Page> pageWithOutputs(const std::vector<float>& values) {
    Ref<Page> page(new Page(nullptr));
    for (float value : values) {
        Probe& probe = declare(*page, "", Ref<Probe>(new Probe));
        probe.out.number = value;
    }
    return page;
}

// 1e24 in either sign passes, while 2e24 in the next test is reported, so the HUGE limit lies
// between them.
TEST(PageCheck, FiniteOutputsPassSilently) {
    const Ref<Page> page = pageWithOutputs({0, -1e24f, 1e24f, 3.5f});
    testing::internal::CaptureStdout();
    page->checkOutputs();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// expectFatal runs the check and expects this report text, ending with the error count.
TEST(PageCheck, ANaNOutputStopsTheProgramWithAReport) {
    const Ref<Page> page = pageWithOutputs({1, std::numeric_limits<float>::quiet_NaN()});
    testing_support::expectFatal([&] { page->checkOutputs(); },
                                 "test::Probe.out = NaN\n>> Probe output <<\n\nTotal errors: 1");
}

// Infinity is reported as -HUGE, the same as a finite value past the limit.
TEST(PageCheck, HugeOutputsAreNamedBySign) {
    const Ref<Page> page = pageWithOutputs({2e24f, -std::numeric_limits<float>::infinity()});
    testing_support::expectFatal([&] { page->checkOutputs(); }, "test::Probe.out = +HUGE\n>> Probe output <<\n"
                                                                "test::Probe.out = -HUGE\n>> Probe output <<\n"
                                                                "\nTotal errors: 2");
}

// EXPECT_EXIT runs the block in a child process, which enters the scratch directory first, so
// error.txt is written there. Ten NaNs are all counted, but only eight are described.
TEST(PageCheck, TenBadOutputsAreCountedAndEightDescribed) {
    const Ref<Page> page = pageWithOutputs(std::vector<float>(10, std::numeric_limits<float>::quiet_NaN()));
    testing_support::ChildDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            page->checkOutputs();
        },
        testing::ExitedWithCode(1), "");
    const std::string report = dir.read("error.txt");
    size_t described = 0;
    for (size_t at = report.find(">> Probe output <<"); at != std::string::npos;
         at = report.find(">> Probe output <<", at + 1))
        ++described;
    EXPECT_EQ(described, 8u);
    EXPECT_NE(report.find("\nTotal errors: 10\n"), std::string::npos) << report;
}

// Each test gets a scratch directory, and storage opens files through the module set declared just
// before it.
class PageLoad : public testing_support::ScratchTest {
protected:
    brisk::ModuleSet modules;
    brisk::Storage storage{modules};
};

// A file that is missing still names the page after it, adds no children, prints nothing and makes
// load return false.
TEST_F(PageLoad, AMissingFileLoadsNothingAndPrintsNothing) {
    const Ref<Page> page(new Page(nullptr));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(page->load(storage.file("absent.page")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(page->name, "absent.page");
    EXPECT_TRUE(page->children.empty());
}

// A page holding only a comment loads and prints its preprocessing line, but declares no children.
TEST_F(PageLoad, AnEmptyPageBuildsAnEmptyPage) {
    put("empty.page", "// nothing declared yet\n");
    const Ref<Page> page(new Page(nullptr));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(page->load(storage.file("empty.page")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Preprocessing page: empty.page\n");
    EXPECT_EQ(page->name, "empty.page");
    EXPECT_TRUE(page->children.empty());
}

} // namespace
