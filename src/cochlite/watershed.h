#pragma once
// A one-dimensional rain-and-basin model over a row of columns: water poured
// onto a column runs downhill, fills the basin it reaches, spreads over flat
// runs and spills over the lower rim, splitting evenly between equal rims.
// It gathers in the minima of the ground. Main thread only.

#include <cstdint>
#include <vector>

namespace cochlite {

class Watershed {
public:
    struct Column {
        float ground = 0.0f;
        // Never below ground on a column that a pour visits.
        float level = 0.0f;
        // A volume (height times columns) waiting for settle.
        float rain = 0.0f;
    };

    // The height of ground and water beyond both ends: a very high value
    // walls the row in, a low one lets water run off the ends and be lost.
    explicit Watershed(float outside) : outside(outside) {}

    // Outside the row: the outside height.
    float level(int32_t i) const;
    float ground(int32_t i) const;
    // Outside the row: 0.
    float depth(int32_t i) const;

    // All standing water becomes rain on the column where it stood; the row
    // is dry.
    void collect();
    // Dries the row, then pours each column's rain back onto it in index
    // order.
    void settle();
    // Lets the volume flow and fill from that column; an index outside the
    // row does nothing. Fatal for a visited column whose level is below its
    // ground.
    void pour(int32_t i, float volume);

    // The owner appends the columns and writes ground and level directly.
    std::vector<Column> columns;
    const float outside;

private:
    int32_t count() const { return static_cast<int32_t>(columns.size()); }
    bool inside(int32_t i) const { return i >= 0 && i < count(); }
};

} // namespace cochlite
