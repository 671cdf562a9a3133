#pragma once
// The kind "Background": a square far larger than the screen in one colour,
// drawn by default behind everything else the pages draw. Main thread only.

#include "brisk/graphics/figure.h"
#include "vapor/patch.h"

namespace vapor {

class Environment;

class Background : public Patch {
public:
    static brisk::TypeID typeID;

    explicit Background(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    void update() override;
    float priority() const override { return -1; }

    Environment* environment;
    // Its geometry never changes, so the renderer keeps its tessellation.
    brisk::ShapeSet shapes;

    float depth = 1000000;
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};

} // namespace vapor
