// Element trees run as tasks of the real program: either side of the link
// takes the other with it.

#include "brisk/gui/gui.h"
#include "brisk/gui/runner.h"
#include "brisk/universe/universe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Counts Tree objects constructed minus destroyed. SetUp zeroes it and TearDown expects zero again
// after the program is deleted, so every tree a test starts must be gone by then.
int alive = 0;

class Tree : public brisk::GUILayout {
public:
    explicit Tree(brisk::Universe::Entity* owner) : GUILayout(owner) {
        ++alive;
        // The child sits on a new anonymous entity. DroppingTheTaskDestroysTheTree expects the
        // drop to remove two entities in all.
        add(new brisk::GUIElement(owner->universe->createAnonymousEntity()));
    }
    ~Tree() override { --alive; }
};

// The name given here is what start() looks for in the task registry.
brisk::RegisteredUI<Tree> registration("testing.tree", "An element tree run as a task.");

class Runners : public testing::Test {
protected:
    void SetUp() override {
        setenv("BRISK_BATCH", "1", 1);
        // Overwrite flag 0 lets an SDL_VIDEODRIVER already in the environment win. BRISK_BATCH
        // above is always forced to 1.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        alive = 0;
        // Capture begins before the Program is built so TearDown sees the start-up line and any
        // warnings.
        testing::internal::CaptureStdout();
        char name[] = "veloria";
        char dummy[] = "#set audio.dummy 1";
        char* argv[] = {name, dummy};
        program = new brisk::Program(2, argv);
    }
    void TearDown() override {
        // The program is deleted before the captured output is read, so its shutdown output and
        // the destruction of any trees are counted.
        delete program;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("GUI is GO."), std::string::npos);
        EXPECT_EQ(out.find("***WARNING***"), std::string::npos) << out;
        EXPECT_EQ(alive, 0);
    }

    // Creates the task from its registry entry and applies the queues so it is already running
    // when returned. Gives nullptr if no entry has the name.
    brisk::GUIRunner* start() {
        for (brisk::TaskRegistry* entry : brisk::TaskRegistry::registry()) {
            if (entry->name() == "testing.tree") {
                auto* runner = static_cast<brisk::GUIRunner*>(entry->create(program->modules()));
                program->addTask(runner);
                program->applyTaskQueues();
                return runner;
            }
        }
        return nullptr;
    }

    brisk::Program* program = nullptr;
};

TEST_F(Runners, ATreeRunsInTheRootOverTheWholeScreen) {
    brisk::GUIRunner* runner = start();
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(runner->element->parent, program->gui->root);
    EXPECT_EQ(runner->aspect->runner, runner);
    EXPECT_EQ(runner->aspect->entity, runner->element->entity);
}

TEST_F(Runners, DroppingTheTaskDestroysTheTree) {
    brisk::GUIRunner* runner = start();
    const size_t entities = program->universe->entities().size();
    program->dropTask(runner);
    program->applyTaskQueues();
    EXPECT_EQ(alive, 0);
    // Two entities fewer, one of them the child added in Tree's constructor.
    EXPECT_EQ(program->universe->entities().size(), entities - 2);
    EXPECT_TRUE(program->gui->root->children.empty());
}

TEST_F(Runners, ATreeThatGoesDropsItsTask) {
    brisk::GUIRunner* runner = start();
    program->universe->destroyEntity(runner->element->entity);
    // Destroying the tree's entity clears the runner's aspect link at once. The runner is only
    // queued in toDrop until applyTaskQueues takes it out of tasks.
    EXPECT_EQ(runner->aspect, nullptr);
    EXPECT_EQ(program->toDrop, (std::list<brisk::Module*>{runner}));
    program->applyTaskQueues();
    EXPECT_TRUE(program->tasks.empty());
}

// Trees still shown at shutdown go with their runners, without a word.
TEST_F(Runners, ShutdownTakesEveryTree) {
    start();
    start();
    program->universe->update();
    // Both trees are still alive when the test ends, so TearDown's checks that alive is 0 and that
    // no warning was printed show that deleting the program took them quietly.
    EXPECT_EQ(alive, 2);
}

} // namespace
