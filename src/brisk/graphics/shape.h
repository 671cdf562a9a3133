#pragma once
// The vector shape model everything visible is made of. A Shape is a handle
// to counted data: an ordered list of pieces (a draw type and its vertices)
// and one Material. Copying a handle shares the data; only copy() duplicates
// it. Each shape's data carries a render-cache record through which the
// renderer and the polygon operations keep what they computed for it.
// Main thread only.
//
// The registered names ("GenericShape<Material, Normal>" and its records)
// are part of the stored format and never change.

#include "brisk/core/errors.h"
#include "brisk/core/refcount.h"
#include "brisk/geometry/2d.h"
#include "brisk/graphics/material.h"

#include <cstdint>
#include <iterator>
#include <list>
#include <vector>

namespace brisk {

// The per-vertex descriptor of shapes whose vertices carry coordinates only.
struct Nothing {};

struct _GenericShape_Constants {
    // Piece draw types. Only POLYGON pieces have area and contain points.
    static constexpr uint32_t POINTS = 0;
    static constexpr uint32_t LINE = 1;
    static constexpr uint32_t LOOP = 2;
    static constexpr uint32_t POLYGON = 3;

    // Tessellation modes of a shape's polygon pieces; modes above 3 draw as 2.
    static constexpr uint8_t TESS_NORMAL = 0;  // all pieces as one even-odd polygon
    static constexpr uint8_t TESS_OVERLAP = 1; // each piece filled on its own
    static constexpr uint8_t TESS_FAN = 2;     // each piece a fan from its first vertex
    static constexpr uint8_t TESS_STRIP = 3;   // each piece a strip from both ends
};

class ShapeRenderCache;

template <class Descriptor, class VertexDescriptor> class GenericShape;

// The shape handle: the first argument describes the shape, the second each
// vertex. Only shapes with a Material and bare vertices exist.
template <> class GenericShape<Material, Nothing> : public Reflected, public _GenericShape_Constants {
public:
    class Piece;
    class VertexDEPRECATED;
    class Data;

    static TypeID typeID;
    TypeID type() const override { return typeID; }

    GenericShape() = default;
    // Fresh data with that material and no render-cache record.
    explicit GenericShape(const Material& material);

    // Every vertex of every piece replaced by its image under t.
    void apply(const Transform& t);

    Ref<Data> data;
};

class GenericShape<Material, Nothing>::Piece : public Reflected, public _GenericShape_Constants {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Piece() : drawType(POLYGON) {}
    // Any value is accepted.
    explicit Piece(uint32_t drawType) : drawType(drawType) {}

    void add(const Point& p) { vertices.push_back(p); }
    void add(float x, float y) { vertices.emplace_back(x, y); }
    void drop(uint32_t i);
    uint32_t size() const { return static_cast<uint32_t>(vertices.size()); }
    Point operator[](uint32_t i) const;
    Point& operator[](uint32_t i);

    void apply(const Transform& t);
    // Triangle-strip order (alternating sides of a band) into outline order.
    void stripShuffle();

    // Even-odd, POLYGON pieces of 3 or more vertices only.
    bool contains(const Point& p) const;
    // Positive when the vertices run clockwise (y up); 0 below 3 vertices.
    float signedArea() const;
    float area() const;
    // (0, 0) with area 0 below 3 vertices or for an outline enclosing nothing.
    Point centroid(float* signedArea = nullptr) const;
    // The nearest point of the outline; a piece without vertices answers q.
    Point nearest(const Point& q, uint32_t* segment = nullptr, float* parameter = nullptr) const;

    void upgrade(SerialData& bag) override;

    uint32_t drawType;
    std::vector<Point> vertices;
};

// The vertex record of pieces stored before vertices were bare points; read
// only to upgrade such pieces.
class GenericShape<Material, Nothing>::VertexDEPRECATED : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Point pos;
};

class GenericShape<Material, Nothing>::Data : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    Data() = default;
    explicit Data(const Material& material) : desc(material) {}
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    // Releases a render-cache record that no Shape released first.
    ~Data() override;

    // A list, so that a piece handed out by Shape::add stays where it is
    // while others are added or dropped.
    std::list<Piece> pieces;
    Material desc;
    // Owned; not stored. Absent for data that no Shape made or adopted.
    ShapeRenderCache* cache = nullptr;
};

// A const Shape is a handle that stays on its data; the data itself may
// still be changed through it, as through any handle.
class Shape : public GenericShape<Material, Nothing> {
public:
    class Optimizer;

    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // Without data.
    Shape() = default;
    // Fresh data with that material, no pieces and a render-cache record.
    explicit Shape(const Material& material);
    // Shares freshly made data and gives it a render-cache record.
    Shape(const GenericShape& made);
    Shape(const Shape& other) : GenericShape(other) {}
    Shape& operator=(const Shape& other);
    // The last Shape of some data releases its render-cache record.
    ~Shape() override;

    // Data just read gets its render-cache record.
    void finishRead() override;

