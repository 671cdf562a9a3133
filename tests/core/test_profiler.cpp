/*
 * Checks the profiler's call tree. Each Scope opened on a Zone counts ticks and an entry in a Node
 * keyed by that zone under the current parent, and a zone's nodes are chained through nextOfZone.
 * analyze totals subtree ticks and splits the frame budget into shares, and reset clears the
 * per-frame counters. Tests therefore run analyze and then reset, so the shared singleton is left
 * clean. When a zone's owner is destroyed, its node is marked dead and removed at the next
 * analysis, and its slot is reused.
 */
#include "brisk/core/profiler.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "support/fatal.h"

using brisk::Profiler;

namespace {

Profiler& profiler() {
    return Profiler::instance();
}

// Busy-waits on the profiler's own clock until at least the given number of ticks has passed,
// which is what lets the tests place lower bounds on ownTicks.
void spin(uint64_t ticks) {
    const uint64_t until = Profiler::stamp() + ticks;
    while (Profiler::stamp() < until) {
    }
}

// Runs one frame of the clock's cycle: analyse with this budget, then reset.
void frame(float budget) {
    profiler().analyze(budget);
    profiler().reset();
}

TEST(Profiler, SameZoneTwiceOnOnePathIsOneNodeWithTwoEntries) {
    // Zones are static because the profiler's nodes keep pointing at them after the test returns.
    static Profiler::Zone zone("twice");
    // Both passes open and close the scope directly under the root, so they land in one child node
    // with two entries.
    for (int i = 0; i < 2; ++i)
        Profiler::Scope scope(zone);
    profiler().analyze(0.5f);

    const auto& children = profiler().root().children;
    ASSERT_EQ(children.count(&zone), 1u);
    EXPECT_EQ(children.at(&zone)->lastEntries, 2u);
    EXPECT_EQ(zone.nodes, children.at(&zone));
    EXPECT_EQ(zone.nodes->nextOfZone, nullptr);
    profiler().reset();
}

TEST(Profiler, SameZoneUnderTwoParentsGivesTwoNodes) {
    static Profiler::Zone a("parent a"), b("parent b"), shared("shared");
    {
        Profiler::Scope sa(a);
        Profiler::Scope s(shared);
    }
    {
        Profiler::Scope sb(b);
        Profiler::Scope s(shared);
    }
    std::set<Profiler::Node*> nodes;
    for (Profiler::Node* n = shared.nodes; n; n = n->nextOfZone)
        nodes.insert(n);
    ASSERT_EQ(nodes.size(), 2u);
    const auto& root = profiler().root();
    EXPECT_TRUE(nodes.count(root.children.at(&a)->children.at(&shared)));
    EXPECT_TRUE(nodes.count(root.children.at(&b)->children.at(&shared)));
    frame(0.5f);
}

TEST(Profiler, AnalysisTotalsSubtreesAndSharesTheBudget) {
    static Profiler::Zone outer("outer"), inner("inner");
    profiler().reset();
    {
        Profiler::Scope so(outer);
        spin(200000);
        // inner opens while outer is still open, so the 400000 ticks spun next go to inner, and
        // outer's own ticks hold only the first 200000.
        Profiler::Scope si(inner);
        spin(400000);
    }
    profiler().analyze(0.75f);

    const Profiler::Node& root = profiler().root();
    const Profiler::Node& o = *root.children.at(&outer);
    const Profiler::Node& i = *o.children.at(&inner);
    EXPECT_GE(i.ownTicks, 400000u);
    EXPECT_GE(o.ownTicks, 200000u);
    EXPECT_EQ(o.subtreeTicks, o.ownTicks + i.subtreeTicks);
    EXPECT_GE(root.subtreeTicks, o.subtreeTicks);
    EXPECT_EQ(root.share, 0.75f);
    EXPECT_GT(o.share, i.share);
    EXPECT_LE(o.share, 0.75f);
    // Each share is the budget times the node's subtree ticks over the root's. For example, a node
    // with 400000 of 600000 root ticks would get 0.75 * 2/3 = 0.5.
    EXPECT_NEAR(i.share, 0.75f * float(i.subtreeTicks) / float(root.subtreeTicks), 1e-5f);

    profiler().reset();
    EXPECT_EQ(o.ticks, 0u);
    EXPECT_EQ(o.entries, 0u);
    // The analysed figures stay for the monitor until the next analysis.
    EXPECT_EQ(o.lastEntries, 1u);
}

TEST(Profiler, RootShareEqualsBudgetEvenWithoutTicks) {
    for (float budget : {0.0f, 0.1f, 0.999f, 3.0f}) {
        frame(budget);
        EXPECT_EQ(profiler().root().share, budget);
    }
}

TEST(Profiler, DestroyedZoneNodesGoAtNextAnalysisAndTheirSlotsAreReused) {
    static Profiler::Zone keep("kept child");
    Profiler::Node* gone;
    Profiler::Node* kept;
    {
        // The DataZone owns its zone and is held by Ref, so leaving this block destroys it while
        // its node stays in the tree until the next analysis.
        brisk::Ref<Profiler::DataZone> runtime = new Profiler::DataZone("made at run time");
        {
            Profiler::Scope s(runtime->zone());
            Profiler::Scope k(keep);
        }
        gone = runtime->zone().nodes;
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->name, "made at run time");
        kept = gone->children.at(&keep);
        EXPECT_EQ(keep.nodes, kept);
    }
    // Destroying the zone only flags its node; the pointer is still read below to check that the
    // root no longer lists it after the frame.
    EXPECT_TRUE(gone->dead);
    // The kept zone's node lived under the dead one: it goes with it and its
    // zone no longer lists it.
    frame(0.5f);
    EXPECT_EQ(keep.nodes, nullptr);
    for (const auto& [zone, child] : profiler().root().children)
        EXPECT_NE(child, gone);

