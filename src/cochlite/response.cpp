/*
 * Measures and draws the amplitude response of small one-sample-in, one-sample-out filters for the
 * "cochlite.response" task. Each frame, update lets choose rebuild the responses from the keys
 * pressed. It then steps every probe through a batch of samples, and draw plots the grid and the
 * curves. Each probe feeds a cosine through its own clone of the chosen filter and smooths the
 * output's power. As a result, one prototype yields 401 separate measurements. The decibel switch
 * is a static, so it is shared by every instance.
 */
#include "cochlite/response.h"

#include "brisk/audio/util/no_denormals.h"
#include "brisk/graphics/graphics.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"

#include <cmath>

namespace cochlite_response {

using brisk::Color;
using brisk::Material;
using brisk::Ref;
using brisk::Shape;
using brisk::Transform;

namespace {

constexpr float twoPi = 6.2831879f;
// One sample's time step, used both to build the filters and to advance the probes, so a probe at
// x = 1 meets a filter built with cut-off 1.
constexpr float dt = 0.01f;

brisk::RegisteredTask<ResponseTest> registration("cochlite.response", "Frequency response test harness.");

// Per-step coefficient of a one-pole smoother: cut-off 1 at step 0.01 gives 1 - exp(-0.0628),
// about 0.061.
float decay(float cutoff, float step) {
    return 1.0f - std::exp(-twoPi * cutoff * step);
}

} // namespace

bool ResponseTest::decibels = false;

Resonator::Resonator(uint32_t period, float rate) : period(period), ring(period, 0.0f), rate(rate) {}

// Moves the current slot toward x by rate, then steps to the next slot, so each slot sees every
// period-th sample. Period must not be zero, since the index wraps by modulo.
float Resonator::process(float x) {
    float& slot = ring[index];
    slot = slot + (x - slot) * rate;
    const float out = slot;
    index = (index + 1) % period;
    return out;
}

Ref<Filter> Resonator::clone() const {
    return Ref<Filter>(new Resonator(period, rate));
}

Resonator_Heap::Resonator_Heap(uint32_t period, float rate)
    : Resonator(period, rate), tree(std::make_unique<cochlite::SumTree>(period)) {}

float Resonator_Heap::process(float x) {
    // Read before the base call, which advances index, so the tree is set at the slot just
    // updated.
    const uint32_t i = index;
    tree->set(i, Resonator::process(x));
    return tree->deviation();
}

Ref<Filter> Resonator_Heap::clone() const {
    return Ref<Filter>(new Resonator_Heap(period, rate));
}

PassiveLowpass::PassiveLowpass(float cutoff, float step) : c(decay(cutoff, step)) {}

float PassiveLowpass::process(float x) {
    y = y + (x - y) * c;
    return y;
}

Ref<Filter> PassiveLowpass::clone() const {
    PassiveLowpass* copy = new PassiveLowpass(*this);
    copy->y = 0.0f;
    return Ref<Filter>(copy);
}

// a = exp(-2π·cutoff·step), the share of the last output kept; cut-off 1 at step 0.01 gives about
// 0.939.
PassiveHighpass::PassiveHighpass(float cutoff, float step) : a(1.0f - decay(cutoff, step)) {}

float PassiveHighpass::process(float x) {
    // Only the input's change drives the output, so a constant input fades to zero.
    y = (x - previous + y) * a;
    previous = x;
    return y;
}

Ref<Filter> PassiveHighpass::clone() const {
    PassiveHighpass* copy = new PassiveHighpass(*this);
    copy->y = 0.0f;
    copy->previous = 0.0f;
    return Ref<Filter>(copy);
}

DerivativeLowpass::DerivativeLowpass(float cutoff, float step) : c(decay(cutoff, step)) {}

float DerivativeLowpass::process(float x) {
    y = y + ((x - previous) - y) * c;
    previous = x;
    // The factor just below 1 makes the sum leak, so a steady offset in y cannot grow it without
    // bound.
    sum = (y + sum) * 0.999999f;
    return sum;
}

Ref<Filter> DerivativeLowpass::clone() const {
    DerivativeLowpass* copy = new DerivativeLowpass(*this);
    copy->y = 0.0f;
    copy->previous = 0.0f;
    copy->sum = 0.0f;
    return Ref<Filter>(copy);
}

float Chain::process(float x) {
    for (const Ref<Filter>& filter : filters)
        x = filter->process(x);
    return x;
}

// Cloning each member, rather than sharing it, gives the copy fresh state all through the chain.
Ref<Filter> Chain::clone() const {
    Chain* copy = new Chain;
    for (const Ref<Filter>& filter : filters)
        copy->add(filter->clone());
    return Ref<Filter>(copy);
}

void ResponseProbe::step(float t) {
    // 0 for the probe at x = 0, which therefore never measures anything.
    const float k = 1.0f - std::exp(-omega * t / cycles);
    // At x = 1, k is 1 - exp(-0.0628 / 50), about 0.0013 per sample; a probe at x = 4 settles four
    // times as fast in samples.
    const float v = std::cos(phase);
    const float g = filter ? filter->process(v) : v;
    // d is taken against the old mean, so spread and mean update from the same sample.
    const float d = g - mean;
    spread = spread + k * (d * d - spread);
    mean = mean + k * d;
    power = power + k * (g * g - power);
    // The filter has already seen cos(phase); at x = 1 the phase grows 0.0628 radians per step, a
    // hundredth of a cycle.
    phase = phase + omega * t;
    // Wrapping keeps the phase below 2π, so its float keeps precision over long runs.
    phase = phase - twoPi * std::trunc(phase / twoPi);
}

void Response::measure(const Ref<Filter>& prototype) {
    probes.clear();
    probes.reserve(probeCount);
    for (uint32_t i = 0; i < probeCount; ++i) {
        ResponseProbe probe;
        // i from 0 to 400 gives x from 0 to 8 in steps of 0.02.
        const float x = static_cast<float>(i) * 0.02f;
        probe.omega = x * twoPi;
        // A clone per probe keeps filter state from mixing across frequencies.
        probe.filter = prototype->clone();
        probes.push_back(probe);
    }
}

Shape Response::plot(Shape& out, const Color& color, float width, float height, bool decibels) const {
    out = Shape(Material(color));
    Shape::Piece& line = out.add(Shape::LINE);
    const float count = static_cast<float>(probes.size());
    for (size_t n = 0; n < probes.size(); ++n) {
        const float power = probes[n].power;
        float p = 0.0f;
        if (decibels) {
            // A cosine of amplitude A has mean square A²/2, so this is log10(A)/2 + 1. A = 1 gives
            // 1 and A = 0.01 (-40 dB) gives 0; anything lower, zero power included, clamps to 0.
            p = std::log(2.0f * power) / std::log(100.0f) * 0.5f + 1.0f;
            if (p < 0.0f)
                p = 0.0f;
        } else {
            // Since 2·power is A², p is the amplitude itself.
            p = std::sqrt(2.0f * power);
        }
        // With 401 probes and width 0.9, points run from -0.9 to 0.9; p = 0 maps to -height and p
        // = 1 to +height.
        line.add(-0.9f + static_cast<float>(n) * 2.0f * width / (count - 1.0f), (p - 0.5f) * 2.0f * height);
    }
    return out;
}

ResponseTest::ResponseTest(const brisk::ModuleSet& modules)
    : Module(modules), view(graphics->view(0.0f)), background(Material(Color(0.0f, 0.0f, 0.0f, 1.0f))) {
    background.buildRectangle(-9.0f, -9.0f, 9.0f, 9.0f);
}

void ResponseTest::update() {
    view.add(background, Transform());
    choose();

    // Holding control steps each probe 2 samples a frame instead of 100, slowing the sweep.
    const uint32_t steps = keyboard->control.get_held() ? 2 : 100;
    // The bank's modes, so that the filters' states decay as the game's.
    const brisk::NoDenormals noDenormals;
    for (Response& response : responses) {
        for (ResponseProbe& probe : response.probes) {
            for (uint32_t s = 0; s < steps; ++s)
                probe.step(dt);
        }
    }
    // Toggled after stepping and before drawing, so the switch shows in the same frame.
    if (keyboard->tab.get_pressed())
        decibels = !decibels;

    draw();
}

// A later key replaces the slots it sets; a filled slot A re-measures all
// three, and an empty slot clears its response.
void ResponseTest::choose() {
    Ref<Filter> slots[3];
    const brisk::Keyboard& k = *keyboard;
    // About 0.33, 0.18 and 0.095, paired in order with the periods 200, 100 and 50.
    const float rates[3] = {1.0f - std::exp(-0.4f), 1.0f - std::exp(-0.2f), 1.0f - std::exp(-0.1f)};
    const uint32_t periods[3] = {200, 100, 50};

    // An empty chain passes the cosine unchanged, so its curve reads amplitude 1 everywhere except
    // at x = 0.
    if (k.n.get_pressed())
        slots[0] = Ref<Filter>(new Chain);
    if (k.l.get_pressed())
        slots[0] = Ref<Filter>(new PassiveLowpass(1.0f, dt));
    if (k.h.get_pressed())
        slots[0] = Ref<Filter>(new PassiveHighpass(1.0f, dt));
    if (k.k.get_pressed()) {
        slots[0] = Ref<Filter>(new PassiveLowpass(1.0f, dt));
        slots[1] = Ref<Filter>(new DerivativeLowpass(1.0f, dt));
    }
    if (k.b.get_pressed()) {
        Chain* band = new Chain;
        band->add(Ref<Filter>(new PassiveHighpass(1.0f, dt)));
        band->add(Ref<Filter>(new PassiveLowpass(4.0f, dt)));
        slots[0] = Ref<Filter>(band);
    }
    if (k.r.get_pressed()) {
        for (uint32_t i = 0; i < 3; ++i)
            slots[i] = Ref<Filter>(new Resonator(periods[i], rates[i]));
    }
    if (k.j.get_pressed()) {
        for (uint32_t i = 0; i < 3; ++i)
            slots[i] = Ref<Filter>(new Resonator_Heap(periods[i], rates[i]));
    }
    if (k.c.get_pressed()) {
        Chain* chain = new Chain;
        chain->add(Ref<Filter>(new PassiveHighpass(0.25f, dt)));
        chain->add(Ref<Filter>(new PassiveHighpass(0.25f, dt)));
        chain->add(Ref<Filter>(new Resonator(100, rates[1])));
        slots[0] = Ref<Filter>(chain);
    }

    // With no key pressed the current curves stay; keys that fill only slot 0 clear curves 1 and
    // 2.
    if (!slots[0])
        return;
    for (uint32_t i = 0; i < 3; ++i) {
        if (slots[i])
            responses[i].measure(slots[i]);
        else
            responses[i].clear();
    }
}

// The frame and the curves are made anew each frame: drawn directly, they
// are never left for a later frame's build.
void ResponseTest::draw() {
    Shape frame{Material(Color(0.0f, 0.1f, 0.0f))};
    frame.temporary();
    Shape::Piece& loop = frame.add(Shape::LOOP);
    loop.add(-0.9f, 0.5f);
    loop.add(-0.9f, -0.5f);
    loop.add(0.9f, -0.5f);
    loop.add(0.9f, 0.5f);
    for (int32_t i = 1; i <= 7; ++i) {
        // The box spans 1.8 across 8 frequency units, 0.225 each, so tick i sits at x = i; for
        // example i = 4 lands at the centre, 0.
        const float u = static_cast<float>(i) * 0.125f * 1.8f - 0.9f;
        Shape::Piece& tick = frame.add(Shape::LINE);
        tick.add(u, 0.5f);
        tick.add(u, -0.5f);
    }
    view.add(frame, Transform());

    for (uint32_t i = 0; i < 3; ++i) {
        Color color(0.0f, 0.0f, 0.0f, 1.0f);
        // Hues a third apart give each slot its own color.
        color.hsv(static_cast<float>(i + 1) * 0.3333f, 0.8f, 0.9f);
        Shape curve;
        // Width 0.9 and height 0.5 match the box, so amplitude 1 touches its top edge.
        responses[i].plot(curve, color, 0.9f, 0.5f, decibels);
        curve.temporary();
        view.add(curve, Transform());
    }
}

} // namespace cochlite_response
