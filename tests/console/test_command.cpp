/*
 * Tests the command-line tokenizer behind Command's constructor, the accessors and reply
 * bookkeeping on Command, and brisk::parse for numbers. A table of lines, each with the expected
 * words and error, drives one parameterized test. It checks that a failed parse sets both
 * parseError and handled and leaves exactly the error text in replies, while a line that parses
 * leaves replies empty. The remaining tests cover case folding, paramError formatting, shift,
 * copying, and integer and float parsing through a shared table helper.
 */
#include "brisk/console/parse.h"
#include "brisk/core/command.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using brisk::Command;
using namespace std::string_literals;

namespace {

using Words = std::vector<std::string>;

// Copies into a std::vector so EXPECT_EQ can compare against a Words literal and print both sides
// on mismatch.
Words wordsOf(const Command& command) {
    return Words(command.words.begin(), command.words.end());
}

// words holds what the tokenizer produced even when it fails, because reading stops at the error
// and keeps the earlier words: "echo \"abc" still yields echo and abc.
struct LineCase {
    const char* label;
    std::string line;
    Words words;
    // Empty when the line parses.
    std::string error;
};

// Only a space separates words, so tab, newline, NUL and high bytes stay inside a word; the s
// suffix keeps the embedded NUL in that case. A quote opens a quoted word only at a word's start,
// and its closing quote ends the word at once. Escapes are read only inside quotes. A bad escape
// drops the rest of the line.
const LineCase lineCases[] = {
    {"Plain", "echo a b", {"echo", "a", "b"}, ""},
    {"RunsOfSpaces", "   echo   a  ", {"echo", "a"}, ""},
    {"QuotedWordKeepsSpaces", "echo \" a  b \"", {"echo", " a  b "}, ""},
    {"EmptyQuotedWord", "echo \"\"", {"echo", ""}, ""},
    {"AdjacentEmptyQuotedWords", "echo \"\"\"\"", {"echo", "", ""}, ""},
    {"LoneEmptyQuotedWord", "\"\"", {""}, ""},
    {"ClosingQuoteStartsNextWord", "echo \"abc\"def", {"echo", "abc", "def"}, ""},
    {"QuoteInsideWordIsOrdinary", "say ab\"cd\" a\"b c\"", {"say", "ab\"cd\"", "a\"b", "c\""}, ""},
    {"EscapesInsideQuotes", "echo \"\\\"\\\\\\'|\\n\\r\\a\"", {"echo", "\"\\'|\n\r\a"}, ""},
    {"BackslashOutsideQuotesKept", "echo a\\nb \\\"x", {"echo", "a\\nb", "\\\"x"}, ""},
    {"OnlySpaceSeparates", "echo\ta\nb\0c\xE9 d"s, {"echo\ta\nb\0c\xE9"s, "d"}, ""},
    {"UnterminatedQuote", "echo \"abc", {"echo", "abc"}, "Unterminated quote"},
    {"UnterminatedRightAfterOpening", "echo \"", {"echo", ""}, "Unterminated quote"},
    {"UnterminatedAfterBackslash", "echo \"ab\\", {"echo", "ab"}, "Unterminated quote"},
    {"BadEscapeStopsReading", "echo \"x\\q y\" more", {"echo", "x"}, "Bad escape sequence `\\q'"},
    {"BadEscapeInFirstWord", "\"\\z", {""}, "Bad escape sequence `\\z'"},
    {"EmptyLine", "", {}, "Empty command"},
    {"OnlySpaces", "    ", {}, "Empty command"},
};

// Keeps the test names readable: the line's bytes are not.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.label;
}

class CommandParse : public testing::TestWithParam<LineCase> {};

// The word count must match the words, and parsing alone never sets help.
TEST_P(CommandParse, WordsAndError) {
    const LineCase& expected = GetParam();
    const Command command(expected.line);

    EXPECT_EQ(wordsOf(command), expected.words);
    EXPECT_EQ(command.count(), expected.words.size());
    const bool failed = !expected.error.empty();
    EXPECT_EQ(command.parseError, failed);
    EXPECT_EQ(command.handled, failed);
    EXPECT_EQ(command.replies, failed ? Words{expected.error} : Words{});
    EXPECT_FALSE(command.help);
}

// gtest accepts only letters, digits and underscores in test names, so each case is named by its
// label rather than its line.
INSTANTIATE_TEST_SUITE_P(Lines, CommandParse, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

// An index past the last word reads as empty text rather than failing, so wordIs(5, "") holds on a
// three-word command and an empty command's name is "".
TEST(CommandAccess, PastTheEndIsEmptyText) {
    const Command command("load a b");
    EXPECT_EQ(command.name(), "load");
    EXPECT_EQ(command.arg(2), "b");
    EXPECT_EQ(command.arg(5), "");
    EXPECT_TRUE(command.wordIs(5, ""));
    EXPECT_FALSE(command.wordIs(5, "b"));

    const Command empty("");
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.name(), "");
    EXPECT_TRUE(empty.is(""));
}

