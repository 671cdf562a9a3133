// The script module: binding at start-up, building files, running functions
// in pooled contexts with a time limit, and what it prints.

#include "script_fixture.h"
#include "support/in_order.h"

#include "brisk/geometry/2d.h"
#include "brisk/script/bindings.h"

#include <chrono>

using brisk::Ref;
using brisk::Script;
using brisk::ScriptBuilder;
using brisk::ScriptContext;
using brisk::ScriptRegistrar;
using testing_support::inOrder;

namespace {

// Sets that only this test program registers. "A_Testing" sorts first and
// uses a type of "Geometry", so it has to bind that set itself.
brisk::Scripts* bound = nullptr;

// Native function that scripts call as testing_point(). It returns the engine's Point, so its set
// has to bind "Geometry" before declaring it.
brisk::Point testingPoint() {
    return brisk::Point(1, 2);
}

// Binds "Geometry" through the shared Scripts before declaring anything. The declaration names
// Point, which the engine would refuse if that type were not known yet. The registrar's result
// becomes the outcome of this set.
int32_t bindEarly(brisk::Scripts* scripts, asIScriptEngine* engine) {
    scripts->bind("Geometry");
    ScriptRegistrar as(engine);
    as.function("Point testing_point()", asFUNCTION(testingPoint));
    return as.result();
}

// Runs only when script code calls it, so a context is executing. suspendActive() is expected to
// succeed, which is why the "pauses" function below ends Suspended with step still at 1.
void testingSuspend() {
    EXPECT_TRUE(bound->suspendActive());
}

// Aborts the context that called it; if no context is active, ASSERT_TRUE returns early. The
// script statement after the call never runs, so step stays 0 in the results test.
void testingAbort() {
    const Ref<ScriptContext> active = bound->activeContext();
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->isActive());
    active->abort();
}

// Stores the Scripts being bound in the file-level pointer. The native functions take no arguments
// and need it to reach the active context.
int32_t bindTesting(brisk::Scripts* scripts, asIScriptEngine* engine) {
    bound = scripts;
    ScriptRegistrar as(engine);
    as.function("void testing_suspend()", asFUNCTION(testingSuspend));
    as.function("void testing_abort()", asFUNCTION(testingAbort));
    return as.result();
}

// The middle declaration cannot be parsed. The test expects testing_fine to be registered and
// testing_never to be absent, so registration stops at the first refusal and result() reports it.
// One C++ function backs all three declarations because none of them is ever called.
int32_t bindRefused(brisk::Scripts*, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);
    as.function("void testing_fine()", asFUNCTION(testingSuspend));
    as.function("void (", asFUNCTION(testingSuspend));
    as.function("void testing_never()", asFUNCTION(testingSuspend));
    return as.result();
}

// These objects are registered during static initialization, before any Scripts exists, so
// start-up finds both sets in the binding registry. The name "A_Testing" puts its set first in
// name order.
brisk::ScriptBindings early("A_Testing", bindEarly);
brisk::ScriptBindings testing("Testing", bindTesting);

using ScriptLayer = ScriptFixture;

