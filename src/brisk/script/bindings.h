#pragma once
// How a subsystem declares a script binding set: a static ScriptBindings
// object beside the class it binds, whose bind function registers the
// declarations through a ScriptRegistrar.

#include "brisk/script/scripts.h"

#include <angelscript.h>

#include <new>
#include <source_location>
#include <string>

namespace brisk {

class ScriptBindings {
public:
    // A second set under a name already registered is ignored.
    ScriptBindings(const std::string& name, ScriptBindFunction bind);
};

// The warning "Script binding failed: code <code>:" and a line with the
// name; the twin names a member as "<type>::<declaration>".
void scriptBindingFailed(int32_t code, const std::string& name, const char* file, int line);
void scriptBindingFailed(int32_t code, const std::string& typeName, const std::string& declaration, const char* file,
                         int line);

// Registers declarations one after the other. The first one the engine
// refuses is reported with the source line of its registration, and every
// later call does nothing, so a bind function ends with `return result()`.
class ScriptRegistrar {
public:
    using Where = std::source_location;

    explicit ScriptRegistrar(asIScriptEngine* engine) : engine_(engine) {}

    // A value type copied as plain data. The application flags come from the
    // class itself: the engine's classes are polymorphic, and on x86-64 such
    // classes are passed and returned in memory.
    template <class T> void valueType(const char* name, Where where = Where::current()) {
        if (ok())
            check(engine_->RegisterObjectType(name, sizeof(T), asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<T>()), name,
                  where);
    }

    // A value type with the engine's flags as given: one whose script
    // copies run its constructors, assignment and destructor.
    template <class T> void valueType(const char* name, asDWORD flags, Where where = Where::current()) {
        if (ok())
            check(engine_->RegisterObjectType(name, sizeof(T), flags), name, where);
    }

    // A reference type that scripts reach only through global properties.
    void singletonType(const char* name, Where where = Where::current());
    // A reference type whose objects scripts make through factories and
    // hold by counted handles.
    void countedType(const char* name, Where where = Where::current());
    // The same, but scripts may hold handles to it that count nothing: for
    // an object that outlives every script.
    void uncountedType(const char* name, Where where = Where::current());
    void interfaceType(const char* name, Where where = Where::current());
    void interfaceMethod(const char* type, const char* declaration, Where where = Where::current());

    template <class C, class M>
    void property(const char* type, const char* declaration, M C::*member, Where where = Where::current()) {
        if (ok())
            check(engine_->RegisterObjectProperty(type, declaration, offsetOf(member)), type, declaration, where);
    }

    // Bound to a function that takes the memory to build in first.
    void constructor(const char* type, const char* declaration, const asSFuncPtr& function,
                     Where where = Where::current());
    // Bound to a function that takes the object to end last.
    void destructor(const char* type, const asSFuncPtr& function, Where where = Where::current());
    // Bound to a plain function that returns a new handle.
    void factory(const char* type, const char* declaration, const asSFuncPtr& function, Where where = Where::current());
    // Each bound to a function that takes the object.
    void addRef(const char* type, const asSFuncPtr& function, Where where = Where::current());
    void release(const char* type, const asSFuncPtr& function, Where where = Where::current());
    void method(const char* type, const char* declaration, const asSFuncPtr& function,
                asDWORD callConvention = asCALL_THISCALL, Where where = Where::current());
    void function(const char* declaration, const asSFuncPtr& function, Where where = Where::current());
    void global(const char* declaration, const void* address, Where where = Where::current());

    bool ok() const { return result_ >= 0; }
    // 0, or the engine's code for the refused registration.
    int32_t result() const { return result_ < 0 ? result_ : 0; }

private:
    // Measured on a live object: the classes are not standard layout, so
    // offsetof would not be portable.
    template <class C, class M> static int offsetOf(M C::*member) {
        const C sample{};
        return static_cast<int>(reinterpret_cast<const char*>(&(sample.*member)) -
                                reinterpret_cast<const char*>(&sample));
    }

    void check(int code, const std::string& name, const Where& where);
    void check(int code, const std::string& type, const std::string& declaration, const Where& where);

    asIScriptEngine* engine_;
    int32_t result_ = 0;
};

// Builds a value in the memory the engine hands over; nothing for null.
template <class T, class... Args> void constructScriptValue(void* memory, Args... args) {
    if (memory)
        new (memory) T(args...);
}

// Ends a value built by constructScriptValue.
template <class T> void destroyScriptValue(T* value) {
    value->~T();
}

} // namespace brisk
