#pragma once
// The SVG vector-image codec, registered for "svg": a file becomes a View
// holding one shape set, a fill shape and a stroke shape per painted element
// in document order, curves flattened to line points. Elements it reads:
// svg (size, viewBox, preserveAspectRatio), g, path, rect, circle, ellipse,
// line, polyline, polygon, and linear and radial gradients, of which a paint
// takes the first stop's colour; presentation attributes and the style
// attribute; transforms. Main thread only.

#include "brisk/graphics/codec.h"

#include <string>

namespace brisk {
namespace svg {

// The codec's work on the text of a file, out.dpi as the codec is asked: at
// dpi 0 a picture without a positive width fails. Malformed text is read
// as far as it makes sense.
bool decode(const std::string& text, VectorImage& out);

} // namespace svg
} // namespace brisk
