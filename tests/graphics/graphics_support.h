#pragma once
// The graphics module among the modules it works with, built as the program
// builds them, on a renderer that records what it is asked to do; the
// keyboard comes from a back-end whose keys the test holds down.

#include "player/test_backend.h"

#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/player/player.h"
#include "brisk/storage/storage.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace graphics_testing {

inline std::string format(float v) {
    std::ostringstream text;
    text << v;
    return text.str();
}

// Counts the shapes a render would draw.
class ShapeCounter : public brisk::ViewRenderer {
public:
    int shapes = 0;

protected:
    void pushTransform(const brisk::Transform&, float, const brisk::Shape&) override {}
    void popTransform() override {}
    void drawShape(const brisk::Shape&, const brisk::Transform&, const brisk::Color&, const brisk::Color&,
                   float) override {
        ++shapes;
    }
    void pushTarget(const brisk::Image&) override {}
    void popTarget() override {}
};

// One line per call into the renderer, in the order made.
class RecordingImp : public brisk::GraphicsImp {
public:
    explicit RecordingImp(std::vector<std::string>& log) : log(log) {}
    ~RecordingImp() override { log.push_back("closed"); }

    void release(brisk::ShapeRenderCache*) override {}
    // A full screen is 1920 by 1080.
    bool start(brisk::Point size, bool fullscreen, bool) override {
        log.push_back("start " + format(size.x) + "x" + format(size.y) + (fullscreen ? " full" : ""));
        size_ = fullscreen ? brisk::Point(1920, 1080) : size;
        return starts;
    }
    brisk::Point screenSize() override { return size_; }
    void render(const brisk::Rectangle& viewport, brisk::View root, bool immediate) override {
        ShapeCounter counter;
        counter.walk(root);
        log.push_back(std::string("render") + (immediate ? " now" : "") + " " + format(viewport.a.x) + "," +
                      format(viewport.a.y) + "," + format(viewport.b.x) + "," + format(viewport.b.y) + " shapes " +
                      std::to_string(counter.shapes));
        rendered = root;
    }
    void target(brisk::Image* image, int) override {
        log.push_back(image && image->data ? "target " + std::to_string(image->data->width) : "window");
    }
    bool stereo() override { return twoEyes; }
    void eye(int which) override { log.push_back("eye " + std::to_string(which)); }
    void command(brisk::Command& command) override {
        log.push_back("command " + command.name());
        if (command.is("vsync"))
            command.reply("vsync is the renderer's");
    }
    void help() override { log.push_back("help"); }
    void compile(brisk::ShaderSource& source) override {
        log.push_back("compile " + source.vertex + " | " + source.fragment);
        source.uniforms.push_back(brisk::Shader::Uniform{brisk::Shader_Float, 3, 0, "level"});
    }

    std::vector<std::string>& log;
    bool starts = true;
    bool twoEyes = false;
    brisk::View rendered{nullptr};

private:
    brisk::Point size_;
};

class GraphicsModules : public testing_support::ScratchTest {
protected:
    // Console lines run before the module is built, as "#" start-up lines do.
    void build(const std::vector<std::string>& setup = {}, bool starts = true, bool twoEyes = false) {
        brisk::ModuleSet& modules = rig.modules;
        console = std::make_unique<brisk::Console>(modules, 0, nullptr);
        modules.console = console.get();
        storage = std::make_unique<brisk::Storage>(modules);
        modules.storage = storage.get();
        player = std::make_unique<brisk::Player>(modules, testing_support::TestBackEnd::factory(input));
        modules.player = player.get();
        for (const std::string& line : setup)
            console->execute(line);

        testing::internal::CaptureStdout();
        graphics = std::make_unique<brisk::Graphics>(modules, [this, starts, twoEyes](brisk::Graphics*) {
            imp = new RecordingImp(log);
            imp->starts = starts;
            imp->twoEyes = twoEyes;
            return imp;
        });
        built = testing::internal::GetCapturedStdout();
        modules.graphics = graphics.get();
        // As the program's reserved storage would have it.
        modules.universe->graphics = graphics.get();
        console->setRoutes(nullptr, {{"graphics", graphics.get()}});
        console->start();
        output();
        startUp = takeLog();
    }

    void TearDown() override {
        graphics.reset();
        player.reset();
        storage.reset();
        console.reset();
        ScratchTest::TearDown();
    }

    // Takes what was written to the console so far.
    std::string output() {
        std::string text = console->output.str();
        console->output.str("");
        return text;
    }

    std::vector<std::string> takeLog() {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // The graphics phase of a frame: input sampled, hot keys, the update.
    void frame() {
        player->update();
        brisk::pressHotKeys(*rig.modules.keyboard, graphics.get());
        graphics->update();
    }

    testing_support::InputModules rig;
    std::unique_ptr<brisk::Console> console;
    std::unique_ptr<brisk::Storage> storage;
    testing_support::TestBackEnd* input = nullptr;
    std::unique_ptr<brisk::Player> player;
    std::vector<std::string> log;
    RecordingImp* imp = nullptr;
    std::unique_ptr<brisk::Graphics> graphics;
    // What building the module printed, and asked of the renderer.
    std::string built;
    std::vector<std::string> startUp;
};

} // namespace graphics_testing
