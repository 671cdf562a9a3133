#pragma once
// What compiling one page source did, step by step, kept so that further
// pages built from the same source are made by running the steps instead of
// compiling again: no token walk, no text conversion, no formula grouping.
// Every step still does its own look-ups, connections and warnings on the
// new page, so a page run from the program is what compiling the source
// into it would have made, with state of its own. Only a compilation that
// succeeded leaves a program. It holds the token tree it came from: a
// source read again is another tree and needs a program of its own. Main
// thread only.

#include "brisk/config/config.h"
#include "brisk/core/refcount.h"
#include "brisk/storage/storage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vapor {

class PatchRegistry;

class PageProgram : public brisk::RefCounted {
public:
    // One leaf or node of a formula, in the order the compiler made them.
    struct Operand {
        enum class Kind : uint8_t { Constant, Reference, Node };
        Kind kind = Kind::Constant;
        // Constant.
        float number = 0;
        // Reference: a symbol of the page and one of its ports.
        std::string patch;
        std::string port;
        // Node: an operation of the operator table over two earlier operands.
        int32_t code = 0;
        int32_t line = 0;
        int32_t left = 0;
        int32_t right = 0;
    };

    // An input, formula or reference; the last operand is its value.
    struct Expression {
        std::vector<Operand> operands;
        // For the warning of a connection that is refused.
        std::string patchName;
        std::string portName;
    };

    struct Step {
        enum class Kind : uint8_t {
            // A page-level "Import name;".
            Require,
            // Statements that resolve paths, run from their tokens.
            Export,
            Import,
            // A patch; the steps up to the next one are its body.
            Declare,
            Input,
            Output,
            Control,
            Member,
            Load,
        };
        Kind kind = Kind::Declare;
        // Where an error of the step is reported; a Member's name.
        int32_t line = 0;
        // Member: the line of the value.
        int32_t valueLine = 0;
        // Require: the symbol. Declare: the patch's name, empty when unnamed.
        // Input, Output: the port. Control, Member: the member.
        std::string name;
        // Declare: the kind as written. Output: the target patch. Member:
        // the value as it is handed to the member.
        std::string text;
        // Output: the target's port. Member: the error of a refused value.
        std::string extra;
        // Declare: null for a kind nobody registered.
        const PatchRegistry* registry = nullptr;
        // Export, Import: the token after the keyword.
        brisk::Ref<brisk::Token> at;
        bool addNew = false;
        Expression expression;
        // Load.
        brisk::File file;
    };

    brisk::Ref<brisk::Token> tokens;
    std::string pageName;
    brisk::File folder;
    std::vector<Step> steps;
    // False when the source stopped parsing early: such a page is not
    // checked for bad outputs.
    bool checked = false;
    // What the page's lists grow to, so a run reserves them once.
    size_t children = 0;
    size_t unnamed = 0;
    size_t nodes = 0;
};

} // namespace vapor
