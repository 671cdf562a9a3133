/*
 * Implements the AES-256 key. Data holds the 32 key bytes and the encryption and decryption
 * schedules set from them. It is reference-counted, so a key and every Encoder or Decoder it hands
 * out share it. encrypt and decrypt wrap a serial stream in an Encoder or Decoder that keeps the
 * stream's context and mode; the SerialBuffer overloads run a whole buffer through those wrappers.
 * The Encoder collects bytes into 16-byte blocks and enciphers each one separately. The Decoder
 * fetches and deciphers 16 bytes at a time and hands them out one by one.
 */
#include "brisk/cipher/symmetric.h"

#include "brisk/cipher/hash.h"
#include "brisk/core/module.h"
#include "brisk/random/random.h"
#include "brisk/reflect/register.h"

#include <cstring>
#include <nettle/aes.h>

namespace brisk {

TypeID SymmetricKey::typeID;

namespace {

const bool symmetricKeyRegistered = [] {
    registered::Class<SymmetricKey> c("SymmetricKey", "A symmetric encryption key.  It uses AES!", 1,
                                      &registered::Class<SymmetricKey>::cannotCreate);
    registered::enter(c);
    return true;
}();

} // namespace

SymmetricKey::Data::Data(const uint8_t* keyBytes)
    : encryption(std::make_unique<aes256_ctx>()), decryption(std::make_unique<aes256_ctx>()) {
    // The key bytes are copied, so the caller's array need not outlive the key.
    std::memcpy(key, keyBytes, sizeof key);
    aes256_set_encrypt_key(encryption.get(), key);
    aes256_set_decrypt_key(decryption.get(), key);
}

// Here, where the key schedules are complete types.
SymmetricKey::Data::~Data() = default;

SymmetricKey::SymmetricKey(const uint8_t* key) : data_(new Data(key)) {}

SymmetricKey::SymmetricKey(Randomizer& randomizer) {
    uint8_t key[32];
    // The 32 key bytes come from the randomizer's cryptoRandom.
    randomizer.cryptoRandom(key, sizeof key);
    data_ = new Data(key);
}

SymmetricKey::SymmetricKey(const std::string& text) {
    uint8_t key[32] = {};
    if (!base64Decode(text, key, sizeof key))
        std::memset(key, 0, sizeof key);
    data_ = new Data(key);
}

std::string SymmetricKey::text() const {
    // 32 bytes give 44 base64 characters.
    return base64Encode(data_->key, 32);
}

void SymmetricKey::Encoder::write(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // For example, writing 20 bytes enciphers and passes on one 16-byte block. The other 4
        // wait in block_ until more bytes arrive or the encoder is destroyed.
        block_[fill_++] = bytes[i];
        if (fill_ == 16)
            flushBlock();
    }
}

void SymmetricKey::Encoder::flushBlock() {
    aes256_encrypt(key_->encryption.get(), 16, block_, block_);
    for (uint8_t byte : block_)
        inner_ << byte;
    fill_ = 0;
}

SymmetricKey::Encoder::~Encoder() {
    if (fill_ != 0) {
        // For example, with 4 bytes pending, 12 zeros are appended. The output is therefore always
        // a whole number of 16-byte blocks, and a reader sees those zeros after the data.
        std::memset(block_ + fill_, 0, 16 - fill_);
        flushBlock();
    }
}

void SymmetricKey::Decoder::read(uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // position_ starts at 16, so the first read fetches a block.
        if (position_ == 16) {
            if (!inner_.good())
                readFailure("Cannot read - " + name());
            for (uint8_t& byte : block_)
                inner_ >> byte;
            aes256_decrypt(key_->decryption.get(), 16, block_, block_);
            position_ = 0;
        }
        bytes[i] = block_[position_++];
    }
}

uint64_t SymmetricKey::Decoder::remaining() const {
    const uint64_t inner = inner_.input().remaining();
    // UINT64_MAX from the inner stream is passed through unchanged. Otherwise the bytes left in
    // the current block are added: an inner count of 32 with position_ at 10 gives 38.
    return inner == UINT64_MAX ? inner : inner + (16 - position_);
}

Serializer SymmetricKey::encrypt(Serializer out) const {
    const int32_t mode = out.mode();
    ModuleSet* context = out.context();
    // The Encoder takes a reference on the key data and owns the inner serializer. The new
    // serializer keeps that serializer's context and mode.
    return Serializer(context, new Encoder(data_.get(), std::move(out)), mode);
}

Deserializer SymmetricKey::decrypt(Deserializer in) const {
    const int32_t mode = in.mode();
    ModuleSet* context = in.context();
    return Deserializer(context, new Decoder(data_.get(), std::move(in)), mode);
}

SerialBuffer SymmetricKey::encrypt(SerialBuffer plain) const {
    SerialBuffer cipher(plain.context(), plain.mode());
    {
        Serializer out = encrypt(cipher.write());
        plain.read().dump(out);
    }
    return cipher;
}

SerialBuffer SymmetricKey::decrypt(SerialBuffer cipher) const {
    SerialBuffer plain(cipher.context(), cipher.mode());
    {
        Serializer out = plain.write();
        // The decrypting stream over cipher is dumped into plain, block by block.
        decrypt(cipher.read()).dump(out);
    }
    return plain;
}

void writePadding(Serializer& out) {
    Random& random = *out.context()->randomizer;
    // The filler count and each filler byte come from the randomizer of the stream's module set.
    // The 1 + offset keeps filler bytes away from zero, which alone marks the end.
    const uint32_t filler = 8 + random.get(4u);
    for (uint32_t i = 0; i < filler; ++i)
        out << static_cast<uint8_t>(1 + random.get(254u));
    out << static_cast<uint8_t>(0);
}

void skipPadding(Deserializer& in) {
    uint8_t byte = 1;
    // byte starts at 1 so at least one byte is read. Reading stops only at a zero byte.
    while (byte != 0)
        in >> byte;
}

} // namespace brisk
