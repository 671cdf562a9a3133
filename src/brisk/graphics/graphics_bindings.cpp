// The graphics module as the script global `Graphics`: the root view, new
// views under it, immediate displays, and the screen's measures.

#include "brisk/graphics/graphics.h"
#include "brisk/script/bindings.h"

#include <string>

namespace brisk {

namespace {

// The module comes last in each wrapper to match asCALL_CDECL_OBJLAST, where the script object
// follows the declared arguments.
View view(float depth, Graphics* graphics) {
    return graphics->view(depth);
}

View root(Graphics* graphics) {
    return graphics->get_root();
}

void displayView(View shown, Graphics* graphics) {
    graphics->display(shown);
}

void displaySized(std::string text, Color color, float size, Graphics* graphics) {
    graphics->display(text, color, size);
}

void displayColored(std::string text, Color color, Graphics* graphics) {
    graphics->display(text, color);
}

void displayText(std::string text, Graphics* graphics) {
    graphics->display(text);
}

// Each getter gets its own template instance, with the member pointer fixed at compile time,
// giving asFUNCTION a plain function per property.
template <float (Graphics::*edge)() const> float measure(Graphics* graphics) {
    return (graphics->*edge)();
}

template <Point (Graphics::*corner)() const> Point point(Graphics* graphics) {
    return (graphics->*corner)();
}

// View and Figure are bound before the declarations below use the View type.
int32_t bindGraphics(Scripts* scripts, asIScriptEngine* engine) {
    scripts->bind("View");
    scripts->bind("Figure");
    ScriptRegistrar as(engine);

    // GRAPHICS is the script type, and Graphics, registered at the end, is its single global
    // instance.
    as.singletonType("GRAPHICS");
    as.method("GRAPHICS", "View view(float)", asFUNCTION(view), asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "void display(View)", asFUNCTION(displayView), asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "void display(string, Color, float)", asFUNCTION(displaySized), asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "void display(string, Color)", asFUNCTION(displayColored), asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "void display(string)", asFUNCTION(displayText), asCALL_CDECL_OBJLAST);
    // The property accessors let scripts read Graphics.root, Graphics.top, Graphics.upperLeft,
    // Graphics.pixel and the rest as plain fields.
    as.method("GRAPHICS", "View get_root() property", asFUNCTION(root), asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "float get_top() property", asFUNCTION(measure<&Graphics::get_top>), asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "float get_bottom() property", asFUNCTION(measure<&Graphics::get_bottom>),
              asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "float get_left() property", asFUNCTION(measure<&Graphics::get_left>), asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "float get_right() property", asFUNCTION(measure<&Graphics::get_right>),
              asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "Point get_upperLeft() property", asFUNCTION(point<&Graphics::get_upperLeft>),
              asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "Point get_upperRight() property", asFUNCTION(point<&Graphics::get_upperRight>),
              asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "Point get_lowerLeft() property", asFUNCTION(point<&Graphics::get_lowerLeft>),
              asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "Point get_lowerRight() property", asFUNCTION(point<&Graphics::get_lowerRight>),
              asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "Point get_screenSize() property", asFUNCTION(point<&Graphics::get_screenSize>),
              asCALL_CDECL_OBJLAST);
    as.method("GRAPHICS", "float get_pixel() property", asFUNCTION(measure<&Graphics::get_pixel>),
              asCALL_CDECL_OBJLAST);
    // The global is bound to the scripts' own graphics module pointer.
    as.global("GRAPHICS Graphics", scripts->graphics);
    return as.result();
}

// A namespace-scope object, so the binder is registered under "Graphics" during static
// initialisation.
ScriptBindings graphicsBindings("Graphics", bindGraphics);

} // namespace

} // namespace brisk
