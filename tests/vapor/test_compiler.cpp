/*
 * Tests compiling page text through Page::load: formulas reduced to values, declarations,
 * properties, imports and exports, warnings after which compilation goes on, fatal errors that
 * name the path and line, refusal of pages that load a page still being compiled, literal
 * constants shared by the host, one preprocessing per file and host, and the operator table. The
 * Compile fixture writes each text into a scratch folder and loads it into a parentless Page bound
 * to a PageHost whose warnings go to a string stream, so tests compare that stream's text. The
 * parameterised suites reuse the fixture with tables of cases.
 */
#include "vapor/compiler.h"

#include "brisk/storage/storage.h"
#include "vapor/host.h"
#include "vapor/page.h"

#include "fixtures.h"
#include "support/fatal.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using brisk::Ref;
using vapor::Compiler;
using vapor::Jack;
using vapor::Page;
using vapor::PageHost;
using vapor::Scalar;
using vapor_test::Probe;

namespace {

class Compile : public testing_support::ScratchTest {
protected:
    // Written where a death-test child, which runs elsewhere, still finds it.
    brisk::File file(const std::string& name, const std::string& text) {
        put(name, text);
        return storage.file((scratch_ / name).string());
    }

    // Builds a parentless page and sets its host before loading so that warnings reach the stream;
    // a failed load fails the test and shows the text.
    Ref<Page> load(const std::string& text, const std::string& name = "page.vpr") {
        const Ref<Page> page(new Page(nullptr));
        page->host = &host;
        EXPECT_TRUE(page->load(file(name, text))) << text;
        return page;
    }

    // The value behind a port of the page, NaN when there is none.
    static float value(Page& page, const std::string& path) {
        // A path is a patch name, optionally followed by a dot and a port, as in "g.v"; a jack
        // that exists but carries no scalar also gives NaN.
        const Ref<Jack> jack = page.output(path);
        const Scalar* scalar = jack ? jack->scalar() : nullptr;
        return scalar ? scalar->value() : NAN;
    }

    // Loading runs inside expectFatal, which expects the program to stop with the file's path, ":
    // line ", the number, a newline and then the message.
    void expectError(const std::string& text, int32_t line, const std::string& message) {
        const brisk::File page = file("broken.vpr", text);
        testing_support::expectFatal(
            [this, page] {
                const Ref<Page> built(new Page(nullptr));
                built->host = &host;
                built->load(page);
            },
            page.path() + ": line " + std::to_string(line) + "\n" + message);
    }

    // The order matters: storage is built from modules and host from warnings, and members are
    // initialised in declaration order.
    brisk::ModuleSet modules;
    brisk::Storage storage{modules};
    std::ostringstream warnings;
    PageHost host{warnings};
};

struct ValueCase {
    const char* expression;
    float value;
};

// Lets gtest name each case by its expression rather than by the struct's bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.expression;
}

class Values : public Compile, public testing::WithParamInterface<ValueCase> {};

TEST_P(Values, OfFormulas) {
    const ValueCase& c = GetParam();
    // The expression becomes input v of group g and is read back through the port g.v; an empty
    // warning stream shows it compiled without complaint.
    const Ref<Page> page = load(std::string("Group : g { Input { +v = ") + c.expression + "; } }");
    EXPECT_NEAR(value(*page, "g.v"), c.value, 1e-5f) << c.expression;
    EXPECT_EQ(warnings.str(), "");
}

// Operators of one precedence apply left to right: (2 ^ 3 ^ 2) is (2 ^ 3) ^ 2 = 64 and (10 - 4 -
// 3) is 3. MOD shares the code of % but binds looser than *, so (7 MOD 4 * 2) is 7 MOD 8 = 7 while
// (7 % 4 * 2) is 3 * 2 = 6. The expected 2·sin(1) likewise shows the + applied before SIN.
const ValueCase valueCases[] = {
    {"(2 + 3 * 4)", 14},    {"(10 - 4 - 3)", 3},
    {"(2 ^ 3 ^ 2)", 64},    {"(2 SIN 0 + 1)", 2 * std::sin(1.0f)},
    {"(2 * (3 + 4))", 14},  {"(7)", 7},
    {"((7))", 7},           {"- 2.5", -2.5f},
    {"(2 LOG 8 + 1)", 4},   {"(1 < 2 & 3 > 4)", 0},
    {"(1 < 2 | 3 > 4)", 1}, {"(2 * 3 <= 6 == 1)", 1},
    {"(7 MOD 4 * 2)", 7},   {"(7 % 4 * 2)", 6},
    {"(3 MIN 5 MAX 4)", 4},
};

