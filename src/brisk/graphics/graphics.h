#pragma once
// The graphics module: owns the renderer and the two root views of the draw
// tree. Each frame every graphic aspect adds its shapes under the roots, the
// renderer draws them (one root, or one per eye in stereo) and they are
// cleared. It answers "resize", toggles full screen on F4, shows immediate
// messages (the loading and error screens), loads shaders, images and
// vector images, and keeps the images that follow the window's size. Main
// thread only.

#include "brisk/core/module.h"
#include "brisk/graphics/codec.h"
#include "brisk/graphics/font.h"
#include "brisk/graphics/image.h"
#include "brisk/graphics/shader.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"
#include "brisk/universe/universe.h"

#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace brisk {

class CSG;
class Graphics;
class Text;

// The renderer behind the graphics module: the platform's window and
// OpenGL renderer, or the headless dummy.
class GraphicsImp : public Shape::Optimizer {
public:
    // Provided by the platform layer; never null.
    static GraphicsImp* create(Graphics* owner);

    // Closes the window and releases all renderer data.
    ~GraphicsImp() override = default;
    // Opens or resizes the window; full screen takes the display's own
    // size, stereo asks for a left and a right buffer. False when it fails.
    virtual bool start(Point size, bool fullscreen, bool stereo) = 0;
    // In pixels.
    virtual Point screenSize() = 0;
    // Draws the tree filling the target with the viewport; on the window it
    // shows the frame. Immediate draws every shape now, even new ones.
    virtual void render(const Rectangle& viewport, View root, bool immediate) = 0;
    // Renders go into the image from now on; null returns them to the
    // window. The second argument is passed through.
    virtual void target(Image* image, int extra) = 0;
    // Separate left and right buffers.
    virtual bool stereo() = 0;
    // -1 the left eye, 1 the right, 0 both: where the next render goes.
    virtual void eye(int which) = 0;
    // The renderer's own console commands; marks the ones it knows handled.
    virtual void command(Command& command) = 0;
    virtual void help() = 0;
    virtual void compile(ShaderSource& source) = 0;
};

// Draws nothing, never fails, and is 1 by 1 pixel.
class GraphicsImp_Dummy : public GraphicsImp {
public:
    explicit GraphicsImp_Dummy(Graphics* owner) : owner(owner) {}

    void release(ShapeRenderCache*) override {}
    bool start(Point, bool, bool) override { return true; }
    Point screenSize() override { return Point(1, 1); }
    void render(const Rectangle&, View, bool) override {}
    void target(Image*, int) override {}
    bool stereo() override { return false; }
    void eye(int) override {}
    void command(Command&) override {}
    void help() override {}
    void compile(ShaderSource&) override {}

    Graphics* owner;
};

// A universe aspect that draws itself every frame.
class Graphic : public Universe::Aspect {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    // Takes the graphics module from the entity's universe.
    explicit Graphic(Universe::Entity* owner);
    explicit Graphic(Universe* universe);

    // Adds this frame's shapes, usually under graphics->get_root().
    virtual void draw() = 0;

    Graphics* graphics;
};

class Graphics : public Module {
public:
    // Makes the renderer for the module.
    using ImpFactory = std::function<GraphicsImp*(Graphics*)>;

    // The dummy renderer when headless, else the platform's.
    Graphics(const ModuleSet& modules, bool headless);
    Graphics(const ModuleSet& modules, const ImpFactory& makeImp);
    ~Graphics() override;
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    void update() override;
    void handle(Command& command) override;

    // Rendered at once.
    void display(const View& view);
    // The text over the whole screen in that colour, text at that size.
    void display(const std::string& text, const Color& color, float size);
    void display(const std::string& text, const Color& color);
    // Over black.
    void display(const std::string& text);
    void display(const ShapeSet& shapes);
    // Renders the view into the image, its aspect as the viewport.
    void renderTo(Image image, const View& view);

    // A new child of the root at that depth.
    View view(float depth);
    View get_root() const { return root_; }
    View rightRoot() const { return rightRoot_; }
    Point get_screenSize() const { return screenSize_; }
    Rectangle viewport() const { return viewport_; }
    bool fullscreen() const { return fullscreen_; }
    bool stereo() const { return stereo_; }
    GraphicsImp* imp() const { return imp_; }
    Text* text() const { return text_; }
    CSG* csg() const { return csg_; }

    // The viewport's edges: x from -1 to 1, y from -aspect to aspect.
    float get_top() const { return viewport_.b.y; }
    float get_bottom() const { return viewport_.a.y; }
    float get_left() const { return viewport_.a.x; }
    float get_right() const { return viewport_.b.x; }
    Point get_upperLeft() const { return Point(get_left(), get_top()); }
    Point get_upperRight() const { return Point(get_right(), get_top()); }
    Point get_lowerLeft() const { return Point(get_left(), get_bottom()); }
    Point get_lowerRight() const { return Point(get_right(), get_bottom()); }
    // One window pixel in view units.
    float get_pixel() const { return pixel_; }

    // Window pixels from the top-left corner to view coordinates.
    Point pixelToPoint(int32_t px, int32_t py) const;

    // Makes the image the window's size; it follows the window from then on
    // while someone else holds it.
    Image& capture(Image& image);

    // name + ".vert" and name + ".frag", compiled by the renderer.
    Ref<Shader::Program> loadShader(const std::string& name);
    Ref<Shader::Program> loadShader(const File& file);
    Ref<Shader::Program> compileShader(const std::string& vertex, const std::string& fragment);

    // Empty when the file is missing or no codec decodes it.
    Image decodeImage(const File& file);
    Image loadImage(const std::string& path);
    VectorImage decodeVector(const File& file, uint32_t dpi);
    VectorImage loadVector(const std::string& path, uint32_t dpi);

    // Called after every resize; the program points it at the GUI's refit.
    std::function<void()> onResize;

private:
    void toggleFullscreen();
    void resize(Command& command);
    void fitViewport(Point size);

    GraphicsImp* imp_ = nullptr;
    Universe::Domain<Graphic> domain_;
    View root_;
    View rightRoot_;
    Rectangle viewport_;
    float pixel_ = 0;
    Point screenSize_;
    bool fullscreen_ = false;
    bool stereo_ = false;
    std::list<Image> captures_;
    CSG* csg_ = nullptr;
    Text* text_ = nullptr;
};

// The whole file read as text; "//No such file..." when it cannot be
// opened.
std::string readTextFile(const std::string& path);

} // namespace brisk
