// Shape operations on the Clipper polygon library. Shape coordinates become
// 64-bit integers in fixed point (x 32768, truncated toward zero); every
// call builds and discards its own Clipper job.

#include "brisk/graphics/csg.h"

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <exception>
#include <string>

namespace brisk {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// One shape unit is 32768 Clipper units, and kFixedStep converts back: x = 1.5 becomes 49152, and
// 49152 * kFixedStep is 1.5 again.
constexpr float kFixedOne = 32768.0f;
constexpr double kFixedStep = 1.0 / 32768.0;
// Clipper's own bound; a coordinate at or past it makes Clipper throw.
constexpr double kFixedLimit = 0x1p62;

// Polygon pieces of three or more vertices, each reversed; false when a
// vertex is not finite or lies beyond what Clipper takes. largest receives
// the greatest magnitude met.
bool toPaths(const Shape& shape, Paths& out, double& largest) {
    // Pieces of other draw types and polygons under three vertices are skipped without a warning.
    // Paths are appended to `out`, which is never cleared, so merge can collect several shapes
    // into one subject list.
    for (const Shape::Piece& piece : shape.data->pieces) {
        if (piece.drawType != Shape::POLYGON || piece.size() < 3)
            continue;
        Path& path = out.emplace_back();
        path.reserve(piece.vertices.size());
        // Vertices go in reversed and toShape reverses them again, so a result keeps the input's
        // vertex order convention.
        for (auto v = piece.vertices.rbegin(); v != piece.vertices.rend(); ++v) {
            const float x = v->x * kFixedOne;
            const float y = v->y * kFixedOne;
            // The test is a negated less-than so that a NaN, for which every comparison is false,
            // is refused. Infinities and values the float product pushed past the bound are
            // refused the same way.
            if (!(std::fabs(x) < kFixedLimit) || !(std::fabs(y) < kFixedLimit))
                return false;
            largest = std::max(largest, static_cast<double>(std::max(std::fabs(x), std::fabs(y))));
            // The cast truncates toward zero: a scaled 1234.9 becomes 1234 and -1234.9 becomes
            // -1234.
            path.emplace_back(static_cast<cInt>(x), static_cast<cInt>(y));
        }
    }
    return true;
}

bool toPaths(const Shape& shape, Paths& out) {
    double largest = 0;
    return toPaths(shape, out, largest);
}

// Clipper output with fewer than three points is dropped. The other paths are reversed back and
// scaled through double before narrowing to float.
Shape toShape(const Paths& solution, const Material& material) {
    Shape result(material);
    for (const Path& path : solution) {
        if (path.size() < 3)
            continue;
        Shape::Piece& piece = result.add(Shape::POLYGON);
        piece.vertices.reserve(path.size());
        for (auto p = path.rbegin(); p != path.rend(); ++p)
            piece.add(static_cast<float>(static_cast<double>(p->X) * kFixedStep),
                      static_cast<float>(static_cast<double>(p->Y) * kFixedStep));
    }
    return result;
}

Shape refused(const Material& material) {
    BRISK_WARNING("Shape operation refused: a vertex is not finite or out of range. The result is empty.");
    return Shape(material);
}

Shape failed(const Material& material, const std::exception& error) {
    BRISK_WARNING(std::string("Shape operation failed: ") + error.what() + ". The result is empty.");
    return Shape(material);
}

// Any exception Clipper throws while adding paths or executing becomes a warning and an empty
// shape that carries the given material.
Shape run(ClipperLib::ClipType operation, const Paths& subject, const Paths& clip, ClipperLib::PolyFillType fill,
          const Material& material) {
    try {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(subject, ClipperLib::ptSubject, true);
        clipper.AddPaths(clip, ClipperLib::ptClip, true);
        Paths solution;
        clipper.Execute(operation, solution, fill, fill);
        return toShape(solution, material);
    } catch (const std::exception& error) {
        return failed(material, error);
    }
}

} // namespace

class CSGImp_Clipper : public CSGImp {
public:
    // This is a union of the shape with nothing under even-odd fill, so a region its own outlines
    // cover twice comes out as a hole.
    Shape simplify(Shape shape) override {
        Paths subject;
        if (!toPaths(shape, subject))
            return refused(shape.data->desc);
        return run(ClipperLib::ctUnion, subject, Paths(), ClipperLib::pftEvenOdd, shape.data->desc);
    }

    // `intersect` picks a AND b, or else a minus b, under non-zero fill. The result and a refusal
    // both carry a's material.
    Shape clip(Shape a, Shape b, bool intersect) override {
        Paths subject;
        Paths clip;
        if (!toPaths(a, subject) || !toPaths(b, clip))
            return refused(a.data->desc);
        return run(intersect ? ClipperLib::ctIntersection : ClipperLib::ctDifference, subject, clip,
                   ClipperLib::pftNonZero, a.data->desc);
    }

    // All shapes feed one subject list, so under non-zero fill the overlaps between them join
    // instead of cancelling. One bad shape refuses the whole set.
    Shape merge(ShapeSet set, const Material& material) override {
        Paths subject;
        for (const Shape& shape : set) {
            if (!toPaths(shape, subject))
                return refused(material);
        }
        return run(ClipperLib::ctUnion, subject, Paths(), ClipperLib::pftNonZero, material);
    }

    // The result takes a fresh material built from the ambient colour alone. delta is the width in
    // Clipper units: a width of 0.25 gives 8192, and a negative width shrinks the outline.
    Shape offset(Shape shape, float width) override {
        const Material material(shape.data->desc.ambient);
        Paths polygons;
        double largest = 0;
        const double delta = static_cast<double>(width) * kFixedOne;
        // The grown outline must stay within Clipper's range too.
        if (!toPaths(shape, polygons, largest) || !(std::fabs(delta) + largest < kFixedLimit))
            return refused(material);
        try {
            ClipperLib::ClipperOffset offsetter(2.0);
            offsetter.AddPaths(polygons, ClipperLib::jtSquare, ClipperLib::etClosedPolygon);
            Paths solution;
            offsetter.Execute(solution, delta);
            return toShape(solution, material);
        } catch (const std::exception& error) {
            return failed(material, error);
        }
    }
};

// This is a raw new, and the caller owns the result.
CSGImp* CSGImp::create() {
    return new CSGImp_Clipper;
}

} // namespace brisk
