// The console's display among the real graphics and input modules: a
// recording renderer and the player's test back-end.

#include "graphics/graphics_support.h"

#include "brisk/console/display.h"
#include "brisk/console/surface.h"
#include "brisk/core/profiler.h"
#include "brisk/graphics/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using brisk::Keyboard;
using brisk::View;

namespace {

class ConsoleDisplay : public graphics_testing::GraphicsModules {
protected:
    // The program hands the surface over before the start hook.
    void make(const std::vector<std::string>& setup = {"set graphics.width 1280"}) {
        // build must run first, because console and graphics only exist after it; the screen
        // callback reads pixel and top each time it is called, so later changes are seen.
        build(setup);
        console->setScreen([this] { return brisk::Console::Screen{graphics->get_pixel(), graphics->get_top()}; });
        console->setSurface(brisk::moduleSurface(rig.modules));
        console->start();
        // Drains what start() printed, so a test's next output() holds only its own lines.
        output();
    }

    // The console looks for its files under resource/ in the working directory, as the
    // missing-file message shows; this throws if resource already exists.
    static void linkResources() { std::filesystem::create_directory_symlink(BRISK_RESOURCE_DIR, "resource"); }

    // The input of one frame, then the console's update, as the loop runs
    // them; the graphics module empties the layer after drawing it.
    std::string frame(const std::string& typed = "") {
        // Without this clear, children from earlier frames would stay in the layer and drawn()
        // would count them.
        console->display->layer.clear();
        input->typed = typed;
        player->update();
        // Only the console's update is captured, so the returned text is what that frame echoed.
        testing::internal::CaptureStdout();
        console->update();
        return testing::internal::GetCapturedStdout();
    }

    // The key is down for one frame and up for the next, so a single press is seen once; any typed
    // text arrives with the press.
    void tap(brisk::ProxyButton Keyboard::*key, const std::string& typed = "") {
        input->key(key).down = true;
        frame(typed);
        input->key(key).down = false;
        frame();
    }

    // The layer's children by depth, nearest the back first.
    std::multimap<float, View> drawn() const {
        // A multimap keeps children that share a depth.
        const auto& children = console->display->layer.data->children;
        return {children.begin(), children.end()};
    }

