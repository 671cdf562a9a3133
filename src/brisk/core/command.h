#pragma once
// One console line, parsed once and then offered to every module's handler.
// Handlers add replies and mark the command handled; the console prints the
// replies after routing. Words are plain bytes: no character set is assumed.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace brisk {

struct Command {
    // Words are separated by spaces only. A double quote that starts a word
    // opens a quoted word, inside which \\ \" \' \n \r \a are the escapes.
    // A line that fails to parse keeps the words read so far, sets
    // parseError and handled, and carries the error as its only reply.
    explicit Command(std::string line);

    uint32_t count() const { return static_cast<uint32_t>(words.size()); }

    // Empty text past the end of the words.
    std::string name() const;
    std::string arg(uint32_t i) const;

    // Folds only the ASCII letters; every other byte must match exactly.
    bool wordIs(uint32_t i, const std::string& text) const;
    bool is(const std::string& text) const { return wordIs(0, text); }

    void reply(const std::string& text);
    void setHandled() { handled = true; }
    // Replies "Parameter <i> `<word i>': <text>".
    void paramError(uint32_t i, const std::string& text);

    // Drops word 0, for module prefixes and conditions; nothing when empty.
    // Constant time, however many words a line holds.
    void shift();

    std::deque<std::string> words;
    std::vector<std::string> replies;
    bool help = false;
    bool handled = false;
    bool parseError = false;
};

} // namespace brisk
