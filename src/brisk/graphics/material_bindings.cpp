// Colours and materials as script values, with the blend types and the
// named colours. A material's shader stays out of scripts: script copies of
// a Material are plain copies of its bytes, so every Material that reaches a
// script must be one without a shader, as all those that scripts build are.

#include "brisk/graphics/material.h"
#include "brisk/script/bindings.h"

namespace brisk {

namespace {

// This becomes Color's implicit conversion to Material below. With asCALL_CDECL_OBJFIRST the
// engine passes the colour being converted as this first pointer, so a Color works wherever a
// script expects a Material.
Material toMaterial(const Color* color) {
    return Material(*color);
}

// Color is registered before Material because Material's properties and constructors name Color in
// their declarations. The conversion on Color comes after Material because its declaration names
// Material. The function returns whatever as.result() reports once every registration has run.
int32_t bindMaterial(Scripts*, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);

    as.valueType<Color>("Color");
    as.property("Color", "float r", &Color::r);
    as.property("Color", "float g", &Color::g);
    as.property("Color", "float b", &Color::b);
    as.property("Color", "float a", &Color::a);
    // Each script overload maps to constructScriptValue instantiated with the same argument types,
    // so scripts can only use the argument lists listed here: zero to four floats or a Color.
    as.constructor("Color", "void f()", asFUNCTION((constructScriptValue<Color>)));
    as.constructor("Color", "void f(const Color &in)", asFUNCTION((constructScriptValue<Color, const Color&>)));
    as.constructor("Color", "void f(float, float, float, float)",
                   asFUNCTION((constructScriptValue<Color, float, float, float, float>)));
    as.constructor("Color", "void f(float, float, float)",
                   asFUNCTION((constructScriptValue<Color, float, float, float>)));
    as.constructor("Color", "void f(float)", asFUNCTION((constructScriptValue<Color, float>)));
    as.constructor("Color", "void f(float, float)", asFUNCTION((constructScriptValue<Color, float, float>)));
    // asMETHODPR names the exact signature, which picks the copying operator= and the const
    // operator== among any overloads Color has.
    as.method("Color", "Color& opAssign(const Color &in)", asMETHODPR(Color, operator=, (const Color&), Color&));
    as.method("Color", "bool opEquals(const Color &in)", asMETHODPR(Color, operator==, (const Color&) const, bool));
    as.method("Color", "void hsv(float, float, float)", asMETHOD(Color, hsv));
    // Each get_/set_ pair marked property appears to scripts as one field, so c.hue = 0.5 calls
    // set_hue. red, green, blue and alpha sit beside the raw r, g, b, a fields.
    as.method("Color", "void set_red(float) property", asMETHOD(Color, set_red));
    as.method("Color", "float get_red() property", asMETHOD(Color, get_red));
    as.method("Color", "void set_green(float) property", asMETHOD(Color, set_green));
    as.method("Color", "float get_green() property", asMETHOD(Color, get_green));
    as.method("Color", "void set_blue(float) property", asMETHOD(Color, set_blue));
    as.method("Color", "float get_blue() property", asMETHOD(Color, get_blue));
    as.method("Color", "void set_alpha(float) property", asMETHOD(Color, set_alpha));
    as.method("Color", "float get_alpha() property", asMETHOD(Color, get_alpha));
    as.method("Color", "void set_hue(float) property", asMETHOD(Color, set_hue));
    as.method("Color", "float get_hue() property", asMETHOD(Color, get_hue));
    as.method("Color", "void set_value(float) property", asMETHOD(Color, set_value));
    as.method("Color", "float get_value() property", asMETHOD(Color, get_value));
    as.method("Color", "void set_saturation(float) property", asMETHOD(Color, set_saturation));
    as.method("Color", "float get_saturation() property", asMETHOD(Color, get_saturation));

    as.valueType<Material>("Material");
    as.property("Material", "Color ambient", &Material::ambient);
    as.property("Material", "Color specular", &Material::specular);
    as.property("Material", "Color emissive", &Material::emissive);
    // The script name type reaches the C++ field blend, which holds one of the Mat_ constants
    // registered below.
    as.property("Material", "uint32 type", &Material::blend);
    as.constructor("Material", "void f()", asFUNCTION((constructScriptValue<Material>)));
    as.constructor("Material", "void f(const Material &in)",
                   asFUNCTION((constructScriptValue<Material, const Material&>)));
    // By reference: from a colour by value, Material(RED) would be ambiguous
    // with the copy constructor after the implicit conversion, as RED is const.
    as.constructor("Material", "void f(const Color &in)", asFUNCTION((constructScriptValue<Material, const Color&>)));
    as.constructor("Material", "void f(Color,uint32)", asFUNCTION((constructScriptValue<Material, Color, uint32_t>)));
    as.constructor("Material", "void f(Color,Color,Color)",
                   asFUNCTION((constructScriptValue<Material, Color, Color, Color>)));
    as.constructor("Material", "void f(Color,Color,Color,uint32)",
                   asFUNCTION((constructScriptValue<Material, Color, Color, Color, uint32_t>)));
    as.method("Color", "Material opImplConv() const", asFUNCTION(toMaterial), asCALL_CDECL_OBJFIRST);

    // Each constant is registered by address and declared const, so scripts read the C++ value and
    // cannot write it.
    as.global("const uint32 Mat_Regular", &Mat_Regular);
    as.global("const uint32 Mat_Add", &Mat_Add);
    as.global("const uint32 Mat_Subtract", &Mat_Subtract);
    as.global("const uint32 Mat_Multiply", &Mat_Multiply);
    as.global("const uint32 Mat_Invert", &Mat_Invert);
    as.global("const uint32 Mat_Invisible", &Mat_Invisible);
    as.global("const uint32 Mat_Opaque", &Mat_Opaque);
    as.global("const uint32 Mat_Transparent", &Mat_Transparent);
    // Builds each declaration, such as "const Color RED". The temporary string lives until the
    // call returns, so c_str stays valid while the registrar reads it.
    for (const NamedColor& named : namedColors())
        as.global(("const Color " + std::string(named.name)).c_str(), named.color);
    return as.result();
}

// This namespace-scope object hands bindMaterial to ScriptBindings under the name Material during
// static initialisation.
ScriptBindings materialBindings("Material", bindMaterial);

} // namespace

} // namespace brisk
