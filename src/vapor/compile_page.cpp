#include "brisk/config/config.h"
#include "vapor/compiler.h"
#include "vapor/page.h"

namespace vapor {

// Declarations are compiled by the statement compiler, which comes with the
// runtime environment; until then only a page that declares nothing builds.
bool Compiler::compilePage(Page& page, const Source& source) {
    page.name = source.page.valid() ? source.page.path() : "unknown source";
    if (!source.tokens)
        return false;
    if (source.tokens->child->type != brisk::Token::LIST_END)
        return false;
    page.checkOutputs();
    return true;
}

} // namespace vapor
