/*
 * Reads a console word into an int32_t, uint32_t or float via Examine's fromString; only these
 * three types are instantiated here.
 */
#include "brisk/console/parse.h"

#include "brisk/reflect/examine.h"

namespace brisk {

template <CommandNumber T> bool parse(const std::string& text, T& out) {
    return Examine(out).fromString(text);
}

template bool parse<int32_t>(const std::string&, int32_t&);
template bool parse<uint32_t>(const std::string&, uint32_t&);
template bool parse<float>(const std::string&, float&);

} // namespace brisk
