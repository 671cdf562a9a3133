// The console's display on the dummy renderer: one update that cuts and
// renders 10 KB of output, and one frame that draws a full console
// (backdrop, prompt and rows - 1 kept line views).

#include "player/test_backend.h"
#include "support/fake_clock.h"

#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/console/display.h"
#include "brisk/console/surface.h"
#include "brisk/graphics/graphics.h"
#include "brisk/player/player.h"
#include "brisk/storage/storage.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>

namespace {

using namespace brisk;

// The console among the modules it draws with, in the real font.
class ConsoleRig {
public:
    // Swaps std::cout's buffer for none and keeps the old one in out_, so console text sent to
    // standard output is dropped while the rig lives. Each module is built and then registered in
    // the ModuleSet before the next is built.
    ConsoleRig() : out_(std::cout.rdbuf(nullptr)) {
        ModuleSet& modules = rig.modules;
        console = std::make_unique<Console>(modules, 0, nullptr);
        modules.console = console.get();
        clock = std::make_unique<Clock>(modules, std::make_unique<testing_support::FakeClockImp>());
        modules.clock = clock.get();
        storage = std::make_unique<Storage>(modules);
        modules.storage = storage.get();
        player = std::make_unique<Player>(modules, testing_support::TestBackEnd::factory(input));
        modules.player = player.get();
        graphics = std::make_unique<Graphics>(modules, true);
        modules.graphics = graphics.get();
        modules.universe->graphics = graphics.get();
        // The screen is read from graphics each time the console asks, not fixed at set-up.
        console->setScreen([this] { return Console::Screen{graphics->get_pixel(), graphics->get_top()}; });
        console->setSurface(moduleSurface(modules));
        console->start();
        console->execute("font \"" BRISK_RESOURCE_DIR "/Courier Prime.ttf\"");
        console->execute("set stdout 0");
        console->update();
    }
    // Frees the modules with the console first and restores std::cout last, after every module
    // that might print is gone.
    ~ConsoleRig() {
        console.reset();
        graphics.reset();
        player.reset();
        storage.reset();
        clock.reset();
        std::cout.rdbuf(out_);
    }

    testing_support::InputModules rig;
    testing_support::TestBackEnd* input = nullptr;
    std::unique_ptr<Console> console;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<Player> player;
    std::unique_ptr<Graphics> graphics;

private:
    std::streambuf* out_;
};

// 10 KB of words and line ends, some lines longer than the screen is wide.
std::string tenKilobytes() {
    std::string text;
    for (int line = 0; text.size() < 10240; ++line) {
        const int words = line % 7 == 0 ? 40 : 8;
        for (int word = 0; word < words; ++word)
            text += "word" + std::to_string(word) + " ";
        text += "\n";
    }
    // Trims the text to exactly 10240 bytes, which can cut the last word short.
    text.resize(10240);
    return text;
}

void ConsoleCutAndRender10KB(benchmark::State& state) {
    ConsoleRig rig;
    const std::string text = tenKilobytes();
    for (auto _ : state) {
        // Each iteration feeds the whole text and times one update over it.
        rig.console->output << text;
        rig.console->update();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(ConsoleCutAndRender10KB)->Unit(benchmark::kMicrosecond);

void ConsoleFullFrame(benchmark::State& state) {
    ConsoleRig rig;
    rig.console->execute("terminal on");
    // The console is shown and filled, and one update of each module runs before the loop. The
    // loop then times frames that redraw an already full console.
    rig.console->execute("show");
    rig.console->output << tenKilobytes();
    rig.console->update();
    rig.graphics->update();
    for (auto _ : state) {
        rig.console->update();
        rig.graphics->update();
    }
    // The number of line views the display holds after the timed frames.
    state.counters["lines"] = static_cast<double>(rig.console->display->lines.size());
}
BENCHMARK(ConsoleFullFrame)->Unit(benchmark::kMicrosecond);

} // namespace
