/*
 * Finds which region a point lies in by casting probes along +x against lines, gathers the lines
 * and nodes joined to each island, and checks shapes handed to push. Lines and nodes hold
 * references to each other, so the space's data keeps every linked node and clears those
 * references when it is destroyed. find walks inward from the outer region. For each region it
 * tests probes against the clusters joined to that region's islands, and the side of the nearest
 * hit names the next region. Probe::test does the geometry for one line. regionAt, crosses and
 * push build on find, and render gathers clusters from the outer region's islands.
 */
#include "brisk/geometry/canvas.h"

#include "brisk/core/errors.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace brisk {

namespace {

// Used by Probe::test when a line has no owning space, as with lines made from ownerless nodes or
// lines cleared by the space's destructor.
constexpr float kDefaultTolerance = 0.0001f;

// The lines of one island and everything joined to them through their
// nodes, the nodes met, and the regions beside them other than the one
// the island lies in.
struct Cluster {
    std::vector<Space::Line> lines;
    std::vector<Space::Node::Data*> nodes;
    // Filled only when gatherCluster is asked for regions.
    std::vector<Space::Region> regions;
};

// Grows the list while walking it: the island's lines seed it, and each line's end nodes add every
// line they list. The sets key on data pointers, so a line reached again, including through the
// reversed handle its end node holds, is kept once in the orientation first met.
Cluster gatherCluster(const Space::Region& region, const std::vector<Space::Line>& island, bool withRegions) {
    Cluster cluster;
    std::set<const Space::Line::Data*> taken;
    std::set<const Space::Node::Data*> met;
    std::set<const Space::Region::Data*> beside;

    // Null handles are skipped. Deduplicating by raw pointer merges both orientations of one line.
    auto take = [&](const Space::Line& line) {
        if (line.raw && taken.insert(line.raw).second)
            cluster.lines.push_back(line);
    };
    auto meet = [&](Space::Node::Data* node) {
        if (node && met.insert(node).second)
            cluster.nodes.push_back(node);
    };
    // Skips null sides and the region passed in, so only neighbours other than the island's own
    // region are collected.
    auto besides = [&](const Ref<Space::Region::Data>& other) {
        if (other && other != region.data && beside.insert(other.get()).second)
            cluster.regions.emplace_back(other.get());
    };

    for (const Space::Line& line : island)
        take(line);
    // Indexed rather than range-for, because take appends to cluster.lines inside the loop and
    // could reallocate it.
    for (size_t i = 0; i < cluster.lines.size(); ++i) {
        Space::Line::Data* line = cluster.lines[i].raw;
        if (withRegions) {
            besides(line->firstRegion);
            besides(line->secondRegion);
        }
        // Ends can be null once the space's destructor has cleared them.
        for (Space::Node::Data* node : {line->start.get(), line->end.get()}) {
            if (!node)
                continue;
            meet(node);
            for (const auto& [direction, other] : node->lines)
                take(other);
        }
    }
    return cluster;
}

// A probe toward +x whose band starts tolerance behind p (forward false), so a line passing
// through p within tolerance is still hit and marked behind.
Space::Probe probeFrom(const Point& p, float reach) {
    Space::Probe q;
    q.origin = p;
    q.direction = Angle(Point(1, 0));
    q.reach = reach;
    q.forward = false;
    return q;
}

} // namespace

// The outer region starts with no boundary and no islands, and points back at the space through a
// raw pointer.
Space::Space(const Material& background, float tolerance, float reach) : data(new Data(tolerance, reach)) {
    data->outer = new Region::Data;
    data->outer->space = data.get();
    data->outer->kind = 1;
    data->outer->material = background;
}

// linked holds a node once per line end, so a repeated node finds its map already emptied on later
// visits. Clearing every Ref a line holds, then the node's map, unties the node–line references
// before the data goes.
Space::Data::~Data() {
    for (const Ref<Node::Data>& node : linked) {
        for (auto& [direction, line] : node->lines) {
            line.raw->space = nullptr;
            line.raw->start = nullptr;
            line.raw->end = nullptr;
            line.raw->firstRegion = nullptr;
            line.raw->secondRegion = nullptr;
        }
        node->lines.clear();
        node->space = nullptr;
    }
    if (outer) {
        outer->boundary.clear();
        outer->islands.clear();
        outer->space = nullptr;
    }
}

// Keys compare by exact atan2, so a second line leaving a node at the same angle takes the map
// slot of the first.
bool Space::Node::Data::AngleOrder::operator()(const Angle& a, const Angle& b) const {
    return atan2f(a.vec.y, a.vec.x) < atan2f(b.vec.y, b.vec.x);
}

