#pragma once
// The task "cochlite.chart": every just interval whose terms are at most a
// limit, placed by its size in semitones and the size of its larger term;
// holding the left button on one plays it as two sawtooth tones over 440 Hz.
// Main thread only.

#include "brisk/audio/effect/filter.h"
#include "brisk/audio/synth/oscillator.h"
#include "brisk/core/module.h"
#include "brisk/geometry/2d.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"

#include <cstdint>
#include <set>

namespace cochlite {

// A reduced fraction, ordered by its value as a float: two fractions of
// equal value are one interval.
class Interval {
public:
    // Fatal for a zero term.
    Interval(uint32_t num, uint32_t den);

    float value() const { return static_cast<float>(num) / static_cast<float>(den); }
    bool operator<(const Interval& other) const { return value() < other.value(); }

    // Its place in the chart; no part of the ordering.
    mutable brisk::Point pos{0.0f, 1e10f};
    uint32_t num;
    uint32_t den;
};

class Chart : public brisk::Module {
public:
    // Past it, up changes nothing: each step makes a rebuild about 1.56
    // times longer.
    static constexpr uint32_t maxLimit = 1000;

    explicit Chart(const brisk::ModuleSet& modules);
    ~Chart() override;
    Chart(const Chart&) = delete;
    Chart& operator=(const Chart&) = delete;

    void update() override;

    brisk::View view;
    brisk::Shape background;
    brisk::ShapeSet shapes;
    uint32_t limit = 29;
    bool showLines = true;
    bool showGrid = true;
    bool logScale = true;
    float lastTop = 0.0f;
    std::set<Interval> intervals;
    brisk::Ref<brisk::Oscillator> toneA;
    brisk::Ref<brisk::Oscillator> toneB;
    brisk::Ref<brisk::Filter> filterA;
    brisk::Ref<brisk::Filter> filterB;
    brisk::Shape markerA;
    brisk::Shape markerB;

private:
    void rebuild(float top);
    const Interval* pick() const;
    void play(const Interval* picked);
    void describe(const Interval* picked, float top);
};

} // namespace cochlite
