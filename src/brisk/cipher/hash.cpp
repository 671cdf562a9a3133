/*
 * Computes SHA-256 either over two strings or over raw bytes followed by a string. The 32-byte
 * digest is then reduced to a 64-bit number, a prefix of bytes, or the base64 text of a prefix.
 * feed fixes how characters enter the hash, and the two digest overloads differ only in how the
 * first part goes in. checkSize guards every prefix length. base64Decode accepts a text only when
 * it decodes completely to exactly the requested byte count.
 */
#include "brisk/cipher/hash.h"

#include "brisk/core/errors.h"

#include <cstring>
#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <vector>

namespace brisk {

namespace {

void feed(sha256_ctx& ctx, const std::string& text) {
    for (char c : text) {
        // The char is sign-extended through int8_t, so a char of 0xE9 is fed as E9 FF FF FF, while
        // 'A' is fed as 41 00 00 00. Changing this changes every stored hash.
        const uint32_t unit = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
        const uint8_t bytes[4] = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8),
                                  static_cast<uint8_t>(unit >> 16), static_cast<uint8_t>(unit >> 24)};
        sha256_update(&ctx, sizeof bytes, bytes);
    }
}

void digest(const std::string& a, const std::string& b, uint8_t (&out)[SHA256_DIGEST_SIZE]) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    feed(ctx, a);
    feed(ctx, b);
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, out);
}

// Raw bytes go in once, as stored, and are not widened like the characters of b.
void digest(const uint8_t* data, uint32_t count, const std::string& b, uint8_t (&out)[SHA256_DIGEST_SIZE]) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    if (count)
        sha256_update(&ctx, count, data);
    feed(ctx, b);
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, out);
}

// Folds in the first eight digest bytes, most significant first: bytes 01 02 03 04 05 06 07 08
// give 0x0102030405060708.
uint64_t bigEndian64(const uint8_t* d) {
    uint64_t result = 0;
    for (int i = 0; i < 8; ++i)
        result = (result << 8) | d[i];
    return result;
}

// Any n up to SHA256_DIGEST_SIZE (32) is allowed. A larger n is fatal rather than copying past the
// digest.
void checkSize(uint32_t n) {
    if (n > SHA256_DIGEST_SIZE)
        BRISK_FATAL("Requested too big a hash!");
}

} // namespace

uint64_t hash64(const std::string& a, const std::string& b) {
    uint8_t d[SHA256_DIGEST_SIZE];
    digest(a, b, d);
    return bigEndian64(d);
}

void hashBytes(const std::string& a, const std::string& b, uint8_t* out, uint32_t n) {
    checkSize(n);
    uint8_t d[SHA256_DIGEST_SIZE];
    digest(a, b, d);
    std::memcpy(out, d, n);
}

std::string hashText(const std::string& a, const std::string& b, uint32_t n) {
    checkSize(n);
    uint8_t d[SHA256_DIGEST_SIZE];
    digest(a, b, d);
    return base64Encode(d, n);
}

uint64_t hash64(const uint8_t* data, uint32_t count, const std::string& b) {
    uint8_t d[SHA256_DIGEST_SIZE];
    digest(data, count, b, d);
    return bigEndian64(d);
}

void hashBytes(const uint8_t* data, uint32_t count, const std::string& b, uint8_t* out, uint32_t n) {
    checkSize(n);
    uint8_t d[SHA256_DIGEST_SIZE];
    digest(data, count, b, d);
    std::memcpy(out, d, n);
}

std::string hashText(const uint8_t* data, uint32_t count, const std::string& b, uint32_t n) {
    checkSize(n);
    uint8_t d[SHA256_DIGEST_SIZE];
    digest(data, count, b, d);
    return base64Encode(d, n);
}

std::string base64Encode(const uint8_t* data, uint32_t n) {
    // The raw length includes the "=" padding: 32 bytes give 44 characters.
    std::string text(BASE64_ENCODE_RAW_LENGTH(n), '\0');
    base64_encode_raw(text.data(), n, data);
    return text;
}

bool base64Decode(const std::string& text, uint8_t* out, uint32_t n) {
    // Decode into a buffer sized for the text, never into out directly: a
    // text longer than expected must not write past the destination.
    std::vector<uint8_t> decoded(BASE64_DECODE_LENGTH(text.size()) + 1);
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    // length goes in as the room available in decoded and comes back as the number of bytes
    // produced.
    size_t length = decoded.size();
    if (!base64_decode_update(&ctx, &length, decoded.data(), text.size(), text.data()))
        return false;
    // Refuses a text that stops partway through a base64 group.
    if (!base64_decode_final(&ctx))
        return false;
    // For example, a text that decodes to 31 or 33 bytes when 32 are asked for returns false and
    // leaves out untouched.
    if (length != n)
        return false;
    if (n > 0)
        std::memcpy(out, decoded.data(), n);
    return true;
}

} // namespace brisk
