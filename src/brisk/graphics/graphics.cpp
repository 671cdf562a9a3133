/*
 * Runs the graphics module. The constructor reads the window size and full-screen flag from
 * console variables, fits the viewport and starts a renderer made by the factory, stopping fatally
 * if it cannot start. Each update drops captured images nobody else holds, lets every Graphic
 * aspect draw into the root views, renders them (left and right roots in stereo) and empties them.
 * The "resize" command, also issued through the console by the F4 hot key, restarts the renderer
 * and refits the viewport, captured images and onResize. Immediate displays, shader compiling and
 * image decoding go straight to the renderer or to codecs.
 */
#include "brisk/graphics/graphics.h"

#include "brisk/console/console.h"
#include "brisk/core/errors.h"
#include "brisk/core/hot_keys.h"
#include "brisk/graphics/csg.h"
#include "brisk/graphics/text.h"
#include "brisk/reflect/register.h"
#include "brisk/storage/storage.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace brisk {

TypeID Graphic::typeID;

namespace {

// Runs during static initialisation and enters Graphic into the reflection registry with the
// universe's Aspect as its parent; the bool only gives the lambda somewhere to run.
const bool graphicRegistered = [] {
    registered::Class<Graphic> graphic("Graphic", "A visual representation of something.", 1);
    graphic.addParent(&Universe::Aspect::typeID);
    registered::enter(graphic);
    return true;
}();

// Used when there is no console or when its graphics.width or graphics.height variable is not at
// least one.
constexpr float kDefaultWidth = 960.0f;
constexpr float kDefaultHeight = 640.0f;

const char* const kHelp = "\n    Briskengine :: Graphics module\n\nThe control center for everything you see!\n\n"
                          "Commands:\nresize [width] [height] [fullscreen] ... resize the window.\n\n";

// A size below one pixel, or one that is not a number, is not a window.
float windowSide(const Console* console, const char* name, float fallback) {
    // With no console the variable is never read. NaN fails the >= 1 test and falls back; for
    // example 0.5 yields the fallback and 1200 is kept.
    const float side = console ? console->variable(name, fallback) : fallback;
    return side >= 1 ? side : fallback;
}

// With no universe a default-constructed domain is returned instead of asking for the Graphic
// domain.
Universe::Domain<Graphic> graphicsDomain(Universe* universe) {
    if (!universe)
        return {};
    return Universe::Domain<Graphic>(universe->domain(Graphic::typeID));
}

} // namespace

// Both constructors cache the universe's graphics pointer; this overload reaches it through the
// entity, so owner must not be null.
Graphic::Graphic(Universe::Entity* owner) : Aspect(owner), graphics(owner->universe->graphics) {}

Graphic::Graphic(Universe* universe) : Aspect(universe), graphics(universe->graphics) {}

// Delegates with a lambda that captures headless by value and chooses the dummy or platform
// renderer when the main constructor calls it.
Graphics::Graphics(const ModuleSet& modules, bool headless)
    : Graphics(modules, [headless](Graphics* owner) -> GraphicsImp* {
          return headless ? new GraphicsImp_Dummy(owner) : GraphicsImp::create(owner);
      }) {}

// domain_ relies on universe, which the Module base sets before members are initialised.
Graphics::Graphics(const ModuleSet& modules, const ImpFactory& makeImp)
    : Module(modules), domain_(graphicsDomain(universe)) {
    csg_ = new CSG;
    text_ = new Text(modules);
    std::cout << "Graphics initializing..." << std::endl;

    const float width = windowSide(console, "graphics.width", kDefaultWidth);
    const float height = windowSide(console, "graphics.height", kDefaultHeight);
    fullscreen_ = console && console->variable<int32_t>("graphics.fullscreen", 0) != 0;
    // The viewport is fitted to the requested size before any renderer exists; resize later refits
    // to the size the renderer reports.
    fitViewport(Point(width, height));

    // start is always asked for no stereo buffers here; stereo_ records what the renderer reports
    // afterwards.
    imp_ = makeImp(this);
    if (!imp_->start(screenSize_, fullscreen_, false))
        BRISK_FATAL("Failed to initialize graphics system!");
    stereo_ = imp_->stereo();
    std::cout << "Stereo: " << (stereo_ ? 1 : 0) << std::endl;
    std::cout << "Graphics are GO." << std::endl;

    // Alt+F4 is the program's quit key.
    HotKeys::add(
        this, "f4", [this] { toggleFullscreen(); }, "alt");
}

