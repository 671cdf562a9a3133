#pragma once
// The task "cochlite.watershed": the watershed model at work on a row of
// 100 walled-in columns. Number keys shape the ground, Down rains on the
// whole row, the left mouse button pours under the cursor, Space drains.
// Main thread only.

#include "cochlite/watershed.h"

#include "brisk/core/module.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"

namespace cochlite {

class RainTest : public brisk::Module {
public:
    static constexpr int32_t columnCount = 100;

    explicit RainTest(const brisk::ModuleSet& modules);

    void update() override;

    brisk::View view;
    brisk::Shape background;
    Watershed watershed;

private:
    void handleKeys();
    void draw();
};

} // namespace cochlite
