#pragma once
// The task "cochlite.response": measures and plots the amplitude response
// of small sample-by-sample filters over 401 frequencies, up to three curves
// at once. Each probe drives its own copy of the filter with a cosine and
// smooths the output's power. A probe at x turns x / 100 cycles per sample,
// and the filters are built with the time step 0.01, so x is the frequency
// in units of a filter built with cut-off 1. Main thread only.

#include "cochlite/statistics.h"

#include "brisk/core/module.h"
#include "brisk/core/refcount.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace cochlite_response {

class Filter : public brisk::RefCounted {
public:
    virtual float process(float x) = 0;
    // The same parameters, the state reset.
    virtual brisk::Ref<Filter> clone() const = 0;
};

// A ring of one period whose slots each average the samples falling on
// them.
class Resonator : public Filter {
public:
    Resonator(uint32_t period, float rate);

    // The updated slot.
    float process(float x) override;
    brisk::Ref<Filter> clone() const override;

    uint32_t period;
    std::vector<float> ring;
    uint32_t index = 0;
    float rate;
};

// Reads the standard deviation over all slots instead of the newest slot.
class Resonator_Heap : public Resonator {
public:
    Resonator_Heap(uint32_t period, float rate);

    float process(float x) override;
    brisk::Ref<Filter> clone() const override;

    std::unique_ptr<cochlite::SumTree> tree;
};

class PassiveLowpass : public Filter {
public:
    PassiveLowpass(float cutoff, float dt);

    float process(float x) override;
    brisk::Ref<Filter> clone() const override;

    float y = 0.0f;
    float c;
};

class PassiveHighpass : public Filter {
public:
    PassiveHighpass(float cutoff, float dt);

    float process(float x) override;
    brisk::Ref<Filter> clone() const override;

    float y = 0.0f;
    float previous = 0.0f;
    float a;
};

// A low-pass of the input's differences, summed by a leaky integrator.
class DerivativeLowpass : public Filter {
public:
    DerivativeLowpass(float cutoff, float dt);

    float process(float x) override;
    brisk::Ref<Filter> clone() const override;

    float y = 0.0f;
    float previous = 0.0f;
    float sum = 0.0f;
    float c;
};

// The members in order; empty, it passes the input unchanged.
class Chain : public Filter {
public:
    void add(const brisk::Ref<Filter>& filter) { filters.push_back(filter); }

    float process(float x) override;
    brisk::Ref<Filter> clone() const override;

    std::vector<brisk::Ref<Filter>> filters;
};

struct ResponseProbe {
    // One sample of time t.
    void step(float t);

    // Radians per unit of time.
    float omega = 0.0f;
    float phase = 0.0f;
    // Null measures the cosine itself.
    brisk::Ref<Filter> filter;
    float mean = 0.0f;
    float spread = 0.0f;
    float unused = 0.0f;
    // The smoothed mean square of the output.
    float power = 0.0f;
    // The smoothing time constant, in radians of phase.
    float cycles = 50.0f;
};

class Response {
public:
    static constexpr uint32_t probeCount = 401;

    // Probes at x = 0, 0.02, ... 8, each with its own clone.
    void measure(const brisk::Ref<Filter>& prototype);
    void clear() { probes.clear(); }
    // One line from x = -0.9 across 2W, amplitude 0 at -H and 1 at H; with
    // decibels, 0 to -40 dB.
    brisk::Shape plot(brisk::Shape& out, const brisk::Color& color, float width, float height, bool decibels) const;

    std::vector<ResponseProbe> probes;
};

class ResponseTest : public brisk::Module {
public:
    // For every instance, for the whole run.
    static bool decibels;

    explicit ResponseTest(const brisk::ModuleSet& modules);

    void update() override;

    brisk::View view;
    brisk::Shape background;
    Response responses[3];

private:
    void choose();
    void draw();
};

} // namespace cochlite_response
