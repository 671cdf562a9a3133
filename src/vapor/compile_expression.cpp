/*
 * Turns the token form of an expression into a Jack wired on a page. The expression can be a
 * parenthesized formula, a signed or unsigned number, or a patch reference with a dotted port.
 * Formulas become Math nodes appended to page.nodes, numbers come from the host's constants, and
 * references are looked up in page.symbols. When given a PageProgram::Expression,
 * compileExpression also appends one Operand per value it produces, in the order it produces them,
 * so runExpression can rebuild the same jacks later without the tokens. Node operands name their
 * inputs by index into that same operand list.
 */
#include "brisk/config/config.h"
#include "brisk/console/parse.h"
#include "vapor/compiler.h"
#include "vapor/host.h"
#include "vapor/math.h"
#include "vapor/page.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vapor {

using brisk::Ref;
using brisk::Token;

namespace {

using Operand = PageProgram::Operand;

// One node of a formula, added to the page's nodes.
Ref<Jack> addNode(Page& page, int32_t code, const Ref<Jack>& left, const Ref<Jack>& right, int32_t line) {
    // The page owns the node through nodes and is set as its parent; the caller gets the node's
    // result jack, so the nodes of a formula chain through those result jacks.
    Math* node = new Math(code, left, right, line);
    node->parent = &page;
    page.nodes.push_back(Ref<Patch>(node));
    return node->result().jack();
}

// Compiling and replaying both come through here, so an unknown patch or port gives the same
// warning either way and yields a null jack rather than an error.
Ref<Jack> referenceJack(Page& page, const std::string& patchName, const std::string& port) {
    PageHost& host = page.findHost();
    const auto symbol = page.symbols.find(patchName);
    if (symbol == page.symbols.end()) {
        host.warn("Warning: unknown patch `" + patchName + "'");
        return Ref<Jack>();
    }
    const Ref<Jack> jack = symbol->second->output(port);
    if (!jack)
        host.warn("Warning: failed to acquire output `" + port + "' from patch `" + patchName + "'.");
    return jack;
}

// Where the value of what was just recorded stands.
int32_t lastSlot(const PageProgram::Expression* record) {
    // Every value pushes exactly one operand, so the newest value sits at size minus one; without
    // a record the slot is 0 and is never read.
    return record ? static_cast<int32_t>(record->operands.size()) - 1 : 0;
}

Ref<Jack> compileFormula(Page& page, Ref<Token>& at, std::string& patchName, std::string& portName,
                         PageProgram::Expression* record) {
    // `at` is the list token itself; its children hold the formula, and the caller resumes after
    // the list.
    const Ref<Token> list = at;
    at = at->next;
    // Every error and node of the formula carries the line after it.
    const int32_t line = at->line;
    // A formula has no named patch, so these fixed names stand for its source in the caller's
    // warnings and recorded step.
    patchName = "Math";
    portName = "...";

    std::vector<Ref<Jack>> operands;
    std::vector<int32_t> slots;
    std::vector<Compiler::Operator> operators;
    const Compiler::OperatorTable& table = Compiler::operatorTable();
    Ref<Token> inner = list->child;
    // Reads operand, operator, operand and so on until the list ends; an empty list throws from
    // compileExpression, since LIST_END is no valid operand.
    for (;;) {
        std::string name;
        std::string port;
        operands.push_back(Compiler::compileExpression(page, inner, false, name, port, record));
        slots.push_back(lastSlot(record));
        if (inner->type == Token::LIST_END)
            break;
        if (inner->type != Token::WORD && inner->type != Token::SYMBOL)
            throw Compiler::Error{"Expected math operator or `)' after operand.", line};
        // Operators are found by their exact text, so a word operator must be written as the table
        // spells it, such as `MIN`.
        const auto found = table.find(inner->text);
        if (found == table.end())
            throw Compiler::Error{"Unrecognized mathematical operator: `" + inner->text + "'.", line};
        operators.push_back(found->second);
        inner = inner->next;
    }

    // One pass per precedence, highest first; each pass groups from the
    // left, so a - b - c is (a - b) - c.
    while (!operators.empty()) {
        // Example: for a - b * c where * outranks -, the first pass keeps - and folds b * c into
        // one operand; the second pass folds a - (b * c). Each pass removes every operator of the
        // top precedence, so the loop ends.
        int32_t top = operators.front().precedence;
        for (const Compiler::Operator& op : operators)
            top = std::max(top, op.precedence);
        std::vector<Ref<Jack>> keptOperands{operands.front()};
        std::vector<int32_t> keptSlots{slots.front()};
        std::vector<Compiler::Operator> keptOperators;
        for (size_t i = 0; i < operators.size(); ++i) {
            // A kept operator carries its right operand along, so keptOperands stays exactly one
            // longer than keptOperators.
            if (operators[i].precedence != top) {
                keptOperators.push_back(operators[i]);
                keptOperands.push_back(operands[i + 1]);
                keptSlots.push_back(slots[i + 1]);
                continue;
            }
            // Folding into keptOperands.back() lets a run of equal-precedence operators build on
            // the value just made, which is how the left grouping arises.
            keptOperands.back() = addNode(page, operators[i].code, keptOperands.back(), operands[i + 1], line);
            if (record) {
                Operand node;
                node.kind = Operand::Kind::Node;
                node.code = operators[i].code;
                node.line = line;
                // left is the slot of the accumulated value, possibly a node made earlier in this
                // pass; right is the slot of the operand being folded in.
                node.left = keptSlots.back();
                node.right = slots[i + 1];
                record->operands.push_back(std::move(node));
                // The folded value now lives at the new node's slot, so a further fold in this
                // pass points at it.
                keptSlots.back() = lastSlot(record);
            }
        }
        operands = std::move(keptOperands);
        slots = std::move(keptSlots);
        operators = std::move(keptOperators);
    }
    // After the last pass exactly one operand remains: the formula's root.
    return operands.front();
}

} // namespace

