/*
 * Stores a figure state with its target view, placement and depth, and on each draw expands it
 * into the target unless hidden.
 */
#include "brisk/gui/graphic_figure.h"

namespace brisk {

GraphicFigure::GraphicFigure(Universe::Entity* owner, const Figure::State& state, View target, const Transform& where,
                             float depth)
    : Graphic(owner), target(std::move(target)), state(state), where(where), depth(depth) {}

void GraphicFigure::draw() {
    if (visible)
        target.drawFigureState(state, where, depth, 0);
}

} // namespace brisk
