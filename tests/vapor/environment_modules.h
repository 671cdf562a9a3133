#pragma once
// The runtime environment on headless modules: the console, a clock whose
// real time only its owner moves, a seeded random source, storage, a
// renderer that draws nothing (or the owner's own), the dummy audio device,
// input from the test back-end and the GUI. The modules are built before the
// environment and go after it. Free of the test framework, so benchmarks
// build on it too.

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/player/player.h"
#include "brisk/random/random.h"
#include "brisk/storage/storage.h"
#include "vapor/environment.h"

#include "player/test_backend.h"
#include "support/fake_clock.h"

#include <memory>

namespace vapor_test {

struct EnvironmentModules {
    EnvironmentModules() = default;
    EnvironmentModules(const EnvironmentModules&) = delete;
    EnvironmentModules& operator=(const EnvironmentModules&) = delete;
    ~EnvironmentModules() { tearDownEnvironment(); }

    // `headless` picks the dummy renderer over the platform's; a renderer
    // of the owner's own takes the place of both.
    void buildEnvironment(bool headless = true, const brisk::Graphics::ImpFactory& renderer = {}) {
        modules = rig.modules;
        console = std::make_unique<brisk::Console>(modules, 0, nullptr);
        modules.console = console.get();
        auto imp = std::make_unique<testing_support::FakeClockImp>(10);
        fakeClock = imp.get();
        clock = std::make_unique<brisk::Clock>(modules, std::move(imp));
        modules.clock = clock.get();
        randomizer = std::make_unique<brisk::Randomizer>(modules);
        randomizer->seed(7);
        modules.randomizer = randomizer.get();
        storage = std::make_unique<brisk::Storage>(modules);
        modules.storage = storage.get();
        graphics = renderer ? std::make_unique<brisk::Graphics>(modules, renderer)
                            : std::make_unique<brisk::Graphics>(modules, headless);
        modules.graphics = graphics.get();
        audio = std::make_unique<brisk::Audio>(modules, true);
        modules.audio = audio.get();
        player = std::make_unique<brisk::Player>(modules, testing_support::TestBackEnd::factory(input));
        modules.player = player.get();
        gui = std::make_unique<brisk::GUI>(modules);
        modules.gui = gui.get();
        environment = std::make_unique<vapor::Environment>(modules);
    }

    void tearDownEnvironment() {
        environment.reset();
        gui.reset();
        player.reset();
        audio.reset();
        graphics.reset();
        storage.reset();
        randomizer.reset();
        clock.reset();
        console.reset();
    }

    testing_support::InputModules rig;
    brisk::ModuleSet modules;
    std::unique_ptr<brisk::Console> console;
    testing_support::FakeClockImp* fakeClock = nullptr;
    std::unique_ptr<brisk::Clock> clock;
    std::unique_ptr<brisk::Randomizer> randomizer;
    std::unique_ptr<brisk::Storage> storage;
    std::unique_ptr<brisk::Graphics> graphics;
    std::unique_ptr<brisk::Audio> audio;
    testing_support::TestBackEnd* input = nullptr;
    std::unique_ptr<brisk::Player> player;
    std::unique_ptr<brisk::GUI> gui;
    std::unique_ptr<vapor::Environment> environment;
};

} // namespace vapor_test
