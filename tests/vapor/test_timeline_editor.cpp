// The timeline editor worked with the mouse and keys of the test back-end:
// drawing, reshaping, moving and picking regions, renaming and deleting
// them, saving and loading ".tl" files under "veloria/", and the preview's
// loops.

#include "timeline_ui_rig.h"

#include "support/fatal.h"
#include "support/scratch.h"
#include "support/sound.h"

#include "brisk/program/program.h"
#include "brisk/storage/storage.h"
#include "vapor/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

using brisk::Keyboard;
using brisk::Point;
using brisk::Ref;
using timeline_ui_testing::Canvas;
using timeline_ui_testing::EditorRig;
using timeline_ui_testing::range;
using vapor::Timeline;
using Region = vapor::Timeline::Region;

namespace {

// Drives the timeline editor end to end with EditorRig's simulated pointer, buttons and keys:
// drags draw, resize and move regions, clicks pick them, typed text renames them, and Ctrl with S
// or L opens prompts that save or load ".tl" files under "veloria/". Each test calls open() to
// build the editor, then frame() or the drag and tap helpers so it handles the input, before
// reading the canvas's mode, selection and cache. labels() lists region labels in the timeline's
// key order, withControl() holds Control across one tap then runs a frame, and box() builds a
// region whose inner box is the middle half of its extents.
class TimelineEditor : public EditorRig {
protected:
    Point centreOfCanvas() const { return onScreen(ui->canvas, Point(0, 0)); }

    std::vector<std::string> labels() const {
        std::vector<std::string> found;
        for (const auto& [key, region] : ui->timeline->regions)
            found.push_back(region.label);
        return found;
    }

    void withControl(brisk::ProxyButton Keyboard::*member) {
        key(&Keyboard::control).down = true;
        tap(member);
        key(&Keyboard::control).down = false;
        frame();
    }

    // Builds a separate timeline from the regions and stores it, so a test can prepare a file
    // before the editor opens.
    void writeTimeline(const std::string& path, const std::vector<Region>& regions) {
        const Ref<Timeline> t = new Timeline;
        for (const Region& r : regions)
            t->add(r);
        storage->file(path).openWrite() << t.get();
    }

