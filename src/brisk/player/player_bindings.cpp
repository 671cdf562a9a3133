// Scripts read input through the globals `Keyboard` and `Mouse`, whose keys
// are the value type "Button" (a ProxyButton, so scripts see keys through
// the input gate like everyone else), and reach the module as `Player`.

#include "brisk/player/player.h"
#include "brisk/script/bindings.h"

#include <source_location>
#include <string>

namespace brisk {

namespace {

void destroyProxyButton(ProxyButton* button) {
    button->~ProxyButton();
}

Point positionOf(const Mouse* mouse) {
    return mouse->position;
}

// The registrar measures offsets on a default-made object, which controls
// are not: only their back-ends make them. These are measured on the live
// keyboard and mouse, whose globals the set registers anyway; without them
// the set is refused as a null global would be.
template <class C>
int32_t buttonProperty(asIScriptEngine* engine, const char* type, const std::string& name, const C* object,
                       ProxyButton C::*member, std::source_location where = std::source_location::current()) {
    const std::string declaration = "const Button " + name;
    int32_t code = asINVALID_ARG;
    if (object) {
        const auto offset = reinterpret_cast<const char*>(&(object->*member)) - reinterpret_cast<const char*>(object);
        code = engine->RegisterObjectProperty(type, declaration.c_str(), static_cast<int>(offset));
    }
    if (code < 0)
        scriptBindingFailed(code, type, declaration, where.file_name(), static_cast<int>(where.line()));
    return code;
}

int32_t PlayerBindings(Scripts* scripts, asIScriptEngine* engine) {
    scripts->bind("Geometry");

    ScriptRegistrar button(engine);
    button.valueType<ProxyButton>("Button");
    button.constructor("Button", "void f()", asFUNCTION((constructScriptValue<ProxyButton>)));
    button.constructor("Button", "void f(const Button &in)",
                       asFUNCTION((constructScriptValue<ProxyButton, const ProxyButton&>)));
    button.destructor("Button", asFUNCTION(destroyProxyButton));
    if (!button.ok())
        return button.result();

    ScriptRegistrar as(engine);
    as.method("Button", "Button &opAssign(const Button &in)",
              asMETHODPR(ProxyButton, operator=, (const ProxyButton&), ProxyButton&));
    as.method("Button", "bool opEquals(const Button &in) const",
              asMETHODPR(ProxyButton, operator==, (const ProxyButton&) const, bool));
    as.method("Button", "bool get_held() const property", asMETHOD(ProxyButton, get_held));
    as.method("Button", "bool get_pressed() const property", asMETHOD(ProxyButton, get_pressed));
    as.method("Button", "bool get_released() const property", asMETHOD(ProxyButton, get_released));
    as.method("Button", "bool get_mask() const property", asMETHOD(ProxyButton, get_mask));
    as.method("Button", "bool isNull() const", asMETHOD(ProxyButton, isNull));
    as.singletonType("MOUSE");
    if (!as.ok())
        return as.result();

    for (const auto& [name, member] :
         {std::pair{"left", &Mouse::left}, std::pair{"right", &Mouse::right}, std::pair{"middle", &Mouse::middle},
          std::pair{"wheelUp", &Mouse::wheelUp}, std::pair{"wheelDown", &Mouse::wheelDown}}) {
        if (const int32_t code = buttonProperty(engine, "MOUSE", name, scripts->mouse, member); code < 0)
            return code;
    }

    ScriptRegistrar mouse(engine);
    mouse.method("MOUSE", "Point opImplConv()", asFUNCTION(positionOf), asCALL_CDECL_OBJFIRST);
    mouse.method("MOUSE", "Point get_pos() property", asMETHOD(Mouse, get_pos));
    mouse.method("MOUSE", "Point get_delta() property", asMETHOD(Mouse, get_delta));
    mouse.singletonType("KEYBOARD");
    if (!mouse.ok())
        return mouse.result();

    for (const auto& [name, member] : Keyboard::keys()) {
        if (const int32_t code = buttonProperty(engine, "KEYBOARD", name, scripts->keyboard, member); code < 0)
            return code;
    }

    ScriptRegistrar player(engine);
    player.singletonType("PLAYER");
    player.global("PLAYER Player", scripts->player);
    player.global("KEYBOARD Keyboard", scripts->keyboard);
    player.global("MOUSE Mouse", scripts->mouse);
    return player.result();
}

ScriptBindings playerBindings("Player", PlayerBindings);

} // namespace

} // namespace brisk
