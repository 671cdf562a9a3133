#include "imp-sdl/graphics_sdl.h"

#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/console/parse.h"
#include "brisk/core/errors.h"
#include "brisk/core/hot_keys.h"
#include "brisk/random/random.h"
#include "imp-sdl/gl_material.h"
#include "imp-sdl/gl_shape.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace brisk {

namespace {

// Asked of SDL once per process.
Point desktopSize(0, 0);
bool glewPending = true;

// The monitor's figures are parts of this period, whatever the frame rate.
constexpr float kFramePeriod = 0.025f;
// Past this part of its budget a frame builds new shapes only now and then.
constexpr float kBuildBudget = 1.7f;
constexpr uint32_t kMaxStencil = 255;
constexpr int32_t kDefaultSamples = 4;

std::string version(const SDL_version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

int32_t maxSamples() {
    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    return samples;
}

float percentOfFrame(float seconds) {
    return std::ceil(seconds * 100.0f / kFramePeriod);
}

// Mesa's software renderer keeps a frame's binned draws in 64 KiB blocks
// from the heap, a block for each draw whose program or uniforms differ from
// the draw before it (each stores a 32 KiB copy of the fragment state), and
// frees them once the frame is drawn. Under glibc's default threshold the
// freed top of the heap went back to the system at the end of every frame
// and came back as fresh pages, one fault per 4 KiB: with thirty tones the
// main thread spent most of the frame faulting. Freed memory up to this much
// now stays with the process for the next frame.
constexpr int kHeapKept = 64 << 20;

void keepFreedHeap() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, kHeapKept);
#endif
}

} // namespace

GraphicsImp* GraphicsImp::create(Graphics* owner) {
    return new GraphicsImp_SDL(owner);
}

GraphicsImp_SDL::GraphicsImp_SDL(Graphics* graphics) : graphics_(graphics) {
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    GL_Shape::createTessellator();
    if (graphics_) {
        HotKeys::add(graphics_, "f3", [this] {
            if (graphics_->console) {
                graphics_->console->execute("graphics aa toggle");
            } else {
                Command toggle("aa toggle");
                command(toggle);
            }
        });
    }
}

GraphicsImp_SDL::~GraphicsImp_SDL() {
    if (graphics_)
        HotKeys::drop(graphics_, "f3");
    pool_.clear();
    targets_.clear();
    current_ = TargetRecord();
    selected_ = TargetRecord();
    glyphs_.reset();
    if (started_) {
        clearShapeCache();
        GL_Material::releaseBuiltins();
    }
    GL_Shape::deleteTessellator();
    screenTarget_ = nullptr;
    if (context_)
        SDL_GL_DeleteContext(context_);
    if (window_)
        SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GraphicsImp_SDL::start(Point size, bool fullscreen, bool stereo) {
    if (desktopSize == Point(0, 0)) {
        std::cout << "Displays:" << std::endl;
        for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(i, &mode) == 0)
                std::cout << "  #" << i << ": " << mode.w << "x" << mode.h << ", " << mode.refresh_rate << "hz"
                          << std::endl;
        }
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
            BRISK_FATAL("Failed to query desktop display mode!");
        desktopSize = Point(static_cast<float>(mode.w), static_cast<float>(mode.h));
    }
    if (fullscreen)
        size = desktopSize;

    if (window_) {
        // SDL takes the window for resized as soon as it asks for full
        // screen, but without a window manager nothing answers the request:
        // the window is also laid over the desktop by hand, so that its
        // size is what SDL believes it is. Back from full screen, it takes
        // the size asked for, centred.
        if (fullscreen) {
            SDL_SetWindowPosition(window_, 0, 0);
            SDL_SetWindowSize(window_, static_cast<int>(size.x), static_cast<int>(size.y));
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            if (fullscreen_)
                SDL_SetWindowFullscreen(window_, 0);
            SDL_SetWindowSize(window_, static_cast<int>(size.x), static_cast<int>(size.y));
            if (fullscreen_)
                SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        size = Point(static_cast<float>(w), static_cast<float>(h));
    }
    windowRect_ = Rectangle(Point(0, 0), size);
    fullscreen_ = fullscreen;
    stereoRequested_ = stereo;
    if (!window_ && !createWindow(size, stereo))
        return false;

    const int32_t width = static_cast<int32_t>(size.x);
    const int32_t height = static_cast<int32_t>(size.y);
    screenTarget_ = new GL_Target(windowFramebuffer_, width, height);
    target(nullptr, 0);
    std::cout << "Screen FBO: " << windowFramebuffer_ << ", " << width << "x" << height << std::endl;

    // Both buffers start black, the stencil at 0.
    glBindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer_);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    for (int i = 0; i < 2; ++i) {
        SDL_GL_SwapWindow(window_);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glEnable(GL_SCISSOR_TEST);
    resizeMultisamplers();

    const std::vector<GLenum> errors = drainGLErrors();
    if (!errors.empty())
        BRISK_FATAL("glErrors: " + joinGLErrors(errors));
    std::cout << "Window: " << width << "x" << height << std::endl;

    if (!started_)
        GL_Material::initBuiltins(graphics_ ? graphics_->console : nullptr);
    started_ = true;
    return true;
}

