#pragma once
// Shape sets and figures. A ShapeSet is a handle to an ordered vector of
// shapes that live in one transform space. A Figure is a 2-D graphic with
// skeletal animation: a default set, named tracks of frames, and a tree of
// bones under a root that is never drawn; each bone places another figure
// (its part) relative to its parent. Figures are stored as ".fig" files.
// Handles share their data; clone() and copy() are the deep copies. Main
// thread only.
//
// The registered names ("Figure::Part" for a bone and so on) are part of the
// ".fig" format and never change.

#include "brisk/graphics/perspective.h"
#include "brisk/graphics/shape.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace brisk {

class ShapeSet : public Reflected {
public:
    class Data;

    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // Fresh empty data.
    ShapeSet();
    // Without data, for owners that assign a set later.
    explicit ShapeSet(std::nullptr_t) {}

    // Each fatal for a shape without data.
    void add(const Shape& shape);
    Shape add(const Material& material);
    void add(const ShapeSet& other);
    void drop(uint32_t i);

    uint32_t size() const;
    Shape& operator[](uint32_t i);
    const Shape& operator[](uint32_t i) const;
    std::vector<Shape>::iterator begin();
    std::vector<Shape>::iterator end();
    std::vector<Shape>::const_iterator begin() const;
    std::vector<Shape>::const_iterator end() const;

    void apply(const Transform& t);
    // The last shape that contains p; a shape without data when none does.
    Shape pick(const Point& p) const;
    // New data holding copies of the shapes.
    ShapeSet copy() const;
    // New data holding the same shape handles.
    ShapeSet shallowCopy() const;

    bool operator==(const ShapeSet& other) const { return data == other.data; }

    Ref<Data> data;
};

class ShapeSet::Data : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // A stored set holds no shape without data either.
    void finishRead() override;

    std::vector<Shape> shapes;
};

// The nesting of one shape's outlines, to split it into shapes with holes:
// each node holds one piece and the nodes whose first vertex it contains.
class OutlineNode {
public:
    // The tree of the shape's pieces; pieces without vertices are left out.
    explicit OutlineNode(const Shape& shape);
    OutlineNode(const OutlineNode&) = delete;
    OutlineNode& operator=(const OutlineNode&) = delete;

    // Outlines at even depth become shapes carrying the outlines directly
    // inside them as holes, outer shapes before those in their holes.
    ShapeSet toShapeSet() const;

private:
    OutlineNode() = default;
    static std::unique_ptr<OutlineNode> leaf(const Shape& shape);
    void insert(std::unique_ptr<OutlineNode> node);
    void emit(ShapeSet& out) const;
    const Point& firstVertex() const { return shape_.data->pieces.front().vertices.front(); }

    std::vector<std::unique_ptr<OutlineNode>> children_;
    Shape shape_;
};

class Figure : public Reflected {
public:
    class Bone;
    class Data;
    class State;

    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // Fresh data: a fresh root bone, empty defaults, no tracks.
    Figure();
    // Without data: nothing to draw.
    explicit Figure(std::nullptr_t) {}

    Bone root() const;
    ShapeSet defaults() const;
    // Appends the frame to the named track, made when missing.
    void addFrame(const std::string& track, const ShapeSet& frame);
    // The defaults and frames are shallow copies when share is set, deep
    // copies otherwise; bones and their parts are always deep copies.
    Figure clone(bool share) const;
    // The tracks' frames and the bones follow t; the defaults stay.
    void apply(const Transform& t);

    // The front-most shape under p and the bone whose part it belongs to (a
    // bone without data for the defaults or no hit).
    Shape pick(const Point& p, const Perspective& perspective, Bone* bone = nullptr) const;
    Bone pickBone(const Point& p, const Perspective& perspective) const;
    bool hit(const Point& p, const Perspective& perspective) const;

    bool operator==(const Figure& other) const { return data == other.data; }

    Ref<Data> data;
};

// A bone: a handle to its data. Registered as "Figure::Part".
class Figure::Bone : public Reflected {
public:
    class Data;
    // Greater depth first; equal depths by the identity of the data.
    struct Order {
        bool operator()(const Bone& a, const Bone& b) const;
    };
    using Children = std::set<Bone, Order>;

    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // Without data: no bone.
    Bone() = default;
    // A part handle sharing the figure's data; other fields at defaults.
    Bone(const std::string& name, const Figure& part, const Transform& position);

    // Moves the bone under parent at that depth; the caller keeps the tree
    // free of cycles.
    void setParent(const Bone& parent, float depth) const;
    Bone clone(bool share) const;
    // The part follows t, and the children's positions with it.
    void apply(const Transform& t) const;
    Shape pick(const Point& p, Bone& bone, const Perspective& perspective) const;

    bool operator==(const Bone& other) const { return data == other.data; }

    Ref<Data> data;
};

class Figure::Bone::Data : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    // Frees the part; children still referred to elsewhere survive
    // without a parent.
    ~Data() override;

    Transform absolute() const;
    void setAbsolute(const Transform& t);
    float absoluteZ() const;
    void setAbsoluteZ(float a);
    // The first bone of that name below this one, depth first.
    Bone find(const std::string& boneName) const;

    // Not owned.
    Data* parent = nullptr;
    // Owned.
    Figure* part = nullptr;
    Transform position;
    // Above 0 behind the parent's part, otherwise in front of it.
    float depth = 0;
    // Parallax offset, added to the parent's.
    float z = 0;
    std::string name;
    // Owns the child bones; ordered by depth, so a child's depth changes
    // only through setParent.
    Children children;
    float width = 0.1f;
    float length = 1.0f;
};

class Figure::Data : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Data();

    // Shapes stored before there were default sets join the defaults.
    void upgrade(SerialData& bag) override;
    // A stored bone tree must be a tree whose parents agree with their
    // children; children are ordered by the depths that were read.
    void finishRead() override;

    Bone root;
    ShapeSet defaults;
    // By track name, byte-wise.
    std::map<std::string, std::vector<ShapeSet>> organics;
};

// One drawn instance of a figure: its data shared, and for every bone below
// the root, at every level, the state of the figure that bone shows.
class Figure::State {
public:
    class Data;
    // Motion applied to a bone while drawing: the translation is added to
    // the bone's, the rotation added, the scale multiplied.
    class Animation : public RefCounted {
    public:
        virtual Transform evaluate(float parameter) const = 0;
    };
    struct Part {
        Bone bone;
        // Null for a bone without a part figure with data.
        Ref<Data> state;
    };
    struct PartOrder {
        bool operator()(const Part& a, const Part& b) const { return Bone::Order()(a.bone, b.bone); }
    };

    // Null.
    State() = default;
    explicit State(const Figure& figure);
    static void make(State& state, const Figure& figure);

    bool isNull() const { return !data; }

    Ref<Data> data;
};

class Figure::State::Data : public RefCounted {
public:
    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() override;

    Figure* figure = nullptr;
    std::set<Part, PartOrder> parts;
    std::multimap<Bone, Ref<Animation>, Bone::Order> animations;
};

} // namespace brisk
