#pragma once
// Places its children on equal cells, left to right, from the top row down.

#include "brisk/gui/element.h"

#include <cstdint>

namespace brisk {

class GUIGrid : public GUILayout {
public:
    GUIGrid(Universe::Entity* owner, int32_t columns, int32_t rows);

    void resized() override;
    // Into the next free cell.
    void add(GUIElement* element);

    float cellWidth;
    float cellHeight;
    int32_t columns;
    int32_t rows;
    // The last cell filled; rows count from 0 at the bottom.
    int32_t column = -1;
    int32_t row;
};

} // namespace brisk
