/*
 * Each resize destroys the previous figure aspect and builds a new one: a face-coloured polygon
 * spanning x from -1 to 1 and y from -aspect to aspect.
 */
#include "brisk/gui/kit/filler.h"

#include "brisk/gui/graphic_figure.h"
#include "brisk/gui/gui.h"

namespace brisk {

GUIFiller::GUIFiller(Universe::Entity* owner) : GUIElement(owner) {}

void GUIFiller::resized() {
    if (graphic)
        entity->universe->destroyAspect(graphic);

    Figure figure;
    Shape box{Material(GUI_FACE)};
    Shape::Piece& piece = box.add(Shape::POLYGON);
    piece.add(1, aspect);
    piece.add(1, -aspect);
    piece.add(-1, -aspect);
    piece.add(-1, aspect);
    figure.defaults().add(box);
    graphic = new GraphicFigure(entity, Figure::State(figure), view, Transform(), 0);
}

} // namespace brisk