INSTANTIATE_TEST_SUITE_P(Compile, Values, testing::ValuesIn(valueCases));

TEST_F(Compile, AMacroOfAFormulaReadsAnotherGroup) {
    // The macro is expanded before parsing, so sum.v is 3 + 4 * 2 = 11, and it adds no patch: k
    // and sum are the only children.
    const Ref<Page> page = load("#define TWICE(x) { (x * 2) }\n"
                                "Group : k { Input { +three = 3; +four = 4; } }\n"
                                "Group : sum { Input { +v = (k.three + TWICE(k.four)); } }\n");
    EXPECT_EQ(value(*page, "sum.v"), 11);
    EXPECT_EQ(page->children.size(), 2u);
    // (k.three + (k.four * 2)): two nodes, the parenthesised operand none.
    EXPECT_EQ(page->nodes.size(), 2u);
}

TEST_F(Compile, DeclarationsStatementsAndNames) {
    // Covers named and unnamed probes, an Input block using a comma as separator, number, signed,
    // string and boolean properties, a property driven by a formula, and an Output that adds a new
    // input to another group.
    const Ref<Page> page = load("Group : k { Input = 2; }\n"
                                "TestProbe : p {\n"
                                "  Input { x = k; y = (k * 3), }\n"
                                "  count = 3; gain = - 2.5; label = \"hi\"; on = 1;\n"
                                "}\n"
                                "TestProbe { Input x = p.out; count = (k + 1); }\n"
                                "TestProbe { }\n"
                                "Group : out { Input +p = 1; }\n"
                                "TestProbe : q { Output out -> +out.q; }\n");
    Probe& p = dynamic_cast<Probe&>(*page->symbols.at("p"));
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.gain, -2.5f);
    EXPECT_EQ(p.label, "hi");
    EXPECT_TRUE(p.on);
    EXPECT_EQ(p.parent, page.get());
    // x reads k, which is 2, and y the formula k * 3 = 6.
    EXPECT_EQ(p.inputValue("x", -1), 2);
    EXPECT_EQ(p.inputValue("y", -1), 6);
    // Children keep declaration order, k, p, the two unnamed probes, out and q, so the first
    // unnamed probe is child 2.
    ASSERT_EQ(page->unnamed.size(), 2u);
    ASSERT_EQ(page->children.size(), 6u);
    EXPECT_EQ(page->children[2], page->unnamed[0]);

    page->update();
    Probe& second = dynamic_cast<Probe&>(*page->unnamed[0]);
    EXPECT_EQ(second.seen, 1) << "p updated first, in declaration order";
    EXPECT_EQ(second.count, 3) << "driven by (k + 1)";
    EXPECT_EQ(value(*page, "out.q"), 1) << "q's output entered as out's new input";
    EXPECT_EQ(warnings.str(), "");
}

TEST_F(Compile, ExportsAndImports) {
    // Export a -> b makes b another name for a, so c reads 5 through b and the top-level Import b
    // finds it; exporting this.a as a warns because a already exists, and p refuses the import
    // named mine.
    const Ref<Page> page = load("Group : a { Input = 5; }\n"
                                "Export a -> b;\n"
                                "Export this.a -> a;\n"
                                "Group : c { Input = b; }\n"
                                "TestProbe : p { Import mine = a; }\n"
                                "Import b;\n");
    EXPECT_EQ(page->findSymbol("b"), page->findSymbol("a"));
    EXPECT_EQ(value(*page, "c"), 5);
    EXPECT_EQ(warnings.str(), "Warning: patch `a' already exists; failed Export of symbol `a'\n"
                              "Warning: patch `p' refused import to symbol `mine'\n");
}

