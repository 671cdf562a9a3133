#pragma once
// SHA-256 digests of strings and base64 text forms. Type names are
// identified everywhere (registry, saved files, network peers) by hash64 of
// the name, so the exact feed below is part of every stored format.

#include <cstdint>
#include <string>

namespace brisk {

// Each character is fed as its sign-extended 32-bit value, little-endian;
// nothing separates a from b, so hash64(a, b) == hash64(a + b, "").
// The first eight digest bytes, most significant first.
uint64_t hash64(const std::string& a, const std::string& b);

// The first n (at most 32) digest bytes.
void hashBytes(const std::string& a, const std::string& b, uint8_t* out, uint32_t n);

// base64 of the first n (at most 32) digest bytes.
std::string hashText(const std::string& a, const std::string& b, uint32_t n);

// The same over count bytes as stored, followed by b's characters.
uint64_t hash64(const uint8_t* data, uint32_t count, const std::string& b);
void hashBytes(const uint8_t* data, uint32_t count, const std::string& b, uint8_t* out, uint32_t n);
std::string hashText(const uint8_t* data, uint32_t count, const std::string& b, uint32_t n);

std::string base64Encode(const uint8_t* data, uint32_t n);

// True only when the whole text is the base64 form of exactly n bytes; out
// is written only then.
bool base64Decode(const std::string& text, uint8_t* out, uint32_t n);

} // namespace brisk
