#pragma once
// The kind "Timeline": named regions over numbered axes (axis 0 as a rule
// elapsed time, axis 1 entrainment). A region is a box with soft edges, one
// trapezoid range per axis; its weight at a point falls off with the
// Euclidean distance of the point from its full-strength interior, counted
// in ramp widths. Every region name offers its best weight, scaled by the
// "global" input, and the position of the point inside its best region.
// Values are computed when they are pulled, from the axis values of the last
// update. Stored in ".tl" files, which hold the regions only. Main thread
// only.

#include "brisk/reflect/reflect.h"
#include "vapor/patch.h"
#include "vapor/wave.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brisk {
class File;
}

namespace vapor {

class Timeline : public Patch {
public:
    struct Range;
    struct Region;
    class Group;

    using Regions = std::multimap<std::string, Region>;

    static brisk::TypeID typeID;

    Timeline();
    ~Timeline() override;

    brisk::TypeID type() const override { return typeID; }
    void finishRead() override { rebuildGroups(); }

    using Patch::connectInput;
    // Axis inputs are added with addNew, always under the next axis name.
    bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) override;
    bool load(const brisk::File& file) override;
    void update() override;

    // "x_axis", "y_axis", then "y2_axis", "y3_axis", ...
    static std::string axisName(uint32_t n);

    // An index at or past the number of axes adds the next axis.
    bool setAxis(uint32_t index, const brisk::Ref<Jack>& jack);
    // Null while unconnected or when the source is gone.
    Scalar* axisScalar(uint32_t i) const;
    float axisValue(uint32_t i) const { return axisValues[i]; }
    uint32_t axisCount() const { return static_cast<uint32_t>(axes.size()); }

    // Neither rebuilds the groups: callers rebuild once they are done.
    Region& add(const Region& region);
    // Fatal unless the region is one this timeline stores.
    void remove(const Region& region);
    void rebuildGroups();

    Regions regions;
    // Records of the inputs table, which never moves them.
    std::vector<Input*> axes;
    std::vector<float> axisValues;
    std::map<std::string, Group> groups;
    float global = 1;
};

struct Timeline::Range : public brisk::Reflected {
    static brisk::TypeID typeID;

    brisk::TypeID type() const override { return typeID; }

    // In [0, 1]: 0 at bot and below, 1 from lo to hi, 0 at top and above. A
    // ramp of zero width is a step.
    float depth(float x) const;
    // Outer maps bot to -1 and top to 1, Inner lo and hi; not clamped.
    float coord(float x, uint32_t mode) const;

    uint32_t axis = 0;
    float bot = 0;
    float lo = 0;
    float hi = 0;
    float top = 0;
};

struct Timeline::Region : public brisk::Reflected {
    static brisk::TypeID typeID;

    Region() : label("Region") {}
    explicit Region(std::string name) : label(std::move(name)) {}

    brisk::TypeID type() const override { return typeID; }

    // In [0, 1] at the timeline's axis values; 1 for a region without ranges.
    float weight(const Timeline& timeline) const;
    // The first range on the axis answers; 0 without one.
    float coord(const Timeline& timeline, uint32_t axis, uint32_t mode) const;

    std::string label;
    std::vector<Range> bounds;
};

// The weight output of one region name.
class Timeline::Group : public Scalar::Clamped {
public:
    class Coord;

    Group(Timeline* owner, std::string groupName) : timeline(owner), name(std::move(groupName)) {}
    ~Group() override;

    std::string describe() const override { return name; }
    // The best weight times the timeline's global gain, not clamped.
    float value() const override;

    // Ties keep the region stored first; a region of weight 0 is never
    // chosen.
    float bestRegion(const Region** chosen = nullptr) const;
    // Made on first request; the same object for the same pair after.
    Coord& coord(uint32_t axis, uint32_t mode);

    Timeline* timeline;
    std::string name;
    // Keyed by (axis, mode).
    std::map<std::pair<uint32_t, uint32_t>, Coord> coords;
};

// Where the point lies inside the best region of a name, on one axis.
class Timeline::Group::Coord : public Scalar::Norm {
public:
    enum Mode : uint32_t { Outer = 0, Inner = 1 };

    Coord(Group* owner, uint32_t coordAxis, uint32_t coordMode) : group(owner), axis(coordAxis), mode(coordMode) {}
    ~Coord() override;

    std::string describe() const override;
    // 0 when no region of the name has weight; not scaled by global.
    float value() const override;

    Group* group;
    uint32_t axis;
    uint32_t mode;
};

} // namespace vapor