struct WarningCase {
    const char* label;
    const char* text;
    const char* warnings;
};

void PrintTo(const WarningCase& c, std::ostream* os) {
    *os << c.label;
}

class Warnings : public Compile, public testing::WithParamInterface<WarningCase> {};

// "@name" in a warning stands for the file of that name beside the page.
TEST_P(Warnings, ArePrintedAndCompilationGoesOn) {
    const WarningCase& c = GetParam();
    // A group added after the case's text and still found with value 9 shows compilation went past
    // the warning.
    const Ref<Page> page = load(std::string(c.text) + "\nGroup : last { Input = 9; }");
    std::string expected = c.warnings;
    // The placeholder runs from '@' up to the closing quote: in "`@x.vpr'" the name is x.vpr, and
    // '@' plus the name are replaced by that file's storage path, keeping the quote.
    const size_t at = expected.find('@');
    if (at != std::string::npos) {
        const size_t end = expected.find('\'', at);
        const brisk::File beside = storage.file((scratch_ / expected.substr(at + 1, end - at - 1)).string());
        expected.replace(at, end - at, beside.path());
    }
    EXPECT_EQ(warnings.str(), expected);
    EXPECT_EQ(value(*page, "last"), 9);
}

// A patch named further down is still unknown where it is read, and this is no patch inside an
// expression; a literal is described with its sign, as (+5) or (-3), and a formula as Math (...).
const WarningCase warningCases[] = {
    {"UnknownKind", "circle : c { anything at all }", "Warning: skipped patch of unknown type circle\n"},
    {"ThisIsNoPatchInAnExpression", "Group : g { Input = this; }", "Warning: unknown patch `this'\n"},
    {"DeclaredFurtherDown", "Group : g { Input = h; }\nGroup : h { }", "Warning: unknown patch `h'\n"},
    {"MissingOutput", "Group : h { }\nGroup : g { Input = h.nothing; }",
     "Warning: failed to acquire output `nothing' from patch `h'.\n"},
    {"RefusedConnection", "TestProbe : p { Input nope = 5; }",
     "Warning: failed to connect to input nope in patch p from number-literal (+5).\n"},
    {"RefusedNewInput", "TestProbe { Input +z = - 3; }",
     "Warning: failed to add new input z in patch (unnamed TestProbe) from number-literal (-3).\n"},
    {"RefusedFormula", "TestProbe : p { Input q = (1 + 1); }",
     "Warning: failed to connect to input q in patch p from Math (...).\n"},
    {"NoSuchOutputPort", "TestProbe : p { Output -> this; }",
     "Warning: failed to output `default': no such output port...\n"},
    {"NoSuchTarget", "TestProbe : p { Output out -> nobody.x; }",
     "Warning: failed to output to `nobody': no such patch...\n"},
    {"RefusedOutput", "TestProbe : p { }\nTestProbe : q { Output out -> p.z; }",
     "Warning: failed to output q.out to p.z\n"},
    {"RefusedControl", "TestProbe : p { label = (1 + 1); }",
     "Warning: failed to control property label with input from Math (...).\n"},
    {"RefusedLoad", "TestProbe : p { Load(\"x.vpr\"); }", "Warning: failed to load patch file `@x.vpr'\n"},
    {"MissingPageFile", "Page : p { Load(\"absent.vpr\"); }", "Warning: failed to load patch file `@absent.vpr'\n"},
    {"PageThatIsItsOwnDefault", "Export this -> default;\nGroup : g { Input = default; }",
     "Warning: failed to acquire output `default' from patch `default'.\n"},
    {"PagesThatHoldEachOther",
     "Page : sub { }\nExport this -> sub.default;\nExport sub -> default;\n"
     "Group : g { Input = sub; }\nTestProbe : p { Output out -> sub; }",
     "Warning: failed to acquire output `default' from patch `sub'.\n"
     "Warning: failed to output p.out to sub.default\n"},
    {"RefusedExport", "Group : g { }\nTestProbe : p { }\nExport g -> p.mine;",
     "Warning: patch `p.mine' refused Export of symbol `g'\n"},
};

