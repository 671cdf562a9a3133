#pragma once
// The macro pass of the page language. Directives among the root list's
// direct children are collected and removed first, so a macro may be used
// above its definition; then every use is replaced in place by its body and
// the result is scanned again. Macros belong to one run, one page file.
//
// Expansion is bounded: uses nested more than kMaxExpansionDepth deep, more
// than kMaxExpandedTokens tokens made in all, or lists nested more than
// kMaxListNesting deep stop with a compile error, so a page that expands
// without end neither hangs nor exhausts the stack or the memory, and the
// compiler may walk the tree recursively.

#include "brisk/config/config.h"
#include "brisk/core/refcount.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vapor {

class Preprocessor {
public:
    static constexpr int32_t kMaxExpansionDepth = 64;
    static constexpr int64_t kMaxExpandedTokens = 1000000;
    static constexpr int32_t kMaxListNesting = 256;

    struct Macro {
        // A copy of the braced body; only the tokens inside are inserted.
        brisk::Ref<brisk::Token> body;
        std::vector<std::string> parameters;
        // Tokens directly inside the body, and all of them at every depth.
        uint32_t length = 0;
        int64_t size = 0;
    };
    using MacroTable = std::unordered_map<std::string, Macro>;

    // One argument: its first token and the "," or list end that closes it.
    struct Argument {
        brisk::Ref<brisk::Token> first;
        brisk::Ref<brisk::Token> end;
        uint32_t length = 0;
        int64_t size = 0;
    };
    using ArgumentMap = std::unordered_map<std::string, Argument>;

    // Collects and removes every directive among the list's direct children.
    void processDirectives(brisk::Token& list);
    // Replaces every macro use in the list and, recursively, in its lists.
    void expandMacro(brisk::Token& list);

private:
    struct Expansion {
        // Tokens of the chain the use took, and tokens put in their place.
        uint32_t consumed;
        uint32_t inserted;
    };

    void expandList(brisk::Token& list, int32_t nesting, int32_t depth);
    Expansion expandUse(brisk::Token& use, const Macro& macro, int32_t nesting);
    ArgumentMap collectArguments(const brisk::Token& list, const Macro& macro) const;
    // Replaces the parameter names among length tokens from first, and at
    // any depth of their lists; answers how many tokens the range then has.
    uint32_t substituteParameters(brisk::Ref<brisk::Token> first, uint32_t length, const ArgumentMap& arguments,
                                  int32_t nesting, int32_t line);
    void substituteInList(brisk::Token& list, const ArgumentMap& arguments, int32_t nesting, int32_t line);
    bool substituteOne(brisk::Ref<brisk::Token>& at, const ArgumentMap& arguments, int32_t line, uint32_t& length);
    void charge(int64_t tokens, int32_t line);

    MacroTable macros_;
    int64_t made_ = 0;
};

} // namespace vapor
