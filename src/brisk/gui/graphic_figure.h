#pragma once
// A figure state drawn into a view every frame by the graphics module's walk
// over its graphic aspects, so nobody has to call a draw function. Its owner
// destroys it through the universe and makes a new one when its shapes
// change. Main thread only.

#include "brisk/graphics/graphics.h"

namespace brisk {

class GraphicFigure : public Graphic {
public:
    GraphicFigure(Universe::Entity* owner, const Figure::State& state, View target, const Transform& where,
                  float depth);

    // Expanded afresh each frame; the expansion lives under the target until
    // the draw tree is next cleared.
    void draw() override;

    View target;
    Figure::State state;
    Transform where;
    float depth;
    bool visible = true;
};

} // namespace brisk