bool GraphicsImp_SDL::createWindow(Point size, bool stereo) {
    SDL_version built;
    SDL_VERSION(&built);
    SDL_version running;
    SDL_GetVersion(&running);
    std::cout << "Built with SDL v." << version(built) << std::endl;
    std::cout << "Running with SDL v." << version(running) << std::endl;

    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STEREO, stereo ? 1 : 0);

    const Console* console = graphics_ ? graphics_->console : nullptr;
    const int32_t resizable = console ? console->variable<int32_t>("graphics.resizable", 1) : 1;
    const std::string title = console ? console->variable("graphics.title", "<brisk>") : "<brisk>";

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (fullscreen_)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    else if (resizable != 0)
        flags |= SDL_WINDOW_RESIZABLE;

    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(size.x),
                               static_cast<int>(size.y), flags);
    if (!window_) {
        std::cout << "  Error setting up video: " << SDL_GetError() << std::endl;
        return false;
    }
    // The engine draws its own pointer.
    SDL_ShowCursor(0);

    keepFreedHeap();
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        std::cout << "  Error setting up GL context: " << SDL_GetError() << std::endl;
        // Without its context the window is of no use to a later start.
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }

    if (glewPending) {
        const GLenum result = glewInit();
        std::cout << "Initialized GLEW" << std::endl;
        std::cout << "    GL version: " << reinterpret_cast<const char*>(glGetString(GL_VERSION)) << std::endl;
        if (result != GLEW_OK)
            BRISK_FATAL(reinterpret_cast<const char*>(glewGetErrorString(result)));
        glewPending = false;
    }
    std::cout << "EXT Framebuffers: " << (glGenFramebuffersEXT ? 1 : 0) << std::endl;
    std::cout << "GL Framebuffers: " << (glGenFramebuffers ? 1 : 0) << std::endl;
    // Render targets and multisampling are made of framebuffer objects; a
    // machine without them cannot run this renderer.
    if (!glGenFramebuffers) {
        std::cout << "This machine doesn't support surfaces!  \n"
                     "Postprocessing and render-to-texture will not function."
                  << std::endl;
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }

    if (!glIsEnabled(GL_BLEND))
        initialState();
    return true;
}

void GraphicsImp_SDL::initialState() {
    // Read before anything else is bound: later starts wrap the same one.
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    windowFramebuffer_ = static_cast<GLuint>(framebuffer);

    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_MULTISAMPLE);
    glLineWidth(2.0f);
    glPointSize(3.0f);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    stencilDepth_ = 0;
    testStencilAtDepth();
    glEnableVertexAttribArray(0);
    setVsync(vsync_);
    // What a former context held means nothing in this one.
    clearShapeCache();
    GL_Material::forgetState();
    GL_Texture::forgetBindings();
}

Point GraphicsImp_SDL::screenSize() {
    int w = 0;
    int h = 0;
    if (window_)
        SDL_GetWindowSize(window_, &w, &h);
    return Point(static_cast<float>(w), static_cast<float>(h));
}

void GraphicsImp_SDL::target(Image* image, int) {
    GL_Target* chosen = image && image->data ? GL_Texture::targetOf(GL_Texture::of(*image)) : nullptr;
    selected_.target = chosen ? chosen : screenTarget_.get();
    selected_.multisampler = nullptr;
}

bool GraphicsImp_SDL::stereo() {
    if (!stereoRequested_ || !context_)
        return false;
    GLboolean twoEyes = GL_FALSE;
    glGetBooleanv(GL_STEREO, &twoEyes);
    return twoEyes == GL_TRUE;
}

// The eyes are the back buffers: frames are shown by swapping.
void GraphicsImp_SDL::eye(int which) {
    eye_ = which;
    if (!context_)
        return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFramebuffer_);
    glDrawBuffer(which < 0 ? GL_BACK_LEFT : which > 0 ? GL_BACK_RIGHT : GL_BACK);
}