// owner may be null; lines built from such a node get no space and are recorded in no linked list.
Space::Node::Node(Space::Data* owner, const Point& position) : data(new Data) {
    data->space = owner;
    data->position = position;
}

// With fewer than two vertices, default points are padded in and then overwritten, so an empty
// list becomes just start and end. Any given first and last vertices are replaced by the nodes'
// positions.
Space::Line::Line(const Node& start, std::vector<Point> vertices, const Node& end) {
    if (vertices.size() < 2)
        vertices.resize(2);
    vertices.front() = start.data->position;
    vertices.back() = end.data->position;

    data = new Data;
    raw = data.get();
    raw->space = start.data->space;
    raw->start = start.data;
    raw->end = end.data;
    raw->vertices = std::move(vertices);
    const std::vector<Point>& v = raw->vertices;

    // The end node stores a reversed handle. Because it is written before the start entry, a line
    // from a node back to itself whose two keys compare equal leaves the forward handle in that
    // slot.
    end.data->lines[Direction(v[v.size() - 1], v[v.size() - 2])] = reverse();
    start.data->lines[Direction(v[0], v[1])] = *this;
    // Both ends are pushed for every line, so a node joined to k line ends appears k times in
    // linked.
    if (raw->space) {
        raw->space->linked.push_back(start.data);
        raw->space->linked.push_back(end.data);
    }
}

Point Space::Line::vertex(uint32_t i) const {
    const std::vector<Point>& v = raw->vertices;
    if (i >= v.size())
        BRISK_FATAL("Attempted to get nonexistent vertex from Space::Line!");
    // Reversed mapping: with 4 vertices, i = 0 reads v[3] and i = 3 reads v[0].
    return reversed ? v[v.size() - 1 - i] : v[i];
}

uint32_t Space::Line::size() const {
    return static_cast<uint32_t>(raw->vertices.size());
}

// The copy shares the same data and only flips the flag, so reverse() twice gives the original
// orientation.
Space::Line Space::Line::reverse() const {
    Line other = *this;
    other.reversed = !reversed;
    return other;
}

// A probe from a to a coincident b has zero reach, so only hits within tolerance of a can count.
Space::Probe::Probe(const Point& a, const Point& b, bool forward)
    : origin(a), direction(b - a), reach((b - a).magnitude()), forward(forward) {}

