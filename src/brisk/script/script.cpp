/*
 * Builds AngelScript modules from in-memory texts and script files, and runs their functions on
 * pooled contexts with an optional real-time limit. ScriptBuilder collects sections and defined
 * words, and build() starts a module under the next name from Scripts. It adds the texts first and
 * then the files, resolving each file's includes through includeCallback and includeStorage_.
 * Script holds the resulting module and discards it when destroyed. ScriptContext prepares "void
 * name()" and executes it; under a limit a line callback suspends the run past the deadline so
 * resume can continue it, and destruction aborts the run and hands the raw context back to the
 * Scripts pool.
 */
#include "brisk/script/script.h"

#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/script/scripts.h"

#include <angelscript/scriptbuilder.h>

#include <fstream>

namespace brisk {

Script::Script(Scripts* scripts, asIScriptModule* module, bool debug)
    : scripts_(scripts), module_(module), debug_(debug) {}

Script::~Script() {
    if (module_)
        module_->Discard();
}

ScriptBuilder::ScriptBuilder(Scripts* scripts) : scripts_(scripts) {}

ScriptBuilder::~ScriptBuilder() = default;

// Files and their include flags are parallel vectors of equal length, read with the same index in
// build.
void ScriptBuilder::addSection(const File& file, bool mayInclude) {
    sections_.push_back(file);
    includeFlags_.push_back(mayInclude);
}

// Names and texts are parallel; build adds every text before any file, whatever order the
// addSection calls came in.
void ScriptBuilder::addSection(const std::string& name, const std::string& text) {
    codeNames_.push_back(name);
    codeTexts_.push_back(text);
}

// Words are passed on as given, duplicates included, after the defaults BRISK and TRUE.
void ScriptBuilder::define(const std::string& word) {
    defines_.push_back(word);
}

Ref<Script> ScriptBuilder::build(bool debug) {
    // Reset before the engine check, so after that failure builder() is null rather than the
    // previous build's builder.
    builder_.reset();
    asIScriptEngine* engine = scripts_->engine();
    if (!engine) {
        scripts_->console->output << "Cannot build scripts: AngelScript is not initialized.\n";
        return {};
    }
    builder_ = std::make_unique<CScriptBuilder>();

    // The name is taken before StartNewModule, so the counter advances even when starting fails.
    const std::string name = scripts_->moduleName();
    if (builder_->StartNewModule(engine, name.c_str()) < 0)
        return {};
    // Every early return below drops this reference along with the half-built module.
    Ref<Script> script = new Script(scripts_, builder_->GetModule(), debug);

    for (const std::string& word : defines_)
        builder_->DefineWord(word.c_str());
    // Engine-wide: the setting stays for later builds.
    if (debug)
        builder_->DefineWord("DEBUG");
    // Non-debug builds drop most line cues, which are the points where the line callback and
    // Suspend take effect.
    engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, debug ? 0 : 1);
    engine->SetEngineProperty(asEP_OPTIMIZE_BYTECODE, debug ? 0 : 1);

    builder_->SetIncludeCallback(includeCallback, this);
    // Texts added from memory run with no storage, so any include in them fails with -1.
    includeStorage_ = nullptr;
    for (size_t i = 0; i < codeNames_.size(); ++i) {
        if (builder_->AddSectionFromMemory(codeNames_[i].c_str(), codeTexts_[i].c_str()) < 0)
            return {};
    }
    for (size_t i = 0; i < sections_.size(); ++i) {
        includeStorage_ = includeFlags_[i] ? scripts_->storage : nullptr;
        if (readSection(*builder_, sections_[i]) < 0)
            return {};
    }
    // Cleared so no later callback sees the last file's storage.
    includeStorage_ = nullptr;

    // Compiler messages reach the console through Scripts::messageCallback.
    if (builder_->BuildModule() < 0)
        return {};
    return script;
}