// Built once on first use and kept for the program's lifetime. Some spellings map to equal
// entries, such as `&` and `&&`, or `|` and `||`, so they compile alike.
const Compiler::OperatorTable& Compiler::operatorTable() {
    static const OperatorTable* table = new OperatorTable{
        {"^", {5, 33}},    {"LOG", {7, 33}},   {"*", {3, 32}},      {"/", {4, 32}},      {"%", {22, 32}},
        {"+", {1, 31}},    {"-", {2, 31}},     {"SIN", {8, 21}},    {"COS", {9, 21}},    {"MIN", {17, 21}},
        {"MAX", {18, 21}}, {"CEIL", {19, 21}}, {"FLOOR", {20, 21}}, {"ROUND", {21, 21}}, {"MOD", {22, 21}},
        {"<", {66, 12}},   {"<=", {67, 12}},   {">", {68, 12}},     {">=", {69, 12}},    {"==", {65, 11}},
        {"!=", {70, 11}},  {"&", {33, 2}},     {"&&", {33, 2}},     {"|", {34, 1}},      {"||", {34, 1}},
    };
    return *table;
}

Ref<Jack> Compiler::compileExpression(Page& page, Ref<Token>& at, bool outputOnly, std::string& patchName,
                                      std::string& portName) {
    // Compiles without recording any operands.
    return compileExpression(page, at, outputOnly, patchName, portName, nullptr);
}

Ref<Jack> Compiler::compileExpression(Page& page, Ref<Token>& at, bool outputOnly, std::string& patchName,
                                      std::string& portName, PageProgram::Expression* record) {
    // A leading + or - only counts as a sign; any other SYMBOL at the start throws below.
    const bool sign = at->type == Token::SYMBOL && (at->text == "-" || at->text == "+");

    // outputOnly callers accept patch references only, so formulas and constants are refused.
    if (at->type == Token::LIST && at->text == "(") {
        if (outputOnly)
            throw Error{"Illegal formula in output expression.", at->line};
        return compileFormula(page, at, patchName, portName, record);
    }

    if (at->type == Token::NUMBER || sign) {
        if (outputOnly)
            throw Error{"Illegal constant in output expression.", at->line};
        // written stays empty for an unsigned number, so portName reads `+3` for both `3` and
        // `+3`, and `-3` for `-3`.
        std::string written;
        if (sign) {
            written = at->text;
            at = at->next;
            if (at->type != Token::NUMBER)
                throw Error{"Expected number after +/-.", at->line};
        }
        float number = 0;
        if (!brisk::parse<float>(at->text, number))
            throw Error{"Invalid value for input constant.", at->line};
        if (written == "-")
            number = -number;
        patchName = "number-literal";
        portName = (written.empty() ? "+" : written) + at->text;
        at = at->next;
        if (record) {
            Operand constant;
            constant.number = number;
            record->operands.push_back(std::move(constant));
        }
        return page.findHost().constants->add(number)->jack();
    }

    if (at->type == Token::SYMBOL)
        throw Error{"Unexpected symbol in expression.", at->line};

    if (at->type != Token::WORD)
        throw Error{"Expression: Expected patch-name, parentheses or number.", at->line};

    patchName = at->text;
    std::string port;
    at = at->next;
    // Dots join into one port path: `osc.out.left` gives patch `osc` and port `out.left`; with no
    // dot the port is `default`.
    while (at->text == ".") {
        at = at->next;
        if (at->type != Token::WORD)
            throw Error{"Input: Expected port-name after dot.", at->line};
        port += (port.empty() ? "" : ".") + at->text;
        at = at->next;
    }
    if (port.empty())
        port = "default";
    portName = port;
    if (record) {
        Operand reference;
        reference.kind = Operand::Kind::Reference;
        reference.patch = patchName;
        reference.port = port;
        record->operands.push_back(std::move(reference));
    }
    return referenceJack(page, patchName, port);
}

Ref<Jack> Compiler::runExpression(Page& page, const PageProgram::Expression& expression,
                                  std::vector<Ref<Jack>>& scratch) {
    // scratch is a reusable buffer; each operand pushes one entry, so scratch[i] is operand i's
    // jack and the slot indices stored in Node operands point straight into it.
    scratch.clear();
    for (const Operand& operand : expression.operands) {
        switch (operand.kind) {
        case Operand::Kind::Constant:
            scratch.push_back(page.findHost().constants->add(operand.number)->jack());
            break;
        case Operand::Kind::Reference:
            scratch.push_back(referenceJack(page, operand.patch, operand.port));
            break;
        case Operand::Kind::Node:
            // left and right name earlier operands, because compileFormula records a node only
            // after both of its inputs.
            scratch.push_back(addNode(page, operand.code, scratch[operand.left], scratch[operand.right], operand.line));
            break;
        }
    }
    // The root is recorded last, so it is the expression's value; an expression recorded by a
    // successful compile holds at least one operand.
    return scratch.back();
}

} // namespace vapor
