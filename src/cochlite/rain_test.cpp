/*
 * Runs the watershed demo each frame: it draws the background, lets keys and the mouse reshape the
 * ground or add and drain water, then draws each column as an earth bar up to its ground and a
 * water bar from the ground up to its level. Each reshaping key sets every column dry. Down pours
 * on every column and the left button on the column under the cursor; Shift multiplies the amount
 * by 4 and Control halves it.
 */
#include "cochlite/rain_test.h"

#include "brisk/graphics/graphics.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"
#include "brisk/random/random.h"

#include <cmath>

namespace cochlite {

namespace {

constexpr float rainTwoPi = 6.2831879f;

brisk::RegisteredTask<RainTest> rainTestRegistration("cochlite.watershed",
                                                     "A model for watershed used for minimum finding in cochlite.");

// A dry column of the given height.
void setDry(Watershed::Column& column, float height) {
    column = {height, height, 0.0f};
}

brisk::Shape bar(const brisk::Color& color, float x0, float y0, float x1, float y1) {
    brisk::Shape shape{brisk::Material(color)};
    shape.temporary();
    shape.set_tessellation(brisk::Shape::TESS_FAN);
    shape.buildRectangle(x0, y0, x1, y1);
    return shape;
}

} // namespace

RainTest::RainTest(const brisk::ModuleSet& modules)
    : Module(modules), view(graphics->view(0.0f)), background(brisk::Material(brisk::Color(0.2f, 0.4f, 0.9f, 1.0f))),
      watershed(1e20f) {
    background.buildRectangle(-9.0f, -9.0f, 9.0f, 9.0f);
    watershed.columns.resize(columnCount);
}

void RainTest::update() {
    view.add(background, brisk::Transform());
    handleKeys();
    draw();
}

void RainTest::handleKeys() {
    std::vector<Watershed::Column>& columns = watershed.columns;

    if (keyboard->_0.get_pressed()) {
        for (Watershed::Column& column : columns)
            setDry(column, 0.0f);
    }
    if (keyboard->_1.get_pressed()) {
        for (Watershed::Column& column : columns)
            setDry(column, randomizer->get(1.0f) - 0.5f);
    }
    if (keyboard->_2.get_pressed()) {
        const float f = randomizer->get(0.09f) + 0.03f;
        const float p = randomizer->get(rainTwoPi);
        const float a = randomizer->get(0.4f) + 0.1f;
        for (int32_t k = 0; k < columnCount; ++k)
            setDry(columns[k], a * std::sin(static_cast<float>(k) * f + p));
    }
    // Sums three sines, each with its own random wavenumber, phase and amplitude, which gives
    // rougher ground than key 2's single sine.
    if (keyboard->_3.get_pressed()) {
        float f[3], p[3], a[3];
        for (int32_t j = 0; j < 3; ++j) {
            f[j] = randomizer->get(0.21f) + 0.03f;
            p[j] = randomizer->get(rainTwoPi);
            a[j] = randomizer->get(0.2f) + 0.1f;
        }
        for (int32_t k = 0; k < columnCount; ++k) {
            const float x = static_cast<float>(k);
            setDry(columns[k], a[0] * std::sin(x * f[0] + p[0]) + a[1] * std::sin(x * f[1] + p[1]) +
                                   a[2] * std::sin(x * f[2] + p[2]));
        }
    }
    if (keyboard->space.get_pressed()) {
        // Drains all the water by setting each level back to its ground; the ground itself stays.
        for (Watershed::Column& column : columns)
            column.level = column.ground;
    }

    const float boost = keyboard->shift.get_held() ? 4.0f : 1.0f;
    if (keyboard->down.get_held()) {
        // Rain per frame on each column is 0.001, or 0.0005 with Control, times 4 with Shift;
        // Shift and Control together give 0.002.
        const float volume = (keyboard->control.get_held() ? 0.0005f : 0.001f) * boost;
        for (int32_t k = 0; k < columnCount; ++k)
            watershed.pour(k, volume);
    }
    if (mouse->left.get_held()) {
        const float volume = (keyboard->control.get_held() ? 0.005f : 0.01f) * boost;
        // Maps the cursor's x from -1 to 1 onto columns 0 to 100, so x = 0.3 gives 65, the column
        // drawn from 0.3.
        const float at = mouse->get_pos().x * 50.0f + 50.0f;
        // Truncation toward zero: just left of the row still pours into
        // column 0.
        if (at > -1.0f && at < static_cast<float>(columnCount))
            watershed.pour(static_cast<int32_t>(at), volume);
    }
}

void RainTest::draw() {
    const brisk::Color earth(0.4f, 0.2f, 0.05f, 1.0f);
    const brisk::Color water(0.05f, 0.1f, 0.5f, 0.7f);
    for (int32_t k = 0; k < columnCount; ++k) {
        // Each column is 0.02 wide, so the 100 columns sit side by side from -1 to 1; column 65
        // starts at 0.3.
        const float x0 = static_cast<float>(k) / 50.0f - 1.0f;
        const float x1 = x0 + 0.02f;
        const float g = watershed.ground(k);
        const float w = watershed.level(k);
        // Earth reaches from far below up to the ground; water, at 0.7 alpha, reaches from the
        // ground up to the level and has no height where a column is dry.
        view.add(bar(earth, x0, -1000.0f, x1, g), brisk::Transform());
        view.add(bar(water, x0, g, x1, w), brisk::Transform());
    }
}

} // namespace cochlite