    // lo and hi lie a quarter of the way in from each end: box("C", -0.8, -0.2, …) gives X lo
    // -0.65 and hi -0.35.
    static Region box(const std::string& label, float x0, float x1, float y0, float y1) {
        Region r(label);
        r.bounds = {range(0, x0, 0.75f * x0 + 0.25f * x1, 0.25f * x0 + 0.75f * x1, x1),
                    range(1, y0, 0.75f * y0 + 0.25f * y1, 0.25f * y0 + 0.75f * y1, y1)};
        return r;
    }
};

// dx and dy are in pixels; makes says whether the drag should create a region.
struct DragCase {
    float dx;
    float dy;
    bool makes;
};

// Long and tall enough, a drag on the empty canvas makes a region and starts
// renaming it; a short one is a click, a flat one makes nothing.
TEST_F(TimelineEditor, ADragOnTheCanvasDrawsANewRegion) {
    // The third drag is sqrt(40 + 9) = 7 pixels long but only 3 pixels tall, so length alone does
    // not make a region; 5 by 0 stays a click.
    for (const DragCase c : {DragCase{10, 10, true}, DragCase{5, 0, false}, DragCase{std::sqrt(40.0f), 3, false}}) {
        SCOPED_TRACE(std::to_string(c.dx) + "x" + std::to_string(c.dy));
        open();
        const Point from = centreOfCanvas();
        dragPixels(from, c.dx, c.dy);
        if (!c.makes) {
            EXPECT_EQ(canvas().mode, Canvas::Idle);
            EXPECT_TRUE(ui->timeline->regions.empty());
            EXPECT_TRUE(canvas().selection.empty());
            close();
            continue;
        }
        ASSERT_EQ(ui->timeline->regions.size(), 1u);
        Region& made = ui->timeline->regions.begin()->second;
        EXPECT_EQ(made.label, "Region");
        EXPECT_EQ(canvas().mode, Canvas::Rename);
        EXPECT_EQ(canvas().target, &made);
        EXPECT_EQ(canvas().selection, std::set<Region*>{&made});
        // The rename text wraps the default label in a leading space and a trailing cursor.
        EXPECT_EQ(canvas().cache.at(&made).text, " Region_");
        EXPECT_EQ(canvas().pending.size(), 0u);
        ASSERT_EQ(made.bounds.size(), 2u);
        // The drag's start and end, read as axis values, become bot and top of each range; lo and
        // hi lie a quarter of the way in, the spacing box() also uses.
        const Point low = axesAt(from);
        const Point high = axesAt(from + Point(c.dx, c.dy) * kPixel);
        const Timeline::Range& x = made.bounds[0];
        const Timeline::Range& y = made.bounds[1];
        EXPECT_EQ(x.axis, 0u);
        EXPECT_EQ(y.axis, 1u);
        EXPECT_NEAR(x.bot, low.x, 1e-5f);
        EXPECT_NEAR(x.top, high.x, 1e-5f);
        EXPECT_NEAR(y.bot, low.y, 1e-5f);
        EXPECT_NEAR(y.top, high.y, 1e-5f);
        EXPECT_FLOAT_EQ(x.lo, 0.75f * x.bot + 0.25f * x.top);
        EXPECT_FLOAT_EQ(x.hi, 0.25f * x.bot + 0.75f * x.top);
        EXPECT_FLOAT_EQ(y.lo, 0.75f * y.bot + 0.25f * y.top);
        EXPECT_FLOAT_EQ(y.hi, 0.25f * y.bot + 0.75f * y.top);
        EXPECT_EQ(ui->timeline->groups.count("Region"), 1u);
        close();
    }
}

// Each typed letter is appended to the label at once, and the group and its outputs follow the new
// name before Enter; Enter ends the rename and drops the space and cursor from the text.
TEST_F(TimelineEditor, TypedLettersRenameTheNewRegionAtOnce) {
    open();
    dragPixels(centreOfCanvas(), 20, 20);
    type("Rain");
    EXPECT_EQ(labels(), std::vector<std::string>{"RegionRain"});
    EXPECT_EQ(canvas().cache.at(canvas().target).text, " RegionRain_");
    EXPECT_EQ(ui->timeline->groups.count("Region"), 0u);
    EXPECT_EQ(ui->timeline->groups.count("RegionRain"), 1u);
    EXPECT_EQ(ui->timeline->outputs.count("RegionRain.inner.y"), 1u);
    tap(&Keyboard::enter);
    EXPECT_EQ(canvas().mode, Canvas::Idle);
    EXPECT_EQ(canvas().cache.at(canvas().target).text, "RegionRain");

    // Backspaces first make a name of its own.
    tap(&Keyboard::enter);
    ASSERT_EQ(canvas().mode, Canvas::Rename);
    // Ten backspaces erase all of "RegionRain", so the label becomes just "Wind".
    type(std::string(10, '\b') + "Wind");
    EXPECT_EQ(labels(), std::vector<std::string>{"Wind"});
    EXPECT_EQ(canvas().selection.size(), 1u);
}

// Dragging a grip changes nothing until the button is released, and then an outer edge cannot pass
// its inner neighbour: pulled far below, the high outer corner lands on hi in both axes while bot
// and lo stay.
TEST_F(TimelineEditor, EdgesOfASelectedRegionStopAtTheInnerBox) {
    open();
    Region* region = drawRegion(Point(-0.5f, -0.5f), Point(0.5f, 0.5f));
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(canvas().selection.count(region), 1u);
    const Timeline::Range x0 = region->bounds[0];
    const Timeline::Range y0 = region->bounds[1];

    // The high corner of the outer box grips both high outer edges.
    pointAt(screenOf(Point(x0.top, y0.top)));
    frame();
    leftButton().down = true;
    frame();
    EXPECT_EQ(canvas().mode, Canvas::Resize);
    EXPECT_EQ(canvas().grip, 31);
    pointAt(screenOf(Point(-0.9f, -0.9f)));
    frame();
    EXPECT_EQ(region->bounds[0].top, x0.top) << "the region changes only at the release";
    leftButton().down = false;
    frame();
    EXPECT_EQ(canvas().mode, Canvas::Idle);
    EXPECT_EQ(region->bounds[0].top, x0.hi);
    EXPECT_EQ(region->bounds[1].top, y0.hi);
    EXPECT_EQ(region->bounds[0].bot, x0.bot);
    EXPECT_EQ(region->bounds[1].lo, y0.lo);

    // With Shift, the inner high X edge moves the low one the other way...
    close();
    open();
    region = drawRegion(Point(-0.5f, -0.5f), Point(0.5f, 0.5f));
    // With Shift held the inner edges move symmetrically about their middle: hi up by 0.1 takes lo
    // down by 0.1. The redrawn region has the same bounds as the first, so x0 still describes it.
    key(&Keyboard::shift).down = true;
    const float d = 0.1f;
    drag(screenOf(Point(x0.hi, 0)), screenOf(Point(x0.hi + d, 0)));
    EXPECT_NEAR(region->bounds[0].hi, x0.hi + d, 1e-4f);
    EXPECT_NEAR(region->bounds[0].lo, x0.lo - d, 1e-4f);
    // ...and inward the two stop where they meet.
    const float middle = (region->bounds[0].lo + region->bounds[0].hi) / 2;
    // Pulling hi far left brings both inner edges to their middle and no further.
    drag(screenOf(Point(region->bounds[0].hi, 0)), screenOf(Point(-0.9f, 0)));
    key(&Keyboard::shift).down = false;
    EXPECT_NEAR(region->bounds[0].lo, middle, 1e-5f);
    EXPECT_NEAR(region->bounds[0].hi, middle, 1e-5f);
    EXPECT_EQ(region->bounds[0].bot, x0.bot);
}

// A drag that starts inside a selected region shifts all four values of each range by the axis
// distance the pointer covered, then resets the cached drawing offset to zero.
TEST_F(TimelineEditor, AMovedRegionKeepsItsShape) {
    open();
    Region* region = drawRegion(Point(-0.4f, -0.3f), Point(0.2f, 0.3f));
    const Region before = *region;
    const Point from = screenOf(Point(-0.1f, 0));
    dragPixels(from, 30, -20, 5);
    EXPECT_EQ(canvas().mode, Canvas::Idle);
    const Point moved = axesAt(from + Point(30, -20) * kPixel) - axesAt(from);
    for (int i = 0; i < 2; ++i) {
        const Timeline::Range& was = before.bounds[size_t(i)];
        const Timeline::Range& now = region->bounds[size_t(i)];
        const float d = i == 0 ? moved.x : moved.y;
        for (const auto& [a, b] : {std::pair{was.bot, now.bot}, std::pair{was.lo, now.lo}, std::pair{was.hi, now.hi},
                                   std::pair{was.top, now.top}})
            EXPECT_NEAR(b - a, d, 1e-5f);
    }
    EXPECT_EQ(canvas().cache.at(region).offset, Point());
}

TEST_F(TimelineEditor, ClicksPickTheRegionDrawnLastUnderThePointer) {
    open();
    Region* a = drawRegion(Point(-0.5f, -0.5f), Point(0.3f, 0.3f));
    Region* b = drawRegion(Point(-0.3f, -0.3f), Point(0.5f, 0.5f));
    ASSERT_NE(a, b);
    canvas().clearSelection();
    // The cache's last entry is the region drawn last, which lies on top where the two overlap.
    Region* last = std::prev(canvas().cache.end())->first;
    Region* first = last == a ? b : a;
    const Point overlap = screenOf(Point(0, 0));

    drag(overlap, overlap);
    EXPECT_EQ(canvas().selection, std::set<Region*>{last});
    // A plain click on an unselected region elsewhere selects only it.
    const Point onlyFirst = screenOf(first == a ? Point(-0.45f, -0.1f) : Point(0.45f, 0.1f));
    drag(onlyFirst, onlyFirst);
    EXPECT_EQ(canvas().selection, std::set<Region*>{first});

    // Shift adds the next unselected region under the pointer.
    canvas().clearSelection();
    key(&Keyboard::shift).down = true;
    // With Shift, the first click at the overlap picks the top region and the second adds the next
    // unselected one under the pointer.
    drag(overlap, overlap);
    EXPECT_EQ(canvas().selection, std::set<Region*>{last});
    drag(overlap, overlap);
    EXPECT_EQ(canvas().selection, (std::set<Region*>{a, b}));
    key(&Keyboard::shift).down = false;

    // Ctrl toggles the one drawn last.
    key(&Keyboard::control).down = true;
    // Ctrl toggles only the top region, taking it out of the full selection.
    drag(overlap, overlap);
    key(&Keyboard::control).down = false;
    EXPECT_EQ(canvas().selection, std::set<Region*>{first});

    // Clicking nothing clears the selection; Ctrl+A selects all; Delete
    // removes them with their outputs.
    drag(screenOf(Point(0.9f, -0.9f)), screenOf(Point(0.9f, -0.9f)));
    EXPECT_TRUE(canvas().selection.empty());
    withControl(&Keyboard::a);
    EXPECT_EQ(canvas().selection, (std::set<Region*>{a, b}));
    ASSERT_FALSE(ui->timeline->outputs.empty());
    // Delete removes the selected regions together with all their outputs, cache entries and
    // selection entries.
    tap(&Keyboard::del);
    EXPECT_TRUE(ui->timeline->regions.empty());
    EXPECT_TRUE(ui->timeline->outputs.empty());
    EXPECT_TRUE(canvas().cache.empty());
    EXPECT_TRUE(canvas().selection.empty());
}

// The right button moves the view, not a region: after the drag the axis values under the end
// point equal those that were under the start point, (0.2, 0.1), and no region is made.
TEST_F(TimelineEditor, TheRightButtonPansBothAxes) {
    open();
    const Point from = screenOf(Point(0.2f, 0.1f));
    const Point to = from + Point(64, -32) * kPixel;
    drag(from, to, 4, &input->mouseButton(&brisk::Mouse::right));
    const Point under = axesAt(to);
    EXPECT_NEAR(under.x, 0.2f, 1e-4f);
    EXPECT_NEAR(under.y, 0.1f, 1e-4f);
    EXPECT_TRUE(ui->timeline->regions.empty());
}

// Enter starts a rename only when exactly one region is selected; with two the mode stays Idle.
TEST_F(TimelineEditor, EnterRenamesOnlyASingleSelectedRegion) {
    open();
    drawRegion(Point(-0.5f, -0.5f), Point(-0.1f, -0.1f));
    drawRegion(Point(0.1f, 0.1f), Point(0.5f, 0.5f));
    withControl(&Keyboard::a);
    ASSERT_EQ(canvas().selection.size(), 2u);
    tap(&Keyboard::enter);
    EXPECT_EQ(canvas().mode, Canvas::Idle);

    // With Ctrl held, Delete, Escape and Enter do nothing.
    for (auto member : {&Keyboard::del, &Keyboard::escape, &Keyboard::enter})
        withControl(member);
    EXPECT_EQ(ui->timeline->regions.size(), 2u);
    EXPECT_EQ(canvas().selection.size(), 2u);

    tap(&Keyboard::escape);
    EXPECT_TRUE(canvas().selection.empty());
    // A click at (0.3, 0.3) picks the second region alone, so Enter now renames it.
    drag(screenOf(Point(0.3f, 0.3f)), screenOf(Point(0.3f, 0.3f)));
    tap(&Keyboard::enter);
    EXPECT_EQ(canvas().mode, Canvas::Rename);
    EXPECT_EQ(canvas().cache.at(canvas().target).text, " Region_");
}

// Delete during a rename ends the rename before deleting, so the target is cleared and letters
// typed afterwards neither rename nor make anything.
TEST_F(TimelineEditor, DeleteWhileRenamingEndsTheRenameFirst) {
    open();
    dragPixels(centreOfCanvas(), 30, 30);
    ASSERT_EQ(canvas().mode, Canvas::Rename);
    tap(&Keyboard::del);
    EXPECT_EQ(canvas().mode, Canvas::Idle);
    EXPECT_EQ(canvas().target, nullptr);
    EXPECT_TRUE(ui->timeline->regions.empty());
    type("late");
    frame();
    EXPECT_TRUE(ui->timeline->regions.empty());
    EXPECT_TRUE(canvas().cache.empty());
}

TEST_F(TimelineEditor, SavingWritesATimelineFileUnderVeloria) {
    std::filesystem::create_directory("veloria");
    open();
    drawRegion(Point(-0.6f, -0.6f), Point(-0.1f, -0.1f));
    // The second region is drawn by a drag that starts a rename; six backspaces remove "Region"
    // before "Wind" and Enter.
    dragPixels(screenOf(Point(0.1f, 0.1f)), 60, 40);
    type(std::string(6, '\b') + "Wind\n");
    frame();
    ASSERT_EQ(labels(), (std::vector<std::string>{"Region", "Wind"}));

    withControl(&Keyboard::s);
    EXPECT_EQ(canvas().mode, Canvas::SavePrompt);
    canvas().update();
    // The prompt is the canvas child at depth -1000000.
    EXPECT_EQ(canvas().view.data->children.count(-1000000), 1u) << "the prompt";
    // Text typed over several calls accumulates in typedName.
    type("a.t");
    type("l");
    EXPECT_EQ(canvas().typedName, "a.tl");
    type("\n");
    EXPECT_EQ(canvas().mode, Canvas::Idle);
    ASSERT_TRUE(std::filesystem::is_regular_file("veloria/a.tl"));

    const Ref<Timeline> read = new Timeline;
    ASSERT_TRUE(read->load(storage->file("veloria/a.tl")));
    ASSERT_EQ(read->regions.size(), 2u);
    // Both timelines list regions in key order, so the file's regions pair one by one with the
    // editor's.
    auto stored = ui->timeline->regions.begin();
    for (const auto& [key, region] : read->regions) {
        EXPECT_EQ(region.label, stored->second.label);
        ASSERT_EQ(region.bounds.size(), 2u);
        EXPECT_EQ(region.bounds[1].top, stored->second.bounds[1].top);
        ++stored;
    }

    // Escape leaves a prompt and drops the name; an empty name names the
    // folder itself, which is left alone.
    withControl(&Keyboard::s);
    type("b.tl");
    tap(&Keyboard::escape);
    EXPECT_EQ(canvas().mode, Canvas::Idle);
    EXPECT_EQ(canvas().typedName, "");
    withControl(&Keyboard::s);
    type("\n");
    EXPECT_EQ(canvas().mode, Canvas::Idle);
    EXPECT_TRUE(std::filesystem::is_directory("veloria"));
    // After the cancelled save and the empty-named one, the folder still holds only a.tl.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("veloria"), std::filesystem::directory_iterator()), 1);
}

// The file is written before open, and the editor loads it by its name alone, under "veloria/".
// The load keeps the same Timeline object, replaces its regions and groups, clears the selection
// and rebuilds the cache with three unselected shapes each; at the next frame the preview drops
// the old label's textures and takes up the new outputs, and axis 0 still uses the ruler's scalar.
TEST_F(TimelineEditor, LoadingReplacesTheRegionsOfTheEditorsOwnTimeline) {
    std::filesystem::create_directory("veloria");
    writeTimeline("veloria/cd.tl", {box("C", -0.8f, -0.2f, -0.5f, 0.5f), box("D", 0.2f, 0.8f, -0.5f, 0.5f)});
    open();
    Timeline* own = ui->timeline.get();
    drawRegion(Point(-0.2f, -0.2f), Point(0.2f, 0.2f));
    frame();
    ASSERT_EQ(ui->preview->textures.count("Region"), 1u);

    withControl(&Keyboard::l);
    EXPECT_EQ(canvas().mode, Canvas::LoadPrompt);
    type("cd.tl\n");
    EXPECT_EQ(canvas().mode, Canvas::Idle);
    EXPECT_EQ(ui->timeline.get(), own);
    EXPECT_EQ(labels(), (std::vector<std::string>{"C", "D"}));
    EXPECT_EQ(own->groups.count("Region"), 0u);
    EXPECT_EQ(own->groups.count("C"), 1u);
    EXPECT_TRUE(canvas().selection.empty());
    ASSERT_EQ(canvas().cache.size(), 2u);
    for (const auto& [region, entry] : canvas().cache)
        EXPECT_EQ(entry.shapes.size(), 3u);
    frame();
    EXPECT_EQ(ui->preview->textures.count("Region"), 0u);
    EXPECT_EQ(ui->preview->textures.count("D.inner.x"), 1u);
    EXPECT_EQ(own->axisScalar(0), ui->xRuler->scalar);
}

// name is typed at the prompt; says is text the log must contain.
struct BadFile {
    const char* name;
    const char* bytes; // null: an empty object reference
    const char* says;
};

// Whatever the file, a load that fails leaves the regions as they were and
// says why; the name typed stays inside "veloria/".
TEST_F(TimelineEditor, AFileThatCannotBeLoadedLeavesTheTimelineAlone) {
    std::filesystem::create_directory("veloria");
    std::filesystem::create_directory("veloria/sub");
    put("veloria/text.tl", "not a timeline");
    put("veloria/nothing.tl", "");
    // An empty object reference, written as a null Reflected pointer.
    storage->file("veloria/empty.tl").openWrite() << static_cast<const brisk::Reflected*>(nullptr);
    const brisk::Point point(1, 2);
    // A file whose root is a Point, not a Timeline.
    storage->file("veloria/point.tl").openWrite() << static_cast<const brisk::Reflected*>(&point);
    // A saved synth, a file of another kind and without the .tl ending.
    vapor::Synth(1, 44100, 8, 8, 1).save(storage->file("veloria/bass.fen"));
    open();
    drawRegion(Point(-0.2f, -0.2f), Point(0.2f, 0.2f));
    for (const BadFile c :
         {BadFile{"missing.tl", "", "no such file"}, BadFile{"text.tl", "", "Not a BriskEngineSerial"},
          BadFile{"nothing.tl", "", "not a timeline file"}, BadFile{"empty.tl", nullptr, "the file is unusable"},
          BadFile{"point.tl", "", "Deserialized pointer is of incorrect type!"},
          BadFile{"bass.fen", "", "Cannot open veloria/bass.fen: "}, BadFile{"sub", "", "it is a folder"},
          BadFile{"", "", "a file needs a name"}, BadFile{"../up.tl", "", "no \"..\""},
          BadFile{"/tmp/x.tl", "", "no leading \"/\""}}) {
        // For each name the log holds "Cannot open veloria/" with the typed name, even for
        // "../up.tl" and "/tmp/x.tl", and the reason; a logged line equals the canvas notice,
        // which is flagged as failed, and the one region and its cache entry stay.
        SCOPED_TRACE(c.name);
        withControl(&Keyboard::l);
        testing::internal::CaptureStdout();
        type(std::string(c.name) + "\n");
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("vapor.timeline: Cannot open veloria/" + std::string(c.name) + ": "), std::string::npos)
            << said;
        EXPECT_EQ(canvas().mode, Canvas::Idle);
        EXPECT_EQ(labels(), std::vector<std::string>{"Region"});
        EXPECT_EQ(canvas().cache.size(), 1u);
        EXPECT_TRUE(canvas().notice.failed);
        EXPECT_NE(said.find("vapor.timeline: " + canvas().notice.text + "\n"), std::string::npos) << "shown as logged";
    }
}

