// The kind "Spawner": a page per exported trigger, which lives as long as
// the trigger or as long as the page's own "SPAWN.survive" says.

#include "vapor/spawner.h"

#include "instancing.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using brisk::Ref;
using testing_support::expectFatal;
using vapor::Page;
using vapor::Spawner;
using vapor_test::InstanceTest;
using vapor_test::Item;
using vapor_test::Range;
using vapor_test::Trace;

namespace {

// spawnerFor writes the spawned page's source to spawn.page and builds a main page whose Spawner s
// loads it. It returns the Spawner found under s in that page.
class SpawnerTest : public InstanceTest {
protected:
    Spawner& spawnerFor(const std::string& spawned) {
        file("spawn.page", spawned);
        page = build("Spawner : s { Load(\"spawn.page\"); }\n");
        return kind<Spawner>(*page, "s");
    }

    // The Spawner that spawnerFor returns lives inside this page, so the reference is usable only
    // while the page is held.
    Ref<Page> page;
};

// The spawned page imports the trigger and traces its id on each update; it sets no SPAWN.survive,
// so its life follows the trigger.
const char* const kWhileTriggered = "Import trigger;\nTestTrace { Input id = trigger.id; }\n";

TEST_F(SpawnerTest, WithoutSurviveAPageLivesAsLongAsItsTriggerAndOneLastUpdate) {
    Spawner& spawner = spawnerFor(kWhileTriggered);
    Ref<Item> trigger(new Item(7));
    EXPECT_TRUE(spawner.acceptSymbol("trigger", trigger.get()));
    ASSERT_EQ(spawner.spawns.size(), 1u);
    EXPECT_FALSE(spawner.spawns.front().survive);
    // acceptSymbol spawns the page at once, but nothing is traced before the first update.
    EXPECT_TRUE(traced().empty());

    page->update();
    page->update();
    trigger = nullptr;
    page->update();
    // The number after # counts that page's updates. The update after the trigger is dropped still
    // runs once and reads the id as gone, then the spawn is removed; Trace::alive at 0 shows its
    // page was destroyed.
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace id=7 #1", "trace id=7 #2", "trace id=(gone) #3"}));
    EXPECT_TRUE(spawner.spawns.empty());
    EXPECT_EQ(Trace::alive(), 0);
}

// Accepting the same Item twice does not merge the two: each call spawns a page with its own
// update count, so every update traces twice.
TEST_F(SpawnerTest, TheSamePatchTwiceSpawnsTwoPages) {
    Spawner& spawner = spawnerFor(kWhileTriggered);
    const Ref<Item> trigger(new Item(3));
    spawner.acceptSymbol("trigger", trigger.get());
    spawner.acceptSymbol("trigger", trigger.get());
    page->update();
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace id=3 #1", "trace id=3 #1", "trace id=3 #2", "trace id=3 #2"}));
}

// Read after the page's own update: the third update reads 0 and ends it.
TEST_F(SpawnerTest, SurviveIsReadAfterThePagesUpdate) {
    // survive is 3 minus the updates so far. It reads 2 after the first update and 1 after the
    // second, which keeps the page. After the third it reads 0, so the page ends, yet its third
    // trace was already written.
    Spawner& spawner = spawnerFor("TestTrace : t { }\nGroup : SPAWN { Input +survive = (3 - t.updates); }\n");
    const Ref<Item> trigger(new Item(1));
    spawner.acceptSymbol("trigger", trigger.get());
    page->update();
    page->update();
    EXPECT_EQ(spawner.spawns.size(), 1u);
    page->update();
    EXPECT_TRUE(spawner.spawns.empty());
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace #1", "trace #2", "trace #3"}));
}

TEST_F(SpawnerTest, WithSurviveOnlyExactlyZeroEndsThePage) {
    Spawner& spawner = spawnerFor("TestRange : r { }\nGroup : SPAWN { Input +survive = r.survive; }\n");
    Ref<Item> trigger(new Item(1));
    spawner.acceptSymbol("trigger", trigger.get());
    // The trigger is dropped first, so the page is kept only by its survive value.
    trigger = nullptr;
    Range& range = kind<Range>(*spawner.spawns.front().page, "r");
    // 1, -1, NaN and the tiny 1e-30 all keep the page; the next step shows that exactly 0 ends it.
    for (float keeps : {1.0f, -1.0f, NAN, 1e-30f}) {
        range.survive.number = keeps;
        page->update();
        EXPECT_EQ(spawner.spawns.size(), 1u) << keeps;
    }
    range.survive.number = 0;
    page->update();
    EXPECT_TRUE(spawner.spawns.empty());
}

// The survive value here comes from the trigger, so once the trigger is
// gone it leads to no Scalar and the trigger's rule holds.
TEST_F(SpawnerTest, ASurviveWithoutScalarFallsBackToTheTrigger) {
    Spawner& spawner = spawnerFor("Import trigger;\nGroup : SPAWN { Input +survive = trigger.keep; }\n");
    Ref<Item> trigger(new Item(1));
    spawner.acceptSymbol("trigger", trigger.get());
    // A survive input was found when the page was spawned, but it reads through the trigger. The
    // next update keeps the page while the trigger lives, and the one after the drop ends it.
    EXPECT_TRUE(spawner.spawns.front().survive);
    page->update();
    EXPECT_EQ(spawner.spawns.size(), 1u);
    trigger = nullptr;
    page->update();
    EXPECT_TRUE(spawner.spawns.empty());
}

TEST_F(SpawnerTest, ExportsAreTriggers) {
    spawnerFor(kWhileTriggered);
    Ref<Page> exporter(new Page(nullptr));
    // The exporting page gets the host and the symbol s by hand, as a page built by the host
    // would. Its Export line then triggers s the way acceptSymbol does.
    exporter->host = &host;
    exporter->acceptSymbol("s", &kind<Spawner>(*page, "s"));
    ASSERT_TRUE(exporter->load(file("exporter.page", "Group : g { Input +id = 4; }\nExport g -> s.trigger;\n")));
    page->update();
    exporter = nullptr;
    page->update();
    // Three updates run, one before the exporter is released and two after it. The second still
    // traces, as the page's one last update, and the third traces nothing because the page is
    // gone.
    page->update();
    // The number literal outlives the page that wrote it.
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace id=4 #1", "trace id=4 #2"}));
}

TEST_F(SpawnerTest, WithoutALoadTheFirstTriggerIsFatal) {
    page = build("Spawner : s { }\n");
    Spawner& spawner = kind<Spawner>(*page, "s");
    page->update();
    const Ref<Item> trigger(new Item(1));
    // The trigger is captured by value so the Item lives as long as the lambda. A Spawner with no
    // Load cannot spawn, even after an update.
    expectFatal([&spawner, trigger] { spawner.acceptSymbol("trigger", trigger.get()); },
                "No Load command given to Spawner patch...", "src/vapor/spawner.cpp");
}

TEST_F(SpawnerTest, AnImportThePageRefusesIsFatal) {
    Spawner& spawner = spawnerFor(kWhileTriggered);
    const Ref<Item> trigger(new Item(1));
    // The Spawner itself accepts this. Going by the fatal message, the spawned page is asked to
    // import this as well; kWhileTriggered imports no such symbol, so the next trigger is fatal.
    EXPECT_TRUE(spawner.acceptSymbol("this", trigger.get()));
    expectFatal([&spawner, trigger] { spawner.acceptSymbol("trigger", trigger.get()); },
                "Spawner page refused to import symbol `this'...", "src/vapor/spawner.cpp");
}

// Each spawned page would export a trigger for the next one without end.
TEST_F(SpawnerTest, APageThatSpawnsItselfWhileItCompilesFailsToBuild) {
    // The spawned page imports s and exports its own group back to s.trigger. With main importing
    // s into it, building one page triggers the next one while it is still compiling.
    file("spawn.page", "Import s;\nGroup : again { }\nExport again -> s.trigger;\n");
    const brisk::File main = file(
        "main.page", "Spawner : s { Load(\"spawn.page\"); Import s = s; }\nGroup : t { }\nExport t -> s.trigger;\n");
    expectFatal(
        [this, main] {
            // The page is built inside the lambda so that the fatal stop happens within
            // expectFatal; the message names the spawn.page path under the scratch folder.
            const Ref<Page> built(new Page(nullptr));
            built->host = &host;
            built->load(main);
        },
        "Spawner page failed to build: `" + (scratch_ / "spawn.page").string() + "'...", "src/vapor/spawner.cpp");
}

} // namespace
