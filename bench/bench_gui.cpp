// One GUI frame over 1000 leaves in nested layouts (10 x 10 x 10), on the
// dummy renderer: picking from the root, the dispatch to the element under
// the moving pointer, and every element's per-frame update.

#include "player/test_backend.h"
#include "support/fake_clock.h"

#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/element.h"
#include "brisk/gui/gui.h"
#include "brisk/player/player.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>

namespace {

using namespace brisk;

// Counts its updates and keeps the cursor position from hover, press and hold, so each event the
// dispatch delivers does a little work.
class Leaf : public GUIElement {
public:
    using GUIElement::GUIElement;
    void update() override { ++updates; }
    void hover(GUICursor& cursor) override { last = cursor.position(); }
    void press(GUICursor& cursor) override { last = cursor.position(); }
    void hold(GUICursor& cursor) override { last = cursor.position(); }
    int updates = 0;
    Point last;
};

// A layout that hears its children's events, so the dispatch bubbles.
class Listening : public GUILayout {
public:
    using GUILayout::GUILayout;
    bool receivesChildEvents() override { return true; }
};

// Splits the layout into ten columns 0.2 wide across x from -1 to 1, as tall as the layout's
// aspect allows. Depth 0 adds leaves, otherwise a listening layout that recurses, so depth 2 under
// the top gives 10 x 10 x 10 = 1000 leaves.
void addGrid(GUILayout* layout, Universe* universe, int depth) {
    for (int i = 0; i < 10; ++i) {
        const float x0 = -1 + 0.2f * static_cast<float>(i);
        const Rectangle r(Point(x0, -layout->aspect), Point(x0 + 0.2f, layout->aspect));
        if (depth == 0) {
            layout->add(new Leaf(universe->createAnonymousEntity()), r, View(nullptr), 0);
            continue;
        }
        auto* child = new Listening(universe->createAnonymousEntity());
        layout->add(child, r, View(nullptr), 0);
        addGrid(child, universe, depth - 1);
    }
}

void GUIUpdate(benchmark::State& state) {
    testing_support::InputModules rig;
    ModuleSet& modules = rig.modules;
    // Output is silenced while the modules start, restored only for the timed loop, then silenced
    // again so the GUI's teardown stays out of the report.
    std::streambuf* out = std::cout.rdbuf(nullptr);
    Console console(modules, 0, nullptr);
    modules.console = &console;
    Clock clock(modules, std::make_unique<testing_support::FakeClockImp>());
    modules.clock = &clock;
    testing_support::TestBackEnd* input = nullptr;
    Player player(modules, testing_support::TestBackEnd::factory(input));
    modules.player = &player;
    Graphics graphics(modules, true);
    modules.graphics = &graphics;
    modules.universe->graphics = &graphics;
    {
        GUI gui(modules);
        modules.universe->gui = &gui;
        auto* top = new Listening(modules.universe->createAnonymousEntity());
        gui.add(top);
        addGrid(top, modules.universe, 2);
        modules.universe->update();
        std::cout.rdbuf(out);

        int frame = 0;
        for (auto _ : state) {
            ++frame;
            // The pointer sweeps x in steps of 0.0123 over 160 frames, from -0.999 to about 0.957
            // at frame 159, crossing every top-level column. The left button is down for three of
            // every eight frames, so presses, holds and releases all occur.
            input->pointer = Point(-0.999f + 0.0123f * static_cast<float>(frame % 160), 0.1f);
            input->mouseButton(&Mouse::left).down = frame % 8 < 3;
            player.update();
            gui.update();
            graphics.update();
        }
        // One item per leaf, the 1000 elements updated each frame.
        state.SetItemsProcessed(state.iterations() * 1000);
        std::cout.rdbuf(nullptr);
    }
    std::cout.rdbuf(out);
}
BENCHMARK(GUIUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
