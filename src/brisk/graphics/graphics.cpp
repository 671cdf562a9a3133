#include "brisk/graphics/graphics.h"

namespace brisk {

namespace {

constexpr float screenWidth = 960.0f;
constexpr float screenHeight = 640.0f;

} // namespace

Graphics::Graphics(const ModuleSet& modules, bool /*useDummy*/) : Module(modules) {}

void Graphics::update() {}

void Graphics::handle(Command& /*command*/) {}

void Graphics::display(const std::string& /*text*/) {}

float Graphics::get_top() const {
    return screenHeight / screenWidth;
}

float Graphics::get_pixel() const {
    return 2.0f / screenWidth;
}

} // namespace brisk
