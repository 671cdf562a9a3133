/*
 * Runs the "cochlite.filters" task. Each frame the mouse position, plus a point circling around
 * it, is fed to two chained-stage filters, one per axis. The filtered point is drawn with rings
 * and bars sized by each axis's residual deviation. Up and down change the circle's radius, left
 * and right its speed, and z and x the cutoff; a digit key replaces both filters with new ones of
 * that order, starting at the current input.
 */
#include "cochlite/filter_toy.h"

#include "brisk/clock/clock.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace cochlite {

using brisk::Color;
using brisk::Material;
using brisk::Point;
using brisk::Shape;
using brisk::Transform;

namespace {

// Used to wrap the oscillator phase.
constexpr float twoPi = 6.2831879f;

brisk::RegisteredTask<FilterToy> filterToyRegistration("cochlite.filters", "A test harness for filtering logic.");

// x^n by repeated squaring, the reciprocal for a negative n.
float power(float x, int32_t n) {
    float result = 1.0f;
    float square = x;
    for (uint32_t e = static_cast<uint32_t>(n < 0 ? -n : n); e != 0; e >>= 1) {
        if (e & 1)
            result *= square;
        square *= square;
    }
    return n < 0 ? 1.0f / result : result;
}

int32_t held(const brisk::ProxyButton& button) {
    return button.get_held() ? 1 : 0;
}

} // namespace

// An order of 0 becomes 1. The first stage starts at the input, so the output does not slide up
// from 0.
FilterToy::Filter::Filter(uint32_t order, float initial) : order(order == 0 ? 1 : order), stages(this->order) {
    stages[0].value = initial;
}

void FilterToy::Filter::setFrequency(float f) {
    // An RC time constant: 1 Hz gives about 0.159 s.
    timeConstant = 1.0f / (twoPi * f);
}

void FilterToy::Filter::step(float x, float dt) {
    // At 60 frames per second with that 0.159 s constant, a is about 0.095.
    const float a = dt / (dt + timeConstant);
    float r = x;
    float sum = 0.0f;
    float w = 1.0f;
    // Each stage follows what the stages before it left over, and the output sums the stage values
    // weighted by successive powers of dt. The last residual feeds the variance that sizes the
    // rings.
    for (Stage& stage : stages) {
        r = r - stage.value;
        stage.value = stage.value + a * r;
        stage.residualPower = stage.residualPower + a * (r * r - stage.residualPower);
        sum = sum + stage.value * w;
        w = w * dt;
    }
    variance = variance + a * (r * r - variance);
    output = sum;
}

FilterToy::FilterToy(const brisk::ModuleSet& modules)
    : Module(modules), view(graphics->view(0.0f)), background(Material(Color(0.0f, 0.0f, 0.0f, 1.0f))),
      filterX(new Filter(1, 0.0f)), filterY(new Filter(1, 0.0f)) {
    background.buildRectangle(-9.0f, -9.0f, 9.0f, 9.0f);
}

void FilterToy::update() {
    const float dt = clock->get_delta();
    // The input uses the phase before this frame's advance.
    const Point input = mouse->get_pos() + Point(oscAmp * std::cos(phase), oscAmp * std::sin(phase));
    phase = phase + dt * oscFrq;
    // Wraps by whole turns; with a positive speed the phase stays in [0, 2 pi).
    phase = phase - twoPi * std::trunc(phase / twoPi);

    const brisk::Keyboard& k = *keyboard;
    oscAmp = oscAmp + 0.01f * static_cast<float>(held(k.up) - held(k.down));
    if (oscAmp < 0.0f)
        oscAmp = 0.0f;
    // Each held frame multiplies by 1.01 or divides by it, so the rate of change follows the frame
    // rate.
    oscFrq = oscFrq * power(1.01f, held(k.right) - held(k.left));
    cutoff = cutoff * power(1.01f, held(k.x) - held(k.z));
    const brisk::ProxyButton brisk::Keyboard::*digits[9] = {
        &brisk::Keyboard::_1, &brisk::Keyboard::_2, &brisk::Keyboard::_3, &brisk::Keyboard::_4, &brisk::Keyboard::_5,
        &brisk::Keyboard::_6, &brisk::Keyboard::_7, &brisk::Keyboard::_8, &brisk::Keyboard::_9};
    uint32_t order = 0;
    // When several digits are pressed in one frame, the highest wins.
    for (uint32_t d = 0; d < 9; ++d) {
        if ((k.*digits[d]).get_pressed())
            order = d + 1;
    }

    // New filters skip this frame's step and start from the current input.
    if (order != 0) {
        filterX = brisk::Ref<Filter>(new Filter(order, input.x));
        filterY = brisk::Ref<Filter>(new Filter(order, input.y));
    } else {
        filterX->step(input.x, dt);
        filterY->step(input.y, dt);
    }
    // Set every frame, so new filters get the cutoff before their first step and a changed cutoff
    // takes effect on the next step.
    filterX->setFrequency(cutoff);
    filterY->setFrequency(cutoff);

    draw(input);
}

// The point, the ellipses and the bars are made anew each frame: drawn
// directly, they are never left for a later frame's build.
void FilterToy::draw(const Point& input) {
    view.add(background, Transform());

    Shape point{Material(brisk::WHITE)};
    point.temporary();
    point.add(Shape::POINTS).add(input);
    view.add(point, Transform());

    const float sx = std::sqrt(filterX->variance);
    const float sy = std::sqrt(filterY->variance);
    const Material grey(Color(0.15f, 0.15f, 0.15f, 1.0f), brisk::Mat_Add);
    const float scales[6] = {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f};

    Shape ellipse(grey);
    ellipse.temporary();
    ellipse.buildCircle(1.0f, 36);
    // Stretches the unit circle to half-axes sx and sy, one residual deviation per axis.
    ellipse.apply(Transform(Point(), brisk::Angle(), brisk::Scale(), sx, 0.0f, 0.0f, sy));
    ellipse.alter();
    const Point filtered(filterX->output, filterY->output);
    // Six rings from 0.5 to 3 deviations around the filtered point.
    for (float s : scales)
        view.add(ellipse, Transform(filtered, brisk::Scale(s)));

    Shape bar(grey);
    bar.temporary();
    // 2 sx wide, hanging one unit below a foot just above the bottom edge, at the filtered x.
    bar.buildRectangle(-sx, 0.0f, sx, -1.0f);
    const Point foot(filterX->output, graphics->get_bottom() + 0.1f);
    for (float s : scales)
        view.add(bar, Transform(foot, brisk::Scale(s)));

    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << "Filter Order: " << filterX->order << "\nX Frq: " << cutoff
         << "\nX Dev: " << sx << "\nOsc Amp: " << oscAmp << "\nOsc Frq: " << oscFrq;
    graphics->text()->draw(view, text.str(), Transform(graphics->get_upperRight(), brisk::Scale(0.05f)), -0.01f, -1.0f,
                           -1.0f);
}

} // namespace cochlite
