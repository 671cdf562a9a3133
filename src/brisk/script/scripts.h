#pragma once
// The script module: one AngelScript engine with the binding sets that the
// subsystems declare before main, the builds of script files and the pool
// of execution contexts. Everything it prints goes to the console, except
// the start-up line. Main thread only.

#include "brisk/core/module.h"
#include "brisk/script/script.h"

#include <angelscript.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace brisk {

class File;

// Registers a binding set; negative on failure.
using ScriptBindFunction = int32_t (*)(Scripts* scripts, asIScriptEngine* engine);

class Scripts : public Module {
public:
    explicit Scripts(const ModuleSet& modules);
    // With another engine version than the library's own; the engine then
    // refuses to be created, which tests rely on.
    Scripts(const ModuleSet& modules, asDWORD version);
    ~Scripts() override;
    Scripts(const Scripts&) = delete;
    Scripts& operator=(const Scripts&) = delete;

    // Every binding set by name, filled before main. Binding leaves it as it
    // is, so another Scripts module binds the same sets again.
    static std::map<std::string, ScriptBindFunction>& bindingRegistry();

    // Binds a set at most once; bind functions call it for the sets they use.
    void bind(const std::string& name);

    // Builds a file and runs its "void main()" without a time limit; true
    // when it was built and run, whatever the run's result.
    bool runTestScript(const File& file);

    // Null when there is no engine.
    Ref<ScriptContext> acquireContext();
    void releaseContext(asIScriptContext* context);
    // The wrapper of the context running on this thread, or null.
    Ref<ScriptContext> activeContext();
    // False when no script is running.
    bool suspendActive();

    // "Script1", "Script2", ...
    std::string moduleName();

    // Null message information forgets the remembered section.
    static void messageCallback(const asSMessageInfo* message, void* owner);
    // Writes the exception a context stopped on, under its script's name as
    // the compiler's messages are: the line, the function and the text.
    void reportException(asIScriptContext* context);

    // Null when the engine could not be created.
    asIScriptEngine* engine() const { return engine_; }

private:
    // The console's output, after the section's name unless the last
    // message named it.
    std::ostringstream& openSection(const std::string& section);

    asIScriptEngine* engine_ = nullptr;
    std::deque<asIScriptContext*> contextPool_;
    std::map<asIScriptContext*, ScriptContext*> liveContexts_;
    std::set<std::string> boundSets_;
    uint32_t moduleCounter_ = 1;
    // The section of the last compiler message; it is named once per run of
    // messages from the same section.
    std::string messageSection_;
};

} // namespace brisk
