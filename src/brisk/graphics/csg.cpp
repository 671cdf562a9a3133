/*
 * Wraps a polygon engine held in imp_ behind shape operations. Inputs are cleaned and simplified
 * first, with the simplified shape cached in each input's render cache, and results are marked
 * simple so they are not simplified again. Assigned CSGs share one engine, deleted by whichever
 * holder releases it while being the token's only holder. paint layers one shape onto a set:
 * opaque paint cuts it out of other colours and merges it with its own, while translucent paint
 * blends into what it covers. flatten paints a whole set in order.
 */
#include "brisk/graphics/csg.h"

#include <algorithm>
#include <cmath>

namespace brisk {

namespace {

constexpr float kZeroLength = 0.00001f;
// Relative to both edge lengths, so it bounds the sine of the turn, about 0.01.
constexpr float kCollinear = 0.01f;
// Stricter at the first point, which the walk never tested as a corner.
constexpr float kCollinearAtStart = 0.0001f;
// Regular-blend paint above this alpha counts as opaque.
constexpr float kOpaqueAlpha = 0.999f;
constexpr float kSameColorAlpha = 0.99f;
// Squared RGB distance, that is, colours within 0.01 of each other.
constexpr float kSameColorDistance = 0.0001f;

// Drops zero-length edges and merges runs of nearly collinear edges, keeping corners only. The
// closing edge is included through (i + 1) % n. Example: (0,0), (1,0), (2,0), (2,2), (0,2) becomes
// (0,0), (2,0), (2,2), (0,2), because (1,0) only extends the run from the anchor (0,0).
void cleanPiece(const Shape::Piece& piece, Shape& out) {
    const std::vector<Point>& p = piece.vertices;
    const size_t n = p.size();

    size_t k = 1;
    // Skips leading repeated points. If every edge is that short, nothing is added.
    while (k < n && (p[k] - p[k - 1]).magnitude() <= kZeroLength)
        ++k;
    if (k == n)
        return;
    Point run = p[k] - p[k - 1];
    float length = run.magnitude();
    Point anchor = p[0];

    Shape::Piece& cleaned = out.add(Shape::POLYGON);
    cleaned.add(anchor);
    for (size_t i = k; i < n; ++i) {
        const Point& from = p[i];
        const Point& to = p[(i + 1) % n];
        const Point v = to - from;
        const float vLength = v.magnitude();
        if (vLength < kZeroLength)
            continue;
        if (std::fabs(Cross(run, v)) < kCollinear * vLength * length) {
            const Point e = to - anchor;
            const float eLength = e.magnitude();
            // On a straight run the run vector is measured from the anchor and only ever
            // lengthened, so a backtracking point does not shorten it.
            if (eLength > length) {
                run = e;
                length = eLength;
            }
        } else {
            cleaned.add(from);
            run = v;
            length = vLength;
            anchor = from;
        }
    }

    // The first point was added without a corner test. It is removed when the closing run and the
    // first edge are collinear. Fewer than three points drops the piece.
    if (cleaned.size() > 2) {
        const Point f = cleaned.vertices[1] - cleaned.vertices[0];
        const float fLength = f.magnitude();
        if (fLength < kZeroLength || std::fabs(Cross(run, f)) < kCollinearAtStart * fLength * length)
            cleaned.vertices.erase(cleaned.vertices.begin());
    } else {
        out.dropLast();
    }
}

// With no vertices at all, both corners stay default points.
Rectangle boundsOf(const Shape& shape) {
    bool any = false;
    Point low;
    Point high;
    for (const Shape::Piece& piece : shape.data->pieces) {
        for (const Point& v : piece.vertices) {
            if (!any) {
                low = high = v;
                any = true;
                continue;
            }
            low = Point(std::min(low.x, v.x), std::min(low.y, v.y));
            high = Point(std::max(high.x, v.x), std::max(high.y, v.y));
        }
    }
    return Rectangle(low, high);
}

void removeZeroArea(Shape& shape) {
    std::list<Shape::Piece>& pieces = shape.data->pieces;
    // Walks backwards. erase returns the following element, and the next --it steps past it onto
    // the one before. Only pieces with area exactly 0 are removed.
    for (auto it = pieces.end(); it != pieces.begin();) {
        --it;
        if (it->signedArea() == 0)
            it = pieces.erase(it);
    }
}

// Marked simple, zero-area pieces gone.
Shape finishClipped(Shape shape) {
    shape.renderCache()->simple = 1;
    removeZeroArea(shape);
    return shape;
}

bool opaque(const Material& m) {
    return m.blend == Mat_Opaque || (m.blend == Mat_Regular && m.ambient.a > kOpaqueAlpha);
}

bool sameColor(const Color& a, const Color& b) {
    const float dr = a.r - b.r;
    const float dg = a.g - b.g;
    const float db = a.b - b.b;
    // Only the first colour's alpha is checked, and it must be near 1.
    return a.a > kSameColorAlpha && dr * dr + dg * dg + db * db < kSameColorDistance;
}

} // namespace

CSG::CSG() : token_(new RefHelper), imp_(CSGImp::create()) {}

CSG& CSG::operator=(const CSG& other) {
    // Assigning a CSG that shares this token is a no-op. Otherwise this one lets go of its engine
    // first, deleting it if it was the token's only holder.
    if (token_ != other.token_) {
        releaseImp();
        token_ = other.token_;
        imp_ = other.imp_;
    }
    return *this;
}

CSG::~CSG() {
    releaseImp();
}

void CSG::releaseImp() {
    if (token_ && token_->refCount() == 1)
        delete imp_;
    imp_ = nullptr;
}

// Keeps the material. Only polygon pieces with three or more vertices survive.
Shape CSG::clean(const Shape& shape) {
    Shape result(shape.data->desc);
    for (const Shape::Piece& piece : shape.data->pieces) {
        if (piece.drawType == Shape::POLYGON && piece.size() >= 3)
            cleanPiece(piece, result);
    }
    return result;
}

// Returns the input when it is already simple, the cached result when there is one, and otherwise
// the engine's result. That result is stored in the input's cache, and both shapes get the bounds.
// Marking the result simple makes simplify(result) return it at once.
Shape CSG::simplify(const Shape& shape) const {
    ShapeRenderCache* cache = shape.renderCache();
    if (cache->simple)
        return shape;
    Shape cached = cache->simplified();
    if (cached.data)
        return cached;

    Shape result = imp_->simplify(clean(shape));
    cache->setSimplified(result);
    const Rectangle bounds = boundsOf(result);
    cache->bounds = bounds;
    ShapeRenderCache* resultCache = result.renderCache();
    resultCache->bounds = bounds;
    resultCache->simple = 1;
    return result;
}

Shape CSG::clip(const Shape& a, const Shape& b, bool intersect) const {
    Shape result = finishClipped(imp_->clip(simplify(a), simplify(b), intersect));
    if (result.size() > 0)
        return result;
    // An empty clip gives an empty shape in a's material rather than the engine's result.
    return Shape(a.data->desc);
}

ShapeSet CSG::clip(const ShapeSet& set, const Shape& b, bool intersect) const {
    const Shape clipper = simplify(b);
    ShapeSet result;
    for (const Shape& shape : set) {
        // Shapes clipped to nothing are left out, so the result can be shorter than set.
        Shape clipped = finishClipped(imp_->clip(simplify(shape), clipper, intersect));
        if (clipped.size() > 0)
            result.add(clipped);
    }
    return result;
}

Figure CSG::clip(const Figure& figure, const Shape& b, bool intersect) const {
    Figure result;
    // Only the defaults are clipped into the new figure.
    result.data->defaults = clip(figure.data->defaults, b, intersect);
    return result;
}

Shape CSG::unite(const Shape& a, const Shape& b, float hint, const Material& material) const {
    ShapeSet set;
    set.add(simplify(a));
    set.add(simplify(b));
    return unite(set, hint, material);
}

Shape CSG::unite(const ShapeSet& set, float hint, const Material& material) const {
    ShapeSet simplified;
    for (const Shape& shape : set)
        simplified.add(simplify(shape));
    // The hint is set only around the merge and reset to 0 afterwards. A hint of 0 leaves the
    // engine's setting alone.
    if (hint != 0)
        imp_->hint(hint);
    Shape merged = imp_->merge(simplified, material);
    if (hint != 0)
        imp_->hint(0);
    merged.renderCache()->simple = 1;
    return clean(merged);
}

Shape CSG::unite(const Figure& figure, float hint, const Material& material) const {
    if (hint != 0)
        imp_->hint(hint);
    // Nested calls pass hint 0, so they neither set nor reset the hint held for the whole figure.
    const Shape bones = uniteChildren(figure.data->root, material);
    const Shape defaults = unite(figure.data->defaults, 0, material);
    Shape result = clean(unite(bones, defaults, 0, material));
    if (hint != 0)
        imp_->hint(0);
    return result;
}

Shape CSG::uniteChildren(const Figure::Bone& bone, const Material& material) const {
    // A bone with no children contributes an empty black shape.
    if (bone.data->children.empty())
        return Shape(Material(BLACK));
    ShapeSet placed;
    for (const Figure::Bone& child : bone.data->children) {
        // Each child's subtree is united with its part, if any, and moved by the child's position
        // before the siblings are united.
        Shape shape = uniteChildren(child, material);
        const Figure* part = child.data->part;
        if (part && part->data)
            shape = unite(shape, unite(*part, 0, material), 0, material);
        shape.alter();
        shape.GenericShape::apply(child.data->position);
        placed.add(shape);
    }
    return unite(placed, 0, material);
}

Shape CSG::grow(const Shape& shape, float width) const {
    return imp_->offset(simplify(shape), width);
}

Shape CSG::shrink(const Shape& shape, float width) const {
    return imp_->offset(simplify(shape), -width);
}

ShapeSet CSG::separate(const Shape& shape) {
    return OutlineNode(shape).toShapeSet();
}

void CSG::paint(ShapeSet& canvas, const Shape& brush) const {
    // An empty canvas takes the brush as it is, null included, before the null check.
    if (canvas.size() == 0) {
        canvas.add(brush);
        return;
    }
    if (!brush.data)
        BRISK_FATAL("Cannot add null shape to set.");
    const Material& paint = brush.data->desc;
    const Color& cb = paint.ambient;

    ShapeSet result(nullptr);
    // Opaque paint removes the brush's area from shapes of other colours. Shapes of nearly the
    // same colour are united with the brush into one shape in the brush's colour.
    if (opaque(paint)) {
        ShapeSet same;
        ShapeSet rest;
        for (const Shape& shape : canvas) {
            if (sameColor(shape.data->desc.ambient, cb))
                same.add(shape);
            else
                rest.add(shape);
        }
        result = clip(rest, brush, false);
        if (same.size() > 0) {
            same.add(brush);
            result.add(unite(same, 0, Material(cb)));
        } else {
            result.add(brush);
        }
    } else {
        // Translucent paint splits the canvas into the parts outside and inside the brush. The
        // inside parts are blended toward the brush colour.
        result = clip(canvas, brush, false);
        const ShapeSet inside = clip(canvas, brush, true);
        if (inside.size() == 0) {
            result.add(brush);
        } else {
            const float ab = cb.a;
            for (const Shape& shape : inside) {
                Color& cp = shape.data->desc.ambient;
                // Example: a red piece with alpha 1 under a blue brush with alpha 0.5 gives k =
                // 0.5, colour (0.5, 0, 0.5) and alpha 1.
                const float k = (1 - ab) * cp.a;
                cp.r = k * cp.r + (1 - k) * cb.r;
                cp.g = k * cp.g + (1 - k) * cb.g;
                cp.b = k * cp.b + (1 - k) * cb.b;
                cp.a = 1 - (1 - ab) * (1 - cp.a);
                result.add(shape);
            }
            // The part of the brush over no canvas shape is added as is.
            const Shape uncovered = clip(brush, unite(inside, 0, Material(WHITE)), false);
            if (uncovered.size() > 0)
                result.add(uncovered);
        }
    }
    // The canvas handle keeps its data, and its shape list is replaced by the result's.
    canvas.data->shapes = result.data->shapes;
}

// Shapes are painted in order, so later ones cover earlier ones.
ShapeSet CSG::flatten(const ShapeSet& set) const {
    ShapeSet canvas;
    for (const Shape& shape : set)
        paint(canvas, shape);
    return canvas;
}

} // namespace brisk
