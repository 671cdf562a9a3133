#pragma once
// A planar map under construction: a plane divided into regions by lines
// that run between nodes, meant to take shapes one by one and to answer
// which region a point lies in. For now it holds its outer region, locates
// points by casting probes against region boundaries, checks the shapes
// pushed into it, and renders its regions, lines and nodes as shapes; the
// lines and regions of a pushed shape are not yet inserted. Handles share
// their data. Main thread only.

#include "brisk/core/refcount.h"
#include "brisk/geometry/2d.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/shape.h"

#include <cstdint>
#include <map>
#include <vector>

namespace brisk {

class Space {
public:
    class Data;
    class Node;
    class Line;
    class Region;
    struct Probe;
    // A region a push made, with its lines.
    struct Created;

    // An outer region in the background material, and no lines.
    Space(const Material& background, float tolerance, float reach);

    // Whether regions were made, which for now they never are.
    bool push(const Shape& shape);
    bool push(const Shape& shape, std::vector<Created>& created);

    // Casts probes from p toward +x, region by region inward; a probe that
    // hit nothing when p lies in no island.
    Probe find(const Point& p) const;
    // The outer region when nothing was hit; none when p lies behind the hit.
    Region regionAt(const Point& p) const;
    bool crosses(Probe q) const;

    ShapeSet render(bool withLines, const Material& lineMaterial, bool withNodes, const Material& nodeMaterial) const;
    // The regions alone.
    ShapeSet render() const;
    Shape renderLines(const Material& lineMaterial) const;
    Shape renderNodes(const Material& nodeMaterial) const;

    Ref<Data> data;
};

class Space::Node {
public:
    class Data;

    Node() = default;
    Node(Space::Data* owner, const Point& position);

    Ref<Data> data;
};

class Space::Line {
public:
    class Data;

    Line() = default;
    // Owned by the start node's space; the first and last vertices become
    // the nodes' positions, and both nodes list the line by the direction
    // it leaves them in.
    Line(const Node& start, std::vector<Point> vertices, const Node& end);

    // Vertex i in this handle's direction.
    Point vertex(uint32_t i) const;
    uint32_t size() const;
    Line reverse() const;
    bool isNull() const { return raw == nullptr; }

    // When set, vertex i is the data's vertex count - 1 - i.
    bool reversed = false;
    Data* raw = nullptr;
    Ref<Data> data;
};

class Space::Region {
public:
    class Data;

    Region() = default;
    explicit Region(Data* data) : data(data) {}

    // The probe tested against the boundary and every island; true when any
    // line was hit.
    bool crosses(Probe& q) const;
    // Made from the region's material on first use.
    Shape shape() const;
    bool isNull() const { return !data; }
    bool operator==(const Region& other) const { return data == other.data; }

    Ref<Data> data;
};

struct Space::Probe {
    Probe() = default;
    // From a toward b, as far as b.
    Probe(const Point& a, const Point& b, bool forward);
    // Tests against one line; true, with the hit recorded, when the line
    // lies in the probe's path nearer than anything hit before.
    bool test(const Line& line);

    Point origin;
    Angle direction;
    // After a hit, the distance to it.
    float reach = 0;
    // Starts tolerance in front of the origin, else tolerance behind it.
    bool forward = false;
    Line hit;
    bool atVertex = false;
    bool behind = false;
    bool atEnd = false;
    bool crossing = false;
    uint32_t segment = 0;
    float fraction = 0;
};

struct Space::Created {
    Region region;
    std::vector<Line> lines;
};

class Space::Data : public RefCounted {
public:
    Data(float tolerance, float reach) : tolerance(tolerance), reach(reach) {}
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    // Nodes and lines refer to each other; the space unties them.
    ~Data() override;

    Ref<Region::Data> outer;
    float tolerance;
    float reach;
    // Every node that some line ends at.
    std::vector<Ref<Node::Data>> linked;
};

class Space::Node::Data : public RefCounted {
public:
    // Ordered by atan2 of the direction, from -pi to pi.
    struct AngleOrder {
        bool operator()(const Angle& a, const Angle& b) const;
    };

    Space::Data* space = nullptr;
    Point position;
    // The lines leaving this node, each oriented away from it.
    std::map<Angle, Line, AngleOrder> lines;
};

class Space::Line::Data : public RefCounted {
public:
    Space::Data* space = nullptr;
    Ref<Node::Data> start;
    Ref<Node::Data> end;
    Ref<Region::Data> firstRegion;
    Ref<Region::Data> secondRegion;
    std::vector<Point> vertices;
};

class Space::Region::Data : public RefCounted {
public:
    Space::Data* space = nullptr;
    // 1 for the outer region.
    int32_t kind = 0;
    std::vector<Line> boundary;
    std::vector<std::vector<Line>> islands;
    Material material;
    Shape shape;
};

} // namespace brisk
