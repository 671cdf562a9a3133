#pragma once
// Raster images: a handle to shared pixel data with its size, aspect ratio
// and the renderer's cache of it. Main thread only.

#include "brisk/core/refcount.h"
#include "brisk/geometry/2d.h"

#include <cstdint>
#include <memory>

namespace brisk {

// Base of the renderer-side objects attached to images, materials and
// shader sources.
class CacheData : public RefCounted {
public:
    // Nothing calls it; renderer objects keep the slot.
    virtual void reserved() {}
};

// The renderer's storage of one image, which may be larger than the image.
class ImageCache : public CacheData {
public:
    virtual void resize(uint32_t width, uint32_t height) = 0;
    virtual void upload(const uint32_t* pixels) = 0;
};

class Image {
public:
    class Data : public RefCounted {
    public:
        Ref<ImageCache> cache;
        uint32_t width = 0;
        uint32_t height = 0;
        float aspect = 0;
        // Row after row from the top; each pixel's bytes are red, green,
        // blue, alpha in memory order.
        std::unique_ptr<uint32_t[]> pixels;
        // Made from decoded pixels rather than blank.
        bool loaded = false;
    };

    // An empty image: no data.
    Image() = default;
    // No pixel array; the renderer fills such images.
    Image(uint32_t width, uint32_t height);
    // width x height pixels copied from source, or zeros when it is null.
    Image(uint32_t width, uint32_t height, const uint32_t* source, bool loaded);

    // 0 outside the image, or when there are no pixels.
    uint32_t pixel(uint32_t column, uint32_t row) const;
    uint32_t* pixels() const;
    // The extent when drawn at unit width: (-1, -aspect) to (1, aspect).
    Rectangle bounds() const;
    // Drops the pixel array and tells the renderer's cache.
    void resize(uint32_t width, uint32_t height);

    Ref<Data> data;
};

} // namespace brisk
