/*
 * Turns an engine Shape into triangles, lines or points, through the GLU tessellator or directly
 * from each piece. Every route feeds one file-wide Tessellation through beginPrimitive, addVertex
 * and endPrimitive. After capture(), each primitive becomes plain index lists that upload() moves
 * into a vertex and an index buffer for draw(). Without capture, endPrimitive draws each primitive
 * at once from client memory. The order is: createTessellator once, then capture, tessellate and
 * upload for each shape; upload clears the state and ends the capture.
 */
#include "imp-sdl/gl_shape.h"

#include "brisk/core/errors.h"

#include <GL/glu.h>

#include <cmath>
#include <list>
#include <vector>

namespace brisk {

namespace {

// The tessellation in progress. GLU calls back into these, so they are the
// file's own; a tessellation never starts inside another.
struct Tessellation {
    // Made by createTessellator; tessellate() needs it for the joined and overlap modes.
    GLUtesselator* tessellator = nullptr;
    // x, y of each vertex.
    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> lines;
    std::vector<uint32_t> points;
    // Points made where outlines cross; reused from the start by each
    // tessellation, never shrunk, so the addresses handed out stay valid.
    std::list<Point> combined;
    // Set back to begin() after each tessellation, so the next one overwrites the earlier
    // intersection points instead of allocating new ones.
    std::list<Point>::iterator nextCombined = combined.end();
    GLenum mode = 0;
    // Index of the primitive's first vertex: the hub of a fan, and the point a line loop closes
    // to.
    uint32_t first = 0;
    uint32_t count = 0;
    GL_Shape* destination = nullptr;
};

Tessellation state;

uint32_t vertexCount() {
    return static_cast<uint32_t>(state.vertices.size() / 2);
}

void beginPrimitive(GLenum mode) {
    state.mode = mode;
    state.first = vertexCount();
    state.count = 0;
}

// Primitives are turned into plain index lists. A strip with vertices 0–3 gives triangles (0,1,2)
// and (1,2,3); a fan with first = 4 and vertices 4–7 gives (4,5,6) and (4,6,7).
void addVertex(float x, float y) {
    const uint32_t i = vertexCount();
    state.vertices.push_back(x);
    state.vertices.push_back(y);
    const uint32_t n = state.count++;
    if (!state.destination)
        return;

    switch (state.mode) {
    case GL_POINTS:
        state.points.push_back(i);
        break;
    case GL_LINES:
        state.lines.push_back(i);
        break;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
        // Each vertex after the first adds a line from its predecessor.
        if (n >= 1)
            state.lines.insert(state.lines.end(), {i - 1, i});
        break;
    case GL_TRIANGLES:
        state.triangles.push_back(i);
        break;
    case GL_TRIANGLE_STRIP:
        if (n >= 2)
            state.triangles.insert(state.triangles.end(), {i - 2, i - 1, i});
        break;
    case GL_TRIANGLE_FAN:
        if (n >= 2)
            state.triangles.insert(state.triangles.end(), {state.first, i - 1, i});
        break;
    default:
        break;
    }
}

void endPrimitive() {
    // Binding no buffer makes the attribute pointer a client address; stride 8 is two floats. The
    // vertices are cleared, so every primitive drawn this way starts at index 0.
    if (!state.destination) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, state.vertices.empty() ? nullptr : state.vertices.data());
        glDrawArrays(state.mode, 0, static_cast<GLsizei>(vertexCount()));
        state.vertices.clear();
    } else if (state.mode == GL_LINE_LOOP && state.count > 2) {
        state.lines.insert(state.lines.end(), {vertexCount() - 1, state.first});
    }
    state.mode = 0;
    state.count = 0;
}

// Registered as GLU_TESS_BEGIN_DATA, so the second argument receives the polygon data given to
// gluTessBeginPolygon; it is not used.
void GLAPIENTRY onBegin(GLenum mode, void*) {
    beginPrimitive(mode);
}

// data is a Point given to gluTessVertex, or one made by onCombine.
void GLAPIENTRY onVertex(void* data) {
    const Point* p = static_cast<const Point*>(data);
    addVertex(p->x, p->y);
}

void GLAPIENTRY onEnd() {
    endPrimitive();
}

// Only the position is kept, and the neighbour weights are ignored. List nodes never move, so the
// pointer stays valid while GLU uses it.
void GLAPIENTRY onCombine(GLdouble coords[3], void* [4], GLfloat[4], void** made) {
    if (state.nextCombined == state.combined.end())
        state.nextCombined = state.combined.emplace(state.combined.end());
    Point& p = *state.nextCombined++;
    p = Point(static_cast<float>(coords[0]), static_cast<float>(coords[1]));
    *made = &p;
}

// A whole primitive from one piece's points, as it stands.
void emit(GLenum mode, const std::vector<Point>& points) {
    beginPrimitive(mode);
    for (const Point& p : points)
        addVertex(p.x, p.y);
    endPrimitive();
}

// p0, p(n-1), p1, p(n-2), ...: a band across the outline from both ends.
void emitStrip(const std::vector<Point>& points) {
    beginPrimitive(GL_TRIANGLE_STRIP);
    const size_t n = points.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = k % 2 == 0 ? k / 2 : n - 1 - k / 2;
        addVertex(points[i].x, points[i].y);
    }
    if (n % 2 == 0)
        addVertex(points[n / 2].x, points[n / 2].y);
    endPrimitive();
}