// Saves refused or failing keep the editor running and the old file whole.
TEST_F(TimelineEditor, ASaveThatFailsSaysWhyAndLeavesTheOldFile) {
    std::filesystem::create_directory("veloria");
    put("veloria/kept.tl", "old");
    open();
    drawRegion(Point(-0.2f, -0.2f), Point(0.2f, 0.2f));
    // A missing folder, a 300-character name, no name, and names that climb out of veloria or
    // start at the root.
    const struct {
        std::string name;
        const char* says;
    } cases[] = {{"nosuch/a.tl", "No such file or directory"},
                 {std::string(300, 'n'), "File name too long"},
                 {"", "a file needs a name"},
                 {"../up.tl", "no \"..\""},
                 {"/tmp/up.tl", "no leading \"/\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withControl(&Keyboard::s);
        testing::internal::CaptureStdout();
        type(c.name + "\n");
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("vapor.timeline: Cannot save veloria/" + c.name + ": "), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_TRUE(canvas().notice.failed);
        EXPECT_EQ(canvas().mode, Canvas::Idle);
    }
    // No file appears beside veloria, kept.tl still holds "old", and the folder has only that
    // file, so failed saves leave no temporary file behind.
    EXPECT_FALSE(std::filesystem::exists("up.tl"));
    EXPECT_EQ(testing_support::readFile("veloria/kept.tl"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("veloria"), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left";

    withControl(&Keyboard::s);
    testing::internal::CaptureStdout();
    // Saving over the existing name succeeds, and the file then loads as a timeline with the one
    // region.
    type("kept.tl\n");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("vapor.timeline: Saved veloria/kept.tl"), std::string::npos);
    EXPECT_FALSE(canvas().notice.failed);
    EXPECT_EQ(canvas().notice.text, "Saved veloria/kept.tl");
    const Ref<Timeline> read = new Timeline;
    ASSERT_TRUE(read->load(storage->file("veloria/kept.tl")));
    EXPECT_EQ(read->regions.size(), 1u);
}

// A region read from a file without a range on the Y axis is neither drawn
// nor picked; selecting all and pressing over it ends nothing.
TEST_F(TimelineEditor, ARegionOffTheRulersAxesIsLeftAlone) {
    // Flat has only an X range: it has no shapes, Ctrl+A leaves it out of the selection, and a
    // drag on the box moves only the box. Selecting all and clicking at (0, 0), inside Flat's X
    // range, still removes nothing.
    std::filesystem::create_directory("veloria");
    Region flat("Flat");
    flat.bounds = {range(0, -0.5f, -0.2f, 0.2f, 0.5f)};
    writeTimeline("veloria/flat.tl", {flat, box("Box", 0.3f, 0.7f, 0.3f, 0.7f)});
    open();
    focusEditor();
    withControl(&Keyboard::l);
    type("flat.tl\n");
    ASSERT_EQ(labels(), (std::vector<std::string>{"Box", "Flat"}));
    Region* stored = nullptr;
    for (auto& [key, region] : ui->timeline->regions)
        stored = key == "Flat" ? &region : stored;
    EXPECT_EQ(canvas().cache.at(stored).shapes.size(), 0u);

    withControl(&Keyboard::a);
    EXPECT_EQ(canvas().selection.size(), 1u);
    EXPECT_EQ(canvas().selection.count(stored), 0u);
    drag(screenOf(Point(0.5f, 0.5f)), screenOf(Point(0.55f, 0.6f)));
    EXPECT_EQ(canvas().selection.size(), 1u) << "the box moved";
    withControl(&Keyboard::a);
    drag(screenOf(Point(0, 0)), screenOf(Point(0, 0)));
    frame();
    canvas().update();
    EXPECT_EQ(ui->timeline->regions.size(), 2u);
}

// Wind covers (0, 0), where both axes stay: its loop plays at a tenth of
// its weight, and goes with the region.
TEST_F(TimelineEditor, ThePreviewLoopsEachOutputAtATenthOfItsValue) {
    std::filesystem::create_directories("veloria/audio");
    // sox writes half a second of a 440 Hz sine at 8 kHz to veloria/audio/Wind.ogg, named after
    // the label the region is given below.
    ASSERT_EQ(testing_support::shell("sox -q -n -r 8000 -c 1 veloria/audio/Wind.ogg synth 0.5 sine 440"), 0);
    open();
    drag(screenOf(Point(-0.5f, -0.5f)), screenOf(Point(0.5f, 0.5f)));
    testing::internal::CaptureStdout();
    type(std::string(6, '\b') + "Wind\n");
    frame();
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_EQ(labels(), std::vector<std::string>{"Wind"});
    // TEXTURE ON is printed exactly once: find and rfind land on the same position.
    EXPECT_EQ(said.find("TEXTURE ON"), said.rfind("TEXTURE ON")) << said;
    EXPECT_NE(said.find("TEXTURE ON"), std::string::npos) << said;

    std::vector<std::string> names;
    for (const auto& [name, texture] : ui->preview->textures)
        names.push_back(name);
    // The preview keeps one texture per output, listed in name order.
    EXPECT_EQ(names, (std::vector<std::string>{"Wind", "Wind.inner.x", "Wind.inner.y", "Wind.outer.x", "Wind.outer.y",
                                               "Wind.x", "Wind.y"}));
    const Ref<brisk::Amp> amp = ui->preview->textures.at("Wind")->amp;
    ASSERT_TRUE(amp);
    // Both axes sit at 0, inside the drawn region's inner box of -0.25..0.25, so Wind weighs 1 and
    // its loop plays at 1 / 10 = 0.1.
    EXPECT_FLOAT_EQ(amp->get_volume(), 0.1f);
    EXPECT_TRUE(audio->playing(amp));
    EXPECT_FALSE(ui->preview->textures.at("Wind.x")->amp) << "no loop for the coordinate";

    // A click at (0, 0) selects Wind and Delete removes it; its textures go, and the amp held here
    // is silenced to 0.
    drag(screenOf(Point(0, 0)), screenOf(Point(0, 0)));
    tap(&Keyboard::del);
    EXPECT_TRUE(ui->preview->textures.empty());
    EXPECT_EQ(amp->get_volume(), 0);
}

// The editor is registered under the same name that starts its log lines.
TEST_F(TimelineEditor, TheEditorIsATask) {
    bool found = false;
    for (const brisk::TaskRegistry* task : brisk::TaskRegistry::registry()) {
        if (task->name() == "vapor.timeline") {
            found = true;
            EXPECT_EQ(task->description(), "Vapor's timeline editor.");
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
