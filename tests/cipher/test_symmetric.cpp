/*
 * Checks the symmetric block key. Each 16-byte block is enciphered on its own and the last one is
 * zero-filled. The tests also cover the 44-character text form of the key and serializer filters
 * that write whole blocks as they fill and the rest when they are destroyed. The helpers turn
 * buffers into byte vectors and back, and MemoryFile collects what a file serializer writes so
 * byte counts can be checked. Random keys, padding, the buffer-hash forms and the fatal paths come
 * last.
 */
#include "brisk/cipher/buffer_hash.h"
#include "brisk/cipher/symmetric.h"
#include "brisk/core/module.h"
#include "brisk/random/random.h"
#include "brisk/reflect/serialforms.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

using brisk::Deserializer;
using brisk::Ref;
using brisk::SerialBuffer;
using brisk::Serializer;
using brisk::SymmetricKey;

using Bytes = std::vector<uint8_t>;

namespace {

Bytes bytesOf(const SerialBuffer& b) {
    // An empty buffer gives an empty vector without touching data().
    return b.size() ? Bytes(b.data(), b.data() + b.size()) : Bytes();
}

// Copies the bytes into a fresh buffer, so the cipher calls get input with exactly that content.
SerialBuffer bufferOf(const Bytes& bytes) {
    SerialBuffer buffer;
    buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

// Key bytes run 0, 1, …, 31, the key used by the known-answer test.
SymmetricKey countingKey() {
    uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(i);
    return SymmetricKey(key);
}

// An output that always reports good and a header, and that appends every write to bytes. Tests
// count the header as 21 bytes.
class MemoryFile : public brisk::Write::Output {
public:
    std::string name() const override { return "memory"; }
    bool good() const override { return true; }
    bool header() const override { return true; }
    void write(const uint8_t* in, uint32_t count) override { bytes.insert(bytes.end(), in, in + count); }
    Bytes bytes;
};

TEST(SymmetricKey, KnownAnswerBlock) {
    // AES-256 with key 00..1f on 00112233..ff.
    const Bytes plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Bytes cipher = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                          0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
    const SymmetricKey key = countingKey();
    EXPECT_EQ(bytesOf(key.encrypt(bufferOf(plain))), cipher);
    EXPECT_EQ(bytesOf(key.decrypt(bufferOf(cipher))), plain);
}

TEST(SymmetricKey, BlocksAreIndependentAndTheLastIsZeroFilled) {
    const SymmetricKey key = countingKey();
    Bytes seventeen(17);
    for (int i = 0; i < 17; ++i)
        seventeen[i] = static_cast<uint8_t>(100 + i);
    const SerialBuffer cipher = key.encrypt(bufferOf(seventeen));
    // 17 bytes need two blocks: 16 + 1, with 15 zero bytes filling the second, so 32 in all.
    EXPECT_EQ(cipher.size(), 32u);
    Bytes expected = seventeen;
    expected.resize(32, 0);
    EXPECT_EQ(bytesOf(key.decrypt(cipher)), expected);

    const Bytes twice(32, 0x5A);
    const Bytes c = bytesOf(key.encrypt(bufferOf(twice)));
    // Two equal plain blocks give equal cipher blocks, which shows that no block depends on the
    // one before it.
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 16), Bytes(c.begin() + 16, c.end()));

    // Empty input gives empty output both ways; no block is made for it.
    EXPECT_EQ(key.encrypt(SerialBuffer()).size(), 0u);
    EXPECT_EQ(key.decrypt(SerialBuffer()).size(), 0u);
}

TEST(SymmetricKey, TextFormCarriesTheKey) {
    const SymmetricKey key = countingKey();
    const std::string text = key.text();
    EXPECT_EQ(text.size(), 44u);
    EXPECT_EQ(text.back(), '=');
    // A key rebuilt from its text enciphers the same as the original.
    const SymmetricKey copy(text);
    const Bytes plain(40, 7);
    EXPECT_EQ(bytesOf(copy.encrypt(bufferOf(plain))), bytesOf(key.encrypt(bufferOf(plain))));

    const SymmetricKey bad(std::string("not a key"));
    // Text that cannot be read as a key leaves every key byte zero.
    EXPECT_EQ(Bytes(bad.bytes(), bad.bytes() + 32), Bytes(32, 0));
}

