#pragma once
// Places its children in the cells of weighted columns and rows; column 0
// is at the left, row 0 at the top. Weights and cells only grow.

#include "brisk/gui/element.h"

#include <cstdint>
#include <vector>

namespace brisk {

class GUITable : public GUILayout {
public:
    GUITable(Universe::Entity* owner, int32_t columns, int32_t rows);

    void addColumn(float weight);
    void addRow(float weight);
    void addColumns(int32_t count, float weight);
    void addRows(int32_t count, float weight);
    void setColumnWeight(int32_t index, float weight);
    void setRowWeight(int32_t index, float weight);
    // Outside the table only warns. An element already in another cell
    // moves; one that held the cell before is destroyed.
    void put(GUIElement* element, int32_t column, int32_t row);
    // Into the first empty cell, row by row.
    void add(GUIElement* element);
    Rectangle cellRect(int32_t column, int32_t row) const;
    void relayout();
    // Its cell is cleared.
    void remove(GUIElement* element) override;

    std::vector<float> columnWeights;
    std::vector<float> rowWeights;
    // The weights scaled to sum to 2.
    std::vector<float> columnSpans;
    std::vector<float> rowSpans;
    // [column][row]; null for an empty cell.
    std::vector<std::vector<GUIElement*>> cells;

private:
    void forgetCell(const GUIElement* element);
};

} // namespace brisk
