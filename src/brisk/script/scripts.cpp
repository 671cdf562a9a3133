/*
 * Owns the AngelScript engine, the named binding sets registered into it, the pool of execution
 * contexts and the console report of compiler messages and script exceptions. The constructor
 * creates the engine, sets its message callback and properties, registers the standard add-ons,
 * then binds every set in the static registry. acquireContext reuses a pooled raw context or
 * creates one, and records the new wrapper in liveContexts_. The wrapper's destructor calls
 * releaseContext, which moves the context back to the pool, and activeContext maps the running
 * context back to its wrapper. Messages and exceptions go through openSection, which names a
 * script section only when it changes.
 */
#include "brisk/script/scripts.h"

#include "brisk/console/console.h"
#include "brisk/script/bindings.h"
#include "brisk/storage/storage.h"

#include <angelscript/scriptany.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>
#include <angelscript/scriptmath.h>
#include <angelscript/scriptstdstring.h>

#include <iostream>

namespace brisk {

namespace {

// Turns a negative code from a bind function into a note printed after the failure line.
const char* bindFailureReason(int32_t code) {
    switch (code) {
    case asWRONG_CALLING_CONV:
        return "  (wrong calling convention)\n\n";
    case asINVALID_DECLARATION:
        return "  (Bad declaration)\n\n";
    case asNAME_TAKEN:
        return "  (Name taken)\n\n";
    case asNOT_SUPPORTED:
        return "  (unsupported calling convention)\n\n";
    default:
        return "  (unrecognized error)\n\n";
    }
}

// The umbrella set: everything the engine offers scripts.
int32_t bindBriskengine(Scripts* scripts, asIScriptEngine*) {
    // Each set goes through bind, so a set that is already bound is skipped and an unknown name
    // prints "not found".
    for (const char* name :
         {"Console", "Geometry", "Material", "Figure", "View", "Graphics", "Player", "Program", "Random"})
        scripts->bind(name);
    // Always 0; failures of the sets it names are reported by bind itself.
    return 0;
}

ScriptBindings briskengine("Briskengine", bindBriskengine);

} // namespace

std::map<std::string, ScriptBindFunction>& Scripts::bindingRegistry() {
    // A function-local static exists when first used, so registrations from static objects in
    // other files do not depend on initialisation order.
    static std::map<std::string, ScriptBindFunction> registry;
    return registry;
}

Scripts::Scripts(const ModuleSet& modules) : Scripts(modules, ANGELSCRIPT_VERSION) {}

Scripts::Scripts(const ModuleSet& modules, asDWORD version) : Module(modules) {
    engine_ = asCreateScriptEngine(version);
    // Without an engine nothing is registered, and later calls that need the engine report it and
    // return.
    if (!engine_) {
        console->output << "<!> Could not initialize AngelScript!\n";
        return;
    }
    // this is passed as the owner so that the static callback can reach the console.
    if (engine_->SetMessageCallback(asFUNCTION(messageCallback), this, asCALL_CDECL) < 0)
        console->output << "Problem setting AngelScript message callback.\n";
    engine_->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
    engine_->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, 1);
    // Only accessors declared with the keyword "property" are properties, in
    // the binding sets and in scripts: a get_ or set_ method whose name
    // would shadow methods of the same name (the audio module's volume)
    // stays a plain method.
    engine_->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 3);

    std::cout << "Registering script bindings..." << std::endl;
    RegisterScriptMath(engine_);
    RegisterStdString(engine_);
    // true registers the array as the default array type, so scripts can write T[].
    RegisterScriptArray(engine_, true);
    RegisterScriptDictionary(engine_);
    RegisterScriptAny(engine_);

    // In ascending order of name; a set bound earlier as another's
    // prerequisite is skipped.
    for (const auto& entry : bindingRegistry())
        bind(entry.first);
    console->output << "\n";
    moduleCounter_ = 1;
}

Scripts::~Scripts() {
    // Wrappers that outlive the module must not touch the released contexts.
    for (const auto& [context, wrapper] : liveContexts_) {
        // ~ScriptContext returns early when either pointer is null, so it neither aborts the
        // context nor calls releaseContext.
        wrapper->context_ = nullptr;
        wrapper->scripts_ = nullptr;
        context->Release();
    }
    liveContexts_.clear();
    for (asIScriptContext* context : contextPool_)
        context->Release();
    contextPool_.clear();
    // Contexts are released before the engine that made them is shut down.
    if (engine_)
        engine_->ShutDownAndRelease();
    engine_ = nullptr;
}

