/*
 * Turns a byte stream into a token tree, then edits such trees in place. Scanner reads one byte
 * ahead, classifies it through a 128-entry table and hands it to a reader that appends tokens at a
 * slot pointer. An opening bracket pushes a list onto a stack and points the slot into the list's
 * child chain. A closing bracket appends a list-end token and resumes after the list. Any error
 * throws TokenizerException with the current line. The Token members defined here (copy, the
 * edits, the destructor and dump) use loops and explicit stacks, so deep trees cost no call depth.
 */
#include "brisk/config/tokenizer.h"

#include <array>
#include <iostream>
#include <vector>

namespace brisk {

namespace {

// The class decides which reader step() calls. Point and Slash have their own classes because each
// needs one byte of look-ahead.
enum class CharClass : uint8_t {
    Illegal,
    White,
    Letter,
    Digit,
    Underscore,
    Quote,
    Open,
    Close,
    Separator,
    Point,
    Slash,
    Symbol,
};

// Every code starts Illegal, so control characters other than the five white-space ones, and code
// 127, make step() fail.
constexpr std::array<CharClass, 128> buildClasses() {
    std::array<CharClass, 128> classes{};
    for (int c = 0; c < 128; ++c)
        classes[c] = CharClass::Illegal;
    for (char c : {'\t', '\n', '\v', '\r', ' '})
        classes[c] = CharClass::White;
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] = classes[c - 'A' + 'a'] = CharClass::Letter;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = CharClass::Digit;
    classes['_'] = CharClass::Underscore;
    classes['"'] = classes['\''] = CharClass::Quote;
    classes['('] = classes['['] = classes['{'] = CharClass::Open;
    classes[')'] = classes[']'] = classes['}'] = CharClass::Close;
    classes[','] = classes[';'] = CharClass::Separator;
    classes['.'] = CharClass::Point;
    classes['/'] = CharClass::Slash;
    for (char c : {'!', '#', '$', '%', '&', '*', '+', '-', ':', '<', '=', '>', '?', '@', '\\', '^', '|', '~', '`'})
        classes[c] = CharClass::Symbol;
    return classes;
}

constexpr std::array<CharClass, 128> classes = buildClasses();

// advance() stores bytes as 0 to 255, so -1 cannot clash with a real character.
constexpr int END = -1;

// Bytes above 127 have no class of their own and read as symbol characters.
CharClass classOf(int c) {
    // Precondition: c is not END. Every caller tests for END before classifying.
    return c < 128 ? classes[c] : CharClass::Symbol;
}

bool isLineBreak(int c) {
    return c == '\n' || c == '\r';
}

bool continuesWord(int c) {
    const CharClass kind = classOf(c);
    return kind == CharClass::Letter || kind == CharClass::Digit || kind == CharClass::Underscore;
}

bool continuesSymbol(int c) {
    const CharClass kind = classOf(c);
    return kind == CharClass::Symbol || kind == CharClass::Slash;
}

class Scanner {
public:
    explicit Scanner(std::istream& input) : input_(input), root_(new Token("", Token::LIST, 0)), slot_(&root_->child) {}

    Ref<Token> run() {
        // Primes current_, because step() expects it to hold a byte not yet consumed.
        advance();
        while (current_ != END)
            step();

        if (!open_.empty()) {
            std::string message =
                open_.size() > 1 ? "Unterminated lists at end of file: " : "Unterminated list at end of file: ";
            // The stack is read from its back, so the innermost list is named first: input "( ["
            // reports "[ ( ".
            for (auto list = open_.rbegin(); list != open_.rend(); ++list)
                message += (*list)->text + " ";
            fail(message);
        }
        // The root's chain ends in a list-end token like any bracketed list, so an Iterator
        // walking it stops there.
        store("", Token::LIST_END);
        return root_;
    }

private:
    void advance() {
        char c;
        input_.get(c);
        // End of file and a read error both become END. The unsigned cast keeps bytes above 127
        // positive, for example 233 rather than -23.
        current_ = input_.good() ? static_cast<unsigned char>(c) : END;
    }

    [[noreturn]] void fail(const std::string& message) const { throw TokenizerException{message, line_}; }

    // Links the token into the empty link at slot_ and moves slot_ to the token's next, so
    // consecutive stores build a chain in reading order.
    Token& store(std::string text, int32_t type) {
        Ref<Token> token = new Token(std::move(text), type, line_);
        *slot_ = token;
        slot_ = &token->next;
        return *token;
    }

