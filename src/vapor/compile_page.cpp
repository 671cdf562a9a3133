/*
 * Compiles a page's token tree into patches. Top-level statements require imports, export symbols
 * and declare patches, whose bodies set members, load files, import symbols and wire inputs,
 * outputs and controls. PageCompiler walks the top level and hands each declared body to a
 * BodyCompiler. When a PageProgram is given, every step with an effect is also appended to it, and
 * ProgramRunner later replays those steps on another page through the same helper functions, so
 * warnings and errors match, with body steps acting on the patch declared last. Errors are thrown
 * as Compiler::Error and turned into one report by compilePage and runProgram.
 */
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

// The walks stop at LIST_END and never test for null, so each list's children are expected to end
// with one.
bool isEnd(const Ref<Token>& token) {
    return token->type == Token::LIST_END;
}

// Lists are walked through their children, so a string that reads "{" is
// no body.
bool isList(const Ref<Token>& token, const char* bracket) {
    return token->type == Token::LIST && token->text == bracket;
}

using Step = PageProgram::Step;

// What compiling a statement does to the page, shared with running a program
// so both say the same.

// Answers the new patch, or null, with a warning, for an unknown kind.
Ref<Patch> declarePatch(Page& page, const PatchRegistry* registered, const std::string& kind, const std::string* name,
                        int32_t line) {
    // A null registry entry means an unknown kind; Declare steps store that same null, so replay
    // also warns and skips.
    if (!registered) {
        page.findHost().warn("Warning: skipped patch of unknown type " + kind);
        return Ref<Patch>();
    }
    const Ref<Patch> patch = registered->create(page.environment);
    patch->parent = &page;
    // Unnamed patches are kept in unnamed. A named patch must be accepted as a symbol, and a
    // refusal is a hard error at the declaration's line.
    if (!name)
        page.unnamed.push_back(patch);
    else if (!page.acceptSymbol(*name, patch.get()))
        throw Compiler::Error{"Another patch with this name already exists.", line};
    // Every created patch, named or not, is also kept in children.
    page.children.push_back(patch);
    return patch;
}

void connectInput(PageHost& host, const Compiler::BodyJob& job, const std::string& port, const Ref<Jack>& jack,
                  bool addNew, const std::string& sourceName, const std::string& sourcePort) {
    // A null jack means the source was unknown and has already been warned about, so nothing more
    // is said.
    if (jack && !job.patch->connectInput(port, jack, addNew))
        host.warn(std::string("Warning: failed to ") + (addNew ? "add new" : "connect to") + " input " + port +
                  " in patch " + job.name + " from " + sourceName + " (" + sourcePort + ").");
}

void connectOutput(Page& page, PageHost& host, const Compiler::BodyJob& job, const std::string& port,
                   const std::string& targetName, const std::string& targetPort, bool addNew) {
    // The target is looked up when this runs, so it must already be findable on the page;
    // otherwise only a warning follows.
    const Ref<Patch> target = page.findSymbol(targetName);
    const Ref<Jack> jack = job.patch->output(port);
    // The checks run in order: a missing output port, then a missing target, then a refused
    // connection, with one warning at most.
    if (!jack)
        host.warn("Warning: failed to output `" + port + "': no such output port...");
    else if (!target)
        host.warn("Warning: failed to output to `" + targetName + "': no such patch...");
    else if (!target->connectInput(targetPort, jack, addNew))
        host.warn("Warning: failed to output " + job.name + "." + port + " to " + targetName + "." + targetPort);
}

void connectControl(PageHost& host, const Compiler::BodyJob& job, const std::string& member, const Ref<Jack>& jack,
                    const std::string& sourceName, const std::string& sourcePort) {
    if (jack && !job.patch->control(member, jack))
        host.warn("Warning: failed to control property " + member + " with input from " + sourceName + " (" +
                  sourcePort + ").");
}

void loadFile(PageHost& host, const Compiler::BodyJob& job, const brisk::File& file) {
    // A failed load only warns; compiling goes on.
    if (!job.patch->load(file))
        host.warn("Warning: failed to load patch file `" + file.path() + "'");
}

brisk::Examine findMember(const Compiler::BodyJob& job, const std::string& name, int32_t line) {
    // Members are found by reflection on the patch; an unknown name is a hard error, unlike the
    // warnings given for connections.
    const brisk::Examine member = brisk::Examine(*job.patch).member(name);
    if (member.isVoid())
        throw Compiler::Error{"Unknown property or keyword: " + name, line};
    return member;
}