int32_t ScriptBuilder::readSection(CScriptBuilder& builder, const File& file) {
    if (!file.isFile())
        return -1;
    std::ifstream in(file.nativePath(), std::ios::binary);
    if (!in)
        return -1;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // tellg gives -1 when the size cannot be found.
    if (length < 0)
        return -1;
    in.seekg(0, std::ios::beg);
    // The text ends at the zero byte, so the section is added with length 0.
    std::vector<char> code(static_cast<size_t>(length) + 1, '\0');
    // The buffer is one byte longer than the file, so it always ends in zero; a 10-byte file gives
    // 11 bytes with code[10] == 0.
    in.read(code.data(), length);
    // The section is named by file.path(), which comes back as 'from' for includes inside it, so
    // storage->file(from) finds this file again.
    return builder.AddSectionFromMemory(file.path().c_str(), code.data(), 0);
}

int ScriptBuilder::includeCallback(const char* include, const char* from, CScriptBuilder* builder, void* parameter) {
    // parameter is the builder registered in build through SetIncludeCallback.
    const auto* self = static_cast<const ScriptBuilder*>(parameter);
    Storage* storage = self->includeStorage_;
    if (!storage)
        return -1;
    // A file named without a directory includes from the current one.
    const File directory = storage->file(from).parent();
    // From "scripts/a.as", including "b.as" reads "scripts/b.as", since child joins the directory
    // and the name with "/".
    const File target = directory.valid() ? directory.child(include) : storage->file(include);
    return readSection(*builder, target);
}

ScriptContext::ScriptContext(Scripts* scripts, asIScriptContext* context) : scripts_(scripts), context_(context) {}

ScriptContext::~ScriptContext() {
    // Both are null once the Scripts destructor has taken the context back; the wrapper then does
    // nothing.
    if (!context_ || !scripts_)
        return;
    // Abort and Unprepare end a suspended or running call before the context returns to the pool.
    context_->Abort();
    context_->Unprepare();
    scripts_->releaseContext(context_);
}

int32_t ScriptContext::call(const Ref<Script>& script, const std::string& name, float seconds) {
    if (!context_ || !script || !script->module())
        return Failed;
    // Only functions with no parameters that return void match; a name of "main" looks up "void
    // main()".
    asIScriptFunction* function = script->module()->GetFunctionByDecl(("void " + name + "()").c_str());
    if (!function)
        return Failed;
    if (context_->Prepare(function) < 0)
        return Failed;
    return execute(seconds);
}

int32_t ScriptContext::execute(float seconds) {
    if (!context_)
        return Failed;
    if (seconds >= 0) {
        // At a real time of 12.0 with 0.5 seconds, the deadline is 12.5, and the first line cue
        // after that suspends the run.
        deadline_ = scripts_->clock->get_realTime() + seconds;
        context_->SetLineCallback(asMETHOD(ScriptContext, lineCallback), this, asCALL_THISCALL);
    } else {
        deadline_ = 1e18f;
        context_->ClearLineCallback();
    }

    const int result = context_->Execute();
    // Reported before Unprepare, which would clear the exception information.
    if (result == asEXECUTION_EXCEPTION)
        scripts_->reportException(context_);
    // A suspended context stays prepared so that resume can continue it.
    if (result != asEXECUTION_SUSPENDED)
        context_->Unprepare();

    switch (result) {
    case asEXECUTION_FINISHED:
        return Finished;
    case asEXECUTION_SUSPENDED:
        return Suspended;
    case asEXECUTION_ABORTED:
        return Aborted;
    case asEXECUTION_EXCEPTION:
        return Exception;
    default:
        return Failed;
    }
}

int32_t ScriptContext::resume(float seconds) {
    // The deadline is set again from the current time, so each resume gets a new full allowance.
    return isSuspended() ? execute(seconds) : Failed;
}

bool ScriptContext::isActive() const {
    return context_ && context_->GetState() == asEXECUTION_ACTIVE;
}

bool ScriptContext::isSuspended() const {
    return context_ && context_->GetState() == asEXECUTION_SUSPENDED;
}

void ScriptContext::suspend() {
    if (context_)
        context_->Suspend();
}

void ScriptContext::abort() {
    if (context_)
        context_->Abort();
}

void ScriptContext::lineCallback(asIScriptContext* context) {
    // Suspend rather than Abort, so an overrun returns Suspended and can be resumed.
    if (scripts_->clock->get_realTime() > deadline_)
        context->Suspend();
}

} // namespace brisk
