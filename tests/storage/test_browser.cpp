// The storage browser among the real graphics, storage and input modules, on
// directories the test makes; its icons are the build's.

#include "graphics/graphics_support.h"

#include "brisk/program/program.h"
#include "brisk/storage/browser/browser.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using brisk::Keyboard;

namespace {

// Each test gets the real graphics, storage and input modules. The resource link is made before
// build(), so the icons are found by relative path.
class BrowserTest : public graphics_testing::GraphicsModules {
protected:
    void SetUp() override {
        GraphicsModules::SetUp();
        std::filesystem::create_directory_symlink(BRISK_RESOURCE_DIR, "resource");
        build();
    }
    // The browser is destroyed before the base class tears down the modules it was made from.
    void TearDown() override {
        browser.reset();
        GraphicsModules::TearDown();
    }

    // Construction prints text; it is captured and dropped.
    void make() {
        testing::internal::CaptureStdout();
        browser = std::make_unique<brisk::Browser>(rig.modules);
        testing::internal::GetCapturedStdout();
    }

    // A press is one frame with the key down and one with it up, so each call gives the browser a
    // complete press.
    void tap(brisk::ProxyButton Keyboard::*key) {
        input->key(key).down = true;
        frame();
        input->key(key).down = false;
        frame();
    }

    // The player updates before the browser, so the browser reads this frame's key state. The view
    // is cleared after each update, so drawn items do not pile up from frame to frame.
    void frame() {
        player->update();
        testing::internal::CaptureStdout();
        browser->update();
        testing::internal::GetCapturedStdout();
        browser->view.clear();
    }

    // The row of the entry with the name.
    uint32_t row(const std::string& name) const {
        // A row is the entry index plus one, since row 0 comes before the entries and is where
        // selection starts. A name that is not listed gives entries.size() + 1.
        const auto found = std::find_if(browser->entries.begin(), browser->entries.end(),
                                        [&](const brisk::File& entry) { return entry.name() == name; });
        return static_cast<uint32_t>(found - browser->entries.begin()) + 1;
    }

    // Moves down one row per tap and never returns if target cannot be reached.
    void select(uint32_t target) {
        while (browser->selection != target)
            tap(&Keyboard::down);
    }

    std::unique_ptr<brisk::Browser> browser;
};

TEST_F(BrowserTest, IsATaskAndStartsAtTheRoot) {
    bool found = false;
    for (brisk::TaskRegistry* task : brisk::TaskRegistry::registry())
        found = found || task->name() == "browser";
    EXPECT_TRUE(found);
    make();
    EXPECT_EQ(browser->label, "/");
    EXPECT_EQ(browser->selection, 0u);
    EXPECT_TRUE(browser->parentDir.isNull());
    EXPECT_FALSE(browser->iconByExtension.empty());
    EXPECT_TRUE(browser->iconByExtension.count("txt"));
}

// The paths need not exist: a missing directory lists nothing.
TEST_F(BrowserTest, LongLabelsShowTheirLastTwentyCharacters) {
    make();
    // The 24-character label is shown whole. At 25 characters it becomes "... " followed by the
    // last 20 characters, here 18 'd's and "ef".
    const std::string exact = "/" + std::string(22, 'd') + "e";
    const std::string longer = "/" + std::string(22, 'd') + "ef";
    browser->currentDir = storage->file(exact);
    browser->refresh();
    EXPECT_EQ(browser->label, exact);
    browser->currentDir = storage->file(longer);
    browser->refresh();
    EXPECT_EQ(browser->label, "... " + std::string(18, 'd') + "ef");
    EXPECT_TRUE(browser->entries.empty());
}

TEST_F(BrowserTest, DeletesOnlyWithTwoPressesInARow) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        std::ofstream(name) << name;
    make();
    tap(&Keyboard::home);
    ASSERT_TRUE(browser->currentDir.sameAs(storage->file(std::filesystem::current_path().string())));
    const uint32_t count = static_cast<uint32_t>(browser->entries.size());

    // Delete on row 0 does nothing. Delete on an entry only arms it, and moving the selection
    // disarms it.
    tap(&Keyboard::del);
    EXPECT_FALSE(browser->deleteArmed);
    tap(&Keyboard::down);
    tap(&Keyboard::del);
    EXPECT_TRUE(browser->deleteArmed);
    tap(&Keyboard::down);
    EXPECT_FALSE(browser->deleteArmed);
    // This delete just arms again after the move, so nothing is removed.
    tap(&Keyboard::del);
    EXPECT_EQ(browser->entries.size(), count);
    EXPECT_TRUE(std::filesystem::exists("a.txt") && std::filesystem::exists("b.txt") &&
                std::filesystem::exists("c.txt"));

    const uint32_t target = row("b.txt");
    // Moving up clears the arm left by the last delete; select() then walks down to b.txt.
    tap(&Keyboard::up);
    select(target);
    tap(&Keyboard::del);
    tap(&Keyboard::del);
    EXPECT_FALSE(std::filesystem::exists("b.txt"));
    EXPECT_EQ(browser->entries.size(), count - 1);
    // After a delete, the selection moves to the row above.
    EXPECT_EQ(browser->selection, target - 1);
    EXPECT_FALSE(browser->deleteArmed);
}

TEST_F(BrowserTest, AFailedDeleteOnlyDisarms) {
    // A non-empty directory cannot be removed, so the second delete fails. The browser disarms and
    // keeps the selection where it was.
    std::filesystem::create_directories("full/inside");
    make();
    tap(&Keyboard::home);
    select(row("full"));
    tap(&Keyboard::del);
    tap(&Keyboard::del);
    EXPECT_TRUE(std::filesystem::exists("full/inside"));
    EXPECT_FALSE(browser->deleteArmed);
    EXPECT_EQ(browser->selection, row("full"));
}

TEST_F(BrowserTest, ConstructionRenamesNothing) {
    // Names such as "x+1" under a world's cells directory keep their form when the browser is
    // built.
    const std::string cells = "blank/server/worlds/test.world/cells";
    std::filesystem::create_directories(cells + "/x+1");
    std::ofstream(cells + "/plain") << "p";
    make();
    EXPECT_TRUE(std::filesystem::exists(cells + "/x+1"));
    EXPECT_TRUE(std::filesystem::exists(cells + "/plain"));
}

TEST_F(BrowserTest, AMissingIconIsFatal) {
    // Replacing the link with an empty directory leaves every icon missing. Building the browser
    // must then fail fatally, naming the first icon it tries to read.
    std::filesystem::remove("resource");
    std::filesystem::create_directories("resource/browser");
    testing_support::expectFatal([this] { make(); }, "Cannot read - resource/browser/folder-open.fig");
}

} // namespace
