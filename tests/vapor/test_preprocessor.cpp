/*
 * Tests the vapor preprocessor by writing each page text to a scratch file and passing it through
 * Compiler::preprocess. The returned token tree is rendered back to text and compared with the
 * expected expansion. Pages that must fail are run in a death test, which must print the page
 * path, the line and the message. The fixture's page helper writes the file, and both expanded and
 * expectError build on it. Table-driven cases cover the expansion and error rules. Separate tests
 * cover the Source's page, folder and printed notice, per-file macro scope and the line numbers
 * kept by expanded tokens.
 */
#include "vapor/compiler.h"

#include "brisk/config/config.h"
#include "brisk/storage/storage.h"

#include "support/fatal.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <string>

using brisk::Token;
using vapor::Compiler;

namespace {

// The tree as text: tokens separated by blanks, a list as its bracket, its
// contents and its closer, a string in quotes.
std::string render(const Token* token) {
    std::string out;
    // The walk stops before a LIST_END, so a child chain renders up to but not including its
    // closer; a null next also ends it.
    for (; token && token->type != Token::LIST_END; token = token->next.get()) {
        if (!out.empty())
            out += ' ';
        if (token->type == Token::STRING) {
            out += "'" + token->text + "'";
        } else if (token->type == Token::LIST) {
            // The closer's text comes from walking the child chain to its LIST_END, which the
            // recursive call stops before; every list's chain is assumed to end in one.
            const Token* end = token->child.get();
            while (end->type != Token::LIST_END)
                end = end->next.get();
            const std::string inside = render(token->child.get());
            // An empty list renders as opener and closer joined, e.g. "[]", while a non-empty one
            // gets blanks inside, e.g. "( 1 , 2 )".
            out += token->text + (inside.empty() ? "" : " " + inside + " ") + end->text;
        } else {
            out += token->text;
        }
    }
    return out;
}

class Preprocess : public testing_support::ScratchTest {
protected:
    // Written where a death-test child, which runs elsewhere, still finds it.
    brisk::File page(const std::string& name, const std::string& text) {
        put(name, text);
        return storage.file((scratch_ / name).string());
    }

    // Rendering starts at the root's child because the root is a LIST wrapping the whole page; a
    // missing tree yields "(no tokens)" instead of a null dereference.
    std::string expanded(const std::string& text) {
        const Compiler::Source source = Compiler::preprocess(page("page.vpr", text));
        EXPECT_TRUE(source.tokens);
        return source.tokens ? render(source.tokens->child.get()) : "(no tokens)";
    }

    // The expected report is "Error pre-processing page:\n<path>: line <n>\n<message>"; the File
    // is captured by value so the death-test child preprocesses the same path.
    void expectError(const std::string& text, int32_t line, const std::string& message) {
        const brisk::File file = page("broken.vpr", text);
        testing_support::expectFatal([file] { Compiler::preprocess(file); }, "Error pre-processing page:\n" +
                                                                                 file.path() + ": line " +
                                                                                 std::to_string(line) + "\n" + message);
    }