// Works in the probe's frame: along is the distance along the direction, and across is the side
// value from Cross. A vertex within tolerance of the ray is a hit. A segment whose ends change
// side is a hit where it crosses. Each hit lowers limit, so only nearer hits can replace it. reach
// is overwritten on a hit, so later calls with other lines must be nearer still, which is how
// callers find the nearest line.
bool Space::Probe::test(const Line& line) {
    const std::vector<Point>& v = line.raw->vertices;
    const uint32_t n = static_cast<uint32_t>(v.size());
    const float tolerance = line.raw->space ? line.raw->space->tolerance : kDefaultTolerance;
    const Point u = direction.vec;
    const float start = forward ? tolerance : -tolerance;
    float limit = reach;

    bool found = false;
    float distance = 0;
    uint32_t hitSegment = 0;
    float hitFraction = 0;
    bool hitCrossing = false;

    std::vector<float> along(n);
    std::vector<float> across(n);
    std::vector<bool> inside(n);
    // Example: origin (0,0), u (1,0), segment (2,-1) to (4,1). along is 2 and 4, across is -1 and
    // 1, crossingAt = 2 - (-1)(2)/2 = 3, the fraction is 0.5, and hitCrossing is false.
    for (uint32_t i = 0; i < n; ++i) {
        const Point d = v[i] - origin;
        along[i] = Dot(d, u);
        across[i] = Cross(u, d);
        inside[i] =
            -tolerance <= across[i] && across[i] <= tolerance && start <= along[i] && along[i] <= limit + tolerance;
        if (inside[i]) {
            found = true;
            distance = along[i];
            hitSegment = i;
            hitFraction = 0;
            hitCrossing = false;
            limit = along[i];
            continue;
        }
        // Index 0 has no segment behind it. A segment starting at an inside vertex meets the probe
        // at that vertex, which is already recorded.
        if (i == 0 || inside[i - 1])
            continue;
        const float b0 = across[i - 1];
        const float b1 = across[i];
        // Same side means no crossing. Equal side values would also divide by zero below.
        if ((b0 < 0) == (b1 < 0) || b0 == b1)
            continue;
        const float a0 = along[i - 1];
        const float a1 = along[i];
        const float crossingAt = a0 - b0 * (a1 - a0) / (b1 - b0);
        if (crossingAt < start || crossingAt > limit + tolerance)
            continue;
        found = true;
        distance = crossingAt;
        hitSegment = i - 1;
        // A segment square to the probe has its crossing at one distance
        // all along; the fraction then comes from the sides.
        hitFraction = a1 != a0 ? (crossingAt - a0) / (a1 - a0) : b0 / (b0 - b1);
        // Set when the side value falls along the segment, so it tells which way the line passes
        // the probe.
        hitCrossing = b1 < b0;
        limit = crossingAt;
    }
    if (!found)
        return false;

    hit = line;
    segment = hitSegment;
    fraction = hitFraction;
    crossing = hitCrossing;
    // Hits in the band just behind the origin give a negative distance, clamped to 0. behind then
    // marks that the origin lies on the line.
    reach = std::max(distance, 0.0f);
    behind = distance < tolerance;
    atVertex = false;
    atEnd = false;
    // A crossing computed at the segment's far end is moved to the start of the next segment, so
    // the vertex handling below applies.
    if (fraction >= 1) {
        ++segment;
        fraction = 0;
    }

    // The hit is at vertex k. If a neighbour is also on the probe's line, the line runs along the
    // probe there: crossing is true when the next vertex is that neighbour, false when the
    // previous one is. A first or last vertex sets atEnd.
    if (fraction <= 0) {
        const uint32_t k = segment;
        fraction = 0;
        crossing = false;
        if (k < n - 1) {
            const Point w = v[k + 1] - origin;
            if (std::fabs(Cross(u, w)) < tolerance) {
                if (Dot(w, u) < 0)
                    behind = true;
                atVertex = true;
                crossing = true;
            }
        } else {
            atEnd = true;
        }
        if (k == 0) {
            atEnd = true;
        } else {
            const Point w = v[k - 1] - origin;
            if (std::fabs(Cross(u, w)) < tolerance) {
                if (Dot(w, u) < 0)
                    behind = true;
                atVertex = true;
                crossing = false;
            }
        }
        // Otherwise the side of the neighbour off the probe sets crossing. Example: with u (1,0)
        // and vertices (1,-1), (2,0), (3,1) hit at (2,0), the next vertex has a positive side
        // value, so crossing stays false, matching the segment rule.
        if (!behind && !atEnd) {
            const Point w = (crossing ? v[k - 1] : v[k + 1]) - origin;
            if (Cross(u, w) < 0)
                crossing = !crossing;
        }
    }
    return true;
}

bool Space::Region::crosses(Probe& q) const {
    bool any = false;
    // test comes first in the ||, so every line is tested and the nearest hit wins. With the
    // operands swapped, testing would stop at the first hit.
    for (const Line& line : data->boundary)
        any = q.test(line) || any;
    for (const std::vector<Line>& island : data->islands) {
        for (const Line& line : island)
            any = q.test(line) || any;
    }
    return any;
}

Shape Space::Region::shape() const {
    // Made once into the shared data, so every handle to the region returns the same shape.
    if (!data->shape.data)
        data->shape = Shape(data->material);
    return data->shape;
}

bool Space::push(const Shape& shape) {
    std::vector<Created> created;
    return push(shape, created);
}

// Returns false early for an empty shape or for LINE pieces, which are only type-checked. For a
// polygon or loop, probes run from each vertex to the next, starting tolerance ahead so the shared
// start vertex does not count. They stop at the first crossing, or at once when the first vertex
// lies on a line and no region is found.
bool Space::push(const Shape& shape, std::vector<Created>& created) {
    created.clear();
    if (shape.data->pieces.empty())
        return false;

    const std::list<Shape::Piece>& pieces = shape.data->pieces;
    switch (pieces.front().drawType) {
    case Shape::POINTS:
        BRISK_FATAL("Space::push() does not support Shape::POINTS pieces.");
    case Shape::LINE:
        for (const Shape::Piece& piece : pieces) {
            if (piece.drawType != Shape::LINE)
                BRISK_FATAL("Multiple piece types given to Space::push()");
        }
        return false;
    case Shape::LOOP:
    case Shape::POLYGON:
        if (pieces.size() != 1)
            BRISK_FATAL("Space::push(): POLYGON and LOOP shapes can only be one piece...");
        break;
    default:
        BRISK_FATAL("Space::push() received unknown piece-type...");
    }

    const std::vector<Point>& v = pieces.front().vertices;
    if (v.empty())
        return false;
    const Region region = regionAt(v[0]);
    bool crossed = false;
    for (size_t i = 1; i < v.size() && !crossed && !region.isNull(); ++i) {
        Probe q(v[i - 1], v[i], true);
        crossed = region.crosses(q);
    }
    if (!crossed)
        Node(data.get(), v[0]);
    return false;
}

