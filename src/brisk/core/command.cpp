/*
 * Splits a console line into words once, with double-quoted words and backslash escapes, and
 * records a parse failure as the command's only reply. Handlers read words through arg, compare
 * them with wordIs ignoring ASCII case, and answer through reply or paramError, which both mark it
 * handled.
 */
#include "brisk/core/command.h"

#include <algorithm>
#include <utility>

namespace brisk {

namespace {

// Maps the byte after a backslash in a quoted word to the byte it stands for; any other byte is
// rejected.
bool escapedByte(char c, char& out) {
    switch (c) {
    case '\\':
    case '"':
    case '\'':
        out = c;
        return true;
    case 'n':
        out = '\n';
        return true;
    case 'r':
        out = '\r';
        return true;
    case 'a':
        out = '\a';
        return true;
    default:
        return false;
    }
}

char foldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

Command::Command(std::string line) {
    std::string word;
    std::string error;
    bool inWord = false;
    bool inQuote = false;
    bool escape = false;

    for (const char c : line) {
        if (!inQuote) {
            if (c == ' ') {
                if (inWord)
                    words.push_back(std::move(word));
                word.clear();
                inWord = false;
            } else if (c == '"' && !inWord) {
                inWord = true;
                inQuote = true;
                escape = false;
            } else {
                word += c;
                inWord = true;
            }
        } else if (escape) {
            char byte;
            if (!escapedByte(c, byte)) {
                error = std::string("Bad escape sequence `\\") + c + "'";
                // Breaks with the partial word still pending, so it is pushed below and the
                // unterminated-quote error is not set over this one.
                break;
            }
            word += byte;
            escape = false;
        } else if (c == '"') {
            // Pushed even when empty, so a pair of quotes yields an empty word.
            words.push_back(std::move(word));
            word.clear();
            inQuote = false;
            inWord = false;
        } else if (c == '\\') {
            escape = true;
        } else {
            word += c;
        }
    }

    if (inQuote && error.empty())
        error = "Unterminated quote";
    if (inWord)
        words.push_back(std::move(word));
    if (words.empty())
        error = "Empty command";

    if (!error.empty()) {
        parseError = true;
        handled = true;
        replies.push_back(std::move(error));
    }
}

std::string Command::name() const {
    return arg(0);
}

std::string Command::arg(uint32_t i) const {
    return i < words.size() ? words[i] : std::string();
}

bool Command::wordIs(uint32_t i, const std::string& text) const {
    // Past the last word arg gives empty text, so only an empty text matches there.
    const std::string word = arg(i);
    return word.size() == text.size() && std::equal(word.begin(), word.end(), text.begin(),
                                                    [](char a, char b) { return foldAscii(a) == foldAscii(b); });
}

void Command::reply(const std::string& text) {
    replies.push_back(text);
    handled = true;
}

void Command::paramError(uint32_t i, const std::string& text) {
    reply("Parameter " + std::to_string(i) + " `" + arg(i) + "': " + text);
}

void Command::shift() {
    if (!words.empty())
        words.pop_front();
}

} // namespace brisk
