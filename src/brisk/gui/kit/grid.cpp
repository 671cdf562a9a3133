/*
 * Fills cells one at a time, tracking the last filled column and row. The cell width is fixed by
 * the column count. The cell height follows the element's aspect and is recomputed on resize,
 * before the base layout's own resize runs.
 */
#include "brisk/gui/kit/grid.h"

#include "brisk/core/errors.h"

namespace brisk {

GUIGrid::GUIGrid(Universe::Entity* owner, int32_t columns, int32_t rows)
    : GUILayout(owner), cellWidth(2.0f / static_cast<float>(columns)), cellHeight(2.0f / static_cast<float>(rows)),
      columns(columns), rows(rows), row(rows - 1) {}

void GUIGrid::resized() {
    cellHeight = 2 * aspect / static_cast<float>(rows);
    GUILayout::resized();
}

void GUIGrid::add(GUIElement* element) {
    if (columns == 0 || rows == 0)
        BRISK_FATAL("GUIGrid has no capacity!");
    // Column starts at -1, so the first add lands in column 0 of the top row, rows - 1.
    column += 1;
    if (column == columns) {
        row -= 1;
        column = 0;
        if (row < 0)
            BRISK_FATAL("GUIGrid is full!");
    }
    const float x0 = static_cast<float>(column) * cellWidth - 1;
    const float y0 = static_cast<float>(row) * cellHeight - aspect;
    GUILayout::add(element, Rectangle(Point(x0, y0), Point(x0 + cellWidth, y0 + cellHeight)), View(nullptr), 0);
}

} // namespace brisk
