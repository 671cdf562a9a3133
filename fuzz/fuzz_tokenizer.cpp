// The tokenizer fed arbitrary text, then the token operations that the page
// language applies to a tree, driven by the input: copies, removals,
// appends of ranges and single tokens, replacements, substitutions, walks
// and dumps.
//
// An input is a count of operations, two bytes per operation, the text of
// the tree operated on up to a zero byte, and the text of a second tree
// whose tokens are inserted and substituted into the first.

#include "support/fuzz_support.h"

#include "brisk/config/tokenizer.h"

#include <cstdlib>
#include <sstream>
#include <vector>

using brisk::Ref;
using brisk::Token;

namespace {

constexpr size_t kTokens = 4000;

Ref<Token> parse(const std::string& text) {
    std::istringstream stream(text);
    try {
        return brisk::Tokenizer::parse(stream);
    } catch (const brisk::TokenizerException&) {
        return Ref<Token>(new Token("", Token::LIST_END, 0));
    }
}

// Every token of a tree, depth first, without recursion.
std::vector<Ref<Token>> tokensOf(const Ref<Token>& root) {
    std::vector<Ref<Token>> all;
    std::vector<Token*> pending{root.get()};
    while (!pending.empty()) {
        Token* token = pending.back();
        pending.pop_back();
        for (; token; token = token->next.get()) {
            all.push_back(token);
            if (token->child)
                pending.push_back(token->child.get());
        }
    }
    return all;
}

void walk(const Ref<Token>& first) {
    uint32_t steps = 0;
    for (Token::Iterator it(first); it.valid(); ++it)
        ++steps;
    (void)steps;
}

void operate(uint8_t kind, const Ref<Token>& target, const Ref<Token>& source) {
    switch (kind % 9) {
    case 0:
        target->copy();
        break;
    case 1:
        target->remove();
        break;
    case 2:
        target->append(Token::Iterator(source));
        break;
    case 3:
        target->append(source);
        break;
    case 4:
        target->replace(Token::Iterator(source), Token::Iterator());
        break;
    case 5: {
        // A range that ends before its chain does.
        Token::Iterator last(source);
        if (last.valid())
            ++last;
        target->replace(Token::Iterator(source), last);
        break;
    }
    case 6:
        // A copy: substitution shares the child chain, and a token given a
        // chain that holds itself would contain itself.
        target->substitute(source->copy());
        break;
    case 7:
        walk(target);
        break;
    case 8:
        target->dump(2);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepare();
    const std::string seeds = fuzzing::seedDirectory();
    if (!seeds.empty()) {
        const char* texts[] = {
            "load page ( a, b; 1.5 .25 ) [ \"s\\\"q\" 'x' ] { c / d // note\n e /* block\r\n */ f }",
            "patch circle {\n  radius = 0.5;\n  color = (1, 0.5, 0);\n}\n",
            "a(b[c{d}e]f)g -1 2.5 #$% @x_y",
            "\"unterminated",
            "(]",
        };
        int i = 0;
        for (const char* text : texts)
            fuzzing::writeSeed(seeds, "seed-" + std::to_string(i++),
                               std::string("\x06\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 13) + text +
                                   std::string(1, '\0') + "x (y z) w");
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input input(data, size);
    const uint32_t operations = input.byte() % 16;
    std::string plan = input.text(2 * operations);
    const Ref<Token> tree = parse(input.line());
    const Ref<Token> other = parse(input.rest());
    try {
        std::vector<Ref<Token>> targets = tokensOf(tree);
        const std::vector<Ref<Token>> sources = tokensOf(other);
        for (uint32_t i = 0; i + 1 < plan.size(); i += 2) {
            const auto kind = static_cast<uint8_t>(plan[i]);
            const auto at = static_cast<uint8_t>(plan[i + 1]);
            // Tokens inserted come from either tree.
            const Ref<Token>& target = targets[at % targets.size()];
            const bool fromTree = at & 0x80;
            const std::vector<Ref<Token>>& from = fromTree ? targets : sources;
            operate(kind, target, from[(at * 7u) % from.size()]);
            targets = tokensOf(tree);
            // Appending a tree to itself doubles it: past this size the
            // operations only measure memory.
            if (targets.size() > kTokens)
                break;
        }
        tree->copy();
        walk(tree);
        tree->dump(0);
    } catch (const fuzzing::FatalInput&) {
        // A documented fatal error ends the input.
    }
    return 0;
}
