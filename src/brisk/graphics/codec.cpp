/*
 * Splits comma-separated extension lists and lower-cases ASCII letters, so codec lookups ignore
 * letter case.
 */
#include "brisk/graphics/codec.h"

namespace brisk {

namespace codec_detail {

std::vector<std::string> extensions(const std::string& list) {
    // Starts with one empty item, so "" yields one empty item.
    std::vector<std::string> items(1);
    for (const char c : list) {
        if (c == ',')
            items.emplace_back();
        else
            items.back() += c;
    }
    for (std::string& item : items)
        item = lowered(std::move(item));
    return items;
}

std::string lowered(std::string text) {
    for (char& c : text) {
        // Adding 32 maps A–Z onto a–z, and every other byte is left unchanged.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return text;
}

} // namespace codec_detail

} // namespace brisk