TEST(SymmetricKey, EncryptingSerializerFlushesOnlyWhenItGoes) {
    const SymmetricKey key = countingKey();
    Ref<MemoryFile> file(new MemoryFile);
    {
        Serializer out = key.encrypt(Serializer(nullptr, file, brisk::SerialNormal));
        // The header goes out when the filter is created, before any data.
        EXPECT_EQ(file->bytes.size(), 21u); // the plain file header only
        out << std::string("abcdefghijklmnopqrstuvwxyz");
        // Of the string's serial form, the six complete blocks (96 bytes) are written at once.
        EXPECT_EQ(file->bytes.size(), 21u + 96u);
    }
    // Destruction writes the last block, 96 + 16 = 112 bytes after the header, seven blocks in
    // all.
    EXPECT_EQ(file->bytes.size(), 133u);

    // The blocks after the header decipher to the string form and 4 zeros.
    SerialBuffer blocks = bufferOf(Bytes(file->bytes.begin() + 21, file->bytes.end()));
    Deserializer in = key.decrypt(blocks.read());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "abcdefghijklmnopqrstuvwxyz");
    // rest starts at 1, so reading 0 shows the four trailing bytes really were zeros.
    uint32_t rest = 1;
    in >> rest;
    EXPECT_EQ(rest, 0u);
    // After the zero-filled end, the decoded stream has no data left and is no longer good.
    EXPECT_FALSE(in.good());
}

TEST(SymmetricKey, ObjectsRoundTripThroughTheFilters) {
    const SymmetricKey key = countingKey();
    SerialBuffer cipher;
    {
        Serializer out = key.encrypt(cipher.write());
        brisk::serialWrite(out, std::vector<std::string>{"one", "two"});
        out << static_cast<const brisk::Reflected&>(key);
    }
    // The key object is written too, only to show that mixed content still ends on a block
    // boundary.
    EXPECT_EQ(cipher.size() % 16, 0u);
    Deserializer in = key.decrypt(cipher.read());
    std::vector<std::string> back;
    brisk::serialRead(in, back);
    EXPECT_EQ(back, (std::vector<std::string>{"one", "two"}));
    // The name shows the filter chain: the AES decoder reading from the buffer.
    EXPECT_EQ(in.name(), "AES-DECODE<-BUFFER");
}

TEST(SymmetricKey, RandomKeysDifferAndPaddingIsWellFormed) {
    brisk::ModuleSet modules;
    brisk::Randomizer randomizer(modules);
    modules.randomizer = &randomizer;
    const SymmetricKey a(randomizer), b(randomizer);
    EXPECT_NE(a.text(), b.text());

    for (int round = 0; round < 50; ++round) {
        SerialBuffer buffer(&modules, brisk::SerialNormal);
        Serializer out = buffer.write();
        // Padding plus the 0xEE byte comes to 10–14 bytes, so the padding is 9–13 bytes. Its only
        // zero is the byte just before 0xEE, which marks its end for skipPadding.
        brisk::writePadding(out);
        out << static_cast<uint8_t>(0xEE);
        const Bytes bytes = bytesOf(buffer);
        ASSERT_GE(bytes.size(), 10u);
        ASSERT_LE(bytes.size(), 14u);
        EXPECT_EQ(bytes[bytes.size() - 2], 0);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 1);
        Deserializer in = buffer.read();
        brisk::skipPadding(in);
        uint8_t after = 0;
        in >> after;
        EXPECT_EQ(after, 0xEE);
    }
}

TEST(SymmetricKey, BufferHashesFeedBytesAsStored) {
    SerialBuffer units;
    // The serialized 'a' hashes like the character 'a', so the serializer writes a char in the
    // same form the hash uses for a character unit.
    units.write() << 'a';
    EXPECT_EQ(brisk::hash64(units, "bc"), brisk::hash64("abc", ""));
    EXPECT_EQ(brisk::hash64(SerialBuffer(), ""), 0xE3B0C44298FC1C14ull);
    uint8_t out[32];
    brisk::hashBytes(units, "bc", out, 8);
    // 0x77 is the top byte of hash64("abc", ""), so the prefix is written in big-endian order.
    EXPECT_EQ(out[0], 0x77);
    EXPECT_EQ(brisk::hashText(units, "bc", 32), brisk::hashText("abc", "", 32));
}

TEST(SymmetricKeyDeathTest, FailuresStopWithTheirMessage) {
    struct Case {
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {[] {
             const SymmetricKey key = countingKey();
             // Five bytes become one 16-byte block, so asking the decoder for 20 bytes runs past
             // its data.
             SerialBuffer cipher = key.encrypt(bufferOf(Bytes(5, 1)));
             Deserializer in = key.decrypt(cipher.read());
             uint8_t bytes[20];
             in.input().read(bytes, 20);
         },
         "Cannot read - AES-DECODE<-BUFFER"},
        {[] {
             const SymmetricKey key = countingKey();
             SerialBuffer buffer;
             buffer.write() << static_cast<const brisk::Reflected*>(&key);
             brisk::Reflected* slot = nullptr;
             buffer.read() >> slot;
         },
         "This type cannot be deserialized."},
    };
    for (const Case& c : cases)
        testing_support::expectFatal(c.run, c.message);
}

} // namespace