    // The line views placed this frame, newest first.
    std::vector<View> placedLines(uint32_t rows) const {
        std::vector<View> lines;
        // The line views sit at consecutive depths starting here; with rows 20, the walk checks
        // -21, -20, -19 and so on until a depth is empty.
        const float first = -static_cast<float>(rows) - 1;
        std::multimap<float, View> children = drawn();
        for (float depth = first;; depth += 1) {
            const auto found = children.find(depth);
            if (found == children.end())
                break;
            // Each placed child wraps the line view as its first child, and that inner view is
            // what display->lines holds.
            lines.push_back(found->second.data->children.begin()->second);
        }
        return lines;
    }
};

TEST_F(ConsoleDisplay, FontIsTheFontFileOrElseTheFigure) {
    linkResources();
    make();
    const brisk::Font& font = console->display->font;
    ASSERT_TRUE(font.data);
    EXPECT_TRUE(font.hasGlyph('A'));
    // The console's font is its own object, not the graphics text font.
    EXPECT_NE(font.data.get(), graphics->text()->font().data.get());

    console->execute("font x.ttf");
    EXPECT_EQ(output(), "Could not open file: x.ttf\n");
    // A font that fails to open leaves the previous font in place.
    EXPECT_EQ(console->display->font.data.get(), font.data.get());
}

TEST_F(ConsoleDisplay, WithoutTheFontFileTheFigureServes) {
    std::filesystem::create_directory("resource");
    // Only console.fig is copied, so the .ttf is missing and the figure must provide both upper
    // and lower case glyphs.
    std::filesystem::copy_file(std::filesystem::path(BRISK_RESOURCE_DIR) / "console.fig", "resource/console.fig");
    build({});
    console->setSurface(brisk::moduleSurface(rig.modules));
    console->start();
    EXPECT_EQ(output(), "Could not open file: resource/Courier Prime.ttf\n");
    EXPECT_TRUE(console->display->font.hasGlyph('A'));
    EXPECT_TRUE(console->display->font.hasGlyph('a'));
}

TEST_F(ConsoleDisplay, LineViewsAreTheEchoedLinesCutForTheScreen) {
    make();
    console->execute("terminal on");
    console->execute("show");
    // The expected counts below depend on rows from layout with 16 and orientation 0 at the
    // current pixel size and top.
    const uint32_t rows = brisk::Console::layout(16, 0, graphics->get_pixel(), graphics->get_top()).rows;
    for (uint32_t i = 0; i < rows + 5; ++i)
        *console << "line " << i << "\n";
    *console << std::string(150, 'x');
    const std::string echoed = frame();

    ASSERT_EQ(console->display->lines.size(), rows - 1);
    const std::vector<View> placed = placedLines(rows);
    ASSERT_EQ(placed.size(), rows - 1);
    for (size_t i = 0; i < placed.size(); ++i)
        EXPECT_TRUE(placed[i] == console->display->lines[i]) << i;
    EXPECT_EQ(console->display->texts[0], "    " + std::string(51, 'x'));
    EXPECT_EQ(console->display->texts[1], std::string(99, 'x'));
    // The echo prints the pieces oldest first, each after ": ", while texts holds them newest
    // first.
    EXPECT_NE(echoed.find(": " + std::string(99, 'x') + "\n:     " + std::string(51, 'x') + "\n"), std::string::npos);
    // rows + 7 lines, of which the oldest 8 went; the prompt is a child too.
    EXPECT_EQ(console->display->texts.back(), "line 8");
    // rows - 1 line views plus the prompt.
    EXPECT_EQ(drawn().size(), rows - 1 + 1);
    EXPECT_EQ(console->display->layer.data->drawList.size(), 1u);
}

TEST_F(ConsoleDisplay, OrientationCountsOnlyItsTwoLowBits) {
    make();
    console->execute("terminal on");
    console->execute("show");
    std::map<uint32_t, std::vector<brisk::Transform>> placedBy;
    // 5 & 3 is 1, so orientations 1 and 5 should place the lines identically, and 0 should not.
    for (uint32_t orientation : {1u, 5u, 0u}) {
        console->execute("clear");
        console->execute("font x.ttf 16 " + std::to_string(orientation));
        *console << "a\nb\n";
        frame();
        const uint32_t rows = brisk::Console::layout(16, orientation, graphics->get_pixel(), graphics->get_top()).rows;
        // Children nearer the front than the first line depth are the placed lines and the prompt;
        // deeper ones are left out.
        for (const auto& [depth, child] : drawn())
            if (depth >= -static_cast<float>(rows) - 1)
                placedBy[orientation].push_back(child.data->position);
    }
    ASSERT_EQ(placedBy[1].size(), placedBy[5].size());
    ASSERT_FALSE(placedBy[1].empty());
    for (size_t i = 0; i < placedBy[1].size(); ++i) {
        EXPECT_EQ(placedBy[1][i].t, placedBy[5][i].t);
        EXPECT_EQ(placedBy[1][i].r.get_degrees(), 90.0f);
        EXPECT_EQ(placedBy[5][i].r.get_degrees(), 90.0f);
    }
    EXPECT_NE(placedBy[0].front().t, placedBy[1].front().t);
}

TEST_F(ConsoleDisplay, TypingRunsLinesAndShiftEchoesThem) {
    make();
    console->execute("terminal on");
    // Tilde shows the console only with the terminal on; typing needs both.
    tap(&Keyboard::tilde);
    ASSERT_TRUE(console->shown);
    // Typed text collects in console->input until a newline runs it.
    frame("echo hi");
    EXPECT_EQ(console->input, "echo hi");
    EXPECT_EQ(frame("\n"), ": hi\n");
    EXPECT_EQ(console->input, "");

    frame("abc");
    input->key(&Keyboard::shift).down = true;
    EXPECT_EQ(frame("\n"), ": abc\n");
    input->key(&Keyboard::shift).down = false;

    frame("half");
    // Hiding the console throws away the half-typed line.
    tap(&Keyboard::tilde);
    EXPECT_FALSE(console->shown);
    EXPECT_EQ(console->input, "");
    // While hidden, typed text, newline included, never reaches the input.
    frame("ignored\n");
    EXPECT_EQ(console->input, "");
}

TEST_F(ConsoleDisplay, TildeDoesNothingWhileTheTerminalIsOffAndHidden) {
    make();
    tap(&Keyboard::tilde);
    EXPECT_FALSE(console->shown);
    console->execute("show");
    // Neither tap leaves the console shown while the terminal is off, even after show.
    tap(&Keyboard::tilde);
    EXPECT_FALSE(console->shown);
}

TEST_F(ConsoleDisplay, F9ShowsTheMonitorOnlyWhileTheConsoleIsHidden) {
    make();
    brisk::Profiler::Zone zone("Display Test Zone");
    { brisk::Profiler::Scope scope(zone); }
    input->key(&Keyboard::f9).down = true;
    frame();
    EXPECT_TRUE(console->monitorOn);
    // The monitor draws its view at depth -10000.
    EXPECT_EQ(drawn().count(-10000.0f), 1u);
    input->key(&Keyboard::f9).down = false;
    EXPECT_EQ(console->monitorText.str(), "");

    console->execute("show");
    frame();
    // Once the console is shown, the monitor view is no longer drawn.
    EXPECT_EQ(drawn().count(-10000.0f), 0u);
    tap(&Keyboard::f9);
    EXPECT_FALSE(console->monitorOn);
}

} // namespace