INSTANTIATE_TEST_SUITE_P(Compile, Warnings, testing::ValuesIn(warningCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Compile, StopParsingHereLeavesTheRestUnread) {
    // Without the marker the last line would stop the program with "Expected '{' after patch
    // declaration."; here only g is built.
    const Ref<Page> page = load("Group : g { Input = 1; }\n"
                                "STOP_PARSING_HERE\n"
                                "Group : g ; broken { 5 }");
    EXPECT_EQ(page->children.size(), 1u);
}

TEST_F(Compile, APageThatLoadsItselfIsRefused) {
    // self.vpr loads itself from inside its own compilation: the inner load is refused with a
    // warning, yet the outer load succeeds.
    const brisk::File self = file("self.vpr", "Page : again { Load(\"self.vpr\"); }\n");
    file("a.vpr", "Group : a { Input = 1; }\nPage : b { Load(\"b.vpr\"); }\n");
    const brisk::File b = file("b.vpr", "Page : a { Load(\"a.vpr\"); }\n");

    const Ref<Page> page(new Page(nullptr));
    page->host = &host;
    ASSERT_TRUE(page->load(self));
    EXPECT_EQ(warnings.str(), "Warning: failed to load patch file `" + self.path() + "'\n");

    warnings.str("");
    // a.vpr loads b.vpr, which loads a.vpr again; only the innermost load is refused, the outer a
    // still yields 1, and the host's list of files being compiled is empty once loading ends.
    const Ref<Page> cycle = load(testing_support::readFile("a.vpr"), "a.vpr");
    EXPECT_EQ(warnings.str(),
              "Warning: failed to load patch file `" + storage.file((scratch_ / "a.vpr").string()).path() + "'\n");
    EXPECT_EQ(value(*cycle, "a"), 1);
    EXPECT_TRUE(host.compiling.empty());
    (void)b;
}

// Pages that load a page being compiled under another path than the one it
// was opened by: each such load is refused at its first re-entry.
struct Reentry {
    const char* label;
    // Relative path and text of each file written under the scratch folder.
    std::vector<std::pair<std::string, std::string>> files;
    const char* top;
    // Pages expected in the tree, counting the top page and any page whose load was refused.
    int pages;
    // Number of failed-load warnings expected.
    int refused;
};

void PrintTo(const Reentry& c, std::ostream* os) {
    *os << c.label;
}

int pagesIn(const Page& page) {
    // Counts this page and, recursively, every page among its children; other patches add nothing.
    int count = 1;
    for (const Ref<vapor::Patch>& child : page.children) {
        if (const auto* inner = dynamic_cast<const Page*>(child.get()))
            count += pagesIn(*inner);
    }
    return count;
}

class Reentries : public Compile, public testing::WithParamInterface<Reentry> {};

TEST_P(Reentries, AreRefusedAtTheFirst) {
    const Reentry& c = GetParam();
    std::filesystem::create_directories(scratch_ / "x");
    std::filesystem::create_directories(scratch_ / "y");
    // x/link points to x itself, so link/self.vpr opened from x is x/self.vpr under a longer path.
    std::filesystem::create_directory_symlink(".", scratch_ / "x" / "link");
    for (const auto& [name, text] : c.files)
        file(name, text);

    const Ref<Page> page(new Page(nullptr));
    page->host = &host;
    ASSERT_TRUE(page->load(storage.file((scratch_ / c.top).string())));
    EXPECT_EQ(pagesIn(*page), c.pages) << warnings.str();
    const std::string warned = warnings.str();
    // Counts the failed-load warnings, searching on from just after each match.
    int refused = 0;
    for (size_t at = warned.find("Warning: failed to load patch file `"); at != std::string::npos;
         at = warned.find("Warning: failed to load patch file `", at + 1))
        ++refused;
    EXPECT_EQ(refused, c.refused) << warned;
    EXPECT_TRUE(host.compiling.empty());
}

const Reentry reentries[] = {
    {"UpAndBackDown", {{"x/self.vpr", "Page : again { Load(\"../x/self.vpr\"); }\n"}}, "x/self.vpr", 2, 1},
    {"TwoChildrenUpAndBackDown",
     {{"x/two.vpr", "Page : one { Load(\"../x/two.vpr\"); }\nPage : two { Load(\"../x/two.vpr\"); }\n"}},
     "x/two.vpr",
     3,
     2},
    {"EachOtherByDot",
     {{"x/a.vpr", "Page : b { Load(\"./b.vpr\"); }\n"}, {"x/b.vpr", "Page : a { Load(\"./a.vpr\"); }\n"}},
     "x/a.vpr",
     3,
     1},
    {"ThroughALink", {{"x/self.vpr", "Page : again { Load(\"link/self.vpr\"); }\n"}}, "x/self.vpr", 2, 1},
    {"SameNameInAnotherFolder",
     {{"x/p.vpr", "Page : inner { Load(\"../y/p.vpr\"); }\n"}, {"y/p.vpr", "Group : g { Input = 2; }\n"}},
     "x/p.vpr",
     2,
     0},
};

INSTANTIATE_TEST_SUITE_P(Compile, Reentries, testing::ValuesIn(reentries),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Compile, APageReachesItsChildPagesPorts) {
    file("inner.vpr", "Group : a { Input = 4; }\n");
    // sub.a reaches group a inside the child page, so g is 4 * 2 = 8; the child finds the host
    // through its parent and is named by its file's storage path.
    const Ref<Page> page = load("Page : sub { Load(\"inner.vpr\"); }\nGroup : g { Input = (sub.a * 2); }\n");
    EXPECT_EQ(value(*page, "g"), 8);
    Page& sub = dynamic_cast<Page&>(*page->symbols.at("sub"));
    EXPECT_EQ(&sub.findHost(), &host);
    EXPECT_EQ(sub.name, storage.file((scratch_ / "inner.vpr").string()).path());
}

TEST_F(Compile, EachLiteralValueHasOneConstantThatOutlivesItsPages) {
    // Counting from here keeps the host's earlier constants out of the totals.
    const size_t before = host.constants->constants.size();
    Ref<Jack> literal;
    {
        // 11 and 12 become new constants and 23, the formula's result, does not; -0 is kept apart
        // from 0 by its sign, while +d = 0 reuses the host's 0.
        const Ref<Page> page = load("Group : g { Input { +a = 11; +b = (11 + 12); +c = -0; +d = 0; } }");
        literal = page->output("g.a");
        // The host's own default constant is 0.
        EXPECT_EQ(host.constants->constants.size(), before + 3) << "11, 12 and -0";
        EXPECT_EQ(page->output("g.c")->scalar()->value(), 0);
        EXPECT_TRUE(std::signbit(page->output("g.c")->scalar()->value()));
        EXPECT_FALSE(std::signbit(page->output("g.d")->scalar()->value()));
        // The second page adds only 13, and its 11 is the very scalar the first page uses.
        const Ref<Page> again = load("Group : g { Input { +a = 11; +b = (11 + 12); +e = 13; } }", "again.vpr");
        EXPECT_EQ(host.constants->constants.size(), before + 4);
        EXPECT_EQ(again->output("g.a")->scalar(), literal->scalar());
        EXPECT_EQ(again->output("g.b")->scalar()->value(), 23);
    }
    // Both pages are gone, yet the jack's constant still holds 11, since the host's constants keep
    // it.
    ASSERT_TRUE(literal->scalar());
    EXPECT_EQ(literal->scalar()->value(), 11);
    EXPECT_EQ(literal->scalar()->describe(), "Constant");
    EXPECT_EQ(literal->scalar()->span(), 0);
}

TEST_F(Compile, TheSameFileIsPreprocessedOncePerHost) {
    file("twice.vpr", "Group : g { Input = 1; }\n");
    // Capturing stdout lets the test count the "Preprocessing page:" messages; the first and last
    // match agree only if there is at most one.
    testing::internal::CaptureStdout();
    const Ref<Page> first = load(testing_support::readFile("twice.vpr"), "twice.vpr");
    const Ref<Page> second(new Page(nullptr));
    second->host = &host;
    EXPECT_TRUE(second->load(storage.file((scratch_ / "twice.vpr").string())));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Preprocessing page:"), out.rfind("Preprocessing page:")) << out;
    // Preprocessing once does not share patches: each page builds its own.
    EXPECT_NE(first->children[0], second->children[0]);
}

TEST(OperatorTable, HasEveryOperatorInUpperCase) {
    // The table holds 25 upper-case operators and comes back as the same object on every call;
    // lower-case names such as sin are absent, which is why they fail to parse.
    const Compiler::OperatorTable& table = Compiler::operatorTable();
    EXPECT_EQ(table.size(), 25u);
    EXPECT_EQ(table.at("^").precedence, 33);
    EXPECT_EQ(table.at("MOD").code, table.at("%").code);
    EXPECT_EQ(table.at("MOD").precedence, 21);
    EXPECT_EQ(table.at("!=").code, 70);
    EXPECT_EQ(table.count("sin"), 0u);
    EXPECT_EQ(&table, &Compiler::operatorTable());
}

struct ErrorCase {
    const char* label;
    const char* text;
    int32_t line;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.label;
}

class Errors : public Compile, public testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, StopTheProgramWithThePathAndTheLine) {
    // Each case must stop the program, reporting the line where the compiler noticed the error
    // rather than where the declaration began.
    const ErrorCase& c = GetParam();
    expectError(c.text, c.line, c.message);
}

