/*
 * Framebuffers and textures for the renderer. A target made here owns a framebuffer whose colour
 * is a texture or a multisampler's renderbuffer, plus one packed depth-stencil renderbuffer that
 * setup attaches only after resize has allocated it; a wrapped target owns nothing and cannot be
 * resized. Each image's texture is created once and kept in its data's cache. Every texture
 * binding goes through a per-unit table, so a texture that is already bound costs no GL call.
 * Resizing a texture also resizes the depth-stencil buffer of its render target.
 */
#include "imp-sdl/gl_target.h"

#include "brisk/core/errors.h"
#include "imp-sdl/gl_multisampler.h"

#include <array>
#include <string>

namespace brisk {

namespace {

// Units at or above this count are ignored by bindUnit.
constexpr uint32_t kUnits = 8;

// What each texture unit holds, so that binding the same texture again
// costs no GL call.
std::array<const GL_Texture*, kUnits> boundTextures{};

} // namespace

GL_Target::GL_Target(GLuint framebuffer, int32_t width, int32_t height)
    : framebuffer(framebuffer), width(width), height(height) {}

GL_Target::GL_Target(const GL_Multisampler& multisampler) {
    // The colour is a renderbuffer, and the depth-stencil buffer is given the multisampler's
    // sample count, so every attachment has the same number of samples.
    setup(multisampler.width, multisampler.height, multisampler.samples, multisampler.colour, false);
}

GL_Target::GL_Target(const GL_Texture& texture) {
    // A texture target is never multisampled (samples 0), and its colour attaches as a texture.
    setup(static_cast<int32_t>(texture.width), static_cast<int32_t>(texture.height), 0, texture.texture, true);
}

GL_Target::~GL_Target() {
    if (!owned)
        return;
    if (framebuffer)
        glDeleteFramebuffers(1, &framebuffer);
    if (depthStencil)
        glDeleteRenderbuffers(1, &depthStencil);
}

void GL_Target::setup(int32_t w, int32_t h, int32_t samples, GLuint colour, bool colourIsTexture) {
    report_gl_errors();
    // Set before resize, which is fatal for a target that is not owned.
    owned = true;

    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (colourIsTexture)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    else
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);

    glGenRenderbuffers(1, &depthStencil);
    // Allocates storage while the framebuffer is bound; the one DEPTH24_STENCIL8 buffer is then
    // attached both as depth and as stencil.
    resize(w, h, samples);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);

    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        BRISK_FATAL("Framebuffer is incomplete: error #" + std::to_string(status));

    // The renderer clears the stencil only when it starts and here; clip
    // shapes leave it at 0 wherever they stamped.
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Left unbound: drawing binds it again through bind or the renderer.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    report_gl_errors(colourIsTexture ? "Texture FBO setup" : "Renderbuffer FBO setup");
}

void GL_Target::resize(int32_t w, int32_t h, int32_t samples) {
    if (!owned)
        BRISK_FATAL("Cannot resize default framebuffer!");
    width = w;
    height = h;
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    if (samples != 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

void GL_Target::bind() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
}

GL_Texture::GL_Texture(const Image& image) {
    report_gl_errors();

    glGenTextures(1, &texture);
    // Binds the new texture on unit 0, so that the parameter and storage calls that follow apply
    // to it.
    bindUnit(0, this);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    resize(image.data->width, image.data->height);
    upload(image.data->pixels.get());
    report_gl_errors("texture setup");
}

GL_Texture::~GL_Texture() {
    // A later texture may be made at this address; its unit must not read
    // as bound already.
    for (const GL_Texture*& bound : boundTextures) {
        if (bound == this)
            bound = nullptr;
    }
    // The render target, whose framebuffer draws into this texture, is released before the texture
    // is deleted.
    target = nullptr;
    glDeleteTextures(1, &texture);
}

GL_Texture* GL_Texture::of(const Image& image) {
    if (!image.data)
        return nullptr;
    if (!image.data->cache)
        image.data->cache = new GL_Texture(image);
    return static_cast<GL_Texture*>(image.data->cache.get());
}

GL_Target* GL_Texture::targetOf(GL_Texture* texture) {
    if (!texture)
        return nullptr;
    if (!texture->target)
        texture->target = new GL_Target(*texture);
    return texture->target.get();
}

void GL_Texture::bindUnit(uint32_t unit, const GL_Texture* texture) {
    // An out-of-range unit is ignored silently, and a unit that already holds the texture is left
    // alone.
    if (unit >= kUnits || boundTextures[unit] == texture)
        return;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture ? texture->texture : 0);
    boundTextures[unit] = texture;
}

void GL_Texture::forgetBindings() {
    boundTextures.fill(nullptr);
}

uint32_t GL_Texture::nextPowerOfTwo(uint32_t n) {
    uint32_t power = 1;
    // Doubles until the power reaches n, e.g. 5 gives 1, 2, 4, 8. The cap stops at 2^31, so a
    // larger n gets 2^31 rather than an overflow to 0.
    while (power < n && power < 0x80000000u)
        power <<= 1;
    return power;
}

void GL_Texture::resize(uint32_t w, uint32_t h) {
    bindUnit(0, this);
    width = w;
    height = h;
    // Without non-power-of-two support, a 300x200 image gets 512x256 storage, with usedX = 300/512
    // ≈ 0.586 and usedY = 200/256 = 0.78125.
    if (GLEW_ARB_texture_non_power_of_two) {
        storageWidth = w;
        storageHeight = h;
    } else {
        storageWidth = nextPowerOfTwo(w);
        storageHeight = nextPowerOfTwo(h);
    }
    // A null pointer allocates the storage and leaves its contents undefined until upload.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(storageWidth), static_cast<GLsizei>(storageHeight), 0,
                 GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    pixelX = 1.0f / static_cast<float>(storageWidth);
    pixelY = 1.0f / static_cast<float>(storageHeight);
    usedX = static_cast<float>(w) / static_cast<float>(storageWidth);
    usedY = static_cast<float>(h) / static_cast<float>(storageHeight);
    if (target)
        target->resize(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
}

void GL_Texture::upload(const uint32_t* pixels) {
    if (!pixels)
        return;
    bindUnit(0, this);
    // Only the image's own width by height is written, from the storage origin; the padding beyond
    // it is left untouched.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
}

} // namespace brisk
