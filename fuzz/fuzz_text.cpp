// Base64 texts and key texts: decoding arbitrary text into buffers of every
// length a caller uses, encoding what decoded, symmetric keys made from text
// and the hashes taken of text.
//
// An input is a length byte and the text.

#include "support/fuzz_support.h"

#include "brisk/cipher/hash.h"
#include "brisk/cipher/symmetric.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepare();
    const std::string seeds = fuzzing::seedDirectory();
    if (!seeds.empty()) {
        uint8_t key[32];
        for (uint8_t i = 0; i < 32; ++i)
            key[i] = static_cast<uint8_t>(i * 37 + 11);
        const brisk::SymmetricKey symmetric(key);
        fuzzing::writeSeed(seeds, "key", std::string(1, 32) + symmetric.text());
        fuzzing::writeSeed(seeds, "bytes-5", std::string(1, 5) + brisk::base64Encode(key, 5));
        fuzzing::writeSeed(seeds, "hash", std::string(1, 12) + brisk::hashText("Point", "", 12));
        fuzzing::writeSeed(seeds, "broken", std::string(1, 3) + "QUJD=x==");
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input input(data, size);
    const uint32_t length = input.byte() % 41;
    const std::string text = input.rest();
    try {
        // Exactly as long as asked for, so that a write past it is seen.
        std::vector<uint8_t> out(length);
        if (brisk::base64Decode(text, out.data(), length)) {
            const std::string again = brisk::base64Encode(out.data(), length);
            std::vector<uint8_t> back(length);
            if (!brisk::base64Decode(again, back.data(), length) || back != out)
                std::abort();
        }

        const brisk::SymmetricKey key(text);
        uint8_t expected[32] = {};
        if (brisk::base64Decode(text, expected, 32)) {
            if (key.text() != brisk::base64Encode(expected, 32))
                std::abort();
        }
        if (std::memcmp(key.bytes(), expected, 32) != 0)
            std::abort();

        brisk::hashText(text, text, length % 33);
        brisk::hash64(text, "");
    } catch (const fuzzing::FatalInput&) {
        // A documented fatal error ends the input.
    }
    return 0;
}