    // storage is built from modules, so modules must stay declared first: members are initialised
    // in declaration order.
    brisk::ModuleSet modules;
    brisk::Storage storage{modules};
};

// label names the test instance, text is the page and result is what render gives for the expanded
// tree.
struct ExpansionCase {
    const char* label;
    const char* text;
    const char* result;
};

// gtest prints a parameter through PrintTo in failure messages; only the label is shown.
void PrintTo(const ExpansionCase& c, std::ostream* os) {
    *os << c.label;
}

// Two cases need a trace. In BodyEndingInAMacroTakesWhatFollows, F becomes G, which then takes
// "(1)" from after F's use, giving "< 1 > z". In ArgumentsAreNotSearchedAgain, M(b, a) puts b for
// a and a for b, and the substituted text is not scanned for parameters again, so the result is "b
// a".
const ExpansionCase expansionCases[] = {
    {"EmptyPage", "", ""},
    {"NoMacros", "Circle : c { r = 1; }", "Circle : c { r = 1 ; }"},
    {"UsedAboveItsDefinition", "A\n#define A {x y}", "x y"},
    {"BlanksBetweenHashAndDefine", "#\n  define B {1}\nB", "1"},
    {"DefineInsideABodyIsLeftAlone", "P { #define Q {1} Q }", "P { # define Q { 1 } Q }"},
    {"ListArgumentIsOneArgument", "#define M(a, b) {a b}\nM(x, (1, 2))", "x ( 1 , 2 )"},
    {"EmptyListIsOneEmptyArgument", "#define One(a) {[a]}\nOne()", "[]"},
    {"EmptyArgumentsAreAllowed", "#define M(a, b) {<a|b>}\nM(, 2)", "< | 2 >"},
    {"ParameterlessKeepsAFollowingList", "#define N {n}\nN(1)", "n ( 1 )"},
    {"ParametersAtAnyDepth", "#define W(v) {{(v, [v])}}\nW(7)", "{ ( 7 , [ 7 ] ) }"},
    {"ParameterHidesAMacro", "#define a {zzz}\n#define M(a) {a}\nM(q)", "q"},
    {"MacrosInABody", "#define A {B B}\n#define B {b}\nA", "b b"},
    {"MacrosBroughtByArguments", "#define I(x) {x}\n#define B {b}\nI(B)", "b"},
    {"BodyEndingInAMacroTakesWhatFollows", "#define F {G}\n#define G(x) {<x>}\nF(1) z", "< 1 > z"},
    {"ArgumentsAreNotSearchedAgain", "#define M(a, b) {a b}\nM(b, a)", "b a"},
    {"StringsAreNeverExpanded", "#define A {a}\n'A' A", "'A' a"},
    {"AStringHashIsNoDirective", "'#' define A {1}", "'#' define A { 1 }"},
    {"ACommaInAStringDoesNotSplit", "#define M(a, b) {a|b}\nM(',', z)", "',' | z"},
    {"EmptyBody", "#define E {}\nx E y", "x y"},
    {"UsesInsideLists", "#define V {1}\nC { r = (V + [V]); }", "C { r = ( 1 + [ 1 ] ) ; }"},
    {"BackToBackDefinitions", "#define A {1}#define B {2}\nA B", "1 2"},
};

// Combines the fixture with the case table so each case gets its own scratch directory.
class PreprocessExpands : public Preprocess, public testing::WithParamInterface<ExpansionCase> {};

TEST_P(PreprocessExpands, ReplacesEveryUseInPlace) {
    EXPECT_EQ(expanded(GetParam().text), GetParam().result);
}

// The name generator uses each label as the test name, so labels must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, PreprocessExpands, testing::ValuesIn(expansionCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Preprocess, ASourceHoldsTheTreeThePageAndItsFolder) {
    std::filesystem::create_directory("pages");
    put("pages/a.vpr", "x");
    const brisk::File file = storage.file("pages/a.vpr");
    // Stdout is captured because preprocess announces each page it reads.
    testing::internal::CaptureStdout();
    const Compiler::Source source = Compiler::preprocess(file);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Preprocessing page: pages/a.vpr\n");
    ASSERT_TRUE(source.tokens);
    EXPECT_EQ(source.tokens->type, Token::LIST);
    EXPECT_EQ(render(source.tokens->child.get()), "x");
    EXPECT_EQ(source.page.path(), "pages/a.vpr");
    // The folder is the page's parent path, kept as the relative "pages".
    EXPECT_EQ(source.folder.path(), "pages");
}

// A bare file name must still get a real folder: the working directory, which is compared through
// the absolute parent of a name in it.
TEST_F(Preprocess, APageInTheWorkingDirectoryHasItsFolder) {
    put("here.vpr", "x");
    put("beside.ogg", "y");
    testing::internal::CaptureStdout();
    const Compiler::Source source = Compiler::preprocess(storage.file("here.vpr"));
    // The captured notice is discarded only to keep the test's output quiet.
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(source.folder.isNull());
    EXPECT_TRUE(source.folder.child("beside.ogg").isFile()) << source.folder.path();
    EXPECT_TRUE(source.folder.sameAs(storage.file("pages").absolute().parent()));
}

