/*
 * Implements the page host: a cache of preprocessed sources keyed by path, warnings written one
 * per line to its stream, and the standalone host.
 */
#include "vapor/host.h"

#include <iostream>

namespace vapor {

PageHost::PageHost(std::ostream& warnings) : constants(new Constants(0)), warnings_(warnings) {}

PageHost::~PageHost() {
    sourceCache.clear();
    constants = nullptr;
}

Compiler::Source PageHost::preprocessed(const brisk::File& file) {
    Compiler::Source& entry = sourceCache[file.path()];
    if (!entry.page.valid())
        entry = Compiler::preprocess(file);
    return entry;
}

void PageHost::warn(const std::string& line) {
    warnings_ << line << '\n';
}

PageHost& PageHost::standalone() {
    // Allocated once and never freed, so it is never destroyed at exit.
    static PageHost* host = new PageHost(std::cout);
    return *host;
}

} // namespace vapor
