#include "brisk/config/config.h"
#include "brisk/core/errors.h"
#include "brisk/reflect/examine.h"
#include "vapor/compiler.h"
#include "vapor/host.h"
#include "vapor/page.h"
#include "vapor/registry.h"

#include <string>

namespace vapor {

using brisk::Ref;
using brisk::Token;

namespace {

bool isEnd(const Ref<Token>& token) {
    return token->type == Token::LIST_END;
}

// Lists are walked through their children, so a string that reads "{" is
// no body.
bool isList(const Ref<Token>& token, const char* bracket) {
    return token->type == Token::LIST && token->text == bracket;
}

class PageCompiler {
public:
    PageCompiler(Page& page, const Compiler::Source& source) : page_(page), source_(source) {}

    void run();

private:
    Ref<Token> importStatement(Ref<Token> at);
    Ref<Token> exportStatement(Ref<Token> at);
    void declare(const Ref<Token>& kind, const Ref<Token>& name, const Ref<Token>& body);

    Page& page_;
    const Compiler::Source& source_;
};

class BodyCompiler {
public:
    BodyCompiler(Page& page, const Compiler::BodyJob& job) : page_(page), job_(job), host_(page.findHost()) {}

    void run();

private:
    Ref<Token> importStatement(Ref<Token> at);
    Ref<Token> connections(Ref<Token> at, bool input);
    Ref<Token> item(Ref<Token> at, bool input, bool block);
    Ref<Token> inputItem(Ref<Token> at, const std::string& port, bool addNew);
    Ref<Token> outputItem(Ref<Token> at, const std::string& port);
    Ref<Token> loadStatement(Ref<Token> at);
    Ref<Token> memberStatement(Ref<Token> at);

