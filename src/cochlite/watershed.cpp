/*
 * Moves water over the row. collect turns standing water into rain on each column, and settle
 * pours it back in index order onto dry ground. pour walks a volume downhill one column at a time,
 * fills the flat run it stops on up to its lower rim, and carries the excess over that rim.
 * Columns beyond the ends read as the outside height, so a run that reaches them drops its water.
 */
#include "cochlite/watershed.h"

#include "brisk/core/errors.h"

#include <algorithm>

namespace cochlite {

float Watershed::level(int32_t i) const {
    return inside(i) ? columns[i].level : outside;
}

float Watershed::ground(int32_t i) const {
    return inside(i) ? columns[i].ground : outside;
}

float Watershed::depth(int32_t i) const {
    return inside(i) ? columns[i].level - columns[i].ground : 0.0f;
}

void Watershed::collect() {
    for (Column& column : columns) {
        column.rain = column.level - column.ground;
        column.level = column.ground;
    }
}

void Watershed::settle() {
    for (Column& column : columns)
        column.level = column.ground;
    const int32_t n = count();
    for (int32_t i = 0; i < n; ++i) {
        const float rain = columns[i].rain;
        pour(i, rain);
        columns[i].rain = 0.0f;
    }
}

// Follows the water iteratively; only an even split recurses, the left half
// to completion before the right half moves on.
void Watershed::pour(int32_t i, float volume) {
    float a = volume;
    for (;;) {
        if (!inside(i))
            return;

        const float w = level(i);
        float wl = level(i - 1);
        float wr = level(i + 1);
        // Written as a negated <= so that a NaN level is fatal too.
        if (!(ground(i) <= w))
            BRISK_FATAL("Negative depth in Watershed!");

        // At a peak, half goes left by recursion and this loop carries the other half right.
        if (wl < w && wr < w) {
            a *= 0.5f;
            pour(i - 1, a);
            ++i;
            continue;
        }
        if (wl < w) {
            --i;
            continue;
        }
        if (wr < w) {
            ++i;
            continue;
        }

        // The flat run at level w around i; running off an end (only
        // possible at the outside height) drops the volume.
        int32_t left = i - 1;
        int32_t right = i + 1;
        if (wl == w) {
            for (;;) {
                if (left < 0) {
                    // With nothing left to spread, the fill below leaves the run at w and returns.
                    a = 0.0f;
                    break;
                }
                wl = level(--left);
                if (wl != w)
                    break;
            }
        }
        if (wr == w) {
            for (;;) {
                if (right >= count()) {
                    a = 0.0f;
                    break;
                }
                wr = level(++right);
                if (wr != w)
                    break;
            }
        }

        const int32_t n = right - left - 1;
        const float raised = w + a / static_cast<float>(n);
        // For example, a run of 3 at w = 1 with rims 2 and 3 and a = 6 gives raised 3 and target
        // 2, and the remainder of 3 spills over the left rim.
        float target = std::min({raised, wl, wr});
        if (target < w)
            target = w;
        for (int32_t k = left + 1; k < right; ++k)
            columns[k].level = target;

        const float remainder = (raised - target) * static_cast<float>(n);
        // This is exact when the run absorbed everything, since target then equals raised.
        if (remainder == 0.0f)
            return;
        if (wl > target) {
            i = right;
            a = remainder;
        } else if (wr > target) {
            i = left;
            a = remainder;
        } else {
            a = remainder * 0.5f;
            pour(left, a);
            i = right;
        }
    }
}

} // namespace cochlite
