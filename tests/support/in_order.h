#pragma once

#include <string>
#include <vector>

namespace testing_support {

// True when every piece appears in the text, in this order, each after the
// end of the one before.
inline bool inOrder(const std::string& text, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const std::string& piece : pieces) {
        const size_t found = text.find(piece, at);
        if (found == std::string::npos)
            return false;
        at = found + piece.size();
    }
    return true;
}

} // namespace testing_support
