#pragma once
// The page language: a page file is preprocessed once into a token tree with
// its macros expanded (a Source, shared read-only by every compilation of
// that page), then compiled into the patches of a Page. Syntax errors are
// raised as Compiler::Error and end in the fatal report; they are the only
// exceptions the program's own code throws. Main thread only.

#include "brisk/config/config.h"
#include "brisk/core/refcount.h"
#include "brisk/storage/storage.h"
#include "vapor/page_program.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vapor {

class Jack;
class Page;
class Patch;

class Compiler {
public:
    // A preprocessed page; copies share the token tree.
    struct Source {
        // The root list; null when the page file does not exist.
        brisk::Ref<brisk::Token> tokens;
        brisk::File page;
        // The folder that holds the page; null when the file does not exist.
        brisk::File folder;
    };

    struct Error {
        std::string message;
        // From 1: the line of the token where the problem was found.
        int32_t line;
    };

    // Reads, tokenises and expands the page's macros. A missing file gives a
    // Source without tokens and prints nothing; every error stops the
    // program with the report "Error pre-processing page:".
    static Source preprocess(const brisk::File& file);

    // What the page level hands to the body compiler.
    struct BodyJob {
        // The declared name, or "(unnamed <kind>)".
        std::string name;
        brisk::Ref<Patch> patch;
        // The "{" list.
        brisk::Ref<brisk::Token> body;
        brisk::File folder;
    };

    struct Operator {
        int32_t code;
        int32_t precedence;
    };
    using OperatorTable = std::unordered_map<std::string, Operator>;

    // Compiles the source into the page; false when it has no tokens. A
    // compile error ends in the fatal report: the page's path, ": line ",
    // the line, a line break and the message.
    static bool compilePage(Page& page, const Source& source);
    // As compilePage; when it succeeds and program is given, the program
    // that makes the same page again is left there.
    static bool compilePage(Page& page, const Source& source, brisk::Ref<PageProgram>* program);
    // Makes the page the program's source would have made: the same patches,
    // connections, warnings and errors, in the same order.
    static bool runProgram(Page& page, const PageProgram& program);
    static void compilePatchBody(Page& page, const BodyJob& job);
    // A dotted path of symbols from the scope; at is left after it. With
    // newName, a last segment that is not found is stored there and the
    // patch that is to receive it is the result. Null, with a warning, when
    // a segment is missing otherwise.
    static brisk::Ref<Patch> resolvePatchPath(Page& page, brisk::Ref<brisk::Token>& at, Patch* scope, std::string& path,
                                              std::string* newName);
    // A reference to a patch's output, a number literal or a parenthesised
    // formula; at is left after it. Null, with a warning, when a reference
    // does not resolve.
    static brisk::Ref<Jack> compileExpression(Page& page, brisk::Ref<brisk::Token>& at, bool outputOnly,
                                              std::string& patchName, std::string& portName);
    // As above; with a record, every leaf and node is added to it in the
    // order they are made, the expression's value last.
    static brisk::Ref<Jack> compileExpression(Page& page, brisk::Ref<brisk::Token>& at, bool outputOnly,
                                              std::string& patchName, std::string& portName,
                                              PageProgram::Expression* record);
    // The jack of a recorded expression, made on the page as compiling it
    // made it.
    static brisk::Ref<Jack> runExpression(Page& page, const PageProgram::Expression& expression,
                                          std::vector<brisk::Ref<Jack>>& scratch);
    // Words are upper case and matched exactly. Built on first use.
    static const OperatorTable& operatorTable();
};

} // namespace vapor
