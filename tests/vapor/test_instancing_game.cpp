// The instancing kinds in the game as a player starts it: pages that declare
// them, instance pages that print what they see every frame.

#include "support/in_order.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testing_support::GameResult;
using testing_support::inOrder;
using vapor_test::VaporRun;

namespace {

// Counts matches without overlap, because each search resumes just past the end of the previous
// match; for example, "aaaa" holds "aa" twice, not three times.
size_t occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// Frames asked of each game run. A frame's full printout is expected exactly this many times, or
// one fewer where the first frame prints nothing.
constexpr int kFrames = 3;

// Pages sit in a folder of their own, as the game's do in "vapor/pages".
class PagesRun : public VaporRun {
public:
    // Makes the pages folder in the run's directory so that page() can write into it;
    // std::filesystem::create_directory does not throw when the folder is already there.
    PagesRun() { std::filesystem::create_directory(dir() / "pages"); }

    // Writes beside the other pages. The log in the first test reads "pages/cell.page" for
    // Load("cell.page"), so a Load names files relative to the page that holds it.
    void page(const std::string& name, const std::string& text) const { write("pages/" + name, text); }
};

// Three cells import their index, so each frame prints x = 0, 1 and 2 in that order.
TEST(InstancingGame, AnArrayOfThreeRunsItsPagesInEveryFrame) {
    PagesRun game;
    game.page("array.page", "Array : a { Load(\"cell.page\"); count = 3; }\n");
    game.page("cell.page", "Import index;\nTestPrint { Input { x = index.x; } }\n");
    // Three frames after the load command; the log and error text are printed on failure.
    const GameResult run = game.vapor({"load pages/array.page"}, kFrames);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;

    const std::string frame = "TestPrint: x = 0\nTestPrint: x = 1\nTestPrint: x = 2\n";
    // Three whole frames in order, and the next check asks for 9 prints in all, so no frame adds a
    // stray or repeated line.
    EXPECT_EQ(occurrences(run.log, frame), static_cast<size_t>(kFrames)) << run.log;
    EXPECT_EQ(occurrences(run.log, "TestPrint: "), static_cast<size_t>(3 * kFrames)) << run.log;
    // The cell page is read once, when the Array's Load is compiled.
    EXPECT_TRUE(inOrder(run.log, {"Preprocessing page: pages/array.page\n", "Preprocessing page: pages/cell.page\n",
                                  ": load: Successfully built vapor page.\n", frame}))
        << run.log;
}

// The page itself compiles, which the build line in the log shows, so the missing Load is found
// only at run time.
TEST(InstancingGame, AnArrayWithoutLoadStopsTheGameWhenItsCountFirstChanges) {
    PagesRun game;
    game.page("array.page", "Array : a { count = 3; }\n");
    const GameResult run = game.vapor({"load pages/array.page"}, kFrames);
    EXPECT_EQ(run.exitCode, 1) << run.log;
    // The error names the source file of the Array kind; the line number after it is not matched.
    EXPECT_NE(run.errors.find("No Load command given to Array patch...\n"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("Source: src/vapor/array.cpp -- Line "), std::string::npos) << run.errors;
    EXPECT_NE(run.log.find(": load: Successfully built vapor page.\n"), std::string::npos) << run.log;
}

// Every other kind in one page, fed by exports; each frame prints the kinds
// in declaration order and each kind's pages in its own order.
TEST(InstancingGame, ExportsFeedTheOtherKindsEveryFrame) {
    // Traced from the expected frame: combo makes one pair page per two exports, printing (2,1),
    // (3,1) and (3,2); spawn makes one page for b; table crosses rows a and b with column c; join
    // places all three JOIN values (0.5, 5, 7) in one group of range [0, 10], so every joint
    // prints max 10.
    PagesRun game;
    game.page("kinds.page", "Combination : combo { Load(\"pair.page\"); }\n"
                            "Spawner : spawn { Load(\"spawned.page\"); }\n"
                            "Table : table { Load(\"cell.page\"); }\n"
                            "Joiner : join { Load(\"group.page\"); Load(\"joint.page\"); }\n"
                            "Group : a { Input { +id = 1; +JOIN = 0.5; } }\n"
                            "Group : b { Input { +id = 2; +JOIN = 5; } }\n"
                            "Group : c { Input { +id = 3; +JOIN = 7; } }\n"
                            "Export a -> combo.item;\nExport b -> combo.item;\nExport c -> combo.item;\n"
                            "Export b -> spawn.trigger;\n"
                            "Export a -> table.row;\nExport b -> table.row;\nExport c -> table.col;\n"
                            "Export a -> join.item;\nExport b -> join.item;\nExport c -> join.item;\n");
    game.page("pair.page",
              "Import itemA;\nImport itemB;\nTestPrint { Input { pairA = itemA.id; pairB = itemB.id; } }\n");
    game.page("spawned.page", "Import trigger;\nTestPrint { Input spawned = trigger.id; }\n");
    game.page("cell.page", "Import row;\nImport col;\nTestPrint { Input { cellCol = col.id; cellRow = row.id; } }\n");
    game.page("group.page", "Group : GROUP { Input { +min = 0; +max = 10; } }\n");
    game.page("joint.page",
              "Import item;\nImport group;\nTestPrint { Input { joint = item.id; jointMax = group.GROUP.max; } }\n");
    const GameResult run = game.vapor({"load pages/kinds.page"}, kFrames);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    // A warning would mean that an item, in the Joiner above, fell outside the group it joined.
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;

    const std::string frame = "TestPrint: pairA = 2\nTestPrint: pairB = 1\n"
                              "TestPrint: pairA = 3\nTestPrint: pairB = 1\n"
                              "TestPrint: pairA = 3\nTestPrint: pairB = 2\n"
                              "TestPrint: spawned = 2\n"
                              "TestPrint: cellCol = 3\nTestPrint: cellRow = 1\n"
                              "TestPrint: cellCol = 3\nTestPrint: cellRow = 2\n"
                              "TestPrint: joint = 1\nTestPrint: jointMax = 10\n"
                              "TestPrint: joint = 2\nTestPrint: jointMax = 10\n"
                              "TestPrint: joint = 3\nTestPrint: jointMax = 10\n";
    EXPECT_EQ(occurrences(run.log, frame), static_cast<size_t>(kFrames)) << run.log;
}

// Pages that an Array builds export items to a Combination beside it: the
// pairs are made during the Array's update and first run in the next frame.
TEST(InstancingGame, AnArraysPagesExportToAKindBesideIt) {
    // Each of the three cells exports a Group whose id is its index, 0 to 2, to the combo that
    // "Import combo = combo" hands down to it.
    PagesRun game;
    game.page("nested.page", "Combination : combo { Load(\"pair.page\"); }\n"
                             "Array : cells { Load(\"item.page\"); count = 3; Import combo = combo; }\n");
    game.page("item.page", "Import index;\nImport combo;\nGroup : me { Input +id = index.x; }\n"
                           "Export me -> combo.item;\n");
    game.page("pair.page", "Import itemA;\nImport itemB;\nTestPrint { Input { a = itemA.id; b = itemB.id; } }\n");
    const GameResult run = game.vapor({"load pages/nested.page"}, kFrames);
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    const std::string frame = "TestPrint: a = 1\nTestPrint: b = 0\n"
                              "TestPrint: a = 2\nTestPrint: b = 0\n"
                              "TestPrint: a = 2\nTestPrint: b = 1\n";
    // The pairs come only from the second frame on, so kFrames - 1 = 2 frames print them.
    EXPECT_EQ(occurrences(run.log, frame), static_cast<size_t>(kFrames - 1)) << run.log;
}

} // namespace
