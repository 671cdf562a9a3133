#pragma once
// The graphics module on the SDL renderer in a window of its own, on an X
// server of the test's own, among the modules it works with as the program
// builds them: the console that routes its commands, files, and the SDL
// input back-end whose events the test pushes. Pictures are drawn into
// images and read back from their framebuffers, or read from the screen.

#include "player/test_backend.h"

#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/player/player.h"
#include "brisk/storage/storage.h"
#include "imp-sdl/gl_target.h"
#include "imp-sdl/graphics_sdl.h"
#include "support/scratch.h"
#include "support/xvfb.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace renderer_testing {

// Pixels read back from an image's framebuffer: rows from the bottom, as GL
// keeps them, each 0xAABBGGRR.
struct Picture {
    uint32_t size = 0;
    std::vector<uint32_t> pixels;

    // The pixel under a point of the drawing space, x and y from -1 to 1.
    uint32_t at(float x, float y) const {
        const auto index = [this](float v) {
            const float scaled = std::floor((v + 1) / 2 * static_cast<float>(size));
            return static_cast<uint32_t>(std::min(std::max(scaled, 0.0f), static_cast<float>(size - 1)));
        };
        return pixels[index(y) * size + index(x)];
    }
};

inline int red(uint32_t pixel) {
    return static_cast<int>(pixel & 0xFF);
}
inline int green(uint32_t pixel) {
    return static_cast<int>(pixel >> 8 & 0xFF);
}
inline int blue(uint32_t pixel) {
    return static_cast<int>(pixel >> 16 & 0xFF);
}

inline testing::AssertionResult near(uint32_t pixel, int r, int g, int b, int tolerance = 2) {
    if (std::abs(red(pixel) - r) <= tolerance && std::abs(green(pixel) - g) <= tolerance &&
        std::abs(blue(pixel) - b) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << red(pixel) << ", " << green(pixel) << ", " << blue(pixel)
                                       << "), expected (" << r << ", " << g << ", " << b << ")";
}

inline brisk::Shape square(const brisk::Color& color, float x0, float y0, float x1, float y1,
                           uint32_t blend = brisk::Mat_Regular) {
    brisk::Shape made{brisk::Material(color, blend)};
    made.buildRectangle(x0, y0, x1, y1);
    return made;
}

inline brisk::Shape whole(const brisk::Color& color) {
    return square(color, -1, -1, 1, 1);
}

class Renderer : public testing_support::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        screen = std::make_unique<testing_support::Xvfb>();
        screen->useHere();
        std::filesystem::create_directory_symlink(BRISK_RESOURCE_DIR, "resource");

        brisk::ModuleSet& modules = rig.modules;
        console = std::make_unique<brisk::Console>(modules, 0, nullptr);
        modules.console = console.get();
        storage = std::make_unique<brisk::Storage>(modules);
        modules.storage = storage.get();

        // The engine prints through std::cout; gtest's own reports still
        // reach the terminal.
        savedCout_ = std::cout.rdbuf(printed_.rdbuf());
        graphics = std::make_unique<brisk::Graphics>(modules, false);
        modules.graphics = graphics.get();
        modules.universe->graphics = graphics.get();
        player = std::make_unique<brisk::Player>(modules, false);
        modules.player = player.get();
        player->pixelToPoint = [this](int32_t x, int32_t y) { return graphics->pixelToPoint(x, y); };
        startup = printed();

        imp = static_cast<brisk::GraphicsImp_SDL*>(graphics->imp());
        console->setRoutes(nullptr, {{"graphics", graphics.get()}, {"player", player.get()}});
        console->start();
        output();
    }

    void TearDown() override {
        player.reset();
        graphics.reset();
        printed();
        std::cout.rdbuf(savedCout_);
        storage.reset();
        console.reset();
        screen.reset();
        ScratchTest::TearDown();
    }

    // What was printed to standard output since the last call, which never
    // reports a GL error.
    std::string printed() {
        std::string text = printed_.str();
        printed_.str("");
        EXPECT_EQ(text.find("glErrors"), std::string::npos) << text;
        return text;
    }

    // What the console was told since the last call.
    std::string output() {
        std::string text = console->output.str();
        console->output.str("");
        return text;
    }

    std::string execute(const std::string& line) {
        console->execute(line);
        return output();
    }

    // A frame as the program runs its last phases: graphics with its hot
    // keys, then the input back-end's pump.
    void frame() {
        brisk::pressHotKeys(*rig.modules.keyboard, graphics.get());
        graphics->update();
        player->update();
    }

    // The view drawn into a square image of that many pixels a side.
    Picture draw(const brisk::View& view, uint32_t size = 64) {
        brisk::Image image(size, size);
        graphics->renderTo(image, view);
        return readBack(image);
    }

    static Picture readBack(const brisk::Image& image) {
        const brisk::GL_Target* target = brisk::GL_Texture::targetOf(brisk::GL_Texture::of(image));
        Picture picture;
        picture.size = image.data->width;
        picture.pixels.resize(size_t{image.data->width} * image.data->height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(image.data->width), static_cast<GLsizei>(image.data->height), GL_RGBA,
                     GL_UNSIGNED_BYTE, picture.pixels.data());
        return picture;
    }

    // The screen as the X server shows it once `ready` holds for it and it
    // has held still, or when the time is up; `corner` is the window's
    // top-left corner on it.
    testing_support::Screenshot window(const std::function<bool(const testing_support::Screenshot&)>& ready,
                                       std::pair<int, int>* corner) {
        const std::string id = screen->findWindow("<brisk>");
        *corner = screen->position(id);
        return screen->settledShot(ready, 5);
    }

    static void push(SDL_Event event) { SDL_PushEvent(&event); }

    static SDL_Event keyEvent(uint32_t type, SDL_Scancode scancode, SDL_Keycode symbol = SDLK_UNKNOWN,
                              uint8_t repeat = 0) {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = symbol;
        return event;
    }

    std::unique_ptr<testing_support::Xvfb> screen;
    testing_support::InputModules rig;
    std::unique_ptr<brisk::Console> console;
    std::unique_ptr<brisk::Storage> storage;
    std::unique_ptr<brisk::Graphics> graphics;
    std::unique_ptr<brisk::Player> player;
    brisk::GraphicsImp_SDL* imp = nullptr;
    // What building the modules printed.
    std::string startup;

private:
    std::ostringstream printed_;
    std::streambuf* savedCout_ = nullptr;
};

} // namespace renderer_testing