void GraphicsImp_SDL::command(Command& command) {
    if (command.is("vsync"))
        vsyncCommand(command);
    else if (command.is("aa") || command.is("antialias") || command.is("multisample") || command.is("msaa"))
        multisamplingCommand(command);
}

void GraphicsImp_SDL::vsyncCommand(Command& command) {
    command.setHandled();
    bool on = vsync_;
    if (command.count() == 1 || (command.count() == 2 && command.wordIs(1, "toggle"))) {
        on = !vsync_;
    } else if (command.count() == 2 && (command.wordIs(1, "on") || command.wordIs(1, "off"))) {
        on = command.wordIs(1, "on");
    } else {
        command.reply("Usage is vsync [on/off/toggle]");
        return;
    }
    setVsync(on);
    command.reply(std::string("Vertical sync switched ") + (on ? "on" : "off"));
}

void GraphicsImp_SDL::multisamplingCommand(Command& command) {
    command.setHandled();
    if (!glRenderbufferStorageMultisample) {
        command.reply("Multisampling is unsupported on this machine.");
        return;
    }

    const std::string word = command.name();
    int32_t level = multisampling_;
    bool understood = true;
    int32_t number = 0;
    if (command.count() == 1 || (command.count() == 2 && command.wordIs(1, "toggle")))
        level = multisampling_ == 0 ? kDefaultSamples : 0;
    else if (command.count() == 2 && command.wordIs(1, "off"))
        level = 0;
    else if (command.count() == 2 && command.wordIs(1, "on"))
        level = kDefaultSamples;
    else if (command.count() == 2 && (word[0] == 'm' || word[0] == 'M') && parse(command.arg(1), number) && number >= 0)
        level = number;
    else
        understood = false;
    if (!understood) {
        command.reply("Usage is " + word + " [on/off/TOGGLE/<number>]");
        return;
    }

    // More samples than the driver has would leave every multisampled
    // framebuffer incomplete.
    multisampling_ = std::min(level, maxSamples());
    command.reply(std::string("Multisampling ") + (multisampling_ != 0 ? "on" : "off") + ", level " +
                  std::to_string(multisampling_));
    resizeMultisamplers();
}

void GraphicsImp_SDL::setVsync(bool on) {
    vsync_ = on;
    if (context_)
        SDL_GL_SetSwapInterval(on ? 1 : 0);
}

void GraphicsImp_SDL::resizeMultisamplers() {
    if (multisampling_ == 0) {
        pool_.clear();
        return;
    }
    for (const Ref<GL_Multisampler>& multisampler : pool_)
        multisampler->resize(static_cast<int32_t>(windowRect_.b.x), static_cast<int32_t>(windowRect_.b.y),
                             multisampling_);
}

void GraphicsImp_SDL::compile(ShaderSource& source) {
    if (!context_)
        return;
    // The source keeps the material when it built; otherwise it goes here.
    const Ref<GL_Material> made = new GL_Material(source);
}

void GraphicsImp_SDL::release(ShapeRenderCache* record) {
    const auto found = shapeCache_.find(record);
    record->rendererData = nullptr;
    record->valid = 0;
    if (found == shapeCache_.end())
        return;
    delete found->second;
    shapeCache_.erase(found);
}

void GraphicsImp_SDL::clearShapeCache() {
    for (const auto& [record, shape] : shapeCache_) {
        record->rendererData = nullptr;
        record->valid = 0;
        delete shape;
    }
    shapeCache_.clear();
}

void GraphicsImp_SDL::render(const Rectangle&, View root, bool force) {
    forceBuild_ = force;
    current_ = selected_;
    poolInUse_ = 0;
    if (!current_.target || !root.data)
        return;
    if (multisampling_ != 0) {
        current_.multisampler = acquireMultisampler(current_.target.get());
        if (current_.multisampler)
            poolInUse_ += 1;
    }
    bindTarget(current_);

    const float width = static_cast<float>(current_.target->width);
    const float height = static_cast<float>(current_.target->height);
    pushed_.clear();
    clipRects_.assign(1, Rectangle(Point(-1, -height / width), Point(1, height / width)));
    setScissor(clipRects_.back());
    // Each frame of the window starts black: what a page leaves undrawn
    // shows nothing of earlier frames. An immediate display goes over what
    // the window shows, as the error screen's text over its first display.
    if (!force && current_.target == screenTarget_) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    testStencilAtDepth();

    Clock* clock = graphics_ ? graphics_->clock : nullptr;
    Console* console = graphics_ ? graphics_->console : nullptr;
    if (clock)
        clock->benchStart();
    walk(root);
    flushGlyphs();
    if (clock) {
        const float seconds = clock->benchStop();
        if (console)
            console->monitorText << "Render tree: " << percentOfFrame(seconds) << "%\n";
    }

    if (current_.multisampler)
        current_.multisampler->resolve(*current_.target);
    if (current_.target == screenTarget_ && eye_ >= 0) {
        if (clock)
            clock->benchStart();
        SDL_GL_SwapWindow(window_);
        if (clock) {
            const float seconds = clock->benchStop();
            if (console)
                console->monitorText << "Hardware latency: " << percentOfFrame(seconds) << "%\n";
        }
    }
    report_gl_errors();
}

