#pragma once
// A multisampled colour buffer of the window's size with a framebuffer of its
// own: with multisampling on, a frame is drawn into one and resolved into
// its real target. Main thread only.

#include "brisk/graphics/image.h"
#include "imp-sdl/gl.h"
#include "imp-sdl/gl_target.h"

#include <cstdint>

namespace brisk {

class GL_Multisampler : public CacheData {
public:
    GL_Multisampler(int32_t width, int32_t height, int32_t samples);
    ~GL_Multisampler() override;
    GL_Multisampler(const GL_Multisampler&) = delete;
    GL_Multisampler& operator=(const GL_Multisampler&) = delete;

    // Touches no GL object when nothing changes.
    void resize(int32_t width, int32_t height, int32_t samples);
    // Into the destination's whole size, at the same place.
    void resolve(const GL_Target& destination) const;
    void resolveRegion(const GL_Target& destination, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;

    GLuint colour = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t samples = 0;
    Ref<GL_Target> target;
};

} // namespace brisk
