/*
 * Compiler::preprocess tokenizes a page, then runs processDirectives and expandMacro over its root
 * list. processDirectives cuts each "#define name (params) { body }" out of the chain and keeps a
 * copy of the body. expandList walks the lists and tracks how deeply each region of spliced tokens
 * is nested. expandUse splices a body in place of a use, and collectArguments and
 * substituteParameters then replace parameter names with copies of the argument tokens. Every
 * token made is counted through charge, and any Error ends in a fatal message naming the file and
 * line.
 */
#include "vapor/preprocessor.h"

#include "brisk/config/tokenizer.h"
#include "brisk/core/errors.h"
#include "vapor/compiler.h"

#include <fstream>
#include <iostream>

namespace vapor {

using brisk::Ref;
using brisk::Token;

namespace {

using Error = Compiler::Error;

bool isList(const Token& token, const char* bracket) {
    return token.type == Token::LIST && token.text == bracket;
}

bool isComma(const Token& token) {
    return token.type == Token::SEPARATOR && token.text == ",";
}

// Every token from first up to end, list ends and lists' contents included;
// without recursion, since a body may nest deeper than the stack allows.
int64_t sizeOf(const Token* first, const Token* end) {
    int64_t size = 0;
    std::vector<const Token*> chains;
    // The first chain stops before end, so an argument's closing ',' or list end is not counted.
    // Child chains run until next is null.
    for (const Token* at = first; at != end; at = at->next.get()) {
        ++size;
        if (at->child)
            chains.push_back(at->child.get());
    }
    while (!chains.empty()) {
        const Token* at = chains.back();
        chains.pop_back();
        for (; at; at = at->next.get()) {
            ++size;
            if (at->child)
                chains.push_back(at->child.get());
        }
    }
    return size;
}

} // namespace

void Preprocessor::processDirectives(Token& list) {
    Ref<Token> at = list.child;
    while (at->type != Token::LIST_END) {
        if (at->type != Token::SYMBOL || at->text != "#") {
            at = at->next;
            continue;
        }

        // The code reads a token after its remove() as the token that followed it, so at now holds
        // the command word.
        at->remove();
        if (at->type != Token::WORD || at->text != "define")
            throw Error{"Unrecognized preprocessor command: #" + at->text, at->line};
        at->remove();
        if (at->type != Token::WORD)
            throw Error{"#define: expected identifier", at->line};
        const std::string name = at->text;
        at->remove();

        Macro macro;
        // The parameter list is optional. An empty "()" throws, because its first child is the
        // list end and not a word.
        if (isList(*at, "(")) {
            const Token* parameter = at->child.get();
            for (;;) {
                if (parameter->type != Token::WORD)
                    throw Error{"#define: expected parameter name", at->line};
                macro.parameters.push_back(parameter->text);
                parameter = parameter->next.get();
                if (parameter->type == Token::LIST_END)
                    break;
                if (!isComma(*parameter))
                    throw Error{"#define: expected `,' or `)'", at->line};
                parameter = parameter->next.get();
            }
            at->remove();
        }

        if (!isList(*at, "{"))
            throw Error{"#define: expected `{' after declaration", at->line};
        // For { a ( b ) } the length is 2 (a and the list). The size is 5: a, the list, the body's
        // list end, b and the inner list end.
        macro.body = at->copy();
        for (const Token* inside = macro.body->child.get(); inside->type != Token::LIST_END;
             inside = inside->next.get())
            ++macro.length;
        macro.size = sizeOf(macro.body->child.get(), nullptr);
        // A second definition under the same name is refused rather than replacing the first.
        if (!macros_.emplace(name, std::move(macro)).second)
            throw Error{"Macro already exists: " + name, at->line};
        at->remove();
    }
}

void Preprocessor::expandMacro(Token& list) {
    expandList(list, 0, 0);
}

// A use that an expansion put in the chain is nested one deeper than that
// expansion. Each region of inserted tokens is tracked by where it ends in
// the chain, so the depth survives tokens being replaced in place.
void Preprocessor::expandList(Token& list, int32_t nesting, int32_t depth) {
    struct Region {
        int64_t end;
        int32_t depth;
    };
    std::vector<Region> regions;
    int64_t position = 0;

    Ref<Token> at = list.child;
    while (at->type != Token::LIST_END) {
        // Regions that end at or before this position no longer cover it.
        while (!regions.empty() && regions.back().end <= position)
            regions.pop_back();
        // Tokens outside every region take the depth the list was entered with.
        const int32_t here = regions.empty() ? depth : regions.back().depth;

        if (at->type == Token::LIST) {
            if (nesting >= kMaxListNesting)
                throw Error{"Lists nested too deeply.", at->line};
            // Uses inside a list that an expansion inserted count one level deeper.
            expandList(*at, nesting + 1, here);
        } else if (at->type == Token::WORD) {
            const auto macro = macros_.find(at->text);
            if (macro != macros_.end()) {
                if (here >= kMaxExpansionDepth)
                    throw Error{"Macro expansion too deep", at->line};
                const Expansion expansion = expandUse(*at, macro->second, nesting);

                // A region whose last tokens the use took as arguments ends here.
                while (!regions.empty() && regions.back().end < position + expansion.consumed)
                    regions.pop_back();
                for (Region& region : regions)
                    region.end += static_cast<int64_t>(expansion.inserted) - expansion.consumed;
                if (expansion.inserted > 0)
                    regions.push_back({position + expansion.inserted, here + 1});
                // The position does not advance, so the spliced tokens are scanned again from
                // their first one. This is how a body's own uses expand.
                continue;
            }
        }
        at = at->next;
        ++position;
    }
}

Preprocessor::Expansion Preprocessor::expandUse(Token& use, const Macro& macro, int32_t nesting) {
    const int32_t line = use.line;
    // The whole body is charged before any token is spliced, including its nested lists.
    charge(macro.size, line);

    if (macro.parameters.empty()) {
        use.append(Token::Iterator(macro.body->child));
        use.remove();
        return {1, macro.length};
    }

    // After the name is removed, use holds the following token, which must be the argument list.
    use.remove();
    if (!isList(use, "("))
        throw Error{"Macro expansion: expected argument list", use.line};
    // The argument list stays in the chain until substitution is done, because each Argument
    // points into it.
    const ArgumentMap arguments = collectArguments(use, macro);
    use.append(Token::Iterator(macro.body->child));
    const uint32_t inserted = substituteParameters(use.next, macro.length, arguments, nesting, line);
    use.remove();
    // The use took two tokens, its name and its argument list.
    return {2, inserted};
}

Preprocessor::ArgumentMap Preprocessor::collectArguments(const Token& list, const Macro& macro) const {
    ArgumentMap arguments;
    size_t index = 0;
    Ref<Token> first = list.child;
    for (;;) {
        Argument argument;
        argument.first = first;
        Ref<Token> end = first;
        // Only top-level commas split arguments, since a nested list is a single token here. "f()"
        // gives one empty argument.
        while (end->type != Token::LIST_END && !isComma(*end)) {
            ++argument.length;
            end = end->next;
        }
        if (index == macro.parameters.size())
            throw Error{"Macro expansion: too many arguments", end->line};
        argument.end = end;
        argument.size = sizeOf(first.get(), end.get());
        // A parameter name written twice maps to its last argument.
        arguments[macro.parameters[index++]] = std::move(argument);

        if (end->type == Token::LIST_END)
            break;
        first = end->next;
    }
    if (index < macro.parameters.size())
        throw Error{"Macro expansion: too few arguments", list.line};
    return arguments;
}

uint32_t Preprocessor::substituteParameters(Ref<Token> first, uint32_t length, const ArgumentMap& arguments,
                                            int32_t nesting, int32_t line) {
    // Each substitution adds the argument's length minus one. For example, a body "p + p" with a
    // two-token argument grows from 3 tokens to 5.
    uint32_t result = length;
    Ref<Token> at = std::move(first);
    for (uint32_t i = 0; i < length; ++i) {
        // i counts the body's own tokens, and substituteOne has already moved at past the copies.
        if (substituteOne(at, arguments, line, result))
            continue;
        if (at->type == Token::LIST)
            substituteInList(*at, arguments, nesting + 1, line);
        at = at->next;
    }
    return result;
}

void Preprocessor::substituteInList(Token& list, const ArgumentMap& arguments, int32_t nesting, int32_t line) {
    // The nesting count continues from the use's list, so lists inside bodies also share
    // kMaxListNesting.
    if (nesting > kMaxListNesting)
        throw Error{"Lists nested too deeply.", list.line};
    uint32_t length = 0;
    Ref<Token> at = list.child;
    while (at->type != Token::LIST_END) {
        if (substituteOne(at, arguments, line, length))
            continue;
        if (at->type == Token::LIST)
            substituteInList(*at, arguments, nesting + 1, line);
        at = at->next;
    }
}

// A parameter name at `at` gives way to copies of its argument; `at` then
// stands after the copies, which are not searched again. Answers false for
// any other token, leaving `at` where it is.
bool Preprocessor::substituteOne(Ref<Token>& at, const ArgumentMap& arguments, int32_t line, uint32_t& length) {
    if (at->type != Token::WORD)
        return false;
    const auto argument = arguments.find(at->text);
    if (argument == arguments.end())
        return false;

    const Argument& copied = argument->second;
    // Every copy is charged, so an argument used n times counts n times.
    charge(copied.size, line);
    at->append(Token::Iterator(copied.first), Token::Iterator(copied.end));
    at->remove();
    // Stepping copied.length times from the first copy leaves at on the token after the copies.
    // With an empty argument, at stays on the token that followed the name.
    for (uint32_t i = 0; i < copied.length; ++i)
        at = at->next;
    length += copied.length;
    --length;
    return true;
}

void Preprocessor::charge(int64_t tokens, int32_t line) {
    // made_ is never reset, so the limit covers the whole page.
    made_ += tokens;
    if (made_ > kMaxExpandedTokens)
        throw Error{"Macro expansion too large", line};
}

Compiler::Source Compiler::preprocess(const brisk::File& file) {
    Source source;
    source.page = file;
    // A path that is not a file gives a source with no tokens.
    if (!file.isFile())
        return source;

    std::cout << "Preprocessing page: " << file.path() << std::endl;
    std::string failure;
    try {
        std::ifstream input(file.pathCString());
        Ref<Token> root;
        try {
            root = brisk::Tokenizer::parse(input);
        } catch (const brisk::TokenizerException& error) {
            throw Error{"Parse error: " + error.message, error.line};
        }

        Preprocessor preprocessor;
        // Directives go first, so a use above its definition still expands.
        preprocessor.processDirectives(*root);
        preprocessor.expandMacro(*root);
        source.tokens = root;
        source.folder = file.parent();
        // A page named without a folder lies in the working directory, and
        // what it loads is named beside it all the same.
        if (source.folder.isNull())
            source.folder = file.absolute().parent();
        return source;
    } catch (const Error& error) {
        failure = file.path() + ": line " + std::to_string(error.line) + "\n" + error.message;
    }
    BRISK_FATAL("Error pre-processing page:\n" + failure);
}

} // namespace vapor