// Only ASCII letters fold. "@" and "`", and "[" and "{", sit just outside the letter ranges and
// stay unequal, while non-ASCII bytes must match exactly.
TEST(CommandAccess, WordIsFoldsOnlyAsciiLetters) {
    struct Case {
        std::string word;
        std::string text;
        bool same;
    };
    const Case cases[] = {
        {"HELP", "help", true}, {"Help", "help", true},   {"help", "HELP", true},
        {"help", "hel", false}, {"help", "helpx", false}, {"Key_9", "kEY_9", true},
        {"@", "`", false},      {"[", "{", false},        {"\xC9t\xC9", "\xE9t\xE9", false},
        {"\xE9", "\xE9", true}, {"z", "Z", true},         {"a", "b", false},
    };
    for (const Case& c : cases) {
        // The word is doubled so is() on word 0 and wordIs(1) are both checked against the same
        // text.
        const Command command(c.word + " " + c.word);
        EXPECT_EQ(command.is(c.text), c.same) << c.word << " / " << c.text;
        EXPECT_EQ(command.wordIs(1, c.text), c.same) << c.word << " / " << c.text;
    }
}

// reply appends even an empty string and marks the command handled without marking a parse error;
// setHandled marks it handled with no reply.
TEST(CommandAccess, RepliesMarkHandled) {
    Command replied("status");
    replied.reply("ok");
    replied.reply("");
    EXPECT_EQ(replied.replies, (Words{"ok", ""}));
    EXPECT_TRUE(replied.handled);
    EXPECT_FALSE(replied.parseError);

    Command silent("status");
    silent.setHandled();
    EXPECT_TRUE(silent.handled);
    EXPECT_TRUE(silent.replies.empty());
}

// Index 0 is the command name, so parameter 3 of "font f.ttf 12 x" is "x"; an index past the end
// quotes empty text.
TEST(CommandAccess, ParamErrorQuotesTheWord) {
    Command command("font f.ttf 12 x");
    command.paramError(3, "Expected integer.");
    EXPECT_EQ(command.replies, Words{"Parameter 3 `x': Expected integer."});
    EXPECT_TRUE(command.handled);

    command.paramError(7, "Missing.");
    EXPECT_EQ(command.replies.back(), "Parameter 7 `': Missing.");
}

// Shifting an empty command is harmless and keeps the parse error recorded by the constructor.
TEST(CommandAccess, ShiftDropsTheFirstWord) {
    Command command("if x y");
    command.shift();
    EXPECT_EQ(wordsOf(command), (Words{"x", "y"}));
    EXPECT_EQ(command.name(), "x");
    command.shift();
    command.shift();
    EXPECT_EQ(command.count(), 0u);

    Command empty("  ");
    empty.shift();
    EXPECT_TRUE(empty.words.empty());
    EXPECT_EQ(empty.replies, Words{"Empty command"});
    EXPECT_TRUE(empty.parseError);
}

TEST(CommandAccess, CopyKeepsListsAndFlags) {
    Command original("set \"a b");
    original.help = true;
    original.reply("more");

    const Command copy = original;
    EXPECT_EQ(wordsOf(copy), (Words{"set", "a b"}));
    EXPECT_EQ(copy.replies, (Words{"Unterminated quote", "more"}));
    EXPECT_TRUE(copy.help);
    EXPECT_TRUE(copy.handled);
    EXPECT_TRUE(copy.parseError);
}

template <class T> struct NumberCase {
    const char* text;
    bool ok;
    T value;
};

// value starts value-initialised and is compared only when parse reports success.
template <class T, size_t N> void checkParse(const NumberCase<T> (&cases)[N]) {
    for (const NumberCase<T>& c : cases) {
        T value{};
        EXPECT_EQ(brisk::parse(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

// Leading spaces are skipped and trailing text is ignored, so " 42abc" gives 42. Values past the
// range wrap modulo 2^32: 2147483648 gives INT32_MIN and 4294967295 gives -1.
TEST(Parse, Int32) {
    const NumberCase<int32_t> cases[] = {
        {"42", true, 42},         {"-7", true, -7},  {" 42abc", true, 42}, {"2147483648", true, INT32_MIN},
        {"4294967295", true, -1}, {"abc", false, 0}, {"", false, 0},
    };
    checkParse(cases);
}

// A minus sign is accepted and wraps, so "-1" gives 4294967295, and 4294967296 wraps to 0.
TEST(Parse, Uint32) {
    const NumberCase<uint32_t> cases[] = {
        {"17", true, 17u},
        {"-1", true, 4294967295u},
        {"4294967296", true, 0u},
        {"x1", false, 0u},
    };
    checkParse(cases);
}

// Exponents and plain integer text are accepted; empty text fails.
TEST(Parse, Float) {
    const NumberCase<float> cases[] = {
        {"1.5", true, 1.5f}, {"-2.5e3", true, -2500.0f}, {" 0.25", true, 0.25f},
        {"7", true, 7.0f},   {"abc", false, 0.0f},       {"", false, 0.0f},
    };
    checkParse(cases);
}

} // namespace
