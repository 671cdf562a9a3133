#pragma once
// Methods of handle-like value types (a Shape, a View) called from a script
// on an empty handle raise the script's own exception, named by `message`,
// rather than touch missing data; what is returned then is never used.
//
//   constexpr char kNullShape[] = "Null Shape";
//   asFUNCTION((NullGuarded<kNullShape, void (Shape::*)(float), &Shape::set_r>::call)), asCALL_CDECL_OBJLAST

#include <angelscript.h>

#include <type_traits>

namespace brisk {

template <class R> R raiseNullHandle(const char* message) {
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(message);
    if constexpr (std::is_reference_v<R>) {
        static std::remove_reference_t<R> unused;
        return unused;
    } else if constexpr (!std::is_void_v<R>) {
        return R();
    }
}

template <const char* message, class Method, Method method> struct NullGuarded;

template <const char* message, class C, class R, class... A, R (C::*method)(A...)>
struct NullGuarded<message, R (C::*)(A...), method> {
    static R call(A... args, C* self) {
        if (!self->data)
            return raiseNullHandle<R>(message);
        return (self->*method)(args...);
    }
};

template <const char* message, class C, class R, class... A, R (C::*method)(A...) const>
struct NullGuarded<message, R (C::*)(A...) const, method> {
    static R call(A... args, const C* self) {
        if (!self->data)
            return raiseNullHandle<R>(message);
        return (self->*method)(args...);
    }
};

} // namespace brisk
