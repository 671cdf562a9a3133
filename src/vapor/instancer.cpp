#include "vapor/instancer.h"

#include "brisk/core/errors.h"
#include "vapor/host.h"
#include "vapor/page.h"

#include <string>
#include <utility>

namespace vapor {

namespace {

constexpr size_t kKeptPrograms = 2;

} // namespace

bool Instancer::isEmpty(const Compiler::Source& source) {
    return !source.tokens || !source.tokens->child || source.tokens->child->type == brisk::Token::LIST_END;
}

bool Instancer::load(const brisk::File& file) {
    source = preprocessed(file);
    return !isEmpty(source);
}

bool Instancer::acceptSymbol(const std::string& name, Patch* patch) {
    if (!patch)
        return false;
    if (acceptSpecial(name, patch))
        return true;
    return imports.emplace(name, patch->weak()).second;
}

bool Instancer::acceptSpecial(const std::string&, Patch*) {
    return false;
}

PageHost& Instancer::host() const {
    return parent ? parent->findHost() : PageHost::standalone();
}

// As a page's own Load: outside an environment nothing is cached.
Compiler::Source Instancer::preprocessed(const brisk::File& file) const {
    PageHost& pages = host();
    return &pages == &PageHost::standalone() ? Compiler::preprocess(file) : pages.preprocessed(file);
}

brisk::Ref<Page> Instancer::buildPage(const Compiler::Source& from, std::initializer_list<Special> specials,
                                      const char* missing) const {
    if (isEmpty(from))
        fatal(missing);

    const brisk::Ref<Page> page(new Page(environment));
    page->host = &host();
    for (const Special& special : specials)
        page->acceptSymbol(special.first, special.second);
    for (const auto& [name, weak] : imports) {
        if (weak->patch && !page->acceptSymbol(name, weak->patch))
            fatal(texts_.refused + ("`" + name + "'..."));
    }
    // A page whose compilation, through the exports it makes, comes to build
    // a page of its own file again would do so without end: it fails to
    // build instead.
    const PageHost::Compiling building(*page->host, from.page);
    if (!building.entered())
        fatal(texts_.failed + ("`" + from.page.path() + "'..."));
    // The first page of a source is compiled; the others repeat what that
    // compilation did, which costs a fraction of compiling.
    if (const PageProgram* program = programFor(from)) {
        Compiler::runProgram(*page, *program);
        return page;
    }
    brisk::Ref<PageProgram> made;
    if (!Compiler::compilePage(*page, from, &made))
        fatal(texts_.failed + ("`" + from.page.path() + "'..."));
    programs_.insert(programs_.begin(), made);
    if (programs_.size() > kKeptPrograms)
        programs_.pop_back();
    return page;
}

PageProgram* Instancer::programFor(const Compiler::Source& from) const {
    for (const brisk::Ref<PageProgram>& program : programs_) {
        if (program->tokens == from.tokens)
            return program.get();
    }
    return nullptr;
}

void Instancer::fatal(const std::string& message) const {
    brisk::fatalError(message, texts_.file, texts_.line);
}

} // namespace vapor
