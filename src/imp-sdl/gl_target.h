#pragma once
// What the renderer draws into and draws with: GL_Target is a framebuffer
// (the window's own, or one made here with a colour attachment and a packed
// depth-stencil buffer); GL_Texture is the GL texture behind an engine image,
// made the first time the image is drawn with or rendered into, and owning
// the image's render target once it is one. Main thread only.

#include "brisk/graphics/image.h"
#include "imp-sdl/gl.h"

#include <cstdint>

namespace brisk {

class GL_Multisampler;
class GL_Texture;

class GL_Target : public RefCounted {
public:
    // Wraps a framebuffer made elsewhere: nothing of it is owned.
    GL_Target(GLuint framebuffer, int32_t width, int32_t height);
    // The multisampler's renderbuffer as colour, with a depth-stencil buffer
    // of the same samples.
    explicit GL_Target(const GL_Multisampler& multisampler);
    explicit GL_Target(const GL_Texture& texture);
    ~GL_Target() override;
    GL_Target(const GL_Target&) = delete;
    GL_Target& operator=(const GL_Target&) = delete;

    // Reallocates the depth-stencil buffer; fatal for a wrapped framebuffer.
    void resize(int32_t width, int32_t height, int32_t samples);
    // For drawing, with the viewport over the whole target.
    void bind() const;

    GLuint framebuffer = 0;
    GLuint depthStencil = 0;
    bool owned = false;
    int32_t width = 0;
    int32_t height = 0;

private:
    void setup(int32_t width, int32_t height, int32_t samples, GLuint colour, bool colourIsTexture);
};

class GL_Texture : public ImageCache {
public:
    explicit GL_Texture(const Image& image);
    ~GL_Texture() override;
    GL_Texture(const GL_Texture&) = delete;
    GL_Texture& operator=(const GL_Texture&) = delete;

    // The image's texture, made on first use and kept by the image; null
    // for an image without data.
    static GL_Texture* of(const Image& image);
    // The texture's render target, made on first use; null for null.
    static GL_Target* targetOf(GL_Texture* texture);
    // Binds the texture (null: none) to the unit, unless the unit already
    // holds it.
    static void bindUnit(uint32_t unit, const GL_Texture* texture);
    // A new context starts with nothing bound.
    static void forgetBindings();
    // 1 for 0; else the smallest power of two not below n.
    static uint32_t nextPowerOfTwo(uint32_t n);

    // Storage for the image's size; its depth-stencil buffer follows.
    void resize(uint32_t width, uint32_t height) override;
    // Null leaves the storage as it is.
    void upload(const uint32_t* pixels) override;

    GLuint texture = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t storageWidth = 0;
    uint32_t storageHeight = 0;
    // The part of the storage the image covers, and one texel, in texture
    // coordinates.
    float usedX = 0;
    float usedY = 0;
    float pixelX = 0;
    float pixelY = 0;
    Ref<GL_Target> target;
};

} // namespace brisk
