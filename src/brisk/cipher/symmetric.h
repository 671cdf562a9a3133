#pragma once
// A 256-bit AES key and the stream filters that put encryption under any
// serial stream. Each 16-byte block is enciphered on its own (no chaining,
// no IV): the stored formats depend on exactly this layout. The key bytes
// never travel in a serial stream; its text form is the only carrier.

#include "brisk/reflect/reflect.h"
#include "brisk/reflect/serialization.h"

#include <cstdint>
#include <memory>
#include <string>

struct aes256_ctx;

namespace brisk {

class Randomizer;

class SymmetricKey : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    class Data : public RefCounted {
    public:
        explicit Data(const uint8_t* keyBytes);
        ~Data() override;
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        uint8_t key[32];
        std::unique_ptr<aes256_ctx> encryption;
        std::unique_ptr<aes256_ctx> decryption;
    };

    // Enciphers what is written through it; the last, partial block is
    // flushed (zero-filled) when the encoder goes.
    class Encoder : public Write::Output {
    public:
        Encoder(Data* key, Serializer inner) : key_(key), inner_(std::move(inner)) {}
        ~Encoder() override;
        std::string name() const override { return "AES-ENCODE->" + inner_.name(); }
        bool good() const override { return true; }
        bool header() const override { return false; }
        void write(const uint8_t* bytes, uint32_t count) override;

    private:
        void flushBlock();

        Ref<Data> key_;
        Serializer inner_;
        uint8_t block_[16] = {};
        uint32_t fill_ = 0;
    };

    class Decoder : public Read::Input {
    public:
        Decoder(Data* key, Deserializer inner) : key_(key), inner_(std::move(inner)) {}
        std::string name() const override { return "AES-DECODE<-" + inner_.name(); }
        bool good() const override { return position_ < 16 || inner_.good(); }
        bool header() const override { return false; }
        // A block is due only while the inner stream can supply it; past the
        // end the read fails rather than hand out stale bytes.
        void read(uint8_t* bytes, uint32_t count) override;
        uint64_t remaining() const override;

    private:
        Ref<Data> key_;
        Deserializer inner_;
        uint8_t block_[16] = {};
        uint32_t position_ = 16;
    };

    explicit SymmetricKey(const uint8_t* key);
    explicit SymmetricKey(Randomizer& randomizer);
    // A text that is not the base64 form of exactly 32 bytes gives the all-zero key.
    explicit SymmetricKey(const std::string& text);

    // 44 characters of base64, ending in "=".
    std::string text() const;

    Serializer encrypt(Serializer out) const;
    Deserializer decrypt(Deserializer in) const;
    SerialBuffer encrypt(SerialBuffer plain) const;
    SerialBuffer decrypt(SerialBuffer cipher) const;

    const uint8_t* bytes() const { return data_->key; }

private:
    Ref<Data> data_;
};

// 8 to 12 random filler bytes (1 to 255) and a zero byte, drawn from the
// randomizer of the serializer's module set.
void writePadding(Serializer& out);
// Reads up to and including the next zero byte.
void skipPadding(Deserializer& in);

} // namespace brisk