void GraphicsImp_SDL::bindTarget(const TargetRecord& record) {
    flushGlyphs();
    const GL_Target& drawn = record.multisampler ? *record.multisampler->target : *record.target;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawn.framebuffer);
    // A window-sized multisampler stands in for a smaller target in its
    // lower-left part: the viewport is always the real target's.
    glViewport(0, 0, record.target->width, record.target->height);
    aspect_ = static_cast<float>(record.target->width) / static_cast<float>(record.target->height);
}

GL_Multisampler* GraphicsImp_SDL::acquireMultisampler(const GL_Target* target) {
    if (multisampling_ == 0 || !screenTarget_ || target->width > screenTarget_->width ||
        target->height > screenTarget_->height)
        return nullptr;
    const uint32_t i = poolInUse_;
    if (i < pool_.size())
        return pool_[i].get();
    if (i > pool_.size())
        BRISK_FATAL("multisampleLayer's value is illogical.");
    pool_.push_back(new GL_Multisampler(static_cast<int32_t>(windowRect_.b.x), static_cast<int32_t>(windowRect_.b.y),
                                        multisampling_));
    return pool_.back().get();
}

void GraphicsImp_SDL::setScissor(const Rectangle& r) {
    flushGlyphs();
    const float width = static_cast<float>(current_.target->width);
    const float height = static_cast<float>(current_.target->height);
    const auto pixel = [width, height](const Point& p) {
        return Point(p.x * width / 2 + width / 2, p.y * width / 2 + height / 2);
    };
    Point low = pixel(r.a);
    Point high = pixel(r.b);
    // Written so that a box made of NaNs is empty too.
    if (!(high.x > low.x) || !(high.y > low.y))
        low = high = Point(0, 0);
    const auto rounded = [](float v) { return static_cast<int32_t>(v + 0.5f); };
    const int32_t x0 = rounded(low.x);
    const int32_t y0 = rounded(low.y);
    const int32_t x1 = rounded(high.x);
    const int32_t y1 = rounded(high.y);
    scissor_ = Rectangle(Point(static_cast<float>(x0), static_cast<float>(y0)),
                         Point(static_cast<float>(x1), static_cast<float>(y1)));
    glScissor(x0, y0, x1 - x0, y1 - y0);
}

void GraphicsImp_SDL::pushTransform(const Transform& top, float clip, const Shape& mask) {
    Pushed pushed;
    pushed.top = top;
    pushed.mask = mask;
    if (clip != 0) {
        const Point a = top.pointOut(Point(-1, -clip));
        const Point b = top.pointOut(Point(1, clip));
        const Rectangle& outer = clipRects_.back();
        const Rectangle box(Point(std::max(a.x, outer.a.x), std::max(a.y, outer.a.y)),
                            Point(std::min(b.x, outer.b.x), std::min(b.y, outer.b.y)));
        clipRects_.push_back(box);
        setScissor(box);
        pushed.clipped = true;
    }
    // At the deepest level a mask is not stamped, and its pop knows it.
    if (mask.data && stencilDepth_ < kMaxStencil) {
        stamp(pushed, true);
        pushed.stamped = true;
    }
    pushed_.push_back(pushed);
}

void GraphicsImp_SDL::popTransform() {
    const Pushed pushed = pushed_.back();
    pushed_.pop_back();
    if (pushed.stamped && stencilDepth_ != 0)
        stamp(pushed, false);
    if (pushed.clipped) {
        clipRects_.pop_back();
        setScissor(clipRects_.back());
    }
}

