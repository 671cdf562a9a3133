/*
 * Checks the digest and text helpers. hash64 reads the first eight digest bytes as a big-endian
 * number over its two string parts joined end to end. Characters go in as sign-extended units and
 * raw bytes go in one by one. hashBytes and hashText give the first n digest bytes, as bytes or as
 * base64, and any n above 32 stops the program. The last tests run base64 encode and decode
 * through fixed vectors, exact-length checks, guard bytes around the destination, and null
 * destinations.
 */
#include "brisk/cipher/hash.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using brisk::base64Decode;
using brisk::base64Encode;
using brisk::hash64;

namespace {

TEST(Hash64, KnownDigestsReadBigEndian) {
    EXPECT_EQ(hash64("", ""), 0xE3B0C44298FC1C14ull);
    EXPECT_EQ(hash64("abc", ""), 0x773A485DAF4881B4ull);
    // The two parts act as one text, so where "abc" is split does not change the digest.
    EXPECT_EQ(hash64("ab", "c"), hash64("abc", ""));
    EXPECT_EQ(hash64("", "abc"), hash64("abc", ""));
}

TEST(Hash64, CharactersAreSignExtendedUnits) {
    // 0xE9 feeds E9 FF FF FF, not E9 00 00 00.
    EXPECT_EQ(hash64("\xE9", ""), 0x7DCE83FCE48DCE5Dull);
    EXPECT_NE(hash64("\xE9", ""), 0xD56A74471E3EF1F6ull);
}

// Stored bytes are fed as they are, unlike characters; the characters that
// follow them still go in as sign-extended units.
TEST(Hash64, RawBytesAreFedAsStored) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // This differs from hash64("abc", "") because each character there goes in as a whole unit,
    // while each stored byte goes in on its own.
    EXPECT_EQ(hash64(abc, 3, ""), 0xBA7816BF8F01CFEAull);
    EXPECT_EQ(hash64(nullptr, 0, "abc"), hash64("abc", ""));
    // Four digest bytes make one and a third base64 groups, so the text is eight characters ending
    // in two '='.
    EXPECT_EQ(brisk::hashText(abc, 3, "", 4), "ungWvw==");
}

TEST(HashBytes, WritesTheDigestPrefix) {
    const uint8_t full[32] = {0x4c, 0x0a, 0x77, 0xdb, 0xb1, 0x8b, 0x1d, 0x69, 0xa2, 0x2e, 0x95,
                              0x0d, 0xd7, 0x05, 0xec, 0x93, 0x5c, 0x72, 0xad, 0x82, 0xa9, 0x73,
                              0xcb, 0x4c, 0x79, 0xa4, 0x0e, 0x11, 0x0f, 0x16, 0xef, 0xc7};
    // With n = 0 nothing may be written, and with n = 32 the whole table is compared. The array
    // has 34 slots so that out[32] exists as a guard byte.
    for (uint32_t n : {0u, 1u, 8u, 31u, 32u}) {
        std::array<uint8_t, 34> out;
        // Every byte starts as 0xAA, so any byte written at index n or beyond shows up as a
        // change.
        out.fill(0xAA);
        brisk::hashBytes("Po", "int", out.data(), n);
        EXPECT_EQ(std::memcmp(out.data(), full, n), 0) << n;
        EXPECT_EQ(out[n], 0xAA) << "wrote past " << n;
    }
}

TEST(HashText, Base64OfTheDigestPrefix) {
    EXPECT_EQ(brisk::hashText("Point", "", 0), "");
    EXPECT_EQ(brisk::hashText("Point", "", 5), "TAp327E=");
    const std::string whole = brisk::hashText("Point", "", 32);
    EXPECT_EQ(whole, "TAp327GLHWmiLpUN1wXsk1xyrYKpc8tMeaQOEQ8W78c=");
    // 32 bytes need eleven 4-character groups (ceil(32 / 3) = 11), which gives 44 characters.
    EXPECT_EQ(whole.size(), 44u);
}

TEST(HashDeathTest, MoreThan32BytesIsFatal) {
    // Form 0 uses the byte-writing call and form 1 the text call; both must stop on 33.
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form);
        testing_support::expectFatal(
            [form] {
                uint8_t out[64];
                if (form == 0)
                    brisk::hashBytes("a", "b", out, 33);
                else
                    brisk::hashText("a", "b", 33);
            },
            "Requested too big a hash!");
    }
}

TEST(Base64, EncodesRfc4648Vectors) {
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"\xfb\xff", "+/8="}};
    // Each case is decoded into a zeroed 8-byte buffer, and the exact byte count n is asked for.
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes);
        const uint32_t n = static_cast<uint32_t>(std::strlen(c.bytes));
        EXPECT_EQ(base64Encode(data, n), c.text);
        std::array<uint8_t, 8> out{};
        EXPECT_TRUE(base64Decode(c.text, out.data(), n)) << c.text;
        EXPECT_EQ(std::memcmp(out.data(), data, n), 0) << c.text;
    }
}

TEST(Base64, KeyTextRoundTripsOnlyAtItsExactLength) {
    std::array<uint8_t, 32> key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string text = base64Encode(key.data(), 32);
    ASSERT_EQ(text.size(), 44u);
    // 32 = 10 × 3 + 2, so the last group carries two bytes and ends in one '='.
    EXPECT_EQ(text.back(), '=');

    std::array<uint8_t, 32> back{};
    EXPECT_TRUE(base64Decode(text, back.data(), 32));
    EXPECT_EQ(back, key);

    std::array<uint8_t, 40> other{};
    // Decoding needs the exact length: the same text is refused for 31 and for 33 bytes.
    EXPECT_FALSE(base64Decode(text, other.data(), 31));
    EXPECT_FALSE(base64Decode(text, other.data(), 33));
}

TEST(Base64, RefusesBadTextsWithoutWritingPastTheDestination) {
    const char* bad[] = {
        "Zm9v!",                                        // not in the alphabet
        "Zg===",                                        // too many '='
        "Zh==",                                         // bits left over
        "Zm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9v", // far too long for 4 bytes
        "Zm9vYmE=",                                     // 4 bytes plus one
    };
    for (const char* text : bad) {
        std::array<uint8_t, 12> out;
        out.fill(0xAA);
        // The destination is bytes 4 to 7 of a guarded array. Only the guards before and after it
        // are checked, so partial output inside the four bytes is allowed.
        EXPECT_FALSE(base64Decode(text, out.data() + 4, 4)) << text;
        for (size_t i : {0u, 1u, 2u, 3u, 8u, 9u, 10u, 11u})
            EXPECT_EQ(out[i], 0xAA) << text;
    }
    std::array<uint8_t, 4> out{};
    // Spaces and newlines around and inside the groups are skipped.
    EXPECT_TRUE(base64Decode(" Zm9v\nYg== ", out.data(), 4));
}

// Zero bytes need no destination: an empty buffer's data may be null.
TEST(Base64, EmptyTextDecodesToZeroBytesWithoutADestination) {
    EXPECT_TRUE(base64Decode("", nullptr, 0));
    // With no room for any byte, a text that holds data is refused.
    EXPECT_FALSE(base64Decode("Zg==", nullptr, 0));
}

} // namespace
