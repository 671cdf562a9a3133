/*
 * Gives each GlyphRaster a process-wide id, from an atomic counter starting at 1.
 */
#include "brisk/graphics/glyph_raster.h"

#include <atomic>

namespace brisk {

namespace {

std::atomic<uint32_t> nextId{1};

} // namespace

GlyphRaster::GlyphRaster() : id_(nextId.fetch_add(1, std::memory_order_relaxed)) {}

} // namespace brisk
