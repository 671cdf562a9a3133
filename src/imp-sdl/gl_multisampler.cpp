/*
 * Holds a multisampled RGBA8 renderbuffer and a GL_Target built around it; drawing goes into that
 * target's framebuffer, and resolving blits the samples into another target.
 */
#include "imp-sdl/gl_multisampler.h"

namespace brisk {

GL_Multisampler::GL_Multisampler(int32_t w, int32_t h, int32_t level) {
    glGenRenderbuffers(1, &colour);
    resize(w, h, level);
    // The target is made after the storage exists; resize() skipped the target above because it
    // was still null.
    target = new GL_Target(*this);
}

GL_Multisampler::~GL_Multisampler() {
    // The target holding the framebuffer is released before the renderbuffer it uses is deleted.
    target = nullptr;
    glDeleteRenderbuffers(1, &colour);
}

void GL_Multisampler::resize(int32_t w, int32_t h, int32_t level) {
    if (w == width && h == height && level == samples)
        return;
    width = w;
    height = h;
    samples = level;
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, level, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (target)
        target->resize(w, h, level);
}

void GL_Multisampler::resolve(const GL_Target& destination) const {
    resolveRegion(destination, 0, 0, destination.width, destination.height);
}

void GL_Multisampler::resolveRegion(const GL_Target& destination, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1) const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination.framebuffer);
    // The same rectangle is used on both sides, so nothing is scaled. Both framebuffer bindings
    // stay as set here.
    glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

} // namespace brisk