// With 16-bit indices, every index must be below 65536.
template <class T> void uploadIndices(const std::vector<uint32_t>& indices) {
    std::vector<T> narrowed(indices.begin(), indices.end());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(narrowed.size() * sizeof(T)), narrowed.data(),
                 GL_STATIC_DRAW);
}

} // namespace

void GL_Shape::createTessellator() {
    state.tessellator = gluNewTess();
    // The odd winding rule makes a point inside when an odd number of contours surround it, so a
    // contour inside another cuts a hole.
    gluTessProperty(state.tessellator, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessCallback(state.tessellator, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&onBegin));
    gluTessCallback(state.tessellator, GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(&onVertex));
    gluTessCallback(state.tessellator, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(&onEnd));
    gluTessCallback(state.tessellator, GLU_TESS_COMBINE, reinterpret_cast<_GLUfuncptr>(&onCombine));
}

void GL_Shape::deleteTessellator() {
    if (state.tessellator)
        gluDeleteTess(state.tessellator);
    state.tessellator = nullptr;
}

GL_Shape::~GL_Shape() {
    if (vertexBuffer)
        glDeleteBuffers(1, &vertexBuffer);
    if (indexBuffer)
        glDeleteBuffers(1, &indexBuffer);
}

void GL_Shape::capture() {
    state.destination = this;
}

// TESS_NORMAL puts all the polygon pieces into one GLU polygon, so overlaps cancel by the odd
// rule. TESS_OVERLAP tessellates each piece on its own, so overlapping pieces are both filled.
void GL_Shape::tessellate(const Shape& shape) {
    if (!shape.data)
        BRISK_FATAL("Tried to draw a null shape.");
    const uint8_t mode = shape.data->cache ? shape.data->cache->tessellation : 0;
    const bool joined = mode == _GenericShape_Constants::TESS_NORMAL;
    const bool separate = mode == _GenericShape_Constants::TESS_OVERLAP;
    const auto isPolygon = [](const Shape::Piece& piece) {
        return piece.drawType == Shape::POLYGON && piece.vertices.size() > 2;
    };

    if (joined || separate) {
        bool begun = false;
        for (const Shape::Piece& piece : shape.data->pieces) {
            if (!isPolygon(piece))
                continue;
            if (separate || !begun) {
                gluTessBeginPolygon(state.tessellator, shape.data.get());
                // The fixed normal saves GLU from working out the plane's orientation from the
                // points.
                gluTessNormal(state.tessellator, 0, 0, -1);
                begun = true;
            }
            gluTessBeginContour(state.tessellator);
            for (const Point& p : piece.vertices) {
                // Points with a NaN coordinate are left out of the contour.
                if (std::isnan(p.x) || std::isnan(p.y))
                    continue;
                GLdouble coords[3] = {p.x, p.y, 0};
                gluTessVertex(state.tessellator, coords, const_cast<Point*>(&p));
            }
            gluTessEndContour(state.tessellator);
            if (separate)
                gluTessEndPolygon(state.tessellator);
        }
        if (joined && begun)
            gluTessEndPolygon(state.tessellator);
        // This runs only after every GLU polygon has ended, since intersection points must stay
        // put while GLU holds them.
        state.nextCombined = state.combined.begin();
    }

    for (const Shape::Piece& piece : shape.data->pieces) {
        switch (piece.drawType) {
        case Shape::POLYGON:
            // Polygons already tessellated are skipped here, as are those with two points or
            // fewer.
            if (joined || separate || piece.vertices.size() <= 2)
                break;
            if (mode == _GenericShape_Constants::TESS_STRIP)
                emitStrip(piece.vertices);
            else
                emit(GL_TRIANGLE_FAN, piece.vertices);
            break;
        case Shape::LINE:
            emit(GL_LINE_STRIP, piece.vertices);
            break;
        case Shape::LOOP:
            emit(GL_LINE_LOOP, piece.vertices);
            break;
        case Shape::POINTS:
            emit(GL_POINTS, piece.vertices);
            break;
        default:
            break;
        }
    }
}

void GL_Shape::upload() {
    // Only one kind of primitive is kept for a shape: triangles if there are any, else lines, else
    // points.
    const uint32_t vertices = vertexCount();
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    if (vertices > 0)
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(state.vertices.size() * sizeof(float)),
                     state.vertices.data(), GL_STATIC_DRAW);
    // The pointer is set while the buffer is bound, so it records offset 0 into the buffer.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    state.vertices.clear();

    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    const std::vector<uint32_t>* indices = nullptr;
    if (!state.triangles.empty()) {
        primitive = GL_TRIANGLES;
        indices = &state.triangles;
    } else if (!state.lines.empty()) {
        primitive = GL_LINES;
        indices = &state.lines;
    } else if (!state.points.empty()) {
        primitive = GL_POINTS;
        indices = &state.points;
    }
    indexCount = indices ? static_cast<int32_t>(indices->size()) : 0;
    // 16 bits number 65536 vertices; a larger shape takes 32 for each.
    indexType = vertices > 65536 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    if (indices && indexType == GL_UNSIGNED_INT)
        uploadIndices<uint32_t>(*indices);
    else if (indices)
        uploadIndices<uint16_t>(*indices);

    state.triangles.clear();
    state.lines.clear();
    state.points.clear();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Ends the capture: later primitives are drawn at once again.
    state.destination = nullptr;
}

void GL_Shape::draw() const {
    if (indexCount == 0)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    // The attribute pointer is set again because other drawing may have pointed attribute 0
    // somewhere else.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glDrawElements(primitive, indexCount, indexType, nullptr);
}

} // namespace brisk
