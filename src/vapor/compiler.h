#pragma once
// The page language: a page file is preprocessed once into a token tree with
// its macros expanded (a Source, shared read-only by every compilation of
// that page), then compiled into the patches of a Page. Syntax errors are
// raised as Compiler::Error and end in the fatal report; they are the only
// exceptions the program's own code throws. Main thread only.

#include "brisk/config/config.h"
#include "brisk/core/refcount.h"
#include "brisk/storage/storage.h"

#include <cstdint>
#include <string>

namespace vapor {

class Page;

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

    // Compiles the source into the page; false when it has no tokens.
    static bool compilePage(Page& page, const Source& source);
};

} // namespace vapor
