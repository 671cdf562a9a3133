#pragma once
// Numbers in console words, read the way the value inspectors read text, so
// a command and the console's `set` agree on what a number is.

#include <concepts>
#include <cstdint>
#include <string>

namespace brisk {

template <class T>
concept CommandNumber = std::same_as<T, int32_t> || std::same_as<T, uint32_t> || std::same_as<T, float>;

// Reads one word through the value inspector's text conversion. On false,
// out means nothing and the caller keeps its own value.
template <CommandNumber T> bool parse(const std::string& text, T& out);

extern template bool parse<int32_t>(const std::string&, int32_t&);
extern template bool parse<uint32_t>(const std::string&, uint32_t&);
extern template bool parse<float>(const std::string&, float&);

} // namespace brisk