    void step() {
        const int c = current_;
        switch (classOf(c)) {
        case CharClass::Illegal:
            // fail throws, so control never falls into the White case.
            fail("Illegal control character encountered.");
        case CharClass::White:
            skipWhiteSpace();
            break;
        case CharClass::Letter:
        case CharClass::Underscore:
            readWord();
            break;
        case CharClass::Digit:
            readNumber("");
            break;
        // A point followed by a digit starts a number such as ".5". Otherwise it is a lone "."
        // symbol and never joins the characters after it, so ".." gives two symbols.
        case CharClass::Point:
            advance();
            if (current_ != END && classOf(current_) == CharClass::Digit)
                readNumber(".");
            else
                store(".", Token::SYMBOL);
            break;
        case CharClass::Quote:
            readString();
            break;
        case CharClass::Open:
            openList();
            break;
        case CharClass::Close:
            closeList();
            break;
        case CharClass::Separator:
            store(std::string(1, static_cast<char>(c)), Token::SEPARATOR);
            advance();
            break;
        case CharClass::Slash:
            advance();
            if (current_ == '/')
                skipLineComment();
            else if (current_ == '*')
                skipBlockComment();
            else
                readSymbol("/");
            break;
        case CharClass::Symbol:
            readSymbol("");
            break;
        }
    }

    // Line breaks count by pairs of equal break characters and at the end of
    // a run, so LF, CR LF and CR LF CR LF are one line each and LF LF two.
    void noteBreak(int c) {
        if (c == lastBreak_)
            ++line_;
        lastBreak_ = c;
    }

    // Closes a run of breaks by counting the line its last break ends, then resets so the next
    // break starts a fresh run. Every non-break byte calls it.
    void endBreaks() {
        if (lastBreak_ != END) {
            ++line_;
            lastBreak_ = END;
        }
    }

    void skipWhiteSpace() {
        while (current_ != END && classOf(current_) == CharClass::White) {
            if (isLineBreak(current_))
                noteBreak(current_);
            else
                endBreaks();
            advance();
        }
        // Counts a run that ends the white space before the next token copies line_ or input ends.
        endBreaks();
    }

    // Stops before the line break, which then counts as white space.
    void skipLineComment() {
        // Also stops at END and leaves it for run() to see.
        while (current_ != END && !isLineBreak(current_))
            advance();
    }

    void skipBlockComment() {
        advance();
        bool star = false;
        while (!(star && current_ == '/')) {
            if (current_ == END) {
                // Counts the pending breaks first, so the error carries the comment's last line.
                endBreaks();
                fail("Unterminated block comment at end of file.");
            }
            if (isLineBreak(current_))
                noteBreak(current_);
            else
                endBreaks();
            star = current_ == '*';
            advance();
        }
        advance();
    }

    void readWord() {
        std::string text;
        // step() only calls this on a letter or underscore, so "a1_b" is one word, while "1a" is
        // number "1" followed by word "a".
        while (current_ != END && continuesWord(current_)) {
            text += static_cast<char>(current_);
            advance();
        }
        store(std::move(text), Token::WORD);
    }

    // No sign and no exponent: "-1" is a symbol and a number, "1e5" a number
    // and a word.
    void readNumber(std::string text) {
        // A leading "." counts as the point already, so ".5.1" fails, "1..2" fails, and "1." is
        // accepted as the number "1.".
        bool point = !text.empty();
        while (current_ != END && (classOf(current_) == CharClass::Digit || current_ == '.')) {
            if (current_ == '.') {
                if (point)
                    fail("Multiple decimal points in number.");
                point = true;
            }
            text += static_cast<char>(current_);
            advance();
        }
        store(std::move(text), Token::NUMBER);
    }

    void readSymbol(std::string text) {
        // Slashes join a symbol already begun, so a comment starts only where a token would:
        // "+//x" gives the symbol "+//" and the word "x".
        while (current_ != END && continuesSymbol(current_)) {
            text += static_cast<char>(current_);
            advance();
        }
        store(std::move(text), Token::SYMBOL);
    }

    void readString() {
        // Only the quote that opened the string closes it, so an apostrophe inside double quotes
        // is kept as text.
        const int quote = current_;
        std::string text;
        advance();
        while (current_ != quote) {
            if (current_ == END)
                fail("Unterminated string at end of text.");
            if (current_ == '\\') {
                advance();
                if (current_ == END)
                    fail("Unterminated string at end of text.");
                text += escaped(current_);
            } else if (isLineBreak(current_)) {
                fail("Unterminated string runs to end of line.");
            } else if (classOf(current_) == CharClass::Illegal) {
                // Tab and vertical tab are white space rather than Illegal, so they may stand raw
                // in a string. Bytes above 127 may too.
                fail("Encountered illegal character in string.");
            } else {
                text += static_cast<char>(current_);
            }
            advance();
        }
        // Consumes the closing quote.
        advance();
        store(std::move(text), Token::STRING);
    }

