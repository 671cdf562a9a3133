#pragma once
// The public and private halves of an RSA key pair, as shells: no key
// material exists and no RSA arithmetic is done. Every key is empty, its text
// is "???", and its streams pass what goes through them unchanged.

#include "brisk/core/refcount.h"
#include "brisk/reflect/reflect.h"
#include "brisk/reflect/serialbuffer.h"
#include "brisk/reflect/serialization.h"

#include <string>

namespace brisk {

class Randomizer;

class PublicKey : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    class Data : public RefCounted {
    public:
        Data() = default;
        explicit Data(const std::string&) {}
    };

    PublicKey() = default;
    explicit PublicKey(const std::string& text);
    explicit PublicKey(Ref<Data> data);

    std::string text() const;
    Serializer encrypt(Serializer out) const;
    SerialBuffer encrypt(SerialBuffer buffer) const;

    bool empty() const { return !data_; }

private:
    Ref<Data> data_;
};

class PrivateKey : public Reflected {
public:
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    class Data : public RefCounted {
    public:
        Data(Randomizer&, int) {}
        explicit Data(const std::string&) {}

        Ref<RefCounted> held;
    };

    PrivateKey() = default;
    // Generates nothing and draws no random number.
    PrivateKey(Randomizer& randomizer, int bits);
    explicit PrivateKey(const std::string& text);

    std::string text() const;
    PublicKey publicKey() const;
    Deserializer decrypt(Deserializer in) const;
    SerialBuffer decrypt(SerialBuffer buffer) const;

    bool empty() const { return !data_; }

private:
    Ref<Data> data_;
};

} // namespace brisk
