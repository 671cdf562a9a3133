/*
 * Registers Timeline, Range and Region for reflection and Timeline as a patch kind, and implements
 * the weight and position math. update copies the "global" input and each axis's Scalar into
 * global and axisValues; Group and Coord outputs compute from those stored values whenever they
 * are pulled, scanning every region under their name. Regions sit in a multimap keyed by label, so
 * add and remove leave the groups stale until rebuildGroups runs. rebuildGroups drops groups whose
 * name has no regions left, along with their output entries, and makes a group with seven output
 * entries for each new name.
 */
#include "vapor/timeline.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "brisk/storage/storage.h"
#include "vapor/read_slot.h"
#include "vapor/registry.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vapor {

brisk::TypeID Timeline::typeID;
brisk::TypeID Timeline::Range::typeID;
brisk::TypeID Timeline::Region::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::member;

// Runs once during static initialization through the immediately called lambda; the bool only
// holds its result.
const bool timelineRegistered = [] {
    Class<Timeline::Range> range("vapor::Timeline::Range",
                                 "Defines one axis of a Timeline Region -- inner and outer bounds.", 1);
    range.addMember(member(&Timeline::Range::axis, "axis", "The axis this Range lies on."))
        .addMember(member(&Timeline::Range::bot, "bot", "The bottom of this range -- depth is 0.0 here."))
        .addMember(member(&Timeline::Range::lo, "lo", "The low end of the interior -- depth is 1.0 here."))
        .addMember(member(&Timeline::Range::hi, "hi", "The high end of the interior -- depth is 1.0 here."))
        .addMember(member(&Timeline::Range::top, "top", "The top of this range -- depth is 0.0 here."));
    brisk::registered::enter(range);

    Class<Timeline::Region> region("vapor::Timeline::Region",
                                   "A region in a Timeline outputting Scalar values variables traverse it.", 1);
    region.addMember(member(&Timeline::Region::label, "label", "The name of this Region, by which we look it up."))
        .addMember(member(&Timeline::Region::bounds, "bounds", "The bounds defining this region in various axes."));
    brisk::registered::enter(region);

    Class<Timeline> timeline("vapor::Timeline",
                             "A sort of visual mapping patch which tracks intersections of variables.", 1);
    timeline.addMember(member(&Timeline::regions, "regions", "The regions which exist in this Timeline."));
    brisk::registered::enter(timeline);
    return true;
}();

const RegisteredPatch<Timeline, 0> timelineKind("Timeline");

} // namespace

float Timeline::Range::depth(float x) const {
    // Each side is a linear ramp, clamped afterwards. For bot=0, lo=2, hi=5, top=6: x=1 gives
    // a=0.5 and b=5, so depth 0.5; x=5.5 gives a=2.75 and b=0.5, so depth 0.5. A zero-width side
    // is a strict step, so x exactly at lo gives 0.
    const float a = bot < lo ? (x - bot) / (lo - bot) : (x > lo ? 1.0f : 0.0f);
    const float b = top > hi ? (x - top) / (hi - top) : (x < hi ? 1.0f : 0.0f);
    return std::min(1.0f, std::max(0.0f, std::min(a, b)));
}

float Timeline::Range::coord(float x, uint32_t mode) const {
    const float low = mode == Group::Coord::Inner ? lo : bot;
    const float high = mode == Group::Coord::Inner ? hi : top;
    // Maps the midpoint of the chosen bounds to 0. Outer with bot=0, top=6 and x=4 gives
    // (4-3)/(6-3)=0.333.
    if (low != high) {
        const float middle = (low + high) * 0.5f;
        return (x - middle) / (high - middle);
    }
    // Zero width: -1 below the point, 1 above it, 0 exactly on it.
    return (x > high ? 1.0f : 0.0f) - (x < low ? 1.0f : 0.0f);
}

