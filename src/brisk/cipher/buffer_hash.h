#pragma once
// The hashes over a serial buffer's bytes as stored, followed by b's
// characters. Apart from the hashes themselves because the type registry,
// which sits above the hashes, owns the buffers.

#include "brisk/cipher/hash.h"
#include "brisk/reflect/serialbuffer.h"

namespace brisk {

inline uint64_t hash64(const SerialBuffer& data, const std::string& b) {
    return hash64(data.data(), data.size(), b);
}

inline void hashBytes(const SerialBuffer& data, const std::string& b, uint8_t* out, uint32_t n) {
    hashBytes(data.data(), data.size(), b, out, n);
}

inline std::string hashText(const SerialBuffer& data, const std::string& b, uint32_t n) {
    return hashText(data.data(), data.size(), b, n);
}

} // namespace brisk