Graphics::~Graphics() {
    // The hot key goes first because its lambda captures this. Text and CSG are freed before the
    // renderer, and the roots are reset last.
    HotKeys::drop(this);
    delete text_;
    text_ = nullptr;
    delete csg_;
    csg_ = nullptr;
    delete imp_;
    imp_ = nullptr;
    captures_.clear();
    root_ = View(nullptr);
    rightRoot_ = View(nullptr);
}

// x always spans -1 to 1 and y spans plus or minus height/width. For example, 960x640 gives an
// aspect of 0.6667, a viewport from (-1,-0.6667) to (1,0.6667), and a pixel of 2/960 ≈ 0.00208.
void Graphics::fitViewport(Point size) {
    screenSize_ = size;
    const float aspect = size.y / size.x;
    viewport_ = Rectangle(Point(-1, -aspect), Point(1, aspect));
    pixel_ = 2 / size.x;
}

void Graphics::update() {
    // A capture whose data only captures_ holds (reference count 1) is dropped and stops following
    // resizes; an image with no data is kept.
    captures_.remove_if([](const Image& image) { return image.data && image.data->refCount() == 1; });
    text_->update();
    // Every Graphic aspect adds its shapes before anything is rendered.
    domain_.forEach(&Graphic::draw);

    // In stereo the left eye renders root_ and the right eye rightRoot_, then eye(0) restores
    // both; in mono rightRoot_ is never rendered but is still cleared.
    if (stereo_) {
        imp_->eye(-1);
        imp_->render(viewport_, root_, false);
        imp_->eye(1);
        imp_->render(viewport_, rightRoot_, false);
        imp_->eye(0);
    } else {
        imp_->render(viewport_, root_, false);
    }
    // Because both roots are emptied after rendering, aspects must add their shapes again every
    // frame.
    root_.clear();
    rightRoot_.clear();
}

void Graphics::toggleFullscreen() {
    // Without a console F4 does nothing, since the change goes through the resize command.
    if (!console)
        return;
    console->output << "F4: toggling fullscreen...\n";
    if (fullscreen_) {
        // Leaving full screen asks for 80% of the current size, truncated; for example 1920x1080
        // becomes 1536x864.
        const int32_t width = static_cast<int32_t>(screenSize_.x * 0.8f);
        const int32_t height = static_cast<int32_t>(screenSize_.y * 0.8f);
        console->execute("graphics resize " + std::to_string(width) + " " + std::to_string(height));
    } else {
        console->execute("graphics resize full");
    }
}

void Graphics::handle(Command& command) {
    // This module's help text is shown only for bare help or help on resize, but the renderer's
    // help runs for every help request.
    if (command.help) {
        if (command.is("") || command.is("resize")) {
            command.setHandled();
            if (console)
                console->output << kHelp;
        }
        imp_->help();
        return;
    }

    // The renderer sees every command first, then resize is handled here as well.
    imp_->command(command);
    if (command.is("resize"))
        resize(command);
}

void Graphics::resize(Command& command) {
    Point size(0, 0);
    // A full request leaves size at (0,0); otherwise arguments 1 and 2 must both parse as integers
    // of at least one.
    const bool full = command.arg(1) == "full";
    if (!full) {
        // Read signed, so that "-600" is below one pixel rather than wrapped.
        int32_t sides[2] = {0, 0};
        for (uint32_t i = 1; i <= 2; ++i) {
            if (!parse(command.arg(i), sides[i - 1]) || sides[i - 1] < 1) {
                // Returns before anything changes, so a bad argument leaves the window, viewport
                // and captures as they were.
                command.paramError(i, "should be positive integer");
                return;
            }
        }
        size = Point(static_cast<float>(sides[0]), static_cast<float>(sides[1]));
    }

    // Skipped when the requested size equals the current one and the request is windowed or
    // already full screen; a full request carries (0,0), so it matches only a (0,0) current size.
    if (size == screenSize_ && (!full || fullscreen_)) {
        command.setHandled();
    } else {
        std::ostringstream line;
        line << "Resizing to " << size.x << "x" << size.y << (full ? " (Fullscreen)" : " (Windowed)");
        command.reply(line.str());
        std::cout << line.str() << std::endl;
        // screenSize_ holds the request, (0,0) for full, until fitViewport below replaces it with
        // the renderer's own size.
        screenSize_ = size;
        fullscreen_ = full;
        // A failed restart quits the program through the console; with no console it carries on.
        if (!imp_->start(screenSize_, fullscreen_, false) && console)
            console->execute("program quit");
        stereo_ = imp_->stereo();
    }

    // Runs on both branches, so even a skipped resize refits the viewport, resizes captures
    // (dropping their pixels) and calls onResize.
    fitViewport(imp_->screenSize());
    for (Image& image : captures_)
        image.resize(static_cast<uint32_t>(screenSize_.x), static_cast<uint32_t>(screenSize_.y));
    if (onResize)
        onResize();
}