// Region by region inward: in each, the islands that a probe from p toward
// +x runs into are gathered with everything joined to them, and the nearest
// line hit tells, by its side facing p, the region p lies in. The walk ends
// in a region whose islands p lies outside of, answering the probe that led
// there (one that hit nothing in the outer region).
Space::Probe Space::find(const Point& p) const {
    // Before any island is reached this is a probe with a null hit, which regionAt reads as the
    // outer region.
    Probe result = probeFrom(p, data->reach);
    Region region(data->outer.get());
    std::set<const Region::Data*> visited;
    // The walk stops when the sides lead back to a region already visited, returning the latest
    // answer.
    while (visited.insert(region.data.get()).second) {
        std::vector<Cluster> reached;
        for (const std::vector<Line>& island : region.data->islands) {
            // Regions are not needed here, only the lines to probe.
            Cluster cluster = gatherCluster(region, island, false);
            Probe q = probeFrom(p, data->reach);
            bool any = false;
            for (const Line& line : cluster.lines)
                any = q.test(line) || any;
            if (any)
                reached.push_back(std::move(cluster));
        }
        if (reached.empty())
            return result;

        // The per-island probes only filter. One probe over all reached clusters picks the nearest
        // line among them.
        Probe q = probeFrom(p, data->reach);
        bool any = false;
        for (const Cluster& cluster : reached) {
            for (const Line& line : cluster.lines)
                any = q.test(line) || any;
        }
        // Each reached cluster was already hit by an identical probe, so this probe also finds a
        // hit.
        if (!any)
            BRISK_FATAL("No subcluster collision in Space::find()");
        // crossing selects secondRegion and its absence firstRegion, the side of the hit line
        // facing p.
        const Ref<Region::Data>& across = q.crossing ? q.hit.raw->secondRegion : q.hit.raw->firstRegion;
        result = q;
        // A hit behind the origin means p lies on that line, and a missing side has nowhere to go,
        // so the walk ends either way.
        if (q.behind || !across)
            return result;
        region = Region(across.get());
    }
    return result;
}

Space::Region Space::regionAt(const Point& p) const {
    const Probe q = find(p);
    if (q.hit.isNull())
        return Region(data->outer.get());
    if (q.behind)
        return Region();
    // Same side choice as in find.
    return Region((q.crossing ? q.hit.raw->secondRegion : q.hit.raw->firstRegion).get());
}

// q is taken by value, so the caller's probe keeps its state. A null region, when the origin lies
// on a line, gives false.
bool Space::crosses(Probe q) const {
    const Region region = regionAt(q.origin);
    return !region.isNull() && region.crosses(q);
}

// Only the outer region's islands are walked. Region shapes go in first in cluster order, then
// lines, then nodes. The sets are per cluster, so a region beside two clusters is added twice.
// Line pieces copy the data's vertex order whatever the handle's orientation.
ShapeSet Space::render(bool withLines, const Material& lineMaterial, bool withNodes,
                       const Material& nodeMaterial) const {
    ShapeSet out;
    Shape lines(lineMaterial);
    Shape nodes(nodeMaterial);
    // Pieces are held in a std::list, so this reference stays valid while more pieces are added.
    Shape::Piece& points = nodes.add(Shape::POINTS);

    const Region outer(data->outer.get());
    for (const std::vector<Line>& island : outer.data->islands) {
        const Cluster cluster = gatherCluster(outer, island, true);
        for (const Line& line : cluster.lines) {
            Shape::Piece& piece = lines.add(Shape::LINE);
            piece.vertices = line.raw->vertices;
        }
        for (const Node::Data* node : cluster.nodes)
            points.add(node->position);
        for (const Region& region : cluster.regions)
            out.add(region.shape());
    }
    if (withLines)
        out.add(lines);
    if (withNodes)
        out.add(nodes);
    return out;
}

ShapeSet Space::render() const {
    return render(false, Material(WHITE), false, Material(WHITE));
}

// With nodes off, the lines shape is the last one added.
Shape Space::renderLines(const Material& lineMaterial) const {
    const ShapeSet set = render(true, lineMaterial, false, Material(WHITE));
    return set[set.size() - 1];
}

// With lines off, the nodes shape is the last one added.
Shape Space::renderNodes(const Material& nodeMaterial) const {
    const ShapeSet set = render(false, Material(WHITE), true, nodeMaterial);
    return set[set.size() - 1];
}

} // namespace brisk