    Piece& add(uint32_t drawType = POLYGON);
    Piece& add(const Piece& piece);
    // A POLYGON piece whose first vertex is (x, y).
    Piece& addPiece(float x, float y);
    void drop(uint32_t i);
    void dropLast();
    Piece& operator[](uint32_t i) const;
    uint32_t size() const { return static_cast<uint32_t>(data->pieces.size()); }

    // Even-odd over all POLYGON pieces: inner outlines are holes.
    bool contains(const Point& p) const;
    // The signed areas of the POLYGON pieces, summed.
    float area() const;
    Point centroid(float* totalArea = nullptr) const;
    Point nearest(const Point& q, uint32_t* piece = nullptr, uint32_t* segment = nullptr,
                  float* parameter = nullptr) const;

    void apply(const Transform& t);
    // Forgets what was computed from the pieces; called before pieces or
    // vertices change through the references handed out.
    void alter();
    // Drawn directly each time, nothing cached for it.
    void temporary();
    void temporary(bool b);
    uint8_t& get_tessellation() const;
    void set_tessellation(uint8_t mode);

    Material& get_material() const { return data->desc; }
    void set_material(const Material& m) { data->desc = m; }
    Color& get_color() const { return data->desc.ambient; }
    void set_color(const Color& c);
    float& get_r() const { return data->desc.ambient.r; }
    float& get_g() const { return data->desc.ambient.g; }
    float& get_b() const { return data->desc.ambient.b; }
    float& get_a() const { return data->desc.ambient.a; }
    void set_r(float v) { data->desc.ambient.r = v; }
    void set_g(float v) { data->desc.ambient.g = v; }
    void set_b(float v) { data->desc.ambient.b = v; }
    void set_a(float v) { data->desc.ambient.a = v; }

    // New data: the pieces and the material copied, the tessellation mode
    // kept, the rest of the render cache fresh.
    Shape copy() const;

    // (x0, y0), (x1, y0), (x1, y1), (x0, y1): the winding follows the corners.
    Piece& buildRectangle(float x0, float y0, float x1, float y1);
    Piece& buildRectangle(const Point& a, const Point& b);
    // n vertices counter-clockwise from angle 0; none for n of 0 or less.
    Piece& buildCircle(const Point& centre, float radius, int32_t n = 24);
    Piece& buildCircle(float x, float y, float radius, int32_t n = 24);
    Piece& buildCircle(float radius, int32_t n = 24);

    // Whether both refer to the same data.
    bool operator==(const Shape& other) const { return data == other.data; }

    // The data's record, made when missing; null for a shape without data.
    ShapeRenderCache* renderCache() const;

private:
    Piece& piece(uint32_t i) const { return *std::next(data->pieces.begin(), i); }
    void releaseIfLast();
};

// The renderer's side of the render cache: it is told when a shape whose
// renderer data it holds goes away.
class Shape::Optimizer {
public:
    virtual ~Optimizer() = default;
    virtual void release(ShapeRenderCache* record) = 0;
};

class ShapeRenderCache {
public:
    // Tells the owner when it holds renderer data, then frees the record.
    static void release(ShapeRenderCache* record);

    // The simplified copy, or a shape without data.
    Shape simplified() const;
    void setSimplified(const Shape& shape);

    // Free of overlaps already: needs no simplification.
    uint8_t simple = 0;
    HelperRef<Shape> simplifiedCopy;
    Rectangle bounds;
    Shape::Optimizer* owner = nullptr;
    // Owned by the owner.
    void* rendererData = nullptr;
    uint8_t temporary = 0;
    // The owner's renderer data matches the pieces.
    uint8_t valid = 0;
    uint8_t tessellation = 0;
};

inline void GenericShape<Material, Nothing>::Piece::drop(uint32_t i) {
    if (i >= vertices.size())
        BRISK_FATAL("Piece::drop - index out of bounds...");
    vertices.erase(vertices.begin() + i);
}

inline Point GenericShape<Material, Nothing>::Piece::operator[](uint32_t i) const {
    if (i >= vertices.size())
        BRISK_FATAL("Piece::[] - index out of bounds...");
    return vertices[i];
}

inline Point& GenericShape<Material, Nothing>::Piece::operator[](uint32_t i) {
    if (i >= vertices.size())
        BRISK_FATAL("Piece::[] - index out of bounds...");
    return vertices[i];
}

inline void Shape::drop(uint32_t i) {
    if (i >= size())
        BRISK_FATAL("Shape::drop - index out of bounds...");
    data->pieces.erase(std::next(data->pieces.begin(), i));
}

inline void Shape::dropLast() {
    if (data->pieces.empty())
        BRISK_FATAL("Shape::dropLast -- shape is empty...");
    data->pieces.pop_back();
}

inline Shape::Piece& Shape::operator[](uint32_t i) const {
    if (i >= size())
        BRISK_FATAL("Shape::[] - index out of bounds...");
    return piece(i);
}

} // namespace brisk
