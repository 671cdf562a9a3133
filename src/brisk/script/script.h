#pragma once
// Built scripts, the builder that makes them from files and texts, and the
// pooled execution contexts that run their functions. Main thread only.

#include "brisk/core/refcount.h"
#include "brisk/storage/storage.h"

#include <angelscript.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

BEGIN_AS_NAMESPACE
class CScriptBuilder;
END_AS_NAMESPACE

namespace brisk {

class Scripts;

// One script module; destroying the Script discards the module.
class Script : public RefCounted {
public:
    Script(Scripts* scripts, asIScriptModule* module, bool debug);
    ~Script() override;
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    asIScriptModule* module() const { return module_; }
    bool debug() const { return debug_; }

private:
    [[maybe_unused]] Scripts* scripts_;
    asIScriptModule* module_;
    bool debug_;
};

class ScriptBuilder : public RefCounted {
public:
    explicit ScriptBuilder(Scripts* scripts);
    ~ScriptBuilder() override;
    ScriptBuilder(const ScriptBuilder&) = delete;
    ScriptBuilder& operator=(const ScriptBuilder&) = delete;

    // A file that may include others resolves its includes relative to its
    // own directory through the storage module.
    void addSection(const File& file, bool mayInclude);
    void addSection(const std::string& name, const std::string& text);
    void define(const std::string& word);

    // Every build takes the next module name, whether it succeeds or not.
    // Null on failure; the compiler's messages are on the console by then.
    Ref<Script> build(bool debug);

    // The add-on builder of the last build; null before the first.
    CScriptBuilder* builder() const { return builder_.get(); }

    // 1 added, 0 added before under the same path, negative on error.
    static int32_t readSection(CScriptBuilder& builder, const File& file);
    static int includeCallback(const char* include, const char* from, CScriptBuilder* builder, void* parameter);

private:
    Scripts* scripts_;
    std::vector<File> sections_;
    std::vector<bool> includeFlags_;
    std::vector<std::string> codeNames_;
    std::vector<std::string> codeTexts_;
    std::vector<std::string> defines_{"BRISK", "TRUE"};
    std::unique_ptr<CScriptBuilder> builder_;
    // The storage through which the section being added resolves its
    // includes; none for sections that may not include.
    Storage* includeStorage_ = nullptr;
};

// Made by Scripts::acquireContext; the last release hands the context back
// to the pool.
class ScriptContext : public RefCounted {
public:
    // Results of call, execute and resume.
    enum : int32_t { Finished = 0, Suspended = 1, Exception = -1, Aborted = -2, Failed = -3 };

    ScriptContext(Scripts* scripts, asIScriptContext* context);
    ~ScriptContext() override;
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // Runs "void <name>()" of the script; seconds below 0 mean no time limit.
    int32_t call(const Ref<Script>& script, const std::string& name, float seconds);
    int32_t execute(float seconds);
    int32_t resume(float seconds);

    bool isActive() const;
    bool isSuspended() const;
    void suspend();
    void abort();
    asIScriptContext* context() const { return context_; }

    void lineCallback(asIScriptContext* context);

private:
    friend class Scripts;

    Scripts* scripts_;
    asIScriptContext* context_;
    // In seconds of the clock's real time.
    float deadline_ = 1e18f;
};

} // namespace brisk