// inOrder accepts other lines between the expected ones. The loop at the end checks that sets
// bound as prerequisites were printed only once.
TEST_F(ScriptLayer, StartUpBindsEverySetOnceWithItsPrerequisitesFirst) {
    const std::string printed = output();
    // "A_Testing" binds "Geometry" first; "Briskengine" comes next by name
    // and binds the engine's sets in its own order, the registered ones and
    // the ones still missing; the rest follow by name.
    std::vector<std::string> lines = {"Registered: Geometry\n", "Registered: A_Testing\n"};
    // Whether these sets exist depends on what the build links in, so each expected line is chosen
    // from the registry: a registered set prints "Registered:", and a missing one prints the
    // not-found message followed by a blank line.
    for (const char* name : {"Console", "Material", "Figure", "View", "Graphics", "Player", "Program", "Random"}) {
        if (brisk::Scripts::bindingRegistry().contains(name))
            lines.push_back(std::string("Registered: ") + name + "\n");
        else
            lines.push_back(std::string("Script bindings `") + name + "' failed -- not found.\n\n");
    }
    for (const char* line : {"Registered: Briskengine\n", "Registered: Clock\n", "Registered: Testing\n", "\n"})
        lines.push_back(line);
    EXPECT_TRUE(inOrder(printed, lines)) << printed;
    // Searching again from one past the first match would find a second copy. npos means
    // "Geometry", "Console" and "Program" were each bound once, even though another set asks for
    // them too.
    for (const char* name : {"Geometry", "Console", "Program"}) {
        const std::string line = std::string("Registered: ") + name + "\n";
        EXPECT_EQ(printed.find(line, printed.find(line) + 1), std::string::npos) << printed;
    }
    // startupText holds what the fixture printed while starting, separately from output(). It must
    // announce registration and contain no warning.
    EXPECT_NE(startupText.find("Registering script bindings...\n"), std::string::npos);
    EXPECT_EQ(startupText.find("***WARNING***"), std::string::npos) << startupText;
}