    // An unknown escape drops both characters, a line break included.
    static std::string escaped(int c) {
        switch (c) {
        case '"':
        case '\'':
        case '\\':
            return std::string(1, static_cast<char>(c));
        case 'n':
            return "\n";
        case 'r':
            return "\r";
        case 't':
            return "\t";
        case 'v':
            return "\v";
        default:
            return "";
        }
    }

    void openList() {
        // The list keeps its opening bracket as its text. closeList reads it back to know which
        // closer to expect.
        Ref<Token> list = new Token(std::string(1, static_cast<char>(current_)), Token::LIST, line_);
        *slot_ = list;
        slot_ = &list->child;
        // These are plain pointers. The tree under root_ holds the lists, so they stay valid while
        // scanning.
        open_.push_back(list.get());
        advance();
    }

    void closeList() {
        const char bracket = static_cast<char>(current_);
        if (open_.empty())
            fail(std::string("Unmatched closing brace: ") + bracket);

        Token* list = open_.back();
        const char opening = list->text[0];
        // In ASCII ')' directly follows '(', while ']' and '}' are two past '[' and '{'. So '[' +
        // 2 gives ']'.
        const char expected = static_cast<char>(opening == '(' ? opening + 1 : opening + 2);
        if (bracket != expected)
            fail(std::string("Mismatched closing brace: expected ") + expected + " but encountered " + bracket);

        // The list-end token takes the closing bracket as its text and ends the child chain. Its
        // next stays null, and slot_ then resumes at the list's own next.
        store(std::string(1, bracket), Token::LIST_END);
        open_.pop_back();
        slot_ = &list->next;
        advance();
    }

    std::istream& input_;
    int current_ = END;
    int32_t line_ = 1;
    int lastBreak_ = END;

    // Owns the tree while it grows, so a failure releases what was built.
    Ref<Token> root_;
    // Always points at the empty link where the next token will go.
    Ref<Token>* slot_;
    std::vector<Token*> open_;
};

// Words, numbers, symbols and separators print between underscores, strings between a backtick and
// an apostrophe, and list-ends followed by dashes. Other kinds print only the indent.
void printLine(const Token& token, uint32_t indent) {
    std::cout << std::string(indent, ' ');
    switch (token.type) {
    case Token::VOID:
        std::cout << "VOID";
        break;
    case Token::WORD:
    case Token::NUMBER:
    case Token::SYMBOL:
    case Token::SEPARATOR:
        std::cout << '_' << token.text << '_';
        break;
    case Token::STRING:
        std::cout << '`' << token.text << '\'';
        break;
    case Token::LIST:
        std::cout << token.text;
        break;
    case Token::LIST_END:
        std::cout << token.text << "-----";
        break;
    default:
        break;
    }
    std::cout << '\n';
}

// Unlinks a tree without recursion: a solely held child chain is rotated in
// front of its list, so every token dies with both links already empty and a
// chain of any length or depth costs no stack. Shared tokens are left to
// their other holders.
void releaseTree(Ref<Token> root) {
    // Example: list L, held only here, has child chain A to B and next N, with A also held only
    // here. A moves in front, so L's child becomes B and A's next becomes L. The loop then works
    // on A, and reaches L again later with B as its first child.
    while (root && root->refCount() == 1) {
        if (root->child) {
            Ref<Token> first = std::move(root->child);
            if (first->refCount() == 1) {
                root->child = std::move(first->next);
                first->next = std::move(root);
                root = std::move(first);
            }
        } else {
            root = std::move(root->next);
        }
    }
}

} // namespace

Ref<Token> Tokenizer::parse(std::istream& input) {
    // Scanner is a temporary. A TokenizerException from run() reaches the caller after the partial
    // tree is released.
    return Scanner(input).run();
}

Token::~Token() {
    // Both links go through releaseTree, so freeing a long chain does not nest one destructor call
    // per token.
    releaseTree(std::move(child));
    releaseTree(std::move(next));
}

