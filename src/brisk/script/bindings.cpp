/*
 * Turns the engine's registration codes into warnings and forwards each ScriptRegistrar call to
 * the matching engine registration. Every registrar method first tests ok(), so once one
 * registration fails, later calls skip the engine entirely. check stores the failing code in
 * result_, which the bind function returns through result().
 */
#include "brisk/script/bindings.h"

#include "brisk/core/errors.h"

namespace brisk {

// Files the bind function in the scripts' registry under the name.
ScriptBindings::ScriptBindings(const std::string& name, ScriptBindFunction bind) {
    Scripts::bindingRegistry().emplace(name, bind);
}

// For code -5 and name "Foo::void f()", the warning reads "Script binding failed: code -5:" and
// then "Foo::void f()" on its own line.
void scriptBindingFailed(int32_t code, const std::string& name, const char* file, int line) {
    reportWarning("Script binding failed: code " + std::to_string(code) + ":\n" + name, file, line);
}

void scriptBindingFailed(int32_t code, const std::string& typeName, const std::string& declaration, const char* file,
                         int line) {
    scriptBindingFailed(code, typeName + "::" + declaration, file, line);
}

// Zero and positive codes mean success and leave result_ alone. Only negative codes are stored and
// reported. The ok() guard in every caller keeps this to the first failure.
void ScriptRegistrar::check(int code, const std::string& name, const Where& where) {
    if (code >= 0)
        return;
    result_ = code;
    scriptBindingFailed(code, name, where.file_name(), static_cast<int>(where.line()));
}

void ScriptRegistrar::check(int code, const std::string& type, const std::string& declaration, const Where& where) {
    if (code >= 0)
        return;
    result_ = code;
    scriptBindingFailed(code, type, declaration, where.file_name(), static_cast<int>(where.line()));
}

// Size 0 with asOBJ_NOHANDLE: scripts can neither hold a handle to this type nor build one.
void ScriptRegistrar::singletonType(const char* name, Where where) {
    if (ok())
        check(engine_->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOHANDLE), name, where);
}

void ScriptRegistrar::countedType(const char* name, Where where) {
    if (ok())
        check(engine_->RegisterObjectType(name, 0, asOBJ_REF), name, where);
}

// asOBJ_NOCOUNT tells the engine not to expect addRef or release behaviours for this type.
void ScriptRegistrar::uncountedType(const char* name, Where where) {
    if (ok())
        check(engine_->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT), name, where);
}

void ScriptRegistrar::interfaceType(const char* name, Where where) {
    if (ok())
        check(engine_->RegisterInterface(name), name, where);
}

void ScriptRegistrar::interfaceMethod(const char* type, const char* declaration, Where where) {
    if (ok())
        check(engine_->RegisterInterfaceMethod(type, declaration), type, declaration, where);
}

// asCALL_CDECL_OBJFIRST passes the memory to build in as the first argument, matching
// constructScriptValue's signature.
void ScriptRegistrar::constructor(const char* type, const char* declaration, const asSFuncPtr& function, Where where) {
    if (ok())
        check(engine_->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT, declaration, function, asCALL_CDECL_OBJFIRST),
              type, declaration, where);
}

// The declaration is fixed to "void f()", and the same text names the member in any warning.
void ScriptRegistrar::destructor(const char* type, const asSFuncPtr& function, Where where) {
    if (ok())
        check(engine_->RegisterObjectBehaviour(type, asBEHAVE_DESTRUCT, "void f()", function, asCALL_CDECL_OBJLAST),
              type, "void f()", where);
}

void ScriptRegistrar::factory(const char* type, const char* declaration, const asSFuncPtr& function, Where where) {
    if (ok())
        check(engine_->RegisterObjectBehaviour(type, asBEHAVE_FACTORY, declaration, function, asCALL_CDECL), type,
              declaration, where);
}

void ScriptRegistrar::addRef(const char* type, const asSFuncPtr& function, Where where) {
    if (ok())
        check(engine_->RegisterObjectBehaviour(type, asBEHAVE_ADDREF, "void f()", function, asCALL_CDECL_OBJLAST), type,
              "void f()", where);
}

void ScriptRegistrar::release(const char* type, const asSFuncPtr& function, Where where) {
    if (ok())
        check(engine_->RegisterObjectBehaviour(type, asBEHAVE_RELEASE, "void f()", function, asCALL_CDECL_OBJLAST),
              type, "void f()", where);
}

// callConvention defaults to asCALL_THISCALL in the header. Free functions taking the object, such
// as NullGuarded::call, need asCALL_CDECL_OBJLAST.
void ScriptRegistrar::method(const char* type, const char* declaration, const asSFuncPtr& function,
                             asDWORD callConvention, Where where) {
    if (ok())
        check(engine_->RegisterObjectMethod(type, declaration, function, callConvention), type, declaration, where);
}

void ScriptRegistrar::function(const char* declaration, const asSFuncPtr& function, Where where) {
    if (ok())
        check(engine_->RegisterGlobalFunction(declaration, function, asCALL_CDECL), declaration, where);
}

// The engine's API takes a non-const pointer, so the const is cast away here.
void ScriptRegistrar::global(const char* declaration, const void* address, Where where) {
    if (ok())
        check(engine_->RegisterGlobalProperty(declaration, const_cast<void*>(address)), declaration, where);
}

} // namespace brisk
