/*
 * Creates and resizes shared image data, keeping width, height and aspect (height/width) together
 * through one size check that stops the program at 2^30 pixels or more. Pixel reads are
 * bounds-checked and return 0 outside the image.
 */
#include "brisk/graphics/image.h"

#include "brisk/core/errors.h"

#include <algorithm>
#include <string>

namespace brisk {

namespace {

// The pixel count is taken in 64 bits: a 32-bit product of a malformed
// file's sizes can wrap to a small number and undersize the buffer.
constexpr uint64_t kMaxPixels = uint64_t{1} << 30;

// Returns the pixel count.
uint64_t setSize(Image::Data& data, uint32_t width, uint32_t height) {
    const uint64_t count = uint64_t{width} * height;
    if (count >= kMaxPixels)
        BRISK_FATAL("Image is too large: " + std::to_string(width) + "x" + std::to_string(height) + " pixels!");
    data.width = width;
    data.height = height;
    // For example, 960x640 gives 0.6667.
    data.aspect = static_cast<float>(height) / static_cast<float>(width);
    return count;
}

} // namespace

Image::Image(uint32_t width, uint32_t height) : data(new Data) {
    setSize(*data, width, height);
}

Image::Image(uint32_t width, uint32_t height, const uint32_t* source, bool loaded) : data(new Data) {
    const uint64_t count = setSize(*data, width, height);
    // Array make_unique value-initialises, so a null source leaves every pixel zero.
    data->pixels = std::make_unique<uint32_t[]>(count);
    if (source)
        std::copy_n(source, count, data->pixels.get());
    data->loaded = loaded;
}

uint32_t Image::pixel(uint32_t column, uint32_t row) const {
    if (!data || !data->pixels || column >= data->width || row >= data->height)
        return 0;
    // Row-major index taken in 64 bits so row times width cannot wrap.
    return data->pixels[column + uint64_t{row} * data->width];
}

uint32_t* Image::pixels() const {
    return data ? data->pixels.get() : nullptr;
}

Rectangle Image::bounds() const {
    const float aspect = data ? data->aspect : 0;
    return Rectangle(Point(-1, -aspect), Point(1, aspect));
}

void Image::resize(uint32_t width, uint32_t height) {
    if (!data)
        return;
    // Pixels are discarded, not rescaled; the renderer's cache is resized to match.
    data->pixels.reset();
    setSize(*data, width, height);
    if (data->cache)
        data->cache->resize(width, height);
}

} // namespace brisk