// A refused registration leaves the engine unable to build anything, so
// the set is registered only for a module of this test's own.
TEST_F(ScriptLayer, ARefusedRegistrationEndsItsSetWithAWarning) {
    // This set is registered only for the lifetime of this test. The fixture's Scripts was built
    // earlier and never sees it, but a new Scripts binds every registered set.
    brisk::ScriptBindings refused("Testing_Refused", bindRefused);
    output();
    // The warning goes to stdout rather than to the console that output() reads, so it is captured
    // separately.
    testing::internal::CaptureStdout();
    {
        // Scoped so the second Scripts is destroyed before the capture ends. Anything it prints
        // while shutting down is then part of the captured text.
        brisk::Scripts another(program->modules());
        asIScriptEngine* engine = another.engine();
        // The declaration before the bad one was registered; the one after it was not.
        EXPECT_NE(engine->GetGlobalFunctionByDecl("void testing_fine()"), nullptr);
        EXPECT_EQ(engine->GetGlobalFunctionByDecl("void testing_never()"), nullptr);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Removed by name so that later Scripts instances in this program do not try to bind a set
    // whose registration object goes out of scope at the end of the test.
    brisk::Scripts::bindingRegistry().erase("Testing_Refused");

    // The warning names this source file, the registrar's code -10 and the declaration text that
    // was refused.
    EXPECT_TRUE(inOrder(
        out, {"***WARNING***", "tests/script/test_scripts.cpp: Line ", "Script binding failed: code -10:\nvoid ("}))
        << out;
    // The console report for the failed set follows the successful sets. It gives the same code,
    // with the code's name in brackets on the next line.
    const std::string printed = output();
    EXPECT_TRUE(inOrder(printed, {"Registered: Testing\n", "Script bindings `Testing_Refused' failed -- code #-10\n",
                                  "  (Bad declaration)\n\n"}))
        << printed;
}

// Console was bound at start-up, so binding it again prints nothing. An unknown name fails once,
// and that failure is remembered, so asking again is silent too.
TEST_F(ScriptLayer, BindingIsOncePerNameWhetherFoundOrNot) {
    output();
    scripts->bind("Console");
    EXPECT_EQ(output(), "");
    scripts->bind("Nothing");
    EXPECT_EQ(output(), "Script bindings `Nothing' failed -- not found.\n\n");
    scripts->bind("Nothing");
    EXPECT_EQ(output(), "");
}

// Two bad lines produce two errors under a single file header. The header must start the output
// and must not repeat.
TEST_F(ScriptLayer, CompileErrorsNameTheFileAndTheLine) {
    output();
    const brisk::File file = write("bad.as", "void main() {\n    int x = ;\n    int y = ;\n}\n");
    EXPECT_FALSE(scripts->runTestScript(file));
    const std::string printed = output();
    // The header uses the file's full path, the same name that exception reports use.
    const std::string header = "In script `" + file.path() + "': \n";
    EXPECT_EQ(printed.find(header), 0u) << printed;
    EXPECT_EQ(printed.find(header, 1), std::string::npos) << printed;
    EXPECT_NE(printed.find("\n  ERROR, line 2: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("\n  ERROR, line 3: "), std::string::npos) << printed;
    EXPECT_TRUE(printed.ends_with("\n\nFailed to build test script...\n")) << printed;

    // The next run names the file again.
    EXPECT_FALSE(scripts->runTestScript(file));
    // A second build prints the header again, so the record of which section was last named does
    // not carry over between builds.
    EXPECT_EQ(output().find(header), 0u);
}

// The message names the path as it was given to storage, not its absolute form.
TEST_F(ScriptLayer, MissingFileIsReported) {
    output();
    const brisk::File file = program->storage->file("missing.as");
    EXPECT_FALSE(scripts->runTestScript(file));
    EXPECT_EQ(output(), "Script file not found: missing.as\n");
}

// Console << adds no newline, so the captured output is exactly "hello".
TEST_F(ScriptLayer, MainRunsAndItsPrintsReachTheConsole) {
    output();
    EXPECT_TRUE(scripts->runTestScript(write("hello.as", "void main() { Console << \"hello\"; }\n")));
    EXPECT_EQ(output(), "hello");
    // A script without main is built but runs nothing.
    EXPECT_TRUE(scripts->runTestScript(write("empty.as", "void other() {}\n")));
    EXPECT_EQ(output(), "");
}

// Module names come from one counter in Scripts, and every build advances it whether it succeeds
// or not. good takes Script1, the failed bad build uses Script2 and the next good build gets
// Script3; moduleName() then reports Script4.
TEST_F(ScriptLayer, ModulesAreNamedInBuildOrderWhetherBuildsSucceedOrNot) {
    Ref<ScriptBuilder> good = new ScriptBuilder(scripts);
    good->addSection("good", "void main() {}\n");
    Ref<ScriptBuilder> bad = new ScriptBuilder(scripts);
    bad->addSection("bad", "void main() { nonsense }\n");

    // There is no builder object before the first build.
    EXPECT_EQ(good->builder(), nullptr);
    const Ref<Script> first = good->build(false);
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->module()->GetName(), "Script1");
    EXPECT_FALSE(bad->build(false));
    // A failed build leaves its builder in place.
    EXPECT_NE(bad->builder(), nullptr);
    const Ref<Script> third = good->build(true);
    ASSERT_TRUE(third);
    EXPECT_STREQ(third->module()->GetName(), "Script3");
    // build(true) marks the resulting script as a debug build.
    EXPECT_TRUE(third->debug());
    EXPECT_EQ(scripts->moduleName(), "Script4");

    // Releasing a script discards its module.
    asIScriptEngine* engine = scripts->engine();
    // The module count rises by one while the new script is alive and drops back when its last Ref
    // goes. The module therefore lives exactly as long as the Script.
    const asUINT modules = engine->GetModuleCount();
    Ref<Script> released = good->build(false);
    EXPECT_EQ(engine->GetModuleCount(), modules + 1);
    released = nullptr;
    EXPECT_EQ(engine->GetModuleCount(), modules);
}

// The test sets EXTRA with define(). It does not define BRISK or TRUE, yet extra() is present in
// both builds, so the builder defines those itself. DEBUG is defined only for build(true).
TEST_F(ScriptLayer, DefinedWordsAndDebugBuildsSelectCode) {
    const std::string text = "#if DEBUG\nvoid debugOnly() {}\n#endif\n"
                             "#if BRISK\n#if TRUE\n#if EXTRA\nvoid extra() {}\n#endif\n#endif\n#endif\n";
    Ref<ScriptBuilder> builder = new ScriptBuilder(scripts);
    builder->addSection("words", text);
    builder->define("EXTRA");
    const Ref<Script> debug = builder->build(true);
    ASSERT_TRUE(debug) << output();
    EXPECT_NE(debug->module()->GetFunctionByDecl("void extra()"), nullptr);
    EXPECT_NE(debug->module()->GetFunctionByDecl("void debugOnly()"), nullptr);
    const Ref<Script> release = builder->build(false);
    ASSERT_TRUE(release) << output();
    EXPECT_NE(release->module()->GetFunctionByDecl("void extra()"), nullptr);
    EXPECT_EQ(release->module()->GetFunctionByDecl("void debugOnly()"), nullptr);
}

TEST_F(ScriptLayer, EndlessMainIsSuspendedByItsTimeLimit) {
    Ref<ScriptBuilder> builder = new ScriptBuilder(scripts);
    // turns counts loop passes, so the test can tell that resume continues the same run rather
    // than starting over.
    builder->addSection("endless", "int turns = 0;\nvoid main() { while (true) { turns++; } }\nvoid quick() {}\n");
    const Ref<Script> script = builder->build(false);
    ASSERT_TRUE(script);

    const Ref<ScriptContext> context = scripts->acquireContext();
    const auto start = std::chrono::steady_clock::now();
    // The limit is given in seconds. A call still running after 0.5 s returns Suspended instead of
    // Finished.
    EXPECT_EQ(context->call(script, "main", 0.5f), ScriptContext::Suspended);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound allows a little timer slack. The upper bound catches a limit that is ignored
    // or badly overshot.
    EXPECT_GE(seconds, 0.49);
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(context->isSuspended());

    // It goes on from where it stopped.
    const int* turns = static_cast<const int*>(
        script->module()->GetAddressOfGlobalVar(script->module()->GetGlobalVarIndexByName("turns")));
    // Globals keep their values while the context is suspended, so a larger count after resume
    // shows the loop carried on.
    const int before = *turns;
    EXPECT_EQ(context->resume(0.05f), ScriptContext::Suspended);
    EXPECT_GT(*turns, before);
    // A suspended context refuses a new call. Once abort() clears it, the same context runs quick
    // to completion.
    EXPECT_EQ(context->call(script, "quick", -1.0f), ScriptContext::Failed);
    context->abort();

    EXPECT_EQ(context->call(script, "quick", -1.0f), ScriptContext::Finished);
    // Resuming with nothing suspended fails. So do calls naming a function the module lacks and
    // calls with no script.
    EXPECT_EQ(context->resume(-1.0f), ScriptContext::Failed);
    EXPECT_EQ(context->call(script, "absent", -1.0f), ScriptContext::Failed);
    EXPECT_EQ(context->call(nullptr, "main", -1.0f), ScriptContext::Failed);
}

TEST_F(ScriptLayer, ResultsTellExceptionsAbortsAndSuspensions) {
    Ref<ScriptBuilder> builder = new ScriptBuilder(scripts);
    // Each function ends in a different way other than finishing, and step records how far each
    // one got.
    builder->addSection("results", "int step = 0;\n"
                                   "void fails() { int zero = 0; int x = 1 / zero; }\n"
                                   "void aborts() { testing_abort(); step = 99; }\n"
                                   "void pauses() { step = 1; testing_suspend(); step = 2; }\n");
    const Ref<Script> script = builder->build(false);
    ASSERT_TRUE(script) << output();
    // step is the only global this section declares, so it sits at index 0.
    const int* step = static_cast<const int*>(script->module()->GetAddressOfGlobalVar(0));

    const Ref<ScriptContext> context = scripts->acquireContext();
    // Neither query succeeds while no script is running, even though a context has been acquired.
    EXPECT_FALSE(scripts->activeContext());
    EXPECT_FALSE(scripts->suspendActive());
    // Integer division by zero raises a script exception, which is reported as Exception rather
    // than Failed.
    EXPECT_EQ(context->call(script, "fails", -1.0f), ScriptContext::Exception);
    EXPECT_EQ(context->call(script, "aborts", -1.0f), ScriptContext::Aborted);
    EXPECT_EQ(*step, 0);
    // The native call suspends the context between the two assignments. step is therefore 1 here,
    // and resume() runs the rest, setting it to 2.
    EXPECT_EQ(context->call(script, "pauses", -1.0f), ScriptContext::Suspended);
    EXPECT_EQ(*step, 1);
    EXPECT_EQ(context->resume(-1.0f), ScriptContext::Finished);
    EXPECT_EQ(*step, 2);
}

// One exception case. label names the test instance, code is the whole script, and report is the
// text expected after "EXCEPTION, ".
struct Thrown {
    const char* label;
    const char* code;
    const char* report;
};

// Lets gtest print a case by its label.
void PrintTo(const Thrown& c, std::ostream* os) {
    *os << c.label;
}

class ScriptExceptions : public ScriptFixture, public testing::WithParamInterface<Thrown> {};

// A script that stops on an exception says where and why, under its file's
// name as the compiler's messages are; what it printed before stands.
TEST_P(ScriptExceptions, AreReportedWithFileLineFunctionAndText) {
    // runTestScript still returns true when main stops on an exception: the run is reported, not
    // treated as a build failure. The output must equal "A" plus the report, so nothing the script
    // would have printed after the fault appears.
    const Thrown& c = GetParam();
    output();
    const brisk::File file = write("thrown.as", c.code);
    EXPECT_TRUE(scripts->runTestScript(file)) << output();
    EXPECT_EQ(output(), std::string("A\nIn script `") + file.path() + "': \n  EXCEPTION, " + c.report + "\n");
}

const Thrown thrown[] = {
    {"FloatZeroByZero",
     "void main() {\n    float zero = 0.0;\n    Console << \"A\\n\";\n    float x = zero / zero;\n"
     "    Console << \"B\\n\";\n}\n",
     "line 4, in `void main()': Divide by zero"},
    {"IntegerByZeroInAFunction",
     "int share(int whole, int parts) {\n    return whole / parts;\n}\n"
     "void main() {\n    Console << \"A\\n\";\n    Console << share(6, 0);\n}\n",
     "line 2, in `int share(int, int)': Divide by zero"},
    {"NullHandle",
     "class Box {\n    int size() { return 1; }\n}\n"
     "void main() {\n    Box@ b;\n    Console << \"A\\n\";\n    Console << b.size();\n}\n",
     "line 7, in `void main()': Null pointer access"},
    {"NullHandleOfTheEngine", "void main() {\n    Shape@ s;\n    Console << \"A\\n\";\n    Console << s.size();\n}\n",
     "line 4, in `void main()': Null Shape"},
    {"IndexOutOfRange",
     "class Box {\n    void fill() {\n        array<int> a(2);\n        a[5] = 1;\n    }\n}\n"
     "void main() {\n    Console << \"A\\n\";\n    Box b;\n    b.fill();\n}\n",
     "line 4, in `void Box::fill()': Index out of bounds"},
};

// Names each instance after its label.
INSTANTIATE_TEST_SUITE_P(ScriptLayer, ScriptExceptions, testing::ValuesIn(thrown),
                         [](const auto& info) { return std::string(info.param.label); });

// Two contexts held at once are distinct. When both Refs are dropped, the contexts return to the
// pool in that order.
TEST_F(ScriptLayer, ContextsComeBackToThePool) {
    Ref<ScriptContext> a = scripts->acquireContext();
    Ref<ScriptContext> b = scripts->acquireContext();
    asIScriptContext* first = a->context();
    asIScriptContext* second = b->context();
    EXPECT_NE(first, second);
    a = nullptr;
    b = nullptr;
    // First back, first out.
    const Ref<ScriptContext> again = scripts->acquireContext();
    // The first context released is handed out first, reset to asEXECUTION_UNINITIALIZED.
    EXPECT_EQ(again->context(), first);
    EXPECT_EQ(again->context()->GetState(), asEXECUTION_UNINITIALIZED);
    // The temporary Ref made by this call is the only user of the second context.
    EXPECT_EQ(scripts->acquireContext()->context(), second);
}

TEST_F(ScriptLayer, IncludesResolveBesideTheIncludingFile) {
    output();
    // b.as is found next to a.as in lib/, although it is named without a directory. a and b
    // include each other and a includes itself, yet the build still succeeds and main prints 2.
    write("lib/b.as", "#include \"a.as\"\nint fromB() { return 2; }\n");
    const brisk::File a = write("lib/a.as", "#include \"b.as\"\n#include \"a.as\"\n"
                                            "void main() { Console << fromB(); }\n");
    EXPECT_TRUE(scripts->runTestScript(a)) << output();
    EXPECT_EQ(output(), "2");

    // Only a file added with the flag may include.
    Ref<ScriptBuilder> builder = new ScriptBuilder(scripts);
    // With the include flag false, a.as's #include lines are not followed, so fromB is undefined
    // and the build fails.
    builder->addSection(a, false);
    EXPECT_FALSE(builder->build(false));
    builder = new ScriptBuilder(scripts);
    // A text section cannot include either, even when the named path exists.
    builder->addSection("text", "#include \"lib/b.as\"\n");
    EXPECT_FALSE(builder->build(false));

    // An include of a missing file makes the whole run fail.
    EXPECT_FALSE(scripts->runTestScript(write("lonely.as", "#include \"absent.as\"\nvoid main() {}\n")));
}

TEST_F(ScriptLayer, MessagesNameEachSectionOnce) {
    output();
    // Builds an engine message record with the column fixed at 1. Only section, row, type and text
    // appear in the output.
    auto message = [](const char* section, int row, asEMsgType type, const char* text) {
        asSMessageInfo info{section, row, 1, type, text};
        return info;
    };
    const asSMessageInfo messages[] = {
        message("first.as", 3, asMSGTYPE_ERROR, "one"),
        message("first.as", 4, asMSGTYPE_ERROR, "two"),
        message("first.as", 4, asMSGTYPE_INFORMATION, "note"),
        message("second.as", 7, asMSGTYPE_WARNING, "three"),
    };
    // A header is printed whenever the section differs from the last one named. Information
    // messages print only their text, with no type or line.
    for (const asSMessageInfo& info : messages)
        brisk::Scripts::messageCallback(&info, scripts);
    // A null message prints nothing but forgets the last section, so the repeated second.as
    // message gets its header again.
    brisk::Scripts::messageCallback(nullptr, scripts);
    brisk::Scripts::messageCallback(&messages[3], scripts);
    EXPECT_EQ(output(), "In script `first.as': \n"
                        "  ERROR, line 3: one\n"
                        "  ERROR, line 4: two\n"
                        "  note\n"
                        "In script `second.as': \n"
                        "  Warning, line 7: three\n"
                        "In script `second.as': \n"
                        "  Warning, line 7: three\n");
}

TEST_F(ScriptLayer, WithoutAnEngineNothingRunsAndEverythingSays) {
    const brisk::File file = write("fine.as", "void main() {}\n");
    output();
    // Built with this value, the constructor fails to create an engine. Every later operation must
    // report that instead of running.
    brisk::Scripts broken(program->modules(), 22701);
    EXPECT_EQ(broken.engine(), nullptr);
    EXPECT_EQ(output(), "<!> Could not initialize AngelScript!\n");

    EXPECT_FALSE(broken.runTestScript(file));
    // runTestScript adds its own failure line after the builder's message.
    EXPECT_EQ(output(), "Cannot build scripts: AngelScript is not initialized.\n\nFailed to build test script...\n");
    Ref<ScriptBuilder> builder = new ScriptBuilder(&broken);
    builder->addSection("text", "void main() {}\n");
    EXPECT_FALSE(builder->build(false));
    EXPECT_EQ(output(), "Cannot build scripts: AngelScript is not initialized.\n");
    // No context is handed out, and both query functions answer false.
    EXPECT_FALSE(broken.acquireContext());
    EXPECT_EQ(output(), "Cannot run scripts: AngelScript is not initialized.\n");
    EXPECT_FALSE(broken.activeContext());
    EXPECT_FALSE(broken.suspendActive());
    // Binding gives the missing engine as the failure reason, in the usual bindings message.
    broken.bind("Console");
    EXPECT_EQ(output(), "Script bindings `Console' failed -- AngelScript is not initialized.\n\n");
}

} // namespace
