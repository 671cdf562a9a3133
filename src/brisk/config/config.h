#pragma once
// The token tree that the tokenizer builds and the page language walks and
// rewrites in place. Tokens are shared through Ref; the kind codes are fixed
// because readers compare them as numbers.

#include "brisk/core/errors.h"
#include "brisk/core/refcount.h"

#include <cstdint>
#include <string>
#include <utility>

namespace brisk {

class Token : public RefCounted {
public:
    enum Type : int32_t {
        VOID = 0,
        WORD = 1,
        NUMBER = 2,
        STRING = 3,
        LIST = 4,
        SYMBOL = 5,
        SEPARATOR = 6,
        LIST_END = 10,
    };

    // Walks one chain; past the end on a null or list-end token, so a walk
    // over a list stops on its list-end token.
    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(Ref<Token> token) : current_(std::move(token)) {}

        bool valid() const { return current_ && current_->type != LIST_END; }
        Ref<Token> get() const { return current_; }

        Iterator& operator++() {
            if (!valid())
                BRISK_FATAL("Token::Iterator++: past end of sequence");
            current_ = current_->next;
            return *this;
        }

        // Every past-the-end iterator equals every other.
        bool operator==(const Iterator& other) const {
            return (!valid() && !other.valid()) || current_ == other.current_;
        }

    private:
        Ref<Token> current_;
    };

    Token() = default;
    Token(std::string text, int32_t type, int32_t line) : type(type), line(line), text(std::move(text)) {}
    ~Token() override;

    // A new token with this one's kind, line, text and a deep copy of its
    // child chain; its next is null.
    Ref<Token> copy() const;

    // Takes over the successor's kind, line, text, child and next, so this
    // token now stands where the successor stood. Returns this token.
    Ref<Token> remove();

    // Insert copies of [first, last), or of one token, after this one and
    // return the former successor. The default last runs to the end of
    // first's chain.
    Ref<Token> append(Iterator first, const Iterator& last = Iterator());
    Ref<Token> append(const Ref<Token>& token);

    // Copies of [first, last) in place of this token. Returns the token after
    // them: the former successor, or this token when the range was empty.
    Ref<Token> replace(Iterator first, const Iterator& last);

    // Takes other's kind, line, text and child (shared, not copied); keeps
    // next. Returns the successor.
    Ref<Token> substitute(Ref<Token> other);

    // Debugging print of this token and its subtree to standard output.
    void dump(uint32_t indent) const;

    int32_t type = VOID;
    int32_t line = 0;
    std::string text;
    Ref<Token> child;
    Ref<Token> next;
};

// The one error the engine throws rather than reports: bad page text is the
// page loader's to handle.
struct TokenizerException {
    std::string message;
    int32_t line;
};

} // namespace brisk