void Scripts::bind(const std::string& name) {
    // The name is recorded before the lookup, so a missing or failing set is never retried and
    // sets that name each other as prerequisites do not recurse without end.
    if (!boundSets_.insert(name).second)
        return;
    const auto found = bindingRegistry().find(name);
    if (found == bindingRegistry().end()) {
        console->output << "Script bindings `" << name << "' failed -- not found.\n\n";
        return;
    }
    if (!engine_) {
        console->output << "Script bindings `" << name << "' failed -- AngelScript is not initialized.\n\n";
        return;
    }
    // A bind function may call bind for its prerequisites, and those register before it continues.
    const int32_t result = found->second(this, engine_);
    if (result < 0) {
        console->output << "Script bindings `" << name << "' failed -- code #" << result << "\n"
                        << bindFailureReason(result);
        return;
    }
    console->output << "Registered: " << name << "\n";
}

bool Scripts::runTestScript(const File& file) {
    if (!file.isFile()) {
        console->output << "Script file not found: " << file.path() << "\n";
        return false;
    }
    // Forgetting the remembered section makes this build's first message print its section header
    // even when the section is the same as last time.
    messageCallback(nullptr, this);

    Ref<ScriptBuilder> builder = new ScriptBuilder(this);
    builder->addSection(file, true);
    Ref<Script> script = builder->build(false);
    if (!script) {
        console->output << "\nFailed to build test script...\n";
        return false;
    }

    Ref<ScriptContext> context = acquireContext();
    if (!context)
        return false;
    // The result is not checked; an exception has already been reported by execute.
    context->call(script, "main", -1.0f);
    return true;
}

Ref<ScriptContext> Scripts::acquireContext() {
    if (!engine_) {
        console->output << "Cannot run scripts: AngelScript is not initialized.\n";
        return {};
    }
    asIScriptContext* context = nullptr;
    // Contexts are taken from the front and returned to the back, so the pool reuses them in turn.
    if (contextPool_.empty()) {
        context = engine_->CreateContext();
        if (!context)
            return {};
    } else {
        context = contextPool_.front();
        contextPool_.pop_front();
    }
    auto* wrapper = new ScriptContext(this, context);
    // Keyed by the raw context, so activeContext can map asGetActiveContext back to the wrapper.
    liveContexts_[context] = wrapper;
    return wrapper;
}

void Scripts::releaseContext(asIScriptContext* context) {
    liveContexts_.erase(context);
    contextPool_.push_back(context);
}

Ref<ScriptContext> Scripts::activeContext() {
    // asGetActiveContext gives null when no script runs on this thread, which is not a key here.
    const auto found = liveContexts_.find(asGetActiveContext());
    if (found == liveContexts_.end())
        return {};
    return found->second;
}

bool Scripts::suspendActive() {
    const Ref<ScriptContext> context = activeContext();
    if (!context)
        return false;
    context->suspend();
    return true;
}

std::string Scripts::moduleName() {
    // Post-increment: with the counter at 1, the name is "Script1" and the counter becomes 2.
    return "Script" + std::to_string(moduleCounter_++);
}

void Scripts::messageCallback(const asSMessageInfo* message, void* owner) {
    auto* scripts = static_cast<Scripts*>(owner);
    if (!message) {
        scripts->messageSection_.clear();
        return;
    }
    // Information messages print only their text, with no kind and no line.
    const char* kind = message->type == asMSGTYPE_WARNING       ? "Warning"
                       : message->type == asMSGTYPE_INFORMATION ? nullptr
                                                                : "ERROR";
    std::ostringstream& out = scripts->openSection(message->section ? message->section : "");
    out << "  ";
    if (kind)
        out << kind << ", line " << message->row << ": ";
    out << (message->message ? message->message : "") << "\n";
}

// A script that stops on an exception would otherwise end with no trace.
void Scripts::reportException(asIScriptContext* context) {
    const char* section = nullptr;
    const int line = context->GetExceptionLineNumber(nullptr, &section);
    // An exception raised inside a registered function (an index out of
    // range) names the script function that called it.
    const asIScriptFunction* function = context->GetExceptionFunction();
    if (!function || function->GetFuncType() != asFUNC_SCRIPT)
        function = context->GetFunction(0);
    if (!section && function)
        section = function->GetScriptSectionName();
    const char* text = context->GetExceptionString();

    std::ostringstream& out = openSection(section ? section : "");
    out << "  EXCEPTION, line " << line << ", in `"
        << (function ? function->GetDeclaration(true, true) : "(unknown function)") << "': " << (text ? text : "")
        << "\n";
}

std::ostringstream& Scripts::openSection(const std::string& section) {
    std::ostringstream& out = console->output;
    // Two messages from "a.as" print its header once; a message from "b.as" after them prints a
    // new header.
    if (section != messageSection_) {
        out << "In script `" << section << "': \n";
        messageSection_ = section;
    }
    return out;
}

} // namespace brisk