const ErrorCase errorCases[] = {
    {"DuplicateName", "Group : a { }\nGroup : a\n\n{ }", 4, "Another patch with this name already exists."},
    {"GluedOperator", "Group : g {\n Input = (a *-1); }\nx", 2, "Unrecognized mathematical operator: `*-'."},
    {"LowerCaseOperator", "Group : g { Input = (2 sin 1)\n; }", 2, "Unrecognized mathematical operator: `sin'."},
    {"EndAfterKind", "\nGroup", 2, "Unexpected end-of-file during declaration."},
    {"EndAfterName", "Group :\n g", 2, "Unexpected end-of-file during declaration."},
    {"NotAKind", "\"text\"", 1, "Expected patch-type name, encountered `text'"},
    {"NoColon", "Group g { }", 1, "Expected ':' or '{' after patch-type name."},
    {"NoName", "Group : 5 { }", 1, "Expected patch name after ':'."},
    {"NoBody", "Group : g ;", 1, "Expected '{' after patch declaration."},
    {"StringBody", "Group : g \"{\"", 1, "Expected '{' after patch declaration."},
    {"MissingImport", "Import\n nothing ;", 2, "Missing required Import: nothing"},
    {"ImportWithoutName", "Import ;", 1, "Expected patch-name after 'Import'."},
    {"ImportWithoutSemicolon", "Import this this", 1, "Import: expected `;' after patch-name."},
    {"ExportOfNothing", "Export nothing -> x;", 1, "Export: Expected `.' or `->' after exported patch."},
    {"ExportWithoutTarget", "Group : g { }\nExport g -> ;", 2, "Import/Export: Expected import patch."},
    {"ExportNewNameThenMore", "Group : g { }\nExport g -> h\n.x;", 3, "Export: expected `;' after target-name"},
    {"StatementNotAWord", "Group : g { 5 }", 1, "Expected keyword or variable name, encountered `5'"},
    {"BodyImportWithoutName", "Group : g { Import = x; }", 1, "Import: Expected import name."},
    {"BodyImportWithoutEquals", "Group : g { Import a b; }", 1, "Import: Expected '=' after import-name."},
    {"BodyImportOfNothing", "Group : g { Import a = nothing; }", 1, "Import: expected `.' or `;' after patch-name"},
    {"InputNoPort", "Group : g { Input ; }", 1, "Input: Expected port-name, '{' or '=', encountered `;'."},
    {"EmptyInputBlock", "Group : g { Input {\n} }", 2, "Input: Expected port-name, encountered end of tokens."},
    {"OutputNoPort", "Group : g { Output 5 }", 1, "Output: Expected port-name, '{' or '->', encountered `5'."},
    {"SubPort", "Group : g { Input a. = 1; }", 1, "In/Out: Expected sub-port after '.'"},
    {"InputNoEquals", "Group : g { Input a.b 1; }", 1, "Input: Expected '=' after `a.b'"},
    {"OutputNoArrow", "Group : g { Output a = b; }", 1, "Output: Expected '->' after `a'"},
    {"InputNoExpression", "Group : g { Input a =\n}", 2, "Input: Expected expression after '='."},
    {"OutputNoTarget", "Group : g { Output ->\n}", 2, "Output: Expected patch-name after '->'."},
    {"OutputTargetNotAWord", "Group : g { Output -> 5; }", 1, "Output: Expected patch-name after `->'."},
    {"OutputTargetThenJunk", "Group : g { Output -> this x; }", 1, "Output: expected `.' or `;' after port-name."},
    {"OutputTargetDotJunk", "Group : g { Output -> this.\"x\"; }", 1, "Output: expected port-name after `.'."},
    {"InputWithoutSeparator", "Group : g { Input = 1\n}", 2, "Expected ';' after input declaration."},
    {"LoadWithoutParentheses", "Group : g { Load \"x\"; }", 1, "Expected parentheses (filename) after 'Load'."},
    {"LoadOfANumber", "Group : g { Load(5); }", 1, "Load(): expected a string argument."},
    {"LoadOfTwoThings", "Group : g { Load(\"x\"\n \"y\"); }", 2, "Load(): unexpected tokens following string."},
    {"LoadWithoutSemicolon", "Group : g { Load(\"x\")\n }", 2, "Expected semicolon after call to Load()."},
    {"UnknownMember", "Group : g { colour = 1; }", 1, "Unknown property or keyword: colour"},
    {"MemberWithoutEquals", "TestProbe : p { count 1; }", 1, "Expected '=' after member name."},
    {"ExpressionWithoutSemicolon", "TestProbe : p { count = p\n}", 2, "Property assign: Expected ; after expression."},
    {"NumberNotANumber", "TestProbe : p { count = \"x\"; }", 1, "Property assign: Expected numeric value."},
    {"SignWithoutNumber", "TestProbe : p { count = - ; }", 1, "Expected number after +/-."},
    {"NumberWithoutSemicolon", "TestProbe : p { gain = 1 }", 1, "Property assign: Expected ; after number."},
    {"StringNotAString", "TestProbe : p { label = 5; }", 1, "Property assign: Expected string value after '='."},
    {"StringWithoutSemicolon", "TestProbe : p { label = \"x\" }", 1, "Property assign: Expected ; after string."},
    {"BooleanNotABoolean", "TestProbe : p { on = \"x\"; }", 1, "Property assign: expected boolean after '='."},
    {"BooleanWithoutSemicolon", "TestProbe : p { on = 0\n}", 2, "Property assign: Expected ; after boolean."},
    {"ReadOnlyMember", "TestProbe : p { fixed = 1; }", 1, "Property assignment: Unrecognized value after '='."},
    {"FormulaEndsInOperator", "Group : g { Input = (1 +); }", 1,
     "Expression: Expected patch-name, parentheses or number."},
    {"EmptyFormula", "Group : g { Input = (); }", 1, "Expression: Expected patch-name, parentheses or number."},
    {"TwoOperands", "Group : g { Input = (1 2)\n; }", 2, "Expected math operator or `)' after operand."},
    {"SignBeforeAName", "Group : g { Input = - g; }", 1, "Expected number after +/-."},
    {"SymbolAsExpression", "Group : g { Input = * ; }", 1, "Unexpected symbol in expression."},
    {"DotWithoutPort", "Group : g { Input = g. ; }", 1, "Input: Expected port-name after dot."},
    {"StringAsExpression", "Group : g { Input = \"x\"; }", 1,
     "Expression: Expected patch-name, parentheses or number."},
};

INSTANTIATE_TEST_SUITE_P(Compile, Errors, testing::ValuesIn(errorCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