// With a program, every step that changes the page is added to it as well.
class PageCompiler {
public:
    PageCompiler(Page& page, const Compiler::Source& source, PageProgram* program)
        : page_(page), source_(source), program_(program) {}

    void run();
    // Public so ProgramRunner can replay an Export step from its saved token.
    Ref<Token> exportStatement(Ref<Token> at);

private:
    Ref<Token> importStatement(Ref<Token> at);
    void declare(const Ref<Token>& kind, const Ref<Token>& name, const Ref<Token>& body);
    Step* record(Step::Kind kind, int32_t line);

    Page& page_;
    const Compiler::Source& source_;
    // Null when nothing is recorded.
    PageProgram* program_;
};

// Compiles one declaration body for job_.patch. importStatement is public so ProgramRunner can
// replay an Import step against the patch declared last.
class BodyCompiler {
public:
    BodyCompiler(Page& page, const Compiler::BodyJob& job, PageProgram* program)
        : page_(page), job_(job), host_(page.findHost()), program_(program) {}

    void run();
    Ref<Token> importStatement(Ref<Token> at);

private:
    Step* record(Step::Kind kind, int32_t line);
    Ref<Token> connections(Ref<Token> at, bool input);
    Ref<Token> item(Ref<Token> at, bool input, bool block);
    Ref<Token> inputItem(Ref<Token> at, const std::string& port, bool addNew);
    Ref<Token> outputItem(Ref<Token> at, const std::string& port);
    Ref<Token> loadStatement(Ref<Token> at);
    Ref<Token> memberStatement(Ref<Token> at);
    void recordMember(const std::string& name, int32_t nameLine, const std::string& value, const std::string& refused,
                      int32_t valueLine);

    Page& page_;
    const Compiler::BodyJob& job_;
    PageHost& host_;
    PageProgram* program_;
};

// Null when nothing is recorded.
Step* addStep(PageProgram* program, Step::Kind kind, int32_t line) {
    // Each caller fills the returned step before recording another one.
    if (!program)
        return nullptr;
    Step& step = program->steps.emplace_back();
    step.kind = kind;
    step.line = line;
    return &step;
}

Step* PageCompiler::record(Step::Kind kind, int32_t line) {
    return addStep(program_, kind, line);
}

Step* BodyCompiler::record(Step::Kind kind, int32_t line) {
    return addStep(program_, kind, line);
}

// value is the text that replay passes to fromString again; refused and valueLine are the message
// and line that replay throws with if that fails.
void BodyCompiler::recordMember(const std::string& name, int32_t nameLine, const std::string& value,
                                const std::string& refused, int32_t valueLine) {
    Step* const step = record(Step::Kind::Member, nameLine);
    if (!step)
        return;
    step->name = name;
    step->text = value;
    step->extra = refused;
    step->valueLine = valueLine;
}

