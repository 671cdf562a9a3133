#pragma once
// The modules a development task reaches, built as the program builds them
// but headless: the graphics module on the null renderer, the dummy audio
// device, a clock whose time the test owns, and an input back-end whose keys
// and mouse the test drives. A frame moves the input in, updates the task
// and leaves what it drew in its view until the next frame.

#include "player/test_backend.h"
#include "support/fake_clock.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/graphics/graphics.h"
#include "brisk/player/player.h"
#include "brisk/random/random.h"

#include <memory>

namespace cochlite_testing {

template <class Task> class ToolRig {
public:
    ToolRig() {
        brisk::ModuleSet& modules = input_.modules;
        graphics_ = std::make_unique<brisk::Graphics>(modules, false);
        modules.graphics = graphics_.get();
        random_ = std::make_unique<brisk::Randomizer>(modules);
        modules.randomizer = random_.get();
        clock_ = std::make_unique<brisk::Clock>(modules, std::make_unique<testing_support::FakeClockImp>());
        modules.clock = clock_.get();
        audio_ = std::make_unique<brisk::Audio>(modules, true);
        modules.audio = audio_.get();
        player_ = std::make_unique<brisk::Player>(modules, testing_support::TestBackEnd::factory(backEnd_));
        modules.player = player_.get();
        clock_->update();
        task = std::make_unique<Task>(modules);
    }

    ~ToolRig() {
        task.reset();
        player_.reset();
        audio_.reset();
        clock_.reset();
        random_.reset();
        graphics_.reset();
    }

    // Draws and clears the last frame, then runs one.
    void frame() {
        graphics_->update();
        player_->update();
        task->update();
    }

    void frames(int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            frame();
    }

    testing_support::DrivenButton& key(brisk::ProxyButton brisk::Keyboard::*member) { return backEnd_->key(member); }
    testing_support::DrivenButton& button(brisk::ProxyButton brisk::Mouse::*member) {
        return backEnd_->mouseButton(member);
    }
    // From the next frame on.
    void pointAt(const brisk::Point& p) { backEnd_->pointer = p; }

    // Down for one frame, then up for one.
    void press(brisk::ProxyButton brisk::Keyboard::*member) {
        key(member).down = true;
        frame();
        key(member).down = false;
        frame();
    }

    brisk::Graphics& graphics() { return *graphics_; }
    brisk::Clock& clock() { return *clock_; }
    brisk::Audio& audio() { return *audio_; }

    std::unique_ptr<Task> task;

private:
    testing_support::InputModules input_;
    std::unique_ptr<brisk::Graphics> graphics_;
    std::unique_ptr<brisk::Randomizer> random_;
    std::unique_ptr<brisk::Clock> clock_;
    std::unique_ptr<brisk::Audio> audio_;
    testing_support::TestBackEnd* backEnd_ = nullptr;
    std::unique_ptr<brisk::Player> player_;
};

} // namespace cochlite_testing
