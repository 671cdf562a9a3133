// Views as script values. A script View is a handle like the engine's: its
// copies share the data, and one made by the default constructor has none,
// so every method but comparing, assigning and copying first checks that
// there is data, and a script that forgets raises its own error.

#include "brisk/graphics/view.h"
#include "brisk/script/bindings.h"
#include "brisk/script/null_guard.h"

#include <string>

namespace brisk {

namespace {

// asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_APP_CLASS_CDAK.
constexpr asDWORD kViewFlags = 0x1F82;

// The null-handle message; it is also a template argument of NullGuarded, so it needs this static
// storage.
constexpr char kNullView[] = "Null View";

// Registers the member through NullGuarded with kNullView, called with the object last.
#define GUARDED(signature, name)                                                                                       \
    asFUNCTION((NullGuarded<kNullView, signature, &View::name>::call)), asCALL_CDECL_OBJLAST

// Script default construction yields a handle without data, not a fresh View.
void constructEmpty(void* memory) {
    if (memory)
        new (memory) View(nullptr);
}

// A null handle, another View, or anything else.
bool viewEqualsAny(void* value, int typeId, const View* view) {
    // Type id 0 is a null handle, equal only to a View without data.
    if (typeId == 0)
        return !view->data;
    asIScriptContext* context = asGetActiveContext();
    // Without an active context or a matching type name, the result is false; names are compared,
    // not type ids.
    asITypeInfo* info = context ? context->GetEngine()->GetTypeInfoById(typeId) : nullptr;
    if (!info || std::string(info->GetName()) != "View" || !value)
        return false;
    // For a handle type id the value points to the object pointer, so it is dereferenced once.
    if (typeId & asTYPEID_OBJHANDLE)
        value = *static_cast<void**>(value);
    return value && static_cast<const View*>(value)->data == view->data;
}

// The hand-written wrappers below check the data themselves; in the null case the result comes
// from raiseNullHandle.
View child(float depth, View* view) {
    if (!view->data)
        return raiseNullHandle<View>(kNullView);
    return view->child(depth);
}

void parallaxAt(Angle field, float z, Point vanish, View* view) {
    if (!view->data)
        return raiseNullHandle<void>(kNullView);
    view->parallax(field, z, vanish);
}

void parallax(Angle field, float z, View* view) {
    if (!view->data)
        return raiseNullHandle<void>(kNullView);
    view->parallax(field, z);
}

// Uses the C++ default P of 0.995, which the three-argument script form has no way to pass.
void fog(const Color& color, float startZ, float endZ, View* view) {
    if (!view->data)
        return raiseNullHandle<void>(kNullView);
    view->fog(color, startZ, endZ);
}

int32_t bindView(Scripts* scripts, asIScriptEngine* engine) {
    // These bindings are requested before any signature below names their types.
    scripts->bind("Geometry");
    scripts->bind("Figure");
    ScriptRegistrar as(engine);

    as.valueType<View>("View", kViewFlags);
    as.constructor("View", "void f()", asFUNCTION(constructEmpty));
    as.constructor("View", "void f(const View &in)", asFUNCTION((constructScriptValue<View, const View&>)));
    as.destructor("View", asFUNCTION(destroyScriptValue<View>));
    // This overload takes a null literal or a value of any type; the next one compares two Views
    // by data.
    as.method("View", "bool opEquals(?&in) const", asFUNCTION(viewEqualsAny), asCALL_CDECL_OBJLAST);
    as.method("View", "bool opEquals(const View &in)", asMETHODPR(View, operator==, (const View&) const, bool));
    as.method("View", "View &opAssign(const View &in)", asMETHODPR(View, operator=, (const View&), View&));
    as.method("View", "void clear()", GUARDED(void(View::*)(), clear));
    as.method("View", "View child(float depth=0.0f)", asFUNCTION(child), asCALL_CDECL_OBJLAST);
    // Returns a reference into the shared data, so a script that edits the result in place changes
    // the view directly.
    as.method("View", "Transform &get_position() property", GUARDED(Transform & (View::*)() const, get_position));
    as.method("View", "void set_position(const Transform &in) property",
              GUARDED(void(View::*)(const Transform&), set_position));
    as.method("View", "Transform get_camera() property", GUARDED(Transform(View::*)() const, get_camera));
    as.method("View", "void set_camera(const Transform &in) property",
              GUARDED(void(View::*)(const Transform&), set_camera));
    as.method("View", "void add(const Shape &in, const Transform &in)",
              GUARDED(void(View::*)(const Shape&, const Transform&), add));
    as.method("View", "bool get_visible() property", GUARDED(bool(View::*)() const, get_visible));
    as.method("View", "void set_visible(bool) property", GUARDED(void(View::*)(bool), set_visible));
    as.method("View", "float &get_alpha() property", GUARDED(float& (View::*)() const, get_alpha));
    as.method("View", "void set_alpha(float) property", GUARDED(void(View::*)(float), set_alpha));
    as.method("View", "float &get_clip() property", GUARDED(float& (View::*)() const, get_clip));
    as.method("View", "void set_clip(float) property", GUARDED(void(View::*)(float), set_clip));
    as.method("View", "void noClip()", GUARDED(void(View::*)(), noClip));
    as.method("View", "void parallax(Angle, float, Point)", asFUNCTION(parallaxAt), asCALL_CDECL_OBJLAST);
    as.method("View", "void parallax(Angle, float)", asFUNCTION(parallax), asCALL_CDECL_OBJLAST);
    as.method("View", "void orthographic()", GUARDED(void(View::*)(), orthographic));
    as.method("View", "void fog(const Color &in, float, float, float)",
              GUARDED(void(View::*)(const Color&, float, float, float), fog));
    as.method("View", "void fog(const Color &in, float, float)", asFUNCTION(fog), asCALL_CDECL_OBJLAST);
    as.method("View", "void noFog()", GUARDED(void(View::*)(), noFog));
    as.method("View", "Angle &get_field() property", GUARDED(Angle & (View::*)() const, get_field));
    as.method("View", "void set_field(const Angle &in) property", GUARDED(void(View::*)(const Angle&), set_field));
    as.method("View", "float &get_z() property", GUARDED(float& (View::*)() const, get_z));
    as.method("View", "void set_z(float) property", GUARDED(void(View::*)(float), set_z));
    as.method("View", "Point &get_vanish() property", GUARDED(Point & (View::*)() const, get_vanish));
    as.method("View", "void set_vanish(const Point &in) property", GUARDED(void(View::*)(const Point&), set_vanish));
    return as.result();
}

#undef GUARDED

// Registers bindView under the name View when this static object is constructed.
ScriptBindings viewBindings("View", bindView);

} // namespace

} // namespace brisk