    Page& page_;
    const Compiler::BodyJob& job_;
    PageHost& host_;
};

void PageCompiler::run() {
    // The declaration being read: kind, ":", name.
    int32_t state = 0;
    Ref<Token> kind;
    Ref<Token> colon;
    Ref<Token> name;
    Ref<Token> at = source_.tokens->child;
    while (!isEnd(at)) {
        switch (state) {
        case 0:
            if (at->text == "Import") {
                at = importStatement(at->next);
            } else if (at->text == "Export") {
                at = exportStatement(at->next);
            } else if (at->type == Token::WORD) {
                if (at->text == "STOP_PARSING_HERE")
                    return;
                kind = at;
                at = at->next;
                state = 1;
            } else {
                throw Compiler::Error{"Expected patch-type name, encountered `" + at->text + "'", at->line};
            }
            break;
        case 1:
            if (at->text == ":") {
                colon = at;
                at = at->next;
                state = 2;
            } else if (isList(at, "{")) {
                declare(kind, nullptr, at);
                at = at->next;
                state = 0;
            } else {
                throw Compiler::Error{"Expected ':' or '{' after patch-type name.", at->line};
            }
            break;
        case 2:
            if (at->type != Token::WORD)
                throw Compiler::Error{"Expected patch name after ':'.", at->line};
            name = at;
            at = at->next;
            state = 3;
            break;
        default:
            if (!isList(at, "{"))
                throw Compiler::Error{"Expected '{' after patch declaration.", at->line};
            declare(kind, name, at);
            at = at->next;
            state = 0;
            break;
        }
    }
    if (state != 0) {
        const Ref<Token>& last = state == 1 ? kind : state == 2 ? colon : name;
        throw Compiler::Error{"Unexpected end-of-file during declaration.", last->line};
    }
    page_.checkOutputs();
}

Ref<Token> PageCompiler::importStatement(Ref<Token> at) {
    if (at->type != Token::WORD)
        throw Compiler::Error{"Expected patch-name after 'Import'.", at->line};
    if (!page_.findSymbol(at->text))
        throw Compiler::Error{"Missing required Import: " + at->text, at->line};
    at = at->next;
    if (at->text != ";")
        throw Compiler::Error{"Import: expected `;' after patch-name.", at->line};
    return at->next;
}

Ref<Token> PageCompiler::exportStatement(Ref<Token> at) {
    std::string sourcePath;
    const Ref<Patch> source = Compiler::resolvePatchPath(page_, at, &page_, sourcePath, nullptr);
    if (at->text != "->")
        throw Compiler::Error{"Export: Expected `.' or `->' after exported patch.", at->line};
    at = at->next;
    std::string targetPath;
    std::string newName;
    const Ref<Patch> target = Compiler::resolvePatchPath(page_, at, &page_, targetPath, &newName);
    if (at->text != ";")
        throw Compiler::Error{"Export: expected `.' or `;' after target patch.", at->line};
    if (source && target) {
        PageHost& host = page_.findHost();
        if (!newName.empty()) {
            if (!target->acceptSymbol(newName, source.get()))
                host.warn("Warning: patch `" + targetPath + "' refused Export of symbol `" + sourcePath + "'");
        } else {
            host.warn("Warning: patch `" + targetPath + "' already exists; failed Export of symbol `" + targetPath +
                      "'");
        }
    }
    return at->next;
}

void PageCompiler::declare(const Ref<Token>& kind, const Ref<Token>& name, const Ref<Token>& body) {
    const PatchRegistry::Table& kinds = PatchRegistry::table();
    const auto registered = kinds.find(kind->text);
    if (registered == kinds.end()) {
        page_.findHost().warn("Warning: skipped patch of unknown type " + kind->text);
        return;
    }
    const Ref<Patch> patch = registered->second->create(page_.environment);
    patch->parent = &page_;
    if (!name)
        page_.unnamed.push_back(patch);
    else if (!page_.acceptSymbol(name->text, patch.get()))
        throw Compiler::Error{"Another patch with this name already exists.", body->line};
    page_.children.push_back(patch);
    const std::string declared = name ? name->text : "(unnamed " + kind->text + ")";
    Compiler::compilePatchBody(page_, Compiler::BodyJob{declared, patch, body, source_.folder});
}

void BodyCompiler::run() {
    Ref<Token> at = job_.body->child;
    while (!isEnd(at)) {
        if (at->type != Token::WORD)
            throw Compiler::Error{"Expected keyword or variable name, encountered `" + at->text + "'", at->line};
        if (at->text == "Import")
            at = importStatement(at->next);
        else if (at->text == "Input" || at->text == "Output")
            at = connections(at, at->text == "Input");
        else if (at->text == "Load")
            at = loadStatement(at->next);
        else
            at = memberStatement(at);
    }
}

Ref<Token> BodyCompiler::importStatement(Ref<Token> at) {
    if (at->type != Token::WORD)
        throw Compiler::Error{"Import: Expected import name.", at->line};
    const std::string local = at->text;
    at = at->next;
    if (at->text != "=")
        throw Compiler::Error{"Import: Expected '=' after import-name.", at->line};
    at = at->next;
    std::string path;
    const Ref<Patch> imported = Compiler::resolvePatchPath(page_, at, &page_, path, nullptr);
    if (at->text != ";")
        throw Compiler::Error{"Import: expected `.' or `;' after patch-name", at->line};
    if (imported && !job_.patch->acceptSymbol(local, imported.get()))
        host_.warn("Warning: patch `" + job_.name + "' refused import to symbol `" + local + "'");
    return at->next;
}

Ref<Token> BodyCompiler::connections(Ref<Token> at, bool input) {
    at = at->next;
    if (!isList(at, "{"))
        return item(at, input, false);
    // An empty block fails at its first item.
    Ref<Token> inside = at->child;
    do {
        inside = item(inside, input, true);
    } while (!isEnd(inside));
    return at->next;
}

Ref<Token> BodyCompiler::item(Ref<Token> at, bool input, bool block) {
    const std::string separator = input ? "=" : "->";
    bool addNew = false;
    if (input && at->text == "+") {
        addNew = true;
        at = at->next;
    }
    std::string port;
    if (!block && !addNew && at->text == separator) {
        port = "default";
        at = at->next;
    } else {
        if (at->type != Token::WORD) {
            const std::string expected =
                block ? "Expected port-name" : "Expected port-name, '{' or '" + separator + "'";
            const std::string encountered = isEnd(at) ? "end of tokens." : "`" + at->text + "'.";
            throw Compiler::Error{(input ? "Input: " : "Output: ") + expected + ", encountered " + encountered,
                                  at->line};
        }
        port = at->text;
        at = at->next;
        while (at->text == ".") {
            at = at->next;
            if (at->type != Token::WORD)
                throw Compiler::Error{"In/Out: Expected sub-port after '.'", at->line};
            port += "." + at->text;
            at = at->next;
        }
        if (at->text != separator)
            throw Compiler::Error{input ? "Input: Expected '=' after `" + port + "'"
                                        : "Output: Expected '->' after `" + port + "'",
                                  at->line};
        at = at->next;
    }
    if (isEnd(at))
        throw Compiler::Error{
            input ? "Input: Expected expression after '='." : "Output: Expected patch-name after '->'.", at->line};
    return input ? inputItem(at, port, addNew) : outputItem(at, port);
}

Ref<Token> BodyCompiler::inputItem(Ref<Token> at, const std::string& port, bool addNew) {
    std::string sourceName;
    std::string sourcePort;
    const Ref<Jack> jack = Compiler::compileExpression(page_, at, false, sourceName, sourcePort);
    if (at->type != Token::SEPARATOR)
        throw Compiler::Error{"Expected ';' after input declaration.", at->line};
    if (jack && !job_.patch->connectInput(port, jack, addNew))
        host_.warn(std::string("Warning: failed to ") + (addNew ? "add new" : "connect to") + " input " + port +
                   " in patch " + job_.name + " from " + sourceName + " (" + sourcePort + ").");
    return at->next;
}

Ref<Token> BodyCompiler::outputItem(Ref<Token> at, const std::string& port) {
    bool addNew = false;
    if (at->text == "+") {
        addNew = true;
        at = at->next;
    }
    if (at->type != Token::WORD)
        throw Compiler::Error{"Output: Expected patch-name after `->'.", at->line};
    const std::string targetName = at->text;
    const Ref<Patch> target = page_.findSymbol(targetName);
    std::string targetPort;
    for (;;) {
        at = at->next;
        if (at->text == ";")
            break;
        if (at->text != ".")
            throw Compiler::Error{"Output: expected `.' or `;' after port-name.", at->line};
        at = at->next;
        if (at->type != Token::WORD)
            throw Compiler::Error{"Output: expected port-name after `.'.", at->line};
        targetPort += (targetPort.empty() ? "" : ".") + at->text;
    }
    if (targetPort.empty())
        targetPort = "default";

    const Ref<Jack> jack = job_.patch->output(port);
    if (!jack)
        host_.warn("Warning: failed to output `" + port + "': no such output port...");
    else if (!target)
        host_.warn("Warning: failed to output to `" + targetName + "': no such patch...");
    else if (!target->connectInput(targetPort, jack, addNew))
        host_.warn("Warning: failed to output " + job_.name + "." + port + " to " + targetName + "." + targetPort);
    return at->next;
}

Ref<Token> BodyCompiler::loadStatement(Ref<Token> at) {
    if (!isList(at, "("))
        throw Compiler::Error{"Expected parentheses (filename) after 'Load'.", at->line};
    const Ref<Token> name = at->child;
    if (name->type != Token::STRING)
        throw Compiler::Error{"Load(): expected a string argument.", name->line};
    if (!isEnd(name->next))
        throw Compiler::Error{"Load(): unexpected tokens following string.", name->next->line};
    const brisk::File file = job_.folder.child(name->text);
    if (!job_.patch->load(file))
        host_.warn("Warning: failed to load patch file `" + file.path() + "'");
    at = at->next;
    if (at->type != Token::SEPARATOR)
        throw Compiler::Error{"Expected semicolon after call to Load().", at->line};
    return at->next;
}

Ref<Token> BodyCompiler::memberStatement(Ref<Token> at) {
    const std::string name = at->text;
    const brisk::Examine member = brisk::Examine(*job_.patch).member(name);
    if (member.isVoid())
        throw Compiler::Error{"Unknown property or keyword: " + name, at->line};
    at = at->next;
    if (at->text != "=")
        throw Compiler::Error{"Expected '=' after member name.", at->line};
    at = at->next;

    if (at->type == Token::WORD || at->type == Token::LIST) {
        std::string sourceName;
        std::string sourcePort;
        const Ref<Jack> jack = Compiler::compileExpression(page_, at, false, sourceName, sourcePort);
        if (at->text != ";")
            throw Compiler::Error{"Property assign: Expected ; after expression.", at->line};
        if (jack && !job_.patch->control(name, jack))
            host_.warn("Warning: failed to control property " + name + " with input from " + sourceName + " (" +
                       sourcePort + ").");
        return at->next;
    }

    if (member.isNumber() && !member.isConst()) {
        std::string sign;
        if (at->text == "-" || at->text == "+") {
            sign = at->text;
            at = at->next;
            if (at->type != Token::NUMBER)
                throw Compiler::Error{"Expected number after +/-.", at->line};
        } else if (at->type != Token::NUMBER) {
            throw Compiler::Error{"Property assign: Expected numeric value.", at->line};
        }
        if (!member.fromString((sign == "-" ? "-" : "") + at->text))
            throw Compiler::Error{"Property assign: type " + member.typeName() + " cannot hold value " + at->text,
                                  at->line};
        at = at->next;
        if (at->text != ";")
            throw Compiler::Error{"Property assign: Expected ; after number.", at->line};
        return at->next;
    }

    if (member.isString() && !member.isConst()) {
        if (at->type != Token::STRING)
            throw Compiler::Error{"Property assign: Expected string value after '='.", at->line};
        if (!member.fromString(at->text))
            throw Compiler::Error{"Property assign: failed to set String value!", at->line};
        at = at->next;
        if (at->text != ";")
            throw Compiler::Error{"Property assign: Expected ; after string.", at->line};
        return at->next;
    }

    if (member.isBool() && !member.isConst()) {
        if (!member.fromString(at->text))
            throw Compiler::Error{"Property assign: expected boolean after '='.", at->line};
        at = at->next;
        if (at->text != ";")
            throw Compiler::Error{"Property assign: Expected ; after boolean.", at->line};
        return at->next;
    }

    throw Compiler::Error{"Property assignment: Unrecognized value after '='.", at->line};
}

} // namespace

bool Compiler::compilePage(Page& page, const Source& source) {
    page.name = source.page.valid() ? source.page.path() : "unknown source";
    if (!source.tokens)
        return false;
    std::string failure;
    try {
        PageCompiler(page, source).run();
        return true;
    } catch (const Error& error) {
        failure = page.name + ": line " + std::to_string(error.line) + "\n" + error.message;
    }
    BRISK_FATAL(failure);
}

void Compiler::compilePatchBody(Page& page, const BodyJob& job) {
    BodyCompiler(page, job).run();
}

Ref<Patch> Compiler::resolvePatchPath(Page& page, Ref<Token>& at, Patch* scope, std::string& path,
                                      std::string* newName) {
    Ref<Patch> current(scope);
    for (;;) {
        if (at->type != Token::WORD)
            throw Error{"Import/Export: Expected import patch.", at->line};
        path += at->text;
        const Ref<Patch> found = current->findSymbol(at->text);
        if (found) {
            current = found;
            at = at->next;
            if (at->text != ".")
                return current;
            at = at->next;
            path += ".";
            continue;
        }
        if (newName) {
            *newName = at->text;
            at = at->next;
            if (at->text != ";")
                throw Error{"Export: expected `;' after target-name", at->line};
            return current;
        }
        page.findHost().warn("Warning: unknown patch `" + at->text + "'");
        return Ref<Patch>();
    }
}

} // namespace vapor