// A page that cannot be read gives null tokens and a null folder, keeps the requested path and
// prints no notice.
TEST_F(Preprocess, AMissingPageGivesNoTokensAndPrintsNothing) {
    testing::internal::CaptureStdout();
    const Compiler::Source source = Compiler::preprocess(storage.file("nowhere.vpr"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(source.tokens);
    EXPECT_TRUE(source.folder.isNull());
    EXPECT_EQ(source.page.path(), "nowhere.vpr");
}

TEST_F(Preprocess, AnEmptyPageHoldsOnlyItsListEnd) {
    const Compiler::Source source = Compiler::preprocess(page("empty.vpr", ""));
    ASSERT_TRUE(source.tokens);
    ASSERT_TRUE(source.tokens->child);
    EXPECT_EQ(source.tokens->child->type, Token::LIST_END);
}

// Each preprocess call starts with no macros, so redefining A in a second file raises no "Macro
// already exists", and a third file leaves A unexpanded.
TEST_F(Preprocess, MacrosBelongToOnePageFile) {
    EXPECT_EQ(render(Compiler::preprocess(page("one.vpr", "#define A {1}\nA")).tokens->child.get()), "1");
    EXPECT_EQ(render(Compiler::preprocess(page("two.vpr", "#define A {2}\nA")).tokens->child.get()), "2");
    EXPECT_EQ(render(Compiler::preprocess(page("three.vpr", "A")).tokens->child.get()), "A");
}

TEST_F(Preprocess, ExpandedTokensKeepTheLinesTheyWereWrittenOn) {
    const Compiler::Source source = Compiler::preprocess(page("lines.vpr", "#define A {a\nb}\n\nx A"));
    const Token* x = source.tokens->child.get();
    ASSERT_EQ(render(x), "x a b");
    EXPECT_EQ(x->line, 4);
    EXPECT_EQ(x->next->line, 1);
    EXPECT_EQ(x->next->next->line, 2);
}

// text is a std::string because some cases are built at run time; line is the line the report must
// name.
struct ErrorCase {
    const char* label;
    std::string text;
    int32_t line;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.label;
}

std::string repeated(int count, const std::string& text) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// For example, nested(3, "x") gives "(((x)))".
std::string nested(int depth, const std::string& inside) {
    return std::string(depth, '(') + inside + std::string(depth, ')');
}

// Thirty-three macros of eight lists each, every one around the one before:
// nesting that only the expansion builds, 264 lists deep, of which the 257th
// is the outermost list of the first macro.
std::string deepByExpansion() {
    std::string text = "#define M0 {" + nested(8, "x") + "}\n";
    for (int i = 1; i <= 32; ++i)
        text += "#define M" + std::to_string(i) + " {" + nested(8, "M" + std::to_string(i - 1)) + "}\n";
    // Each definition alone nests only eight lists, so the depth limit can only be hit in the
    // expanded tree.
    return text + "M32";
}

const ErrorCase errorCases[] = {
    {"TokenizerError", "x = 1;\ny = 1.2.3;", 2, "Parse error: Multiple decimal points in number."},
    {"UnknownDirective", "\n#include x", 2, "Unrecognized preprocessor command: #include"},
    {"HashAtTheEnd", "x\n#", 2, "Unrecognized preprocessor command: #"},
    {"NameIsNotAWord", "#define 5 {}", 1, "#define: expected identifier"},
    {"EmptyParameters", "#define M() {}", 1, "#define: expected parameter name"},
    {"ParameterIsNotAWord", "#define M(a, 1) {}", 1, "#define: expected parameter name"},
    {"ParametersWithoutComma", "#define M(a b) {}", 1, "#define: expected `,' or `)'"},
    {"NoBody", "#define M(a)\nx", 2, "#define: expected `{' after declaration"},
    {"AStringIsNoParameterList", "#define M '(' {x}", 1, "#define: expected `{' after declaration"},
    {"DuplicateMacro", "#define A {}\n#define A {}", 2, "Macro already exists: A"},
    {"NoArgumentList", "#define M(a) {a}\nM x", 2, "Macro expansion: expected argument list"},
    {"NoArgumentListAtTheEnd", "#define M(a) {a}\nM", 2, "Macro expansion: expected argument list"},
    {"TooManyArguments", "#define M(a) {a}\nM(1,\n2\n)", 4, "Macro expansion: too many arguments"},
    {"TooFewArguments", "#define M(a, b) {a}\n\nM()", 3, "Macro expansion: too few arguments"},
    {"SelfReference", "#define A {A}\nA", 1, "Macro expansion too deep"},
    {"MutualReference", "#define A {x B}\n#define B {A y}\nA", 2, "Macro expansion too deep"},
    {"RecursionTakingFollowingArguments", "#define F(x) {G}\n#define G {F}\nF" + repeated(100, "()"), 2,
     "Macro expansion too deep"},
    {"DoublingArguments", "#define D(x) {D(x x)}\nD(a)", 1, "Macro expansion too large"},
    {"FanOutWithoutRecursion",
     "#define A {x x x x x x x x x x} #define B {A A A A A A A A A A} #define C {B B B B B B B B B B} "
     "#define D {C C C C C C C C C C} #define E {D D D D D D D D D D} #define F {E E E E E E E E E E} "
     "#define G {F F F F F F F F F F} G",
     1, "Macro expansion too large"},
    {"ListsTenThousandDeep", "\n" + nested(10000, "x"), 2, "Lists nested too deeply."},
    {"ListsDeepByExpansion", deepByExpansion(), 1, "Lists nested too deeply."},
    {"ListsDeepInASubstitutedBody", "#define P(a) {" + nested(300, "a") + "}\nP(1)", 1, "Lists nested too deeply."},
};

class PreprocessFails : public Preprocess, public testing::WithParamInterface<ErrorCase> {};

// Each case runs as its own death test, so one failure leaves the others unaffected.
TEST_P(PreprocessFails, StopsWithTheReportNamingPageAndLine) {
    const ErrorCase& c = GetParam();
    expectError(c.text, c.line, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreprocessFails, testing::ValuesIn(errorCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
