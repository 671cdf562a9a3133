/*
 * Builds and queries 2D shapes made of pieces, each a list of points with a draw type, and manages
 * the render cache kept in each shape's shared Data. Shapes share one Data by reference; copy()
 * makes an independent one. A Shape holding the last reference frees the cache when it lets go, so
 * ~Data then finds it null. Geometry queries combine per-piece results: even-odd containment,
 * signed areas that let oppositely wound pieces cancel, and area-weighted centroids. Reflection
 * keeps the older vertex record readable, and upgrade turns it into plain points.
 */
#include "brisk/graphics/shape.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <cmath>

namespace brisk {

using ShapeBase = GenericShape<Material, Nothing>;
using Piece = ShapeBase::Piece;

TypeID ShapeBase::typeID;
TypeID ShapeBase::Piece::typeID;
TypeID ShapeBase::VertexDEPRECATED::typeID;
TypeID ShapeBase::Data::typeID;
TypeID Shape::typeID;

namespace {

using registered::enter;
using registered::member;
using registered::MemberPast;
constexpr uint32_t kShapeSavedSynced = registered::Saved | registered::Synced;

// Deserializer factory for Shape. The Shape constructor gives the new shape its render cache, and
// FUCHSIA is only its starting material.
Reflected* newShape(Deserializer*) {
    return new Shape(Material(FUCHSIA));
}

// Registers each record before the one that contains it: vertex, piece, data, the generic shape,
// then Shape with newShape as its factory. Piece is at version 2, and its oldVerts member keeps
// version-1 records readable for upgrade.
const bool shapeRegistered = [] {
    registered::Class<ShapeBase::VertexDEPRECATED> vertex("GenericShape<Material, Normal>::Vertex",
                                                          "A vertex of a GenericShape.", 2);
    vertex
        .addMember(MemberPast<ShapeBase::VertexDEPRECATED, Normal>::create(
            "desc", "The descriptor value for this vertex.", kShapeSavedSynced, 1, 1))
        .addMember(member(&ShapeBase::VertexDEPRECATED::pos, "pos", "The position of this vertex."));
    enter(vertex);

    registered::Class<Piece> piece("GenericShape<Material, Normal>::Piece", "A distinct piece of a GenericShape.", 2);
    piece.addMember(member(&Piece::drawType, "drawType", "The draw type for this shape piece."))
        .addMember(member(&Piece::vertices, "vertices", "The vertices of the piece.", kShapeSavedSynced, 2))
        .addMember(MemberPast<Piece, std::vector<ShapeBase::VertexDEPRECATED>>::create(
            "oldVerts", "Leftover from when vertices were more than coordinates.", kShapeSavedSynced, 1, 1));
    enter(piece);

    registered::Class<ShapeBase::Data> data("GenericShape<Material, Normal>::Data",
                                            "A GenericShape's actual datamembers are stored here.", 1);
    data.addMember(member(&ShapeBase::Data::pieces, "pieces", "The pieces of this shape."))
        .addMember(member(&ShapeBase::Data::desc, "desc", "The descriptor of this shape."));
    enter(data);

    registered::Class<ShapeBase> generic("GenericShape<Material, Normal>", "A templated shape class.", 1);
    generic.addMember(
        member(&ShapeBase::data, "data", "The actual data referred to by this Shape (a reference object)."));
    enter(generic);

    registered::Class<Shape> shape("Shape", "A 2D discrete-colors shape with lighting information.", 1, &newShape);
    shape.addParent(&ShapeBase::typeID);
    enter(shape);
    return true;
}();

// Squared distance is enough for comparisons and avoids the square root.
float squaredDistance(const Point& a, const Point& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

ShapeBase::GenericShape(const Material& material) : data(new Data(material)) {}

// Transforms points only; Shape::apply invalidates the render cache before calling this.
void ShapeBase::apply(const Transform& t) {
    for (Piece& p : data->pieces)
        p.apply(t);
}

ShapeBase::Data::~Data() {
    ShapeRenderCache::release(cache);
}

void Piece::apply(const Transform& t) {
    for (Point& v : vertices)
        v = t.pointOut(v);
}

// Reorders vertices as even indices ascending, then odd indices descending, which walks around a
// zigzag strip. For n = 5 the order is 0, 2, 4, 3, 1; for n = 6 it is 0, 2, 4, 5, 3, 1.
void Piece::stripShuffle() {
    const int64_t n = static_cast<int64_t>(vertices.size());
    if (n < 3)
        return;
    std::vector<Point> outline;
    outline.reserve(vertices.size());
    for (int64_t i = 0; i < n; i += 2)
        outline.push_back(vertices[i]);
    // Starts at the last odd index: n - 1 when n is even, n - 2 when it is odd.
    for (int64_t i = n % 2 == 0 ? n - 1 : n - 2; i > 0; i -= 2)
        outline.push_back(vertices[i]);
    vertices.swap(outline);
}

// Even-odd ray cast toward +x: each edge the ray crosses flips the result. Only polygons with at
// least three vertices can contain a point.
bool Piece::contains(const Point& p) const {
    if (drawType != POLYGON || vertices.size() < 3)
        return false;
    bool inside = false;
    const Point* prev = &vertices.back();
    for (const Point& cur : vertices) {
        // The half-open band counts a vertex lying on the ray only once. It also excludes
        // horizontal edges, so the division below never has cur.y equal to prev.y.
        const bool inBand = (p.y >= prev->y && p.y < cur.y) || (p.y >= cur.y && p.y < prev->y);
        if (inBand && p.x < prev->x + (p.y - prev->y) * (cur.x - prev->x) / (cur.y - prev->y))
            inside = !inside;
        prev = &cur;
    }
    return inside;
}

// Shoelace sum. The square (0,0), (1,0), (1,1), (0,1) gives -1, and the same points in reverse
// order give +1.
float Piece::signedArea() const {
    const size_t n = vertices.size();
    if (n < 3)
        return 0;
    float sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point& a = vertices[i];
        const Point& b = vertices[(i + 1) % n];
        sum += b.x * a.y - a.x * b.y;
    }
    return sum * 0.5f;
}

float Piece::area() const {
    return std::fabs(signedArea());
}

Point Piece::centroid(float* signedArea) const {
    if (signedArea)
        *signedArea = 0;
    if (vertices.size() < 3)
        return Point();
    float sum = 0;
    Point accumulated;
    const Point* prev = &vertices.back();
    for (const Point& cur : vertices) {
        // c uses the same sign convention as signedArea, so the sign cancels in the final
        // division. The square from signedArea's example gives sum -2, accumulated (-3, -3), and
        // centroid (0.5, 0.5).
        const float c = prev->y * cur.x - prev->x * cur.y;
        sum += c;
        accumulated += (cur + *prev) * c;
        prev = &cur;
    }
    const float area = sum * 0.5f;
    if (area == 0)
        return Point();
    if (signedArea)
        *signedArea = area;
    return accumulated / (6 * area);
}

Point Piece::nearest(const Point& q, uint32_t* segment, float* parameter) const {
    const uint32_t n = size();
    // An empty piece returns q itself and leaves the output pointers untouched.
    if (n == 0)
        return q;
    if (segment)
        *segment = 0;
    if (parameter)
        *parameter = 0;
    Point best = vertices[0];
    float bestDistance = squaredDistance(q, best);

    // For POINTS only vertices count; segment reports the vertex index and parameter stays 0.
    if (drawType == POINTS) {
        for (uint32_t i = 1; i < n; ++i) {
            const float d = squaredDistance(q, vertices[i]);
            if (d < bestDistance) {
                best = vertices[i];
                bestDistance = d;
                if (segment)
                    *segment = i;
            }
        }
        return best;
    }

    // Checks one edge. Only a strictly smaller distance replaces the current best, so ties keep
    // the earlier candidate. Zero-length edges are skipped, which avoids dividing by zero.
    auto trySegment = [&](uint32_t from, uint32_t to) {
        const Point& a = vertices[from];
        const Point& b = vertices[to];
        if (a.x == b.x && a.y == b.y)
            return;
        const Point d = b - a;
        const float length = d.x * d.x + d.y * d.y;
        const Point r = q - a;
        // u is q's position along the edge, in units of the edge length, and w is its
        // perpendicular offset in the same units. Clamping u to [0, 1] gives s, and distance is
        // the squared distance to a + d * s. Example: a = (0,0), b = (2,0), q = (3,1) gives length
        // 4, u = 1.5, w = 0.5, s = 1, distance 4 * (0.25 + 0.25) = 2.
        const float u = (d.x * r.x + d.y * r.y) / length;
        const float w = (d.x * r.y - d.y * r.x) / length;
        const float s = u <= 0 ? 0.0f : (u >= 1 ? 1.0f : u);
        const float distance = length * (w * w + (u - s) * (u - s));
        if (distance < bestDistance) {
            best = a + d * s;
            bestDistance = distance;
            if (segment)
                *segment = from;
            if (parameter)
                *parameter = s;
        }
    };
    // Every type except LINE also tests the closing edge from the last vertex back to the first,
    // since a LINE piece is open.
    if (drawType != LINE && n > 1)
        trySegment(n - 1, 0);
    for (uint32_t i = 0; i + 1 < n; ++i)
        trySegment(i, i + 1);
    return best;
}

// Only version-1 records are converted: their positions are kept and each vertex's descriptor is
// dropped.
void Piece::upgrade(SerialData& bag) {
    if (bag.version != 1)
        return;
    vertices.clear();
    for (const VertexDEPRECATED& v : bag.get<std::vector<VertexDEPRECATED>>("oldVerts"))
        vertices.push_back(v.pos);
}

Shape::Shape(const Material& material) : GenericShape(material) {
    data->cache = new ShapeRenderCache;
}

Shape::Shape(const GenericShape& made) : GenericShape(made) {
    if (data && !data->cache)
        data->cache = new ShapeRenderCache;
}

// If this Shape was the data's last holder, the cache is released before letting go. Identical
// data is left alone, which also covers self-assignment.
Shape& Shape::operator=(const Shape& other) {
    if (data != other.data) {
        releaseIfLast();
        data = other.data;
    }
    return *this;
}

Shape::~Shape() {
    releaseIfLast();
}

// Nulling the pointer stops ~Data from releasing the same record a second time.
void Shape::releaseIfLast() {
    if (data && data->refCount() == 1) {
        ShapeRenderCache::release(data->cache);
        data->cache = nullptr;
    }
}

// Gives a freshly read shape the cache record that the constructors would have made.
void Shape::finishRead() {
    if (data && !data->cache)
        data->cache = new ShapeRenderCache;
}

// Creates the record on first use. This is allowed in a const method because only the shared Data
// is changed.
ShapeRenderCache* Shape::renderCache() const {
    if (!data)
        return nullptr;
    if (!data->cache)
        data->cache = new ShapeRenderCache;
    return data->cache;
}

Piece& Shape::add(uint32_t drawType) {
    return data->pieces.emplace_back(drawType);
}

Piece& Shape::add(const Piece& piece) {
    return data->pieces.emplace_back(piece);
}

Piece& Shape::addPiece(float x, float y) {
    Piece& piece = add(POLYGON);
    piece.add(x, y);
    return piece;
}

// Even-odd over pieces: a point inside two polygon pieces, such as a hole within an outline, is
// outside the shape.
bool Shape::contains(const Point& p) const {
    bool inside = false;
    for (const Piece& piece : data->pieces) {
        if (piece.contains(p))
            inside = !inside;
    }
    return inside;
}

// Signed areas add, so a hole wound opposite to its outline subtracts: -4 and +1 give -3.
// Non-polygon pieces add nothing.
float Shape::area() const {
    float total = 0;
    for (const Piece& piece : data->pieces) {
        if (piece.drawType == POLYGON)
            total += piece.signedArea();
    }
    return total;
}

// Keeps a running area-weighted mean. A piece of area 2 at (0,0) followed by one of area 1 at
// (3,0) gives (0 * 2 + 3 * 1) / 3 = (1, 0).
Point Shape::centroid(float* totalArea) const {
    float total = 0;
    Point point;
    for (const Piece& piece : data->pieces) {
        if (piece.drawType != POLYGON)
            continue;
        float area;
        const Point c = piece.centroid(&area);
        const float t = total + area;
        // Skips any piece that would bring the running total to zero, which would divide by zero.
        // This includes zero-area pieces met before any area has been added.
        if (t == 0)
            continue;
        point = (point * total + c * area) / t;
        total = t;
    }
    if (totalArea)
        *totalArea = total;
    return point;
}

// The outputs are zeroed first, so an empty shape returns the origin with every output 0.
Point Shape::nearest(const Point& q, uint32_t* piece, uint32_t* segment, float* parameter) const {
    if (piece)
        *piece = 0;
    if (segment)
        *segment = 0;
    if (parameter)
        *parameter = 0;
    if (data->pieces.empty())
        return Point();
    auto it = data->pieces.begin();
    // The first piece fills the outputs directly. Later pieces replace them only when strictly
    // nearer, so ties keep the earlier piece, and empty later pieces are skipped.
    Point best = it->nearest(q, segment, parameter);
    float bestDistance = squaredDistance(q, best);
    uint32_t index = 1;
    for (++it; it != data->pieces.end(); ++it, ++index) {
        if (it->vertices.empty())
            continue;
        uint32_t s = 0;
        float u = 0;
        const Point p = it->nearest(q, &s, &u);
        const float d = squaredDistance(q, p);
        if (d < bestDistance) {
            best = p;
            bestDistance = d;
            if (piece)
                *piece = index;
            if (segment)
                *segment = s;
            if (parameter)
                *parameter = u;
        }
    }
    return best;
}

// alter runs first so that cached render data built from the old points is marked invalid.
void Shape::apply(const Transform& t) {
    alter();
    GenericShape::apply(t);
}

// Clearing valid and simple and dropping the simplified copy forces the cache to be rebuilt from
// the current pieces. The record is created if it is missing.
void Shape::alter() {
    ShapeRenderCache* cache = renderCache();
    cache->valid = 0;
    cache->simple = 0;
    cache->simplifiedCopy = HelperRef<Shape>();
}

void Shape::temporary() {
    renderCache()->temporary = 1;
}

// Unlike the form without an argument, this one also clears valid.
void Shape::temporary(bool b) {
    ShapeRenderCache* cache = renderCache();
    cache->temporary = b;
    cache->valid = 0;
}

// Returns a reference into the cache record so callers can change the mode in place, creating the
// record if needed.
uint8_t& Shape::get_tessellation() const {
    return renderCache()->tessellation;
}

void Shape::set_tessellation(uint8_t mode) {
    renderCache()->tessellation = mode;
}

// Writes the channels into the shared Data's ambient colour, so every Shape sharing that data sees
// the change. The render cache is left as it is.
void Shape::set_color(const Color& c) {
    Color& ambient = data->desc.ambient;
    ambient.r = c.r;
    ambient.g = c.g;
    ambient.b = c.b;
    ambient.a = c.a;
}

// Makes a deep copy with its own Data and cache record. Only tessellation is carried over from the
// old cache.
Shape Shape::copy() const {
    Shape result(data->desc);
    for (const Piece& piece : data->pieces)
        result.data->pieces.push_back(piece);
    if (data->cache)
        result.data->cache->tessellation = data->cache->tessellation;
    return result;
}

// Corners go in the order (x0,y0), (x1,y0), (x1,y1), (x0,y1). With x1 > x0 and y1 > y0, the signed
// area is -(x1 - x0) * (y1 - y0).
Piece& Shape::buildRectangle(float x0, float y0, float x1, float y1) {
    Piece& piece = add(POLYGON);
    piece.add(x0, y0);
    piece.add(x1, y0);
    piece.add(x1, y1);
    piece.add(x0, y1);
    return piece;
}

Piece& Shape::buildRectangle(const Point& a, const Point& b) {
    return buildRectangle(a.x, a.y, b.x, b.y);
}

// The piece is added even when n <= 0, and is then left empty. Vertices start at centre + (radius,
// 0), each a turn of 2 pi / n from the last.
Piece& Shape::buildCircle(const Point& centre, float radius, int32_t n) {
    Piece& piece = add(POLYGON);
    if (n <= 0)
        return piece;
    // One sine and cosine per circle; the rotation accumulates.
    const Angle step(TWO_PI / static_cast<float>(n));
    Point direction(1, 0);
    piece.vertices.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        piece.add(centre + direction * radius);
        direction = step[direction];
    }
    return piece;
}

Piece& Shape::buildCircle(float x, float y, float radius, int32_t n) {
    return buildCircle(Point(x, y), radius, n);
}

Piece& Shape::buildCircle(float radius, int32_t n) {
    return buildCircle(Point(), radius, n);
}

// A null record is a no-op. The record itself is deleted whether or not its owner was asked to
// release its side.
void ShapeRenderCache::release(ShapeRenderCache* record) {
    if (!record)
        return;
    // A shape changed since it was last drawn still has the owner's data,
    // which only the owner can free.
    if (record->owner && (record->valid || record->rendererData))
        record->owner->release(record);
    delete record;
}

// Without a stored copy the answer is a default Shape.
Shape ShapeRenderCache::simplified() const {
    return simplifiedCopy ? *simplifiedCopy : Shape();
}

void ShapeRenderCache::setSimplified(const Shape& shape) {
    simplifiedCopy = HelperRef<Shape>(new Shape(shape));
}

} // namespace brisk