    // Freed slots are reused, first in first out: the kept child's slot went
    // first, then the dead node's own.
    static Profiler::Zone fresh1("fresh one"), fresh2("fresh two");
    { Profiler::Scope a(fresh1); }
    { Profiler::Scope b(fresh2); }
    EXPECT_EQ(fresh1.nodes, kept);
    EXPECT_EQ(fresh2.nodes, gone);
    EXPECT_EQ(fresh2.nodes->name, "fresh two");
    EXPECT_FALSE(fresh2.nodes->dead);
    frame(0.5f);
}

TEST(Profiler, NullZoneNameShowsQuestionMark) {
    // A zone built with a null name still gets a node, and the node's name is "?".
    static Profiler::Zone unnamed(nullptr);
    { Profiler::Scope s(unnamed); }
    EXPECT_EQ(unnamed.nodes->name, "?");
    frame(0.5f);
}

TEST(Profiler, DisplayName) {
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"=void Shape::draw(float)", " Shape::draw"},
        {"=", ""},
        {"=main", "main"},
        {"=f(int x)", "f"},
        {"=static void a::b() const", " a::b"},
        {"=a b c", "a b c"},
        {"graphics", "graphics"},
        {"x=void f()", "x=void f()"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The cases pin these rules. Names starting with '=' are cut down to the text after the
        // last space before '(' (that space kept) up to the '('. With no '(', the rest after '='
        // is shown whole. Names without a leading '=' are shown unchanged.
        Profiler::Node node;
        node.name = c.name;
        EXPECT_EQ(node.displayName(), c.shown) << c.name;
    }
}

TEST(ProfilerDeathTest, OpenZoneAtAnalysisOrResetIsFatal) {
    static Profiler::Zone open("left open");
    auto analyze = [] { profiler().analyze(0.5f); };
    auto reset = [] { profiler().reset(); };
    // Each run is fatal because the scope opened inside the lambda is still open when analyze or
    // reset is called.
    for (auto [run, message] :
         {std::pair<std::function<void()>, const char*>{analyze, "Stack imbalance in Profiler::analyze"},
          {reset, "Stack imbalance in Profiler::reset"}}) {
        const testing_support::FatalRun left = testing_support::expectFatal(
            [&run] {
                Profiler::Scope s(open);
                run();
            },
            message);
        // expectFatal returns the run's report. The open-zone stack is printed innermost first and
        // ends at the root.
        EXPECT_NE(left.report.find("| left open\n| [root]\n"), std::string::npos) << left.report;
    }
}

} // namespace