void Graphics::display(const View& view) {
    // Draws at once and does not use the per-frame roots.
    imp_->render(viewport_, view, true);
}

void Graphics::display(const std::string& message, const Color& color, float size) {
    // A throwaway view: a temporary rectangle of the colour covering the whole viewport, then the
    // text scaled by size.
    View screen;
    Shape background{Material(color)};
    background.buildRectangle(get_upperLeft(), get_lowerRight());
    background.temporary();
    background.set_tessellation(2);
    screen.add(background, Transform());
    text_->draw(screen, message, Transform(Scale(size)), -1.0f, 0, 0);
    display(screen);
}

void Graphics::display(const std::string& message, const Color& color) {
    // Text scale 0.03 when none is given.
    display(message, color, 0.03f);
}

void Graphics::display(const std::string& message) {
    display(message, Color(0, 0, 0, 1), 0.03f);
}

void Graphics::display(const ShapeSet& shapes) {
    View screen;
    // The shapes go into a child of a fresh view at depth -1000.
    screen.child(shapes, Transform(), -1000, 0);
    display(screen);
}

void Graphics::renderTo(Image image, const View& view) {
    // The viewport is the image's own bounds; an image with no data gets a zero-height viewport.
    // The target is returned to the window afterwards.
    const float aspect = image.data ? image.data->aspect : 0;
    imp_->target(&image, 0);
    imp_->render(Rectangle(Point(-1, -aspect), Point(1, aspect)), view, true);
    imp_->target(nullptr, 0);
}

View Graphics::view(float depth) {
    // The child lives under root_, which update clears after rendering, so it lasts one frame.
    return root_.child(depth);
}

Point Graphics::pixelToPoint(int32_t px, int32_t py) const {
    // Pixel (0,0) maps to the upper-left corner, and y is flipped; for example, at 960x640 pixel
    // (480,320) gives (0,0) and pixel (0,0) gives (-1,0.6667).
    const float x = get_left() + (get_right() - get_left()) * static_cast<float>(px) / screenSize_.x;
    const float y = get_top() - (get_top() - get_bottom()) * static_cast<float>(py) / screenSize_.y;
    return Point(x, y);
}

Image& Graphics::capture(Image& image) {
    // The caller's image becomes a new window-sized image with no pixels, and its handle is also
    // kept in captures_ until update finds nobody else holds it.
    image = Image(static_cast<uint32_t>(screenSize_.x), static_cast<uint32_t>(screenSize_.y));
    captures_.push_back(image);
    return image;
}

Ref<Shader::Program> Graphics::loadShader(const std::string& name) {
    // A missing file reads as the comment text from readTextFile, so compilation receives that
    // text instead of failing here.
    return compileShader(readTextFile(name + ".vert"), readTextFile(name + ".frag"));
}

Ref<Shader::Program> Graphics::loadShader(const File& file) {
    return loadShader(file.path());
}

Ref<Shader::Program> Graphics::compileShader(const std::string& vertex, const std::string& fragment) {
    ShaderSource source;
    source.vertex = vertex;
    source.fragment = fragment;
    // The renderer compiles into source before the program is built from it.
    imp_->compile(source);
    return new Shader::Program(source);
}

Image Graphics::decodeImage(const File& file) {
    // A null file, no codec, or a failed load each give an empty image rather than a partly filled
    // one.
    if (file.isNull())
        return Image();
    Codec<Image>* codec = Codec<Image>::find(file);
    Image image;
    if (codec && codec->load(file, image))
        return image;
    return Image();
}

Image Graphics::loadImage(const std::string& path) {
    // Without storage the path is not looked up, and the null File decodes to an empty image.
    return decodeImage(storage ? storage->file(path) : File());
}

VectorImage Graphics::decodeVector(const File& file, uint32_t dpi) {
    if (file.isNull())
        return VectorImage();
    Codec<VectorImage>* codec = Codec<VectorImage>::find(file);
    VectorImage image;
    // dpi is set before load so the codec can use it.
    image.dpi = dpi;
    if (codec && codec->load(file, image))
        return image;
    return VectorImage();
}

VectorImage Graphics::loadVector(const std::string& path, uint32_t dpi) {
    return decodeVector(storage ? storage->file(path) : File(), dpi);
}

std::string readTextFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return "//No such file...";
    std::string text;
    // Reads byte by byte in text mode; a read error also ends the loop and returns what was read
    // so far.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

} // namespace brisk
