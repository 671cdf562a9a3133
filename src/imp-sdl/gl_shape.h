#pragma once
// Shapes turned into one GL primitive list: polygon pieces triangulated by
// GLU's tessellator (all pieces as one even-odd polygon, each on its own, as
// fans or as zigzag strips, by the shape's tessellation mode), lines, loops
// and points into index lists. A GL_Shape keeps the result in a vertex and
// an index buffer; a temporary shape is drawn straight from client memory.
// The tessellation state is shared: main thread only, one at a time.

#include "brisk/graphics/shape.h"
#include "imp-sdl/gl.h"

#include <cstdint>

namespace brisk {

class GL_Shape {
public:
    // With the renderer: made when it is constructed, deleted with it.
    static void createTessellator();
    static void deleteTessellator();

    GL_Shape() = default;
    ~GL_Shape();
    GL_Shape(const GL_Shape&) = delete;
    GL_Shape& operator=(const GL_Shape&) = delete;

    // This record receives the next tessellation.
    void capture();
    // Into the captured record, or drawn at once when none is; fatal for a
    // shape without data.
    static void tessellate(const Shape& shape);
    // Fills the buffers from what was tessellated: the triangles when there
    // are any, else the lines, else the points.
    void upload();
    void draw() const;

    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLenum primitive = GL_TRIANGLES;
    // 16-bit indices unless the shape has more vertices than they reach.
    GLenum indexType = GL_UNSIGNED_SHORT;
    int32_t indexCount = 0;
};

} // namespace brisk