void PageCompiler::run() {
    // The declaration being read: kind, ":", name.
    int32_t state = 0;
    Ref<Token> kind;
    Ref<Token> colon;
    Ref<Token> name;
    Ref<Token> at = source_.tokens->child;
    while (!isEnd(at)) {
        // State 0 awaits a statement, 1 follows a kind, 2 a colon and 3 a name; states 1 to 3
        // accept only the next part of a declaration.
        switch (state) {
        case 0:
            if (at->text == "Import") {
                at = importStatement(at->next);
            } else if (at->text == "Export") {
                // Export steps keep the token after the keyword and are parsed again on replay.
                if (Step* step = record(Step::Kind::Export, at->line))
                    step->at = at->next;
                at = exportStatement(at->next);
            } else if (at->type == Token::WORD) {
                // Stops the page here: checkOutputs is skipped, and when recording, checked stays
                // false, so replay skips it too.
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
        // Points the error at the last token read of the unfinished declaration, e.g. the name in
        // `Osc : lead` with no body after it.
        const Ref<Token>& last = state == 1 ? kind : state == 2 ? colon : name;
        throw Compiler::Error{"Unexpected end-of-file during declaration.", last->line};
    }
    page_.checkOutputs();
    // Set only after the whole top level has compiled, so replay calls checkOutputs exactly when
    // compiling did.
    if (program_)
        program_->checked = true;
}

Ref<Token> PageCompiler::importStatement(Ref<Token> at) {
    if (at->type != Token::WORD)
        throw Compiler::Error{"Expected patch-name after 'Import'.", at->line};
    // A top-level Import only checks that the symbol is already on the page before this compile
    // starts; it adds nothing.
    if (!page_.findSymbol(at->text))
        throw Compiler::Error{"Missing required Import: " + at->text, at->line};
    if (Step* step = record(Step::Kind::Require, at->line))
        step->name = at->text;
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
    // The target path may end in one name that is not found yet, which becomes newName. For
    // `Export a.b -> c.d;` with c known and d not, c is asked to accept b under the name d.
    const Ref<Patch> target = Compiler::resolvePatchPath(page_, at, &page_, targetPath, &newName);
    if (at->text != ";")
        throw Compiler::Error{"Export: expected `.' or `;' after target patch.", at->line};
    if (source && target) {
        PageHost& host = page_.findHost();
        if (!newName.empty()) {
            if (!target->acceptSymbol(newName, source.get()))
                host.warn("Warning: patch `" + targetPath + "' refused Export of symbol `" + sourcePath + "'");
        } else {
            // The whole target path already names a patch, so nothing is exported.
            host.warn("Warning: patch `" + targetPath + "' already exists; failed Export of symbol `" + targetPath +
                      "'");
        }
    }
    return at->next;
}

void PageCompiler::declare(const Ref<Token>& kind, const Ref<Token>& name, const Ref<Token>& body) {
    const PatchRegistry::Table& kinds = PatchRegistry::table();
    const auto registered = kinds.find(kind->text);
    // Recorded before the patch is created, with the registry entry or null, so replay creates or
    // skips the patch the same way without looking the kind up again.
    if (Step* step = record(Step::Kind::Declare, body->line)) {
        step->text = kind->text;
        step->name = name ? name->text : std::string();
        step->registry = registered == kinds.end() ? nullptr : registered->second;
        // A display name for messages, e.g. `(unnamed Osc)` for a patch without a name.
        step->extra = name ? name->text : "(unnamed " + kind->text + ")";
    }
    const Ref<Patch> patch = declarePatch(page_, registered == kinds.end() ? nullptr : registered->second, kind->text,
                                          name ? &name->text : nullptr, body->line);
    if (!patch)
        return;
    const std::string declared = name ? name->text : "(unnamed " + kind->text + ")";
    // The body is compiled at once, so the body's steps follow their Declare step in the program,
    // and a later declaration can find this patch's symbol.
    BodyCompiler(page_, Compiler::BodyJob{declared, patch, body, source_.folder}, program_).run();
}

void BodyCompiler::run() {
    Ref<Token> at = job_.body->child;
    while (!isEnd(at)) {
        // A body statement starts with a WORD; any WORD that is not a keyword is taken as a member
        // assignment.
        if (at->type != Token::WORD)
            throw Compiler::Error{"Expected keyword or variable name, encountered `" + at->text + "'", at->line};
        if (at->text == "Import") {
            // Import steps keep the token after the keyword and are parsed again on replay.
            if (Step* step = record(Step::Kind::Import, at->line))
                step->at = at->next;
            at = importStatement(at->next);
        } else if (at->text == "Input" || at->text == "Output")
            at = connections(at, at->text == "Input");
        else if (at->text == "Load")
            at = loadStatement(at->next);
        else
            at = memberStatement(at);
    }
}

// `Import local = path;` makes the patch at path known to the declared patch under local; a
// refusal only warns.
Ref<Token> BodyCompiler::importStatement(Ref<Token> at) {
    if (at->type != Token::WORD)
        throw Compiler::Error{"Import: Expected import name.", at->line};
    const std::string local = at->text;
    at = at->next;
    if (at->text != "=")
        throw Compiler::Error{"Import: Expected '=' after import-name.", at->line};
    at = at->next;
    std::string path;
    // The path is resolved from the page, not from the declared patch.
    const Ref<Patch> imported = Compiler::resolvePatchPath(page_, at, &page_, path, nullptr);
    if (at->text != ";")
        throw Compiler::Error{"Import: expected `.' or `;' after patch-name", at->line};
    if (imported && !job_.patch->acceptSymbol(local, imported.get()))
        host_.warn("Warning: patch `" + job_.name + "' refused import to symbol `" + local + "'");
    return at->next;
}

// `Input` or `Output` is followed either by one item or by a `{}` block of items, each item ending
// in `;`.
Ref<Token> BodyCompiler::connections(Ref<Token> at, bool input) {
    at = at->next;
    if (!isList(at, "{"))
        return item(at, input, false);
    // An empty block fails at its first item.
    Ref<Token> inside = at->child;
    do {
        inside = item(inside, input, true);
    } while (!isEnd(inside));
    // After a block, parsing continues after the closing list token.
    return at->next;
}

Ref<Token> BodyCompiler::item(Ref<Token> at, bool input, bool block) {
    const std::string separator = input ? "=" : "->";
    bool addNew = false;
    // A `+` before the port asks to add a new input, e.g. `Input + mix = a;`.
    if (input && at->text == "+") {
        addNew = true;
        at = at->next;
    }
    std::string port;
    // Only a lone item may leave out the port: `Input = a;` or `Output -> b;` uses port `default`.
    // In a block, or after `+`, the port must be named.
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
        // Dotted sub-ports join into one name, e.g. `gain.left`.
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
    // An item that ends right after its separator is reported here rather than as a bad
    // expression.
    if (isEnd(at))
        throw Compiler::Error{
            input ? "Input: Expected expression after '='." : "Output: Expected patch-name after '->'.", at->line};
    return input ? inputItem(at, port, addNew) : outputItem(at, port);
}

Ref<Token> BodyCompiler::inputItem(Ref<Token> at, const std::string& port, bool addNew) {
    std::string sourceName;
    std::string sourcePort;
    // The step is recorded before compiling, so the expression's operands land in it as they are
    // parsed; its names are filled in afterward.
    Step* const step = record(Step::Kind::Input, at->line);
    PageProgram::Expression* const expression = step ? &step->expression : nullptr;
    const Ref<Jack> jack = Compiler::compileExpression(page_, at, false, sourceName, sourcePort, expression);
    if (at->type != Token::SEPARATOR)
        throw Compiler::Error{"Expected ';' after input declaration.", at->line};
    if (step) {
        step->name = port;
        step->addNew = addNew;
        step->expression.patchName = sourceName;
        step->expression.portName = sourcePort;
    }
    connectInput(host_, job_, port, jack, addNew, sourceName, sourcePort);
    return at->next;
}

Ref<Token> BodyCompiler::outputItem(Ref<Token> at, const std::string& port) {
    bool addNew = false;
    // For outputs, `+` comes after the arrow, e.g. `Output out -> + mix.in;`.
    if (at->text == "+") {
        addNew = true;
        at = at->next;
    }
    if (at->type != Token::WORD)
        throw Compiler::Error{"Output: Expected patch-name after `->'.", at->line};
    const std::string targetName = at->text;
    std::string targetPort;
    // Reads `.part` pieces until `;`, so `b.x.y` gives target `b` and port `x.y`; with no port,
    // `default` is used.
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
    // The step's line is that of the closing `;`.
    if (Step* step = record(Step::Kind::Output, at->line)) {
        step->name = port;
        step->text = targetName;
        step->extra = targetPort;
        step->addNew = addNew;
    }

    connectOutput(page_, host_, job_, port, targetName, targetPort, addNew);
    return at->next;
}

Ref<Token> BodyCompiler::loadStatement(Ref<Token> at) {
    // `Load("file");` takes exactly one string inside the parentheses.
    if (!isList(at, "("))
        throw Compiler::Error{"Expected parentheses (filename) after 'Load'.", at->line};
    const Ref<Token> name = at->child;
    if (name->type != Token::STRING)
        throw Compiler::Error{"Load(): expected a string argument.", name->line};
    if (!isEnd(name->next))
        throw Compiler::Error{"Load(): unexpected tokens following string.", name->next->line};
    // The file is resolved against the body's folder now and stored, so replay loads that same
    // file.
    const brisk::File file = job_.folder.child(name->text);
    if (Step* step = record(Step::Kind::Load, name->line))
        step->file = file;
    loadFile(host_, job_, file);
    at = at->next;
    if (at->type != Token::SEPARATOR)
        throw Compiler::Error{"Expected semicolon after call to Load().", at->line};
    return at->next;
}

Ref<Token> BodyCompiler::memberStatement(Ref<Token> at) {
    const std::string name = at->text;
    const int32_t nameLine = at->line;
    // The member is looked up before the `=` is checked, so an unknown name is reported first.
    const brisk::Examine member = findMember(job_, name, nameLine);
    at = at->next;
    if (at->text != "=")
        throw Compiler::Error{"Expected '=' after member name.", at->line};
    at = at->next;

    // A WORD or list value always becomes a control connection and is recorded as a Control step,
    // whatever the member's type; other tokens fall through to the typed cases below.
    if (at->type == Token::WORD || at->type == Token::LIST) {
        std::string sourceName;
        std::string sourcePort;
        Step* const step = record(Step::Kind::Control, nameLine);
        PageProgram::Expression* const expression = step ? &step->expression : nullptr;
        const Ref<Jack> jack = Compiler::compileExpression(page_, at, false, sourceName, sourcePort, expression);
        if (at->text != ";")
            throw Compiler::Error{"Property assign: Expected ; after expression.", at->line};
        if (step) {
            step->name = name;
            step->expression.patchName = sourceName;
            step->expression.portName = sourcePort;
        }
        connectControl(host_, job_, name, jack, sourceName, sourcePort);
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
        // Only a minus is kept in the text: `+5` is stored as `5` and `-5` as `-5`.
        const std::string value = (sign == "-" ? "-" : "") + at->text;
        const auto refused = [&] {
            return "Property assign: type " + member.typeName() + " cannot hold value " + at->text;
        };
        if (!member.fromString(value))
            throw Compiler::Error{refused(), at->line};
        // The refusal message is built only when recording.
        if (program_)
            recordMember(name, nameLine, value, refused(), at->line);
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
        // recordMember records nothing when there is no program.
        recordMember(name, nameLine, at->text, "Property assign: failed to set String value!", at->line);
        at = at->next;
        if (at->text != ";")
            throw Compiler::Error{"Property assign: Expected ; after string.", at->line};
        return at->next;
    }

    if (member.isBool() && !member.isConst()) {
        if (!member.fromString(at->text))
            throw Compiler::Error{"Property assign: expected boolean after '='.", at->line};
        recordMember(name, nameLine, at->text, "Property assign: expected boolean after '='.", at->line);
        at = at->next;
        if (at->text != ";")
            throw Compiler::Error{"Property assign: Expected ; after boolean.", at->line};
        return at->next;
    }

    // Reached by const members and by values that fit none of the branches above.
    throw Compiler::Error{"Property assignment: Unrecognized value after '='.", at->line};
}

// Runs a program's steps on a page in their order; the steps of a body act
// on the patch declared last.
class ProgramRunner {
public:
    // job_ starts with no patch and the program's folder; each Declare step replaces its patch and
    // name.
    ProgramRunner(Page& page, const PageProgram& program)
        : page_(page), program_(program),
          host_(page.findHost()), job_{std::string(), nullptr, nullptr, program.folder} {}

    void run();

private:
    void declare(const Step& step);

    Page& page_;
    const PageProgram& program_;
    PageHost& host_;
    Compiler::BodyJob job_;
    std::vector<Ref<Jack>> scratch_;
};

void ProgramRunner::run() {
    // Reserves room for the counts stored after compiling, so these containers are sized once
    // before replay adds to them.
    page_.children.reserve(page_.children.size() + program_.children);
    page_.unnamed.reserve(page_.unnamed.size() + program_.unnamed);
    page_.nodes.reserve(page_.nodes.size() + program_.nodes);

    for (const Step& step : program_.steps) {
        switch (step.kind) {
        case Step::Kind::Require:
            // The same check a top-level Import makes at compile time.
            if (!page_.findSymbol(step.name))
                throw Compiler::Error{"Missing required Import: " + step.name, step.line};
            break;
        case Step::Kind::Export: {
            // The empty Source goes unused by exportStatement, and the null program keeps the
            // replay from recording anything.
            const Compiler::Source none;
            PageCompiler(page_, none, nullptr).exportStatement(step.at);
            break;
        }
        case Step::Kind::Declare:
            declare(step);
            break;
        case Step::Kind::Import:
            BodyCompiler(page_, job_, nullptr).importStatement(step.at);
            break;
        case Step::Kind::Input: {
            // scratch_ is shared by all expression steps so its storage is reused.
            const Ref<Jack> jack = Compiler::runExpression(page_, step.expression, scratch_);
            connectInput(host_, job_, step.name, jack, step.addNew, step.expression.patchName,
                         step.expression.portName);
            break;
        }
        case Step::Kind::Output:
            connectOutput(page_, host_, job_, step.name, step.text, step.extra, step.addNew);
            break;
        case Step::Kind::Control: {
            // Looked up only for its error, so an unknown member fails here just as it would when
            // compiling.
            findMember(job_, step.name, step.line);
            const Ref<Jack> jack = Compiler::runExpression(page_, step.expression, scratch_);
            connectControl(host_, job_, step.name, jack, step.expression.patchName, step.expression.portName);
            break;
        }
        case Step::Kind::Member:
            // The stored text goes through fromString again; on failure, the message saved at
            // compile time is thrown at the value's line.
            if (!findMember(job_, step.name, step.line).fromString(step.text))
                throw Compiler::Error{step.extra, step.valueLine};
            break;
        case Step::Kind::Load:
            loadFile(host_, job_, step.file);
            break;
        }
    }
    if (program_.checked)
        page_.checkOutputs();
}

void ProgramRunner::declare(const Step& step) {
    // A null registry leaves job_.patch null with a warning; compiling recorded no body steps
    // after such a Declare.
    job_.patch = declarePatch(page_, step.registry, step.text, step.name.empty() ? nullptr : &step.name, step.line);
    job_.name = step.extra;
}

std::string failureReport(const Page& page, const Compiler::Error& error) {
    return page.name + ": line " + std::to_string(error.line) + "\n" + error.message;
}

} // namespace

bool Compiler::compilePage(Page& page, const Source& source) {
    return compilePage(page, source, nullptr);
}

bool Compiler::compilePage(Page& page, const Source& source, Ref<PageProgram>* program) {
    // The name is set before anything can fail, so every report names the page.
    page.name = source.page.valid() ? source.page.path() : "unknown source";
    // Without tokens the result is false and no report is made.
    if (!source.tokens)
        return false;
    Ref<PageProgram> recorded;
    // The program holds the tokens, the page name and the folder that replay and its Import and
    // Export steps use.
    if (program) {
        recorded = new PageProgram;
        recorded->tokens = source.tokens;
        recorded->pageName = page.name;
        recorded->folder = source.folder;
    }
    std::string failure;
    try {
        PageCompiler(page, source, recorded.get()).run();
        // The counts are taken after a full compile, and the program is handed out only on
        // success.
        if (program) {
            recorded->children = page.children.size();
            recorded->unnamed = page.unnamed.size();
            recorded->nodes = page.nodes.size();
            *program = recorded;
        }
        return true;
    } catch (const Error& error) {
        // The report is built inside the handler and then passed to BRISK_FATAL.
        failure = failureReport(page, error);
    }
    BRISK_FATAL(failure);
}

bool Compiler::runProgram(Page& page, const PageProgram& program) {
    page.name = program.pageName;
    std::string failure;
    try {
        ProgramRunner(page, program).run();
        return true;
    } catch (const Error& error) {
        failure = failureReport(page, error);
    }
    BRISK_FATAL(failure);
}

void Compiler::compilePatchBody(Page& page, const BodyJob& job) {
    // Compiles a body on its own, with nothing recorded.
    BodyCompiler(page, job, nullptr).run();
}

Ref<Patch> Compiler::resolvePatchPath(Page& page, Ref<Token>& at, Patch* scope, std::string& path,
                                      std::string* newName) {
    // Walks dotted names from scope: each segment is looked up in the patch found so far, and path
    // collects the text read, e.g. `a.b`.
    Ref<Patch> current(scope);
    for (;;) {
        if (at->type != Token::WORD)
            throw Error{"Import/Export: Expected import patch.", at->line};
        path += at->text;
        const Ref<Patch> found = current->findSymbol(at->text);
        if (found) {
            current = found;
            at = at->next;
            // A found segment that is not followed by `.` ends the path, and `at` is left on the
            // token after it.
            if (at->text != ".")
                return current;
            at = at->next;
            path += ".";
            continue;
        }
        // With newName, the first unknown segment becomes the new name: for `Export x -> y;` with
        // y unknown, the scope itself is returned and newName is `y`.
        if (newName) {
            *newName = at->text;
            at = at->next;
            if (at->text != ";")
                throw Error{"Export: expected `;' after target-name", at->line};
            return current;
        }
        // Otherwise it warns and returns null, leaving `at` on the unknown name.
        page.findHost().warn("Warning: unknown patch `" + at->text + "'");
        return Ref<Patch>();
    }
}

} // namespace vapor