void GraphicsImp_SDL::stamp(const Pushed& pushed, bool up) {
    flushGlyphs();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    // Pixels at the current level fail the test, and only they change.
    glStencilOp(up ? GL_INCR : GL_DECR, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_NOTEQUAL, static_cast<GLint>(stencilDepth_), 0xFF);
    glEnable(GL_STENCIL_TEST);
    // The outline goes where the built-in program's transform puts it,
    // whatever program the last shape used.
    GL_Material::selectDefault();
    drawNow(pushed.mask, pushed.top, true);
    stencilDepth_ = up ? stencilDepth_ + 1 : stencilDepth_ - 1;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_EQUAL, static_cast<GLint>(stencilDepth_), 0xFF);
    testStencilAtDepth();
}

// Mesa's software renderer reads the stencil of every pixel it draws while
// the test is on: a quarter of the time a tone's ripple took to fill.
void GraphicsImp_SDL::testStencilAtDepth() {
    if (stencilDepth_ != 0)
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
}

void GraphicsImp_SDL::pushTarget(const Image& image) {
    GL_Target* target = GL_Texture::targetOf(GL_Texture::of(image));
    GL_Multisampler* multisampler = acquireMultisampler(target);
    if (multisampler)
        poolInUse_ += 1;
    targets_.push_back(current_);
    current_.target = target;
    current_.multisampler = multisampler;
    bindTarget(current_);
    setScissor(clipRects_.back());
}

void GraphicsImp_SDL::popTarget() {
    if (current_.multisampler) {
        current_.multisampler->resolveRegion(*current_.target, static_cast<int32_t>(scissor_.a.x),
                                             static_cast<int32_t>(scissor_.a.y), static_cast<int32_t>(scissor_.b.x),
                                             static_cast<int32_t>(scissor_.b.y));
        poolInUse_ -= 1;
    }
    current_ = targets_.back();
    targets_.pop_back();
    bindTarget(current_);
    setScissor(clipRects_.back());
}

void GraphicsImp_SDL::drawShape(const Shape& shape, const Transform& top, const Color& color, const Color& fogColor,
                                float fogAmount) {
    if (!shape.data)
        BRISK_FATAL("Tried to draw a null shape.");
    flushGlyphs();
    Color fog = fogColor;
    if (fogAmount != 0) {
        fog.r *= fogAmount;
        fog.g *= fogAmount;
        fog.b *= fogAmount;
    }
    if (GL_Material::select(shape.data->desc, fogAmount, fog, color))
        drawNow(shape, top, forceBuild_);
}

void GraphicsImp_SDL::drawGlyph(const View::Entry& glyph, const Transform& top, const Color& color,
                                const Color& fogColor, float fogAmount) {
    if (fogAmount == 0 && glyph.shape.data) {
        if (!glyphs_)
            glyphs_ = std::make_unique<GL_Glyphs>();
        if (glyphs_->queue(glyph, top, color, current_.target->width, current_.target->height))
            return;
    }
    drawShape(glyph.shape, top, color, fogColor, fogAmount);
}

void GraphicsImp_SDL::flushGlyphs() {
    if (glyphs_)
        glyphs_->flush();
}

void GraphicsImp_SDL::drawNow(const Shape& shape, const Transform& top, bool force) {
    GL_Material::uploadTransform(top, aspect_);
    ShapeRenderCache* record = shape.renderCache();
    if (!record)
        BRISK_FATAL("Tried to draw a null shape.");
    if (record->valid && record->rendererData) {
        static_cast<GL_Shape*>(record->rendererData)->draw();
        return;
    }
    if (record->temporary) {
        GL_Shape::tessellate(shape);
        return;
    }

    // Over budget, each shape not built yet is built with a chance of one
    // in eight per frame; the rest wait.
    if (!force && graphics_ && graphics_->randomizer && graphics_->clock && graphics_->randomizer->get(7u) != 0 &&
        !(graphics_->clock->get_frameTaken() < kBuildBudget))
        return;
    buildShape(shape)->draw();
}

GL_Shape* GraphicsImp_SDL::buildShape(const Shape& shape) {
    ShapeRenderCache* record = shape.renderCache();
    if (record->valid && record->rendererData)
        return static_cast<GL_Shape*>(record->rendererData);
    if (record->rendererData)
        release(record);

    auto* built = new GL_Shape;
    built->capture();
    GL_Shape::tessellate(shape);
    built->upload();

    // A record freed without telling its owner may have left its address.
    const auto stale = shapeCache_.find(record);
    if (stale != shapeCache_.end()) {
        delete stale->second;
        shapeCache_.erase(stale);
    }
    shapeCache_.emplace(record, built);
    record->owner = this;
    record->rendererData = built;
    record->valid = 1;
    return built;
}

} // namespace brisk