// This token's own next is not followed; only its child subtree is copied. Each chain is copied in
// a loop, and nested chains wait on the stack.
Ref<Token> Token::copy() const {
    Ref<Token> result = new Token(text, type, line);

    // An explicit stack, so that deep nesting costs no call depth.
    struct Pending {
        const Token* source;
        Ref<Token>* slot;
    };
    std::vector<Pending> pending{{child.get(), &result->child}};
    while (!pending.empty()) {
        auto [source, slot] = pending.back();
        pending.pop_back();
        for (; source; source = source->next.get()) {
            Ref<Token> duplicate = new Token(source->text, source->type, source->line);
            *slot = duplicate;
            slot = &duplicate->next;
            // The slot lives in duplicate, which is already linked under result, so it stays valid
            // until the entry is popped.
            if (source->child)
                pending.push_back({source->child.get(), &duplicate->child});
        }
    }
    return result;
}

// Precondition: a next exists. In a tokenizer-built tree every list-end token has a null next.
// Example: in A to B to C, A.remove() gives A B's content and links A to C.
Ref<Token> Token::remove() {
    if (!next)
        BRISK_FATAL("Cannot remove list-end token!");

    // The local keeps B alive while its fields are copied and next is overwritten.
    const Ref<Token> successor = next;
    type = successor->type;
    line = successor->line;
    text = successor->text;
    child = successor->child;
    next = successor->next;
    return Ref<Token>(this);
}

Ref<Token> Token::append(Iterator first, const Iterator& last) {
    if (!next)
        BRISK_FATAL("Cannot append to list-end token!");

    // The range may run through this very chain, so it is copied whole before
    // anything is linked in; otherwise the walk would meet its own copies.
    Ref<Token> copies;
    Ref<Token>* tail = &copies;
    // Each element is copied with its subtree but without its next, so the copies are joined only
    // through tail.
    for (; first != last; ++first) {
        // A range that reaches its chain's end before last is fatal. With the default last, which
        // is past the end, the walk stops at the first list-end or null.
        if (!first.valid())
            BRISK_FATAL("Token::append: invalid sequence");
        Ref<Token> duplicate = first.get()->copy();
        *tail = duplicate;
        tail = &duplicate->next;
    }

    Ref<Token> successor = next;
    // An empty range links nothing and leaves next as it was. replace() relies on this to tell
    // that case apart.
    if (copies) {
        *tail = successor;
        next = std::move(copies);
    }
    return successor;
}

Ref<Token> Token::append(const Ref<Token>& token) {
    if (!next)
        BRISK_FATAL("Cannot append to list-end token!");

    // The token's own next is not followed, so exactly one token and its subtree are inserted.
    Ref<Token> duplicate = token->copy();
    Ref<Token> successor = next;
    duplicate->next = successor;
    next = std::move(duplicate);
    return successor;
}

// Example: A to B with range X, Y. append gives A, X', Y', B and returns B. remove() then gives A
// X' content, leaving A, Y', B, and B is returned. With an empty range, A takes B's content and A
// itself is returned.
Ref<Token> Token::replace(Iterator first, const Iterator& last) {
    const Ref<Token> successor = append(std::move(first), last);
    const bool inserted = !(next == successor);
    remove();
    return inserted ? successor : Ref<Token>(this);
}

Ref<Token> Token::substitute(Ref<Token> other) {
    // Refuses a token with no next, as remove() does. other's next is ignored.
    if (!next)
        BRISK_FATAL("Cannot substitute list-end token!");

    type = other->type;
    line = other->line;
    text = other->text;
    child = other->child;
    return next;
}

// Children print two spaces deeper than their list, and the list-end at the list's own indent. A
// chain that ends without a list-end prints "NULL TERMINATION" instead.
void Token::dump(uint32_t indent) const {
    // Lists whose child chains are still being printed, each with the chain
    // position and the list's own indent.
    struct Open {
        const Token* at;
        uint32_t indent;
    };
    std::vector<Open> open;

    auto print = [&open](const Token& token, uint32_t indent) {
        printLine(token, indent);
        if (token.type == LIST)
            open.push_back({token.child.get(), indent});
    };

    // The starting token is printed alone: its next is never followed.
    print(*this, indent);
    while (!open.empty()) {
        const Token* token = open.back().at;
        const uint32_t listIndent = open.back().indent;
        if (!token) {
            std::cout << "NULL TERMINATION\n";
            open.pop_back();
        } else if (token->type == LIST_END) {
            printLine(*token, listIndent);
            open.pop_back();
        } else {
            // The position moves past the token before printing, because print may push a nested
            // list on top of this entry.
            open.back().at = token->next.get();
            print(*token, listIndent + 2);
        }
    }
}

} // namespace brisk
