#pragma once
// Paints its box in the theme's face colour and does nothing else.

#include "brisk/gui/element.h"

namespace brisk {

class GraphicFigure;

class GUIFiller : public GUIElement {
public:
    explicit GUIFiller(Universe::Entity* owner);

    void resized() override;

    // Lives on the filler's entity; replaced by every resize.
    GraphicFigure* graphic = nullptr;
};

} // namespace brisk
