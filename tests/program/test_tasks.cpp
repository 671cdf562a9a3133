/*
 * Tests the program's task queues and task registry on a Program built inside the test process.
 * Each test gets a fresh Program made with batch mode set, a screen of its own and one start-up
 * line for dummy audio. Stdout is captured from before construction until teardown, so the
 * program's log stays out of the test output. Counting raises a global counter in its destructor,
 * which shows when the program deletes a task. "testing.early" registers during static start-up,
 * before any Program exists; a registration made after start-up must leave the registry unchanged.
 */
#include "brisk/program/program.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Number of Counting objects destroyed so far; SetUp puts it back to zero, so each test counts
// only its own deletions.
int deleted = 0;

struct Counting : brisk::Module {
    explicit Counting(const brisk::ModuleSet& modules) : Module(modules) {}
    ~Counting() override { ++deleted; }
};

brisk::RegisteredTask<Counting> early("testing.early", "Registered before main.");

class ProgramTasks : public testing::Test {
protected:
    void SetUp() override {
        // The last argument 1 overwrites any value already set in the environment.
        setenv("BRISK_BATCH", "1", 1);
        screen = std::make_unique<testing_support::Xvfb>();
        screen->useHere();
        deleted = 0;
        // Capturing starts before the Program exists, because its constructor already writes the
        // start-up log.
        testing::internal::CaptureStdout();
        char name[] = "veloria";
        char dummy[] = "#set audio.dummy 1";
        char* argv[] = {name, dummy};
        // argc is 2: the program name followed by a single start-up line.
        program = new brisk::Program(2, argv);
    }
    void TearDown() override {
        // The program is deleted before the screen is reset, because its window lives on that
        // screen; the captured text is read only to end the capture.
        delete program;
        testing::internal::GetCapturedStdout();
        screen.reset();
    }
    // The program's window goes on a screen of the test's own.
    std::unique_ptr<testing_support::Xvfb> screen;
    brisk::Program* program = nullptr;
};

// replaceTasks only queues work: the task list changes at applyTaskQueues, and nothing is queued
// for dropping before that call. In the second round, first is deleted exactly once (deleted is
// 1), and the extra dropTask(first) finds no such task and logs a warning instead.
TEST_F(ProgramTasks, QueuesApplyDropsThenAdditions) {
    auto* first = new Counting(program->modules());
    program->replaceTasks(first);
    EXPECT_TRUE(program->toDrop.empty());
    program->applyTaskQueues();
    EXPECT_EQ(program->tasks, (std::list<brisk::Module*>{first}));

    auto* second = new Counting(program->modules());
    program->replaceTasks(second);
    program->dropTask(first);
    program->applyTaskQueues();
    EXPECT_EQ(program->tasks, (std::list<brisk::Module*>{second}));
    EXPECT_EQ(deleted, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("***WARNING***"), std::string::npos);
    EXPECT_NE(out.find("Tried to drop non-existent task..."), std::string::npos);
    // GetCapturedStdout ends the capture, so it is restarted here; TearDown reads it once more.
    testing::internal::CaptureStdout();
}

TEST_F(ProgramTasks, RegistrationClosesOnceTheProgramStarts) {
    // Already true here, because SetUp has built a Program.
    EXPECT_TRUE(brisk::TaskRegistry::started);
    const size_t before = brisk::TaskRegistry::registry().size();
    brisk::RegisteredTask<Counting> late("testing.late", "Too late to be listed.");
    EXPECT_EQ(brisk::TaskRegistry::registry().size(), before);
    bool listed = false;
    // Only the task registered during static start-up is expected in the list.
    for (brisk::TaskRegistry* entry : brisk::TaskRegistry::registry())
        listed = listed || entry->name() == "testing.early";
    EXPECT_TRUE(listed);
}

} // namespace
