#pragma once
// Polygon operations on shapes: cleaning, simplifying, clipping, uniting,
// growing and shrinking outlines, separating a shape into shapes with holes,
// and painting coloured shapes onto a set of shapes that do not overlap.
// The geometry is done by the platform's polygon back-end (CSGImp), which
// works in fixed point; this side picks the shapes, caches simplified copies
// in their render caches, drops degenerate results and mixes colours.
// Main thread only; the back-end is never shared between threads.

#include "brisk/core/refcount.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/shape.h"

namespace brisk {

// The platform's polygon back-end: every result is a new shape with its own
// data; the arguments are never changed. Only polygon pieces of three or
// more vertices take part.
class CSGImp {
public:
    // Provided by the platform layer.
    static CSGImp* create();

    virtual ~CSGImp() = default;
    // A hint that uniting passes on; the back-end may ignore it.
    virtual void hint(float) {}
    // The same outline without self-overlaps (even-odd).
    virtual Shape simplify(Shape shape) = 0;
    // a ∩ b when intersect is set, a − b otherwise; a's material.
    virtual Shape clip(Shape a, Shape b, bool intersect) = 0;
    // The union of the set, carrying the material.
    virtual Shape merge(ShapeSet set, const Material& material) = 0;
    // Grown by width, shrunk for a negative width.
    virtual Shape offset(Shape shape, float width) = 0;
};

class CSG {
public:
    // Makes the back-end; copies share it and the last one destroys it.
    CSG();
    CSG(const CSG& other) = default;
    CSG& operator=(const CSG& other);
    ~CSG();

    // Without duplicate and collinear points; only POLYGON pieces of three
    // or more points are kept.
    static Shape clean(const Shape& shape);
    // Overlap-free, computed once per shape data.
    Shape simplify(const Shape& shape) const;

    Shape clip(const Shape& a, const Shape& b, bool intersect) const;
    ShapeSet clip(const ShapeSet& set, const Shape& b, bool intersect) const;
    // A new figure whose defaults are the clipped defaults; no bones.
    Figure clip(const Figure& figure, const Shape& b, bool intersect) const;

    Shape unite(const Shape& a, const Shape& b, float hint, const Material& material) const;
    Shape unite(const ShapeSet& set, float hint, const Material& material) const;
    // The defaults and every bone's part, placed by the bones.
    Shape unite(const Figure& figure, float hint, const Material& material) const;

    Shape grow(const Shape& shape, float width) const;
    Shape shrink(const Shape& shape, float width) const;

    // One shape per outer outline, with its holes.
    static ShapeSet separate(const Shape& shape);

    // The brush painted over the canvas: opaque paint covers, translucent
    // paint mixes with what lies under it.
    void paint(ShapeSet& canvas, const Shape& brush) const;
    // Every shape of the set painted in order onto an empty canvas.
    ShapeSet flatten(const ShapeSet& set) const;

private:
    void releaseImp();
    Shape uniteChildren(const Figure::Bone& bone, const Material& material) const;

    Ref<RefHelper> token_;
    CSGImp* imp_;
};

} // namespace brisk
