// Scripts print to the console and issue console commands through the
// global `Console`.

#include "brisk/console/console.h"
#include "brisk/script/bindings.h"

namespace brisk {

namespace {

template <class T> Console& print(Console* console, const T& value) {
    return *console << value;
}

int32_t bindConsole(Scripts* scripts, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);
    // The compiler copies the left operand of an operator unless it can hold
    // a handle to it, and CONSOLE cannot be copied: without handles,
    // `Console << x` would not compile.
    as.uncountedType("CONSOLE");
    as.method("CONSOLE", "CONSOLE& opShl(int64 &in)", asFUNCTION(print<int64_t>), asCALL_CDECL_OBJFIRST);
    as.method("CONSOLE", "CONSOLE& opShl(uint64 &in)", asFUNCTION(print<uint64_t>), asCALL_CDECL_OBJFIRST);
    as.method("CONSOLE", "CONSOLE& opShl(float &in)", asFUNCTION(print<float>), asCALL_CDECL_OBJFIRST);
    as.method("CONSOLE", "CONSOLE& opShl(double &in)", asFUNCTION(print<double>), asCALL_CDECL_OBJFIRST);
    as.method("CONSOLE", "CONSOLE& opShl(string &in)", asFUNCTION(print<std::string>), asCALL_CDECL_OBJFIRST);
    // Without it the compiler finds no form for a bool, and the library's
    // own assertions stop the program while it recovers from that error
    // inside a longer `Console << ... << ...`.
    as.method("CONSOLE", "CONSOLE& opShl(bool &in)", asFUNCTION(print<bool>), asCALL_CDECL_OBJFIRST);
    as.method("CONSOLE", "void handle(const string &in)", asMETHOD(Console, execute));
    as.global("CONSOLE Console", scripts->console);
    return as.result();
}

ScriptBindings consoleBindings("Console", bindConsole);

} // namespace

} // namespace brisk
