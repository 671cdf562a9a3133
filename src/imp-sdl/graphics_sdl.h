#pragma once
// The renderer of the SDL build: the SDL window and its OpenGL context, and
// frames of the view tree drawn with shaders, framebuffer objects and
// multisampled renderbuffers. It walks the tree as every renderer does
// (ViewRenderer) and keeps the drawing state: clip rectangles as scissors,
// clip shapes stamped into the stencil, render targets, the running tint.
// Shapes are tessellated once into GPU buffers, kept until they change. It
// answers `vsync` and `aa` (with `antialias`, `multisample`, `msaa`), and
// F3 toggles multisampling. Main thread only: the thread that made the
// window.

#include "brisk/graphics/graphics.h"
#include "imp-sdl/gl.h"
#include "imp-sdl/gl_glyphs.h"
#include "imp-sdl/gl_multisampler.h"
#include "imp-sdl/gl_target.h"

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace brisk {

class GL_Shape;

class GraphicsImp_SDL : public GraphicsImp, private ViewRenderer {
public:
    explicit GraphicsImp_SDL(Graphics* graphics);
    ~GraphicsImp_SDL() override;
    GraphicsImp_SDL(const GraphicsImp_SDL&) = delete;
    GraphicsImp_SDL& operator=(const GraphicsImp_SDL&) = delete;

    void release(ShapeRenderCache* record) override;
    bool start(Point size, bool fullscreen, bool stereo) override;
    Point screenSize() override;
    void render(const Rectangle& viewport, View root, bool force) override;
    void target(Image* image, int extra) override;
    bool stereo() override;
    void eye(int which) override;
    void command(Command& command) override;
    void help() override {}
    void compile(ShaderSource& source) override;

    void setVsync(bool on);
    void clearShapeCache();
    void resizeMultisamplers();

    int32_t multisampling() const { return multisampling_; }
    size_t cachedShapes() const { return shapeCache_.size(); }
    uint32_t stencilDepth() const { return stencilDepth_; }
    SDL_Window* window() const { return window_; }
    // Null until a glyph has been drawn from a raster.
    const GL_Glyphs* glyphs() const { return glyphs_.get(); }
    // The window's own framebuffer, as the renderer draws into it.
    const GL_Target* screenTarget() const { return screenTarget_.get(); }

private:
    // What a frame draws into: the target, or the multisampler standing in
    // for it until it is resolved.
    struct TargetRecord {
        Ref<GL_Target> target;
        Ref<GL_Multisampler> multisampler;
    };
    // One per pushed view: what its pop undoes.
    struct Pushed {
        Transform top;
        Shape mask;
        bool clipped = false;
        bool stamped = false;
    };

    void pushTransform(const Transform& top, float clip, const Shape& mask) override;
    void popTransform() override;
    void drawShape(const Shape& shape, const Transform& top, const Color& color, const Color& fogColor,
                   float fogAmount) override;
    void drawGlyph(const View::Entry& glyph, const Transform& top, const Color& color, const Color& fogColor,
                   float fogAmount) override;
    void pushTarget(const Image& image) override;
    void popTarget() override;

    bool createWindow(Point size, bool stereo);
    void initialState();
    void multisamplingCommand(Command& command);
    void vsyncCommand(Command& command);
    GL_Multisampler* acquireMultisampler(const GL_Target* target);
    void bindTarget(const TargetRecord& record);
    void setScissor(const Rectangle& r);
    // Passes the mask's outline over the stencil: up a level where it
    // covers the current one, or back down.
    void stamp(const Pushed& pushed, bool up);
    // The stencil is tested only inside a mask: outside every mask it is 0
    // everywhere, and the test would pass everywhere.
    void testStencilAtDepth();
    void drawNow(const Shape& shape, const Transform& top, bool force);
    // Before anything else is drawn or the drawing state changes.
    void flushGlyphs();
    GL_Shape* buildShape(const Shape& shape);

    Graphics* graphics_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool started_ = false;
    bool fullscreen_ = false;
    bool stereoRequested_ = false;
    std::map<ShapeRenderCache*, GL_Shape*> shapeCache_;
    Rectangle windowRect_;
    bool vsync_ = true;
    // The framebuffer the window draws into, read once its context exists.
    GLuint windowFramebuffer_ = 0;

    std::vector<Pushed> pushed_;
    std::deque<Rectangle> clipRects_;
    uint32_t stencilDepth_ = 0;
    Rectangle scissor_;
    std::deque<TargetRecord> targets_;
    // Stereo frames are shown once the right eye is drawn.
    int eye_ = 0;

    // Made with the first glyph drawn from a raster; the glyphs it has
    // queued are drawn before anything else changes the frame.
    std::unique_ptr<GL_Glyphs> glyphs_;

    int32_t multisampling_ = 0;
    std::vector<Ref<GL_Multisampler>> pool_;
    uint32_t poolInUse_ = 0;
    Ref<GL_Target> screenTarget_;
    TargetRecord selected_;
    TargetRecord current_;
    float aspect_ = 1;
    bool forceBuild_ = false;
};

} // namespace brisk
