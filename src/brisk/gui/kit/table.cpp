/*
 * Keeps weights for each column and row and turns them into spans that sum to 2, from which each
 * cell's rectangle is computed. cells is indexed [column][row], and relayout grows it to match the
 * weight counts, then re-adds every occupied cell with its new rectangle. Every weight change
 * calls relayout, while put and add place a single element.
 */
#include "brisk/gui/kit/table.h"

#include "brisk/core/errors.h"

#include <numeric>

namespace brisk {

namespace {

void spread(const std::vector<float>& weights, std::vector<float>& spans) {
    if (weights.empty())
        return;
    // For example, weights 1, 1 and 2 sum to 4, giving a scale of 0.5 and spans of 0.5, 0.5 and 1.
    // An empty weight list returns before the clear, so the old spans stay.
    const float scale = 2 / std::accumulate(weights.begin(), weights.end(), 0.0f);
    spans.clear();
    for (float weight : weights)
        spans.push_back(weight * scale);
}

} // namespace

GUITable::GUITable(Universe::Entity* owner, int32_t columns, int32_t rows) : GUILayout(owner) {
    addColumns(columns, 1.0f);
    addRows(rows, 1.0f);
}

void GUITable::addColumn(float weight) {
    columnWeights.push_back(weight);
    relayout();
}

void GUITable::addRow(float weight) {
    rowWeights.push_back(weight);
    relayout();
}

void GUITable::addColumns(int32_t count, float weight) {
    // A zero count returns without running relayout.
    if (count == 0)
        return;
    columnWeights.insert(columnWeights.end(), static_cast<size_t>(count), weight);
    relayout();
}

void GUITable::addRows(int32_t count, float weight) {
    if (count == 0)
        return;
    rowWeights.insert(rowWeights.end(), static_cast<size_t>(count), weight);
    relayout();
}

void GUITable::setColumnWeight(int32_t index, float weight) {
    if (index < 0 || index >= static_cast<int32_t>(columnWeights.size()))
        BRISK_FATAL("Column index out of range!");
    columnWeights[static_cast<size_t>(index)] = weight;
    relayout();
}

void GUITable::setRowWeight(int32_t index, float weight) {
    if (index < 0 || index >= static_cast<int32_t>(rowWeights.size()))
        BRISK_FATAL("Row index out of range!");
    rowWeights[static_cast<size_t>(index)] = weight;
    relayout();
}

void GUITable::relayout() {
    spread(columnWeights, columnSpans);
    spread(rowWeights, rowSpans);

    // New columns start with as many rows as the first column. Then every column is padded with
    // nulls up to the row count.
    while (cells.size() < columnWeights.size())
        cells.emplace_back(cells.empty() ? 0 : cells.front().size(), nullptr);
    for (std::vector<GUIElement*>& column : cells) {
        if (column.size() < rowWeights.size())
            column.resize(rowWeights.size(), nullptr);
    }

    // Each occupied cell is handed to the base layout again with its recomputed rectangle.
    for (size_t c = 0; c < cells.size(); ++c) {
        for (size_t r = 0; r < cells[c].size(); ++r) {
            if (GUIElement* element = cells[c][r])
                GUILayout::add(element, cellRect(static_cast<int32_t>(c), static_cast<int32_t>(r)), View(nullptr), 0);
        }
    }
}

Rectangle GUITable::cellRect(int32_t column, int32_t row) const {
    const auto c = static_cast<size_t>(column);
    const auto r = static_cast<size_t>(row);
    // x0 sums the spans of the columns to the left. y0 counts down from the top, so row 0 sits
    // just under aspect. For example, with row spans 0.5 and 1.5 and aspect 0.5, row 0 runs from y
    // 0.25 to 0.5.
    const float x0 = -1 + std::accumulate(columnSpans.begin(), columnSpans.begin() + column, 0.0f);
    const float y0 = aspect * (1 - std::accumulate(rowSpans.begin(), rowSpans.begin() + row + 1, 0.0f));
    return Rectangle(Point(x0, y0), Point(x0 + columnSpans[c], y0 + aspect * rowSpans[r]));
}

void GUITable::put(GUIElement* element, int32_t column, int32_t row) {
    if (column < 0 || row < 0 || column >= static_cast<int32_t>(columnWeights.size()) ||
        row >= static_cast<int32_t>(rowWeights.size())) {
        BRISK_WARNING("Table position is out of range.  No dice.");
        return;
    }
    GUIElement*& cell = cells[static_cast<size_t>(column)][static_cast<size_t>(row)];
    // Putting an element where it already stands only places it again.
    if (cell && cell != element)
        entity->universe->destroyEntity(cell->entity);
    // Clearing the element's old cell moves it rather than leaving it in two cells. If it already
    // stood here, the slot is nulled and then set again.
    forgetCell(element);
    cells[static_cast<size_t>(column)][static_cast<size_t>(row)] = element;
    GUILayout::add(element, cellRect(column, row), View(nullptr), 0);
}

void GUITable::add(GUIElement* element) {
    // Rows form the outer loop, so row 0 fills left to right before row 1 is used.
    for (size_t r = 0; r < rowWeights.size(); ++r) {
        for (size_t c = 0; c < columnWeights.size(); ++c) {
            if (!cells[c][r]) {
                put(element, static_cast<int32_t>(c), static_cast<int32_t>(r));
                return;
            }
        }
    }
    BRISK_FATAL("GUITable is full!");
}

void GUITable::remove(GUIElement* element) {
    forgetCell(element);
    GUILayout::remove(element);
}

void GUITable::forgetCell(const GUIElement* element) {
    for (std::vector<GUIElement*>& column : cells) {
        for (GUIElement*& cell : column) {
            if (cell == element)
                cell = nullptr;
        }
    }
}

} // namespace brisk
