#pragma once
// The task "cochlite.filters": a cascaded smoothing filter tried out on the
// mouse cursor plus a circular test oscillation, one filter per coordinate,
// drawn with ellipses of its running deviation. Digits choose the order,
// Z and X the cut-off, the arrows the oscillation. Main thread only.

#include "brisk/core/module.h"
#include "brisk/core/refcount.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"

#include <cstdint>
#include <vector>

namespace cochlite {

class FilterToy : public brisk::Module {
public:
    // A chain of one-pole stages, each smoothing the residual the stages
    // before it left; the output sums stage i's value times dt^i.
    class Filter : public brisk::RefCounted {
    public:
        struct Stage {
            float value = 0.0f;
            // Kept, not shown.
            float residualPower = 0.0f;
        };

        // An order of 0 is taken as 1; stage 0 starts at the value.
        Filter(uint32_t order, float initial);

        // f in Hz; 0 makes the time constant infinite and the filter stand
        // still.
        void setFrequency(float f);
        void step(float x, float dt);

        uint32_t order;
        // Seconds; 0 until a frequency is set, so the first step jumps to
        // the input.
        float timeConstant = 0.0f;
        std::vector<Stage> stages;
        float output = 0.0f;
        // Of the last stage's residual.
        float variance = 0.0f;
    };

    explicit FilterToy(const brisk::ModuleSet& modules);

    void update() override;

    brisk::View view;
    brisk::Shape background;
    brisk::Ref<Filter> filterX;
    brisk::Ref<Filter> filterY;
    float cutoff = 1.0f;
    // The oscillation's radius, in screen units.
    float oscAmp = 0.0f;
    // Radians per second.
    float oscFrq = 1.0f;
    // In [0, 2 pi).
    float phase = 0.0f;

private:
    void draw(const brisk::Point& input);
};

} // namespace cochlite
