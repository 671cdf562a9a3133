#pragma once
// Reads a text stream into a token tree (config.h): words, numbers, strings,
// symbols and separators, with bracketed lists as child chains. Bad text
// throws TokenizerException with the line where it was found.

#include "brisk/config/config.h"

#include <istream>

namespace brisk {

class Tokenizer {
public:
    // Reads to the end of the stream and returns the root list.
    static Ref<Token> parse(std::istream& input);
};

} // namespace brisk
