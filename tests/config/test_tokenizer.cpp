/*
 * Tests of the config tokenizer, which reads a stream into a tree of tokens under a root LIST
 * token. Each chain of tokens runs through next and ends in a LIST_END token, and a list token's
 * own chain hangs off child. The tests render chains to compact strings to compare whole trees,
 * check TokenizerException messages and lines, and walk chains with Token::Iterator. They also
 * exercise the chain edits remove, append, replace and substitute, including the fatal errors for
 * misuse. Last come the release of very long chains and very deep nesting, and the survival of
 * tokens still referenced after the root is dropped.
 */
#include "brisk/config/tokenizer.h"

#include "support/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace brisk;
using namespace std::string_literals;
using testing_support::expectFatal;

namespace {

// Type labels for render. An unlisted type falls back to "kind" plus its number, so an unexpected
// type still shows.
std::string kindName(int32_t type) {
    switch (type) {
    case Token::VOID:
        return "void";
    case Token::WORD:
        return "word";
    case Token::NUMBER:
        return "num";
    case Token::STRING:
        return "str";
    case Token::LIST:
        return "list";
    case Token::SYMBOL:
        return "sym";
    case Token::SEPARATOR:
        return "sep";
    case Token::LIST_END:
        return "end";
    }
    return "kind" + std::to_string(type);
}

// A chain as "kind:text@line" items; a child chain follows its token in
// braces. The whole chain is shown, up to the null next, so a list-end token
// that is not last would show.
std::string render(const Token* token) {
    std::string out;
    for (; token; token = token->next.get()) {
        if (!out.empty())
            out += ' ';
        // Each item is kind, text and source line. A list's child chain is rendered recursively
        // inside braces right after it.
        out += kindName(token->type) + ':' + token->text + '@' + std::to_string(token->line);
        if (token->child)
            out += '{' + render(token->child.get()) + '}';
    }
    return out;
}

Ref<Token> parse(const std::string& text) {
    std::istringstream input(text);
    return Tokenizer::parse(input);
}

// The top-level chain of a parsed text, for the token operations.
Ref<Token> chainOf(const std::string& text) {
    Ref<Token> root = parse(text);
    return root->child;
}

// The token at a position of a chain.
Ref<Token> at(Ref<Token> token, int index) {
    // at follows next index times with no null check, so index must stay within the chain, where
    // position count − 1 is the list end.
    for (int i = 0; i < index; ++i)
        token = token->next;
    return token;
}

// Every text parses to a root list; its child chain is compared with the expected rendering.
TEST(Tokenizer, Trees) {
    struct Case {
        std::string text;
        std::string tree;
    };
    const Case cases[] = {
        {"", "end:@1"},
        {"f(x, 2.5)", "word:f@1 list:(@1{word:x@1 sep:,@1 num:2.5@1 end:)@1} end:@1"},
        {"[]", "list:[@1{end:]@1} end:@1"},
        {"{[(a)]};", "list:{@1{list:[@1{list:(@1{word:a@1 end:)@1} end:]@1} end:}@1} sep:;@1 end:@1"},
        {"_x9 y_ Abc", "word:_x9@1 word:y_@1 word:Abc@1 end:@1"},

        // Numbers and points.
        {".5 5. a.b ...", "num:.5@1 num:5.@1 word:a@1 sym:.@1 word:b@1 sym:.@1 sym:.@1 sym:.@1 end:@1"},
        {"1e5 -1 +.5", "num:1@1 word:e5@1 sym:-@1 num:1@1 sym:+@1 num:.5@1 end:@1"},
        {"12", "num:12@1 end:@1"},
        {"x.", "word:x@1 sym:.@1 end:@1"},
        {"-.", "sym:-@1 sym:.@1 end:@1"},

        // Symbols, slashes and comments.
        {"<=> a+=b #define", "sym:<=>@1 word:a@1 sym:+=@1 word:b@1 sym:#@1 word:define@1 end:@1"},
        {"x/y", "word:x@1 sym:/@1 word:y@1 end:@1"},
        {"a /", "word:a@1 sym:/@1 end:@1"},
        {"/+/ =//x", "sym:/+/@1 sym:=//@1 word:x@1 end:@1"},
        {"w // c", "word:w@1 end:@1"},
        {"w // c\nd", "word:w@1 word:d@2 end:@2"},
        {"/*\n*/c", "word:c@2 end:@2"},
        {"a/**/b /*/ */c /* \f **/d", "word:a@1 word:b@1 word:c@1 word:d@1 end:@1"},
        {"a\xC3\xA9"
         "b @\x80!",
         "word:a@1 sym:\xC3\xA9@1 word:b@1 sym:@\x80!@1 end:@1"},

        // Line counting.
        {"a\n", "word:a@1 end:@2"},
        {"\r\n\r\nb", "word:b@2 end:@2"},
        {"\n\nb", "word:b@3 end:@3"},
        {"\r\rb", "word:b@3 end:@3"},
        {"\r\nb", "word:b@2 end:@2"},
        {"\n \nb", "word:b@3 end:@3"},
        {"a\tb\vc d", "word:a@1 word:b@1 word:c@1 word:d@1 end:@1"},
        {"(\na\n)\n", "list:(@1{word:a@2 end:)@3} end:@4"},

        // Strings.
        {"'it\\'s' \"it's\"", "str:it's@1 str:it's@1 end:@1"},
        {"'a\\qb' '\\t' \"\\\"\\\\\"", "str:ab@1 str:\t@1 str:\"\\@1 end:@1"},
        {"'\\n\\r\\v'", "str:\n\r\v@1 end:@1"},
        {"'a\\\nb' c", "str:ab@1 word:c@1 end:@1"},
        {"'\t\v\xC3\xA9' ''", "str:\t\v\xC3\xA9@1 str:@1 end:@1"},
        {"'a'b", "str:a@1 word:b@1 end:@1"},
    };
    for (const Case& c : cases) {
        const Ref<Token> root = parse(c.text);
        ASSERT_TRUE(root) << c.text;
        EXPECT_EQ(root->type, Token::LIST) << c.text;
        EXPECT_EQ(root->text, "") << c.text;
        EXPECT_EQ(root->line, 0) << c.text;
        EXPECT_FALSE(root->next) << c.text;
        EXPECT_EQ(render(root->child.get()), c.tree) << c.text;
    }
}

TEST(Tokenizer, Errors) {
    struct Case {
        std::string text;
        std::string message;
        int32_t line;
    };
    // The expected line is where the error is noticed. Unterminated lists report the last line,
    // and name the open braces innermost first, as "a {(" gives "( { ". Unterminated strings
    // report the line the string was on. The "s" literal keeps the NUL byte inside the text.
    const Case cases[] = {
        {"1.2.3", "Multiple decimal points in number.", 1},
        {"\n.5.", "Multiple decimal points in number.", 2},
        {"a {(", "Unterminated lists at end of file: ( { ", 1},
        {"[\n", "Unterminated list at end of file: [ ", 2},
        {"\f", "Illegal control character encountered.", 1},
        {"a\n\x7f", "Illegal control character encountered.", 2},
        {"a\0"s, "Illegal control character encountered.", 1},
        {"'\f'", "Encountered illegal character in string.", 1},
        {"'abc\nd'", "Unterminated string runs to end of line.", 1},
        {"\n\"abc\r\"", "Unterminated string runs to end of line.", 2},
        {"'abc\"", "Unterminated string at end of text.", 1},
        {"'abc\\", "Unterminated string at end of text.", 1},
        {"\n\n/* x", "Unterminated block comment at end of file.", 3},
        {"/*/", "Unterminated block comment at end of file.", 1},
        {"(]", "Mismatched closing brace: expected ) but encountered ]", 1},
        {"[\n}", "Mismatched closing brace: expected ] but encountered }", 2},
        {"{)", "Mismatched closing brace: expected } but encountered )", 1},
        {"a\n\n)", "Unmatched closing brace: )", 3},
        {"()]", "Unmatched closing brace: ]", 1},
    };
    // Every case must throw; a parse that returns records a failure instead.
    for (const Case& c : cases) {
        try {
            parse(c.text);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const TokenizerException& e) {
            EXPECT_EQ(e.message, c.message) << c.text;
            EXPECT_EQ(e.line, c.line) << c.text;
        }
    }
}

TEST(Tokenizer, StopsWhereTheStreamGoesBad) {
    std::istringstream input("a b");
    input.setstate(std::ios::failbit);
    EXPECT_EQ(render(Tokenizer::parse(input)->child.get()), "end:@1");
}

// Token 1 of "f(x, 2.5)" is the list. Its iterator stays valid up to the list end, and after the
// loop it rests on that end token, whose text is ")".
TEST(TokenIterator, WalksAListUpToItsEnd) {
    const Ref<Token> list = at(chainOf("f(x, 2.5)"), 1);

    std::vector<std::string> seen;
    Token::Iterator it(list->child);
    for (; it.valid(); ++it)
        seen.push_back(it.get()->text);
    EXPECT_EQ(seen, (std::vector<std::string>{"x", ",", "2.5"}));
    EXPECT_EQ(it.get()->type, Token::LIST_END);
    EXPECT_EQ(it.get()->text, ")");
}

// Any two list-end tokens compare equal, and a list end equals a default iterator, but an ordinary
// token equals neither. Each case is checked in both orders to confirm the comparison is
// symmetric.
TEST(TokenIterator, Equality) {
    const Ref<Token> chain = chainOf("a (b) c");
    const Ref<Token> innerEnd = chain->next->child->next;
    const Ref<Token> outerEnd = at(chain, 3);

    struct Case {
        const char* what;
        Token::Iterator a, b;
        bool equal;
    };
    const Case cases[] = {
        {"same token", Token::Iterator(chain), Token::Iterator(chain), true},
        {"different tokens", Token::Iterator(chain), Token::Iterator(chain->next), false},
        {"two list ends", Token::Iterator(innerEnd), Token::Iterator(outerEnd), true},
        {"list end and null", Token::Iterator(innerEnd), Token::Iterator(), true},
        {"token and null", Token::Iterator(chain), Token::Iterator(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.b == c.a, c.equal) << c.what;
    }
}

// The copied list brings a deep copy of its child chain but no next: its rendering stops after the
// list. Editing the copy's inner word leaves the source's "b" as it was.
TEST(TokenOperations, CopyIsDeepAndUnlinked) {
    const Ref<Token> chain = chainOf("(a [b] 'c') d");
    const Ref<Token> copy = chain->copy();

    EXPECT_EQ(render(copy.get()), "list:(@1{word:a@1 list:[@1{word:b@1 end:]@1} str:c@1 end:)@1}");
    copy->child->next->child->text = "changed";
    EXPECT_EQ(chain->child->next->child->text, "b");
    EXPECT_EQ(render(chain->next.get()), "word:d@1 end:@1");
}

// Each case works on the chain of `text`, at the token `target`; the
// operation returns a token, whose rendering is `returned`.
struct OperationCase {
    const char* what;
    std::string text;
    int target;
    // The operation gets the chain's first token and the target token, and returns a token for the
    // case to check.
    std::function<Ref<Token>(Ref<Token> chain, Ref<Token> target)> operation;
    std::string chain;
    std::string returned;
};

// Each case parses afresh, runs its operation, then compares the whole resulting chain and the
// kind and text of the returned token.
void runOperations(const std::vector<OperationCase>& cases) {
    for (const OperationCase& c : cases) {
        const Ref<Token> root = parse(c.text);
        const Ref<Token> target = at(root->child, c.target);
        const Ref<Token> returned = c.operation(root->child, target);
        EXPECT_EQ(render(root->child.get()), c.chain) << c.what;
        ASSERT_TRUE(returned) << c.what;
        EXPECT_EQ(kindName(returned->type) + ':' + returned->text, c.returned) << c.what;
    }
}

// Removing a token copies its successor's content into it and unlinks the successor. The call
// returns the target itself, now holding the successor's text, line and child, as "b" removed
// takes on "c@2". Removing the last ordinary token leaves the target holding the end.
TEST(TokenOperations, RemoveTakesOverTheSuccessor) {
    runOperations({
        {"middle", "a b\nc", 1, [](auto, auto t) { return t->remove(); }, "word:a@1 word:c@2 end:@2", "word:c"},
        {"list", "a (b) c", 0, [](auto, auto t) { return t->remove(); }, "list:(@1{word:b@1 end:)@1} word:c@1 end:@1",
         "list:("},
        {"last", "a b", 1, [](auto, auto t) { return t->remove(); }, "word:a@1 end:@1", "end:"},
    });

    const Ref<Token> chain = chainOf("a b");
    const Ref<Token> b = chain->next;
    // The return value is the target object, and the successor object keeps its own text.
    EXPECT_EQ(chain->remove(), chain);
    EXPECT_EQ(b->text, "b") << "the successor itself is untouched";
}

// append inserts copies of the range from the first iterator up to, but not including, the second,
// right after the target. It returns the token that originally followed the target. With no second
// iterator, copying runs to the source chain's list end. A range over the target's own chain is
// copied as it was, so "a b" becomes "a a b b".
TEST(TokenOperations, AppendInsertsCopies) {
    using Iterator = Token::Iterator;
    const Ref<Token> other = chainOf("x (y) z");
    runOperations({
        {"range from another chain", "a b", 0,
         [&](auto, auto t) { return t->append(Iterator(other), Iterator(at(other, 2))); },
         "word:a@1 word:x@1 list:(@1{word:y@1 end:)@1} word:b@1 end:@1", "word:b"},
        {"to the end of the chain by default", "a b", 1, [&](auto, auto t) { return t->append(Iterator(other->next)); },
         "word:a@1 word:b@1 list:(@1{word:y@1 end:)@1} word:z@1 end:@1", "end:"},
        {"empty range", "a b", 0, [&](auto, auto t) { return t->append(Iterator(other), Iterator(other)); },
         "word:a@1 word:b@1 end:@1", "word:b"},
        {"range over its own chain", "a b", 0, [](auto chain, auto t) { return t->append(Iterator(chain)); },
         "word:a@1 word:a@1 word:b@1 word:b@1 end:@1", "word:b"},
        {"one token", "a b", 0, [&](auto, auto t) { return t->append(other->next); },
         "word:a@1 list:(@1{word:y@1 end:)@1} word:b@1 end:@1", "word:b"},
    });

    // The inserted tokens are deep copies, not the originals.
    const Ref<Token> chain = chainOf("a");
    // The inserted list and its child chain are new tokens, distinct from those in the source.
    chain->append(other->next);
    EXPECT_NE(chain->next, other->next);
    EXPECT_NE(chain->next->child, other->next->child);
}

// replace puts copies of the range in place of the target and returns the token after them. An
// empty range removes the target as remove does and returns the target itself. substitute gives
// the target another token's kind, text and child while keeping the target's own next.
TEST(TokenOperations, ReplaceAndSubstitute) {
    using Iterator = Token::Iterator;
    const Ref<Token> other = chainOf("x (y) z");
    runOperations({
        {"replace by a range", "a b c", 1,
         [&](auto, auto t) { return t->replace(Iterator(other), Iterator(at(other, 2))); },
         "word:a@1 word:x@1 list:(@1{word:y@1 end:)@1} word:c@1 end:@1", "word:c"},
        {"replace by nothing removes", "a b c", 1,
         [&](auto, auto t) {
             const Ref<Token> returned = t->replace(Iterator(other), Iterator(other));
             EXPECT_EQ(returned, t);
             return returned;
         },
         "word:a@1 word:c@1 end:@1", "word:c"},
        {"replace by a range that holds it", "a b", 0,
         [](auto chain, auto t) { return t->replace(Iterator(chain), Iterator()); },
         "word:a@1 word:b@1 word:b@1 end:@1", "word:b"},
        {"substitute", "a b", 0, [&](auto, auto t) { return t->substitute(other->next); },
         "list:(@1{word:y@1 end:)@1} word:b@1 end:@1", "word:b"},
    });

    // A substituted child chain is shared with its source.
    const Ref<Token> chain = chainOf("a b");
    // After substitute, the child pointer is the same object as the source's, not a copy.
    chain->substitute(other->next);
    EXPECT_EQ(chain->child, other->next->child);
}

TEST(TokenOperations, Dump) {
    const Ref<Token> root = parse("f('s', [] ; 2)");
    // This hand-built list holds a VOID token followed by a token of type 7 whose next is null,
    // with no list end.
    const Ref<Token> voidList = new Token("{", Token::LIST, 1);
    voidList->child = new Token();
    voidList->child->next = new Token("?", 7, 1);

    // In the dump, words, symbols and numbers are wrapped in underscores, and strings are wrapped
    // as `s'. A list prints its opening text, then its chain indented two more spaces, then the
    // end text followed by dashes. A VOID token prints as VOID, and type 7 prints only
    // indentation. A chain that stops at null instead of a list end prints NULL TERMINATION. The
    // dump's argument sets a base indent, one space for the hand-built list.
    testing::internal::CaptureStdout();
    root->dump(0);
    voidList->dump(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n"
                                                      "  _f_\n"
                                                      "  (\n"
                                                      "    `s'\n"
                                                      "    _,_\n"
                                                      "    [\n"
                                                      "    ]-----\n"
                                                      "    _;_\n"
                                                      "    _2_\n"
                                                      "  )-----\n"
                                                      "-----\n"
                                                      " {\n"
                                                      "   VOID\n"
                                                      "   \n"
                                                      "NULL TERMINATION\n");
}

// at(chain, 2) is the end token of "a b". A list end cannot be removed, appended to, replaced
// (which reports append's message) or substituted. An append whose second iterator belongs to
// another chain is an invalid sequence. Advancing an iterator from a list end, or from a default
// iterator, is fatal too.
TEST(TokenOperationsDeathTest, MisuseIsFatal) {
    struct Case {
        const char* message;
        std::function<void(Ref<Token> end, Ref<Token> chain)> misuse;
    };
    const Case cases[] = {
        {"Cannot remove list-end token!", [](auto end, auto) { end->remove(); }},
        {"Cannot append to list-end token!", [](auto end, auto chain) { end->append(chain); }},
        {"Cannot append to list-end token!",
         [](auto end, auto chain) { end->replace(Token::Iterator(chain), Token::Iterator(chain)); }},
        {"Cannot substitute list-end token!", [](auto end, auto chain) { end->substitute(chain); }},
        {"Token::append: invalid sequence",
         [](auto, auto chain) { chain->append(Token::Iterator(chain), Token::Iterator(chainOf("z"))); }},
        {"Token::Iterator++: past end of sequence", [](auto end, auto) { ++Token::Iterator(end); }},
        {"Token::Iterator++: past end of sequence", [](auto, auto) { ++Token::Iterator(); }},
    };
    for (const Case& c : cases) {
        expectFatal(
            [&c] {
                const Ref<Token> chain = chainOf("a b");
                c.misuse(at(chain, 2), chain);
            },
            c.message, "src/brisk/config/");
    }
}

constexpr int LONG = 1000000;

// A chain of a million tokens is built by prepending and then dropped. Next, a million nested
// parentheses are parsed and copied, and the copy's depth is counted by following child. Each of
// these trees must be released without running out of stack.
TEST(TokenRelease, LongChainsAndDeepNestingUseNoStack) {
    Ref<Token> chain = new Token("", Token::LIST_END, 0);
    for (int i = 0; i < LONG; ++i) {
        Ref<Token> token = new Token("x", Token::WORD, 1);
        token->next = std::move(chain);
        chain = std::move(token);
    }
    chain = Ref<Token>();

    const Ref<Token> nested = parse(std::string(LONG, '(') + std::string(LONG, ')'));
    Ref<Token> copy = nested->copy();
    int depth = 0;
    for (Token* list = copy->child.get(); list->type == Token::LIST; list = list->child.get())
        ++depth;
    EXPECT_EQ(depth, LONG);
    copy = Ref<Token>();

    // A million unclosed brackets must throw, releasing the partial tree on the way out.
    EXPECT_THROW(parse(std::string(LONG, '[') + "a, 'b'"), TokenizerException);
}

// Dropping the root must not free tokens still referenced elsewhere, and each keeps its successors
// down to its chain's end.
TEST(TokenRelease, TokensHeldElsewhereSurvive) {
    Ref<Token> root = parse("a (b c) d");
    const Ref<Token> b = root->child->next->child;
    const Ref<Token> d = at(root->child, 2);
    root = Ref<Token>();

    EXPECT_EQ(render(b.get()), "word:b@1 word:c@1 end:)@1");
    EXPECT_EQ(render(d.get()), "word:d@1 end:@1");
}

} // namespace