// A range on an axis the timeline does not have counts as depth 0.
float Timeline::Region::weight(const Timeline& timeline) const {
    float sum = 0;
    for (const Range& range : bounds) {
        // An out-of-range axis gives depth 0 and so a full miss of 1.
        const float depth = range.axis < timeline.axisValues.size() ? range.depth(timeline.axisValues[range.axis]) : 0;
        const float miss = 1 - depth;
        sum = sum + miss * miss;
    }
    // Distance from the interior in ramp widths. Two ranges at depth 0.5 give sum 0.5 and weight
    // 1-0.707=0.293. Any single range at depth 0 drives the weight to 0 or below, which clamps to
    // 0.
    const float weight = 1 - std::sqrt(sum);
    return weight > 0 ? weight : 0;
}

float Timeline::Region::coord(const Timeline& timeline, uint32_t axis, uint32_t mode) const {
    // An axis the timeline lacks gives 0, even if a range names it.
    if (axis >= timeline.axisValues.size())
        return 0;
    for (const Range& range : bounds) {
        if (range.axis == axis)
            return range.coord(timeline.axisValues[axis], mode);
    }
    return 0;
}

Timeline::Group::~Group() = default;

float Timeline::Group::value() const {
    return bestRegion() * timeline->global;
}

float Timeline::Group::bestRegion(const Region** chosen) const {
    float best = 0;
    const Region* found = nullptr;
    const auto [first, last] = timeline->regions.equal_range(name);
    for (auto region = first; region != last; ++region) {
        const float weight = region->second.weight(*timeline);
        if (weight > best) {
            best = weight;
            found = &region->second;
        }
    }
    if (chosen)
        *chosen = found;
    return best;
}

Timeline::Group::Coord& Timeline::Group::coord(uint32_t axis, uint32_t mode) {
    // emplace builds nothing when the (axis, mode) key exists and returns the stored Coord. Map
    // nodes do not move, so the pointers that outputs keeps stay valid.
    return coords
        .emplace(std::piecewise_construct, std::forward_as_tuple(axis, mode), std::forward_as_tuple(this, axis, mode))
        .first->second;
}

Timeline::Group::Coord::~Coord() = default;

std::string Timeline::Group::Coord::describe() const {
    return group->name + " " + axisName(axis);
}

float Timeline::Group::Coord::value() const {
    const Region* chosen = nullptr;
    // Each pull rescans all regions of the name, just as Group::value does.
    group->bestRegion(&chosen);
    return chosen ? chosen->coord(*group->timeline, axis, mode) : 0;
}

Timeline::Timeline() {
    // All three become inputs, but only the two axis inputs are listed in axes. axisValues is
    // sized to match them.
    for (const char* name : {"x_axis", "y_axis", "global"}) {
        Input& input = inputs.emplace(name, Input{Scalar::typeID, brisk::Ref<Jack>()}).first->second;
        if (std::string(name) != "global")
            axes.push_back(&input);
    }
    axisValues.assign(2, 0.0f);
}

// The outputs table points into the groups, so it goes first.
Timeline::~Timeline() {
    outputs.clear();
    groups.clear();
}

std::string Timeline::axisName(uint32_t n) {
    if (n == 0)
        return "x_axis";
    if (n == 1)
        return "y_axis";
    return "y" + std::to_string(n) + "_axis";
}

// An empty jack leaves an axis input in place, unconnected: the axes list
// refers to it for the patch's life.
bool Timeline::connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) {
    // A null jack passes, so it can unplug an existing input.
    if (jack && !jack->scalar())
        return false;

    if (!addNew) {
        const auto input = inputs.find(name);
        if (input == inputs.end())
            return false;
        input->second.jack = jack;
        return true;
    }

    // The name given is only checked for absence; the new input is always named after the current
    // axis count. With two axes it becomes "y2_axis", and axisValues grows in step with axes.
    if (inputs.find(name) != inputs.end() || !jack)
        return false;
    Input& input = inputs.emplace(axisName(axisCount()), Input{Scalar::typeID, jack}).first->second;
    axes.push_back(&input);
    axisValues.push_back(0);
    return true;
}

