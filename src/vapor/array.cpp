/*
 * Registers Array and its Index with the reflection system and as the patch kind "Array", and
 * keeps one built page per cell of the array's box. Each update turns the float sizes into whole
 * counts and caps their product at kMaxCells. Only when the counts differ from those the pages
 * were built for does it call resize to add and drop pages; then it updates every page. Pages and
 * indices are parallel lists in z, y, x order, and resize edits them in step. An Index gives its
 * page live Scalars for its cell, the array's current counts and the cell's fraction along each
 * axis.
 */
#include "vapor/array.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/host.h"
#include "vapor/registry.h"

#include <algorithm>
#include <cmath>

namespace vapor {

brisk::TypeID Array::typeID;
brisk::TypeID Array::Index::typeID;

namespace {

using brisk::registered::member;

const bool arrayRegistered = [] {
    brisk::registered::Class<Array> array("vapor::Array", "A variable-length array of dynamic Pages.", 1);
    array.addMember(member(&Array::xSize, "xSize", ""))
        .addMember(member(&Array::ySize, "ySize", ""))
        .addMember(member(&Array::zSize, "zSize", ""))
        .addMember(member(&Array::xSize, "count", ""));
    brisk::registered::enter(array);

    brisk::registered::Class<Array::Index> index("vapor::Array::Index",
                                                 "The index of a page created by an Array patch.", 1);
    brisk::registered::enter(index);
    return true;
}();

const RegisteredPatch<Array> arrayKind("Array");

const Instancer::Texts texts{"No Load command given to Array patch...", "Dynamic page refused to import symbol ",
                             "Array page failed to build: ", __FILE__, __LINE__};

// Negative and NaN sizes hold no cell; sizes past 32 bits are cut there.
uint64_t cellsAlong(float size) {
    // Written negated so that a NaN, for which every comparison is false, also gives 0; a size of
    // 0.5 gives 0 too.
    if (!(size >= 1))
        return 0;
    // The float nearest 4294967295 is 2^32, so this catches every size the cast could not hold.
    // Below it the cast truncates, so 2.9 gives 2.
    if (size >= 4294967295.0f)
        return UINT32_MAX;
    return static_cast<uint64_t>(size);
}

} // namespace

Array::Index::Index(const Array& array, uint32_t x, uint32_t y, uint32_t z)
    : array(array), at{x, y, z}, val_{{*this, 0}, {*this, 1}, {*this, 2}}, count_{{*this, 0}, {*this, 1}, {*this, 2}},
      fraction_{{*this, 0}, {*this, 1}, {*this, 2}} {
    // Several names share one Scalar: "x", "default" and "index" all read the x position, "count"
    // is the same as xsize, and "fraction" the same as xfrac.
    outputs.emplace("x", &val_[0]);
    outputs.emplace("default", &val_[0]);
    outputs.emplace("index", &val_[0]);
    outputs.emplace("y", &val_[1]);
    outputs.emplace("z", &val_[2]);
    outputs.emplace("xsize", &count_[0]);
    outputs.emplace("count", &count_[0]);
    outputs.emplace("ysize", &count_[1]);
    outputs.emplace("zsize", &count_[2]);
    outputs.emplace("xfrac", &fraction_[0]);
    outputs.emplace("fraction", &fraction_[0]);
    outputs.emplace("yfrac", &fraction_[1]);
    outputs.emplace("zfrac", &fraction_[2]);
}

float Array::Index::Val::value() const {
    return static_cast<float>(index_.at[axis_]);
}

float Array::Index::Count::value() const {
    return static_cast<float>(index_.array.counts[axis_]);
}

// Position over count: cell 3 of 4 gives 0.75, so along an axis the values run from 0 up to (n -
// 1) / n.
float Array::Index::Fraction::value() const {
    return static_cast<float>(index_.at[axis_]) / static_cast<float>(index_.array.counts[axis_]);
}

Array::Array(Environment* environment) : Instancer(environment, texts) {}

void Array::update() {
    const uint32_t old[3] = {counts[0], counts[1], counts[2]};

    uint64_t wanted[3] = {cellsAlong(xSize), cellsAlong(ySize), cellsAlong(zSize)};
    // Warns at most once for the life of this Array, however often the cap is hit.
    if (cap(wanted) && !warnedCap_) {
        host().warn("Warning: Array capped at " + std::to_string(kMaxCells) + " cells");
        warnedCap_ = true;
    }
    for (int32_t axis = 0; axis < 3; ++axis)
        counts[axis] = static_cast<uint32_t>(wanted[axis]);

    if (counts[0] != old[0] || counts[1] != old[1] || counts[2] != old[2]) {
        // An empty source is fatal only when pages must be built or dropped; unchanged counts
        // never reach this check.
        if (isEmpty(source))
            fatal(texts.missing);
        resize(old);
    }

    for (const brisk::Ref<Page>& page : pages)
        page->update();
}

bool Array::cap(uint64_t (&counts)[3]) {
    uint64_t& x = counts[0];
    uint64_t& y = counts[1];
    uint64_t& z = counts[2];
    // Without multiplying first: three 32-bit counts overflow 64 bits.
    if (x == 0 || y == 0 || z == 0 || (z <= kMaxCells && y <= kMaxCells / z && x <= kMaxCells / (y * z)))
        return false;
    // Example: {1000, 1000, 1} fails the x test (1000 > 100000 / 1000) and is cut to {100, 1000,
    // 1}, exactly 100000 cells.
    z = std::min(z, kMaxCells);
    y = std::min(y, kMaxCells / z);
    x = std::min(x, kMaxCells / (y * z));
    return true;
}

brisk::Ref<Page> Array::buildPage(Index& index) const {
    return Instancer::buildPage(source, {{"index", &index}});
}

// Walks the cells of both boxes in the order the lists keep, so a new cell
// lands at its place and the erased elements are exactly the cells outside
// the new box. Planes and rows that lie in neither box are passed over
// whole, which keeps a change of shape from walking every cell of the box
// that encloses both.
void Array::resize(const uint32_t (&old)[3]) {
    auto page = pages.begin();
    auto index = indices.begin();
    const uint32_t planes = std::max(old[2], counts[2]);
    for (uint32_t z = 0; z < planes; ++z) {
        const bool oldPlane = z < old[2];
        const bool newPlane = z < counts[2];
        // A plane in only one box walks that box's rows. With old counts {2, 2, 1} and new {3, 1,
        // 2}, plane 0 keeps x 0 and 1 of row 0, inserts x 2 and erases row 1's two cells; plane 1
        // inserts three.
        const uint32_t rows = std::max(oldPlane ? old[1] : 0, newPlane ? counts[1] : 0);
        for (uint32_t y = 0; y < rows; ++y) {
            const bool oldRow = oldPlane && y < old[1];
            const bool newRow = newPlane && y < counts[1];
            const uint32_t cells = std::max(oldRow ? old[0] : 0, newRow ? counts[0] : 0);
            for (uint32_t x = 0; x < cells; ++x) {
                const bool wasThere = oldRow && x < old[0];
                const bool isThere = newRow && x < counts[0];
                if (isThere && !wasThere) {
                    const brisk::Ref<Index> added(new Index(*this, x, y, z));
                    const brisk::Ref<Page> built = buildPage(*added);
                    // Inserting before the iterators puts the cell ahead of the next surviving old
                    // cell. The iterators still point at that cell, so they are not advanced.
                    indices.insert(index, added);
                    pages.insert(page, built);
                } else if (wasThere && !isThere) {
                    // erase returns the next element, so this already moves on.
                    index = indices.erase(index);
                    page = pages.erase(page);
                } else if (wasThere && isThere) {
                    ++index;
                    ++page;
                }
            }
        }
    }
}

} // namespace vapor