bool Timeline::setAxis(uint32_t index, const brisk::Ref<Jack>& jack) {
    // Any index at or past the count adds just the next axis. With two axes, index 5 adds
    // "y2_axis".
    return connectInput(axisName(index), jack, index >= axisCount());
}

Scalar* Timeline::axisScalar(uint32_t i) const {
    return i < axes.size() ? axes[i]->scalar() : nullptr;
}

void Timeline::update() {
    global = inputValue("global", global);
    const uint32_t n = axisCount();
    for (uint32_t i = 0; i < n; ++i) {
        const Scalar* const source = axisScalar(i);
        // An unconnected axis reads 0, not its previous value.
        axisValues[i] = source ? source->value() : 0;
    }
}

Timeline::Region& Timeline::add(const Region& region) {
    // A multimap always inserts, so labels may repeat. The reference stays valid until that entry
    // is erased.
    return regions.emplace(region.label, region)->second;
}

void Timeline::remove(const Region& region) {
    const auto [first, last] = regions.equal_range(region.label);
    for (auto stored = first; stored != last; ++stored) {
        // Matched by address: a copy with the same label is not found and ends in the fatal error.
        if (&stored->second == &region) {
            regions.erase(stored);
            return;
        }
    }
    BRISK_FATAL("Timeline::remove : Region not found in timeline!");
}

void Timeline::rebuildGroups() {
    for (auto group = groups.begin(); group != groups.end();) {
        if (regions.find(group->first) != regions.end()) {
            ++group;
            continue;
        }
        // Only the entries that point into this group: a name it could not
        // take belongs to another group.
        const Group& gone = group->second;
        for (auto output = outputs.begin(); output != outputs.end();) {
            const Wave* const wave = output->second;
            // Compared by pointer against the group and each of its Coords.
            bool ours = wave == &gone;
            for (const auto& [key, coord] : gone.coords)
                ours = ours || wave == &coord;
            output = ours ? outputs.erase(output) : std::next(output);
        }
        group = groups.erase(group);
    }

    // upper_bound skips the other regions that share this label, so each name is visited once.
    for (auto region = regions.begin(); region != regions.end(); region = regions.upper_bound(region->first)) {
        const std::string& key = region->first;
        // A group that already exists keeps its Coords and output entries.
        if (groups.find(key) != groups.end())
            continue;
        Group& group =
            groups.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(this, key))
                .first->second;
        // emplace leaves a name that is already taken with its current owner.
        outputs.emplace(key, &group);
        // The plain x/y names and the outer x/y names point at the same Coord object. Only axes 0
        // and 1 get outputs.
        outputs.emplace(portName(key, "x"), &group.coord(0, Group::Coord::Outer));
        outputs.emplace(portName(key, "y"), &group.coord(1, Group::Coord::Outer));
        outputs.emplace(portName(key, "outer", "x"), &group.coord(0, Group::Coord::Outer));
        outputs.emplace(portName(key, "outer", "y"), &group.coord(1, Group::Coord::Outer));
        outputs.emplace(portName(key, "inner", "x"), &group.coord(0, Group::Coord::Inner));
        outputs.emplace(portName(key, "inner", "y"), &group.coord(1, Group::Coord::Inner));
    }
}

bool Timeline::load(const brisk::File& file) {
    if (!file.isFile())
        return false;

    brisk::Deserializer in = file.openRead();
    ReadSlot read;
    in.readPointer(read.slot, typeID);
    // Only the regions are taken from the file. If nothing was read, the slot stays null, the
    // regions are unchanged, and load still returns true.
    if (const Timeline* const timeline = static_cast<Timeline*>(read.slot)) {
        regions = timeline->regions;
        rebuildGroups();
    }
    return true;
}

} // namespace vapor
